// The test servers for the Windows programs under Wine, which cannot run
// the Linux test server themselves. Started with a folder, it makes a
// trusted CA (for the prefix's Root store) and a stranger CA below it, the
// install archives in <folder>/archives, and six servers on 127.0.0.1:
//   FENNOWICK_TEST_HTTPS_PORT     the scripted cases, certificate of the trusted CA
//   FENNOWICK_TEST_STALL_PORT     sends two bytes, then nothing for a long while
//   FENNOWICK_TEST_STRANGER_PORT  certificate of the stranger CA
//   FENNOWICK_TEST_HTTP_PORT      plain HTTP, where no request may arrive
//   FENNOWICK_TEST_TLS12_PORT     TLS 1.2 and no other version, as some release hosts
//   FENNOWICK_TEST_TLS10_PORT     TLS 1.0 and no other version, where no request may arrive
// Then it writes those lines and FENNOWICK_TEST_CA=<trusted CA file> to
// <folder>/servers.env and serves until SIGTERM, SIGINT or an hour is over.
#include <signal.h>

#include <atomic>
#include <cstdio>
#include <exception>
#include <fstream>
#include <string>

#include "tests/fixtures/test_archive.h"
#include "tests/fixtures/test_server.h"
#include "tests/windows/https_cases.h"

namespace {

namespace fs = std::filesystem;

constexpr std::chrono::seconds lifetime(3600);

TestResponse body_of(std::string body) {
    TestResponse response;
    response.pieces = {std::move(body)};
    return response;
}

TestResponse redirect_to(const std::string& location) {
    TestResponse response;
    response.status = 302;
    response.headers = {{"Location", location}};
    return response;
}

struct Servers {
    std::atomic<TestServer*> secure{nullptr};
    TestServer* plain = nullptr;
    TestServer* stranger = nullptr;
    TestServer* tls10 = nullptr;
    TestServer::Handler archives;
};

// "/hops/<total>/<hop>": a redirect to the next hop, or the body at the end.
TestResponse hop(const std::string& rest, int port) {
    const auto slash = rest.find('/');
    const int total = std::stoi(rest.substr(0, slash));
    const int at = std::stoi(rest.substr(slash + 1));
    if (at >= total) {
        return body_of("arrived after " + std::to_string(total));
    }
    return redirect_to("https://localhost:" + std::to_string(port) + "/hops/" +
                       std::to_string(total) + "/" + std::to_string(at + 1));
}

TestResponse answer(const TestRequest& request, Servers& servers) {
    TestServer& secure = *servers.secure.load();
    const std::string& target = request.target;
    if (target == "/pieces") {
        const std::string body = patterned_body(pieces_body_size);
        TestResponse response;
        std::size_t at = 0;
        for (const std::size_t size : {1, 1000, 100000, 150000}) {
            response.pieces.push_back(body.substr(at, size));
            at += size;
        }
        response.pieces.push_back(body.substr(at));
        return response;
    }
    if (target == "/empty") {
        return TestResponse{};
    }
    if (target == "/status/404") {
        TestResponse response = body_of("Not Found");
        response.status = 404;
        return response;
    }
    if (target == "/no-length") {
        TestResponse response;
        response.omit_length = true;
        response.pieces = {no_length_body().substr(0, 4), no_length_body().substr(4)};
        return response;
    }
    if (target.starts_with("/hops/")) {
        return hop(target.substr(6), secure.port());
    }
    if (target == "/rooted") {
        return redirect_to("/hops/1/1");
    }
    if (target == "/relative/start") {
        return redirect_to("landing");
    }
    if (target == "/relative/landing") {
        return body_of("landed");
    }
    if (target == "/to-http") {
        return redirect_to("http://localhost:" + std::to_string(servers.plain->port()) +
                           "/landing");
    }
    if (target == "/cut") {
        TestResponse response = body_of(patterned_body(cut_body_size));
        response.cut_after = cut_body_size / 2;
        return response;
    }
    if (target == "/last-head") {
        const auto requests = secure.requests();
        return body_of(requests.size() >= 2 ? requests[requests.size() - 2].head : "");
    }
    if (target == "/request-count") {
        return body_of(std::to_string(secure.requests().size()));
    }
    if (target == "/plain-requests") {
        return body_of(std::to_string(servers.plain->requests().size()));
    }
    if (target == "/stranger-requests") {
        return body_of(std::to_string(servers.stranger->requests().size()));
    }
    if (target == "/tls10-requests") {
        return body_of(std::to_string(servers.tls10->requests().size()));
    }
    return servers.archives(request);
}

// The archives the install tests ask for by tag.
void write_archives(const fs::path& folder) {
    fs::create_directories(folder);
    write_test_archive(folder / "v1.08.zip", {{"v1.08/", ""},
                                              {"v1.08/UNDERTALE.exe", "the game"},
                                              {"v1.08/data/data.win", std::string(3000, 'd')}});
    write_test_archive(folder / "hostile.zip", hostile_entries("hostile"));
    std::ofstream(folder / "damaged.zip", std::ios::binary)
        << "PK\x03\x04 this is no archive at all";
}

int serve(const fs::path& folder) {
    // Blocked before any server thread starts, so that sigtimedwait below
    // is the only taker.
    sigset_t ending;
    sigemptyset(&ending);
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        sigaddset(&ending, signal);
    }
    pthread_sigmask(SIG_BLOCK, &ending, nullptr);

    const TestCertificates trusted = make_test_certificates(folder / "trusted");
    const TestCertificates stranger_ca =
        make_test_certificates(folder / "stranger", "Fennowick Stranger CA");
    write_archives(folder / "archives");

    Servers servers;
    const fs::path archive_folder = folder / "archives";
    servers.archives = serve_archives(
        [archive_folder](const std::string& tag) { return archive_folder / (tag + ".zip"); });
    TestServer plain([](const TestRequest&) { return body_of("plain"); }, std::nullopt, lifetime);
    TestServer stranger([](const TestRequest&) { return body_of("stranger"); }, stranger_ca,
                        lifetime);
    TestServer stall(
        [](const TestRequest&) {
            TestResponse response;
            response.pieces = {"PK", std::string(100, 'x')};
            response.wait_for_client = true;  // never told: the rest waits
            return response;
        },
        trusted, lifetime);
    TestServer tls12([](const TestRequest&) { return body_of("over TLS 1.2"); }, trusted, lifetime,
                     TlsVersions{0x0303, 0x0303});
    TestServer tls10([](const TestRequest&) { return body_of("over TLS 1.0"); }, trusted, lifetime,
                     TlsVersions{0x0301, 0x0301});
    servers.plain = &plain;
    servers.stranger = &stranger;
    servers.tls10 = &tls10;
    TestServer secure([&servers](const TestRequest& request) { return answer(request, servers); },
                      trusted, lifetime);
    servers.secure = &secure;

    const fs::path written = folder / "servers.env";
    const fs::path part = folder / "servers.env.part";
    {
        std::ofstream out(part);
        out << "FENNOWICK_TEST_HTTPS_PORT=" << secure.port() << "\n"
            << "FENNOWICK_TEST_STALL_PORT=" << stall.port() << "\n"
            << "FENNOWICK_TEST_STRANGER_PORT=" << stranger.port() << "\n"
            << "FENNOWICK_TEST_HTTP_PORT=" << plain.port() << "\n"
            << "FENNOWICK_TEST_TLS12_PORT=" << tls12.port() << "\n"
            << "FENNOWICK_TEST_TLS10_PORT=" << tls10.port() << "\n"
            << "FENNOWICK_TEST_CA=" << trusted.ca.string() << "\n";
    }
    fs::rename(part, written);

    const timespec wait{lifetime.count(), 0};
    sigtimedwait(&ending, nullptr, &wait);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: wine_test_server <folder>\n");
        return 2;
    }
    try {
        return serve(argv[1]);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "wine_test_server: %s\n", error.what());
        return 1;
    }
}

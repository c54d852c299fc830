// A small HTTPS (or plain HTTP) server on 127.0.0.1 for the install tests
// and the benchmark, with a certificate authority made for the occasion by
// the openssl command. It answers one connection at a time from its own
// thread, closes every connection after one response, and stops by itself
// when destroyed or when its lifetime is over; every wait in it is bounded.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// A test CA and a certificate for 127.0.0.1 and localhost signed by it, in
// PEM files. The name is there for clients that check names only against
// the certificate's DNS entries (WinHTTP under Wine).
struct TestCertificates {
    std::filesystem::path ca;  // the CA's certificate: what the client trusts
    std::filesystem::path certificate;
    std::filesystem::path key;
};

// Makes a CA and a server certificate below `folder`; throws when the
// openssl command fails.
TestCertificates make_test_certificates(const std::filesystem::path& folder,
                                        const std::string& ca_name = "Fennowick Test CA");

std::string read_text_file(const std::filesystem::path& path);

struct TestResponse {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::vector<std::string> pieces;  // the body, each piece written on its own
    std::filesystem::path body_file;  // streamed instead of `pieces` when set
    // The Content-Length header: the body's size unless given; none at all
    // when `omit_length` is set (the body then ends with the connection).
    std::optional<std::string> length;
    bool omit_length = false;
    // Each piece after the first is sent only once the client has reported
    // every piece before it (TestServer::client_saw_piece), or has hung up,
    // so that the client sees every piece on its own.
    bool wait_for_client = false;
    // Closes the connection after `cut_after` bytes of the body.
    std::optional<std::size_t> cut_after;
};

struct TestRequest {
    std::string target;  // the path as sent, e.g. "/releases/download/v1.08/file.zip"
    std::string head;    // the whole request head, request line and headers
};

class TestServer {
public:
    using Handler = std::function<TestResponse(const TestRequest&)>;

    // HTTPS with the given certificate, or plain HTTP without one.
    explicit TestServer(Handler handler, std::optional<TestCertificates> tls = std::nullopt,
                        std::chrono::seconds lifetime = std::chrono::seconds(60));
    ~TestServer();
    TestServer(const TestServer&) = delete;
    TestServer& operator=(const TestServer&) = delete;

    // "https://127.0.0.1:<port>" (or "http://...").
    std::string base() const;
    int port() const { return port_; }

    // The client side tells it has taken one more piece (wait_for_client).
    void client_saw_piece();

    std::vector<TestRequest> requests() const;

private:
    void serve();
    void answer(int socket);

    Handler handler_;
    bool tls_ = false;
    void* context_ = nullptr;  // SSL_CTX
    int listener_ = -1;
    int port_ = 0;
    std::chrono::steady_clock::time_point end_;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    std::condition_variable pieces_seen_changed_;
    std::size_t pieces_seen_ = 0;
    std::vector<TestRequest> requests_;
    std::thread thread_;
};

// Answers every request under "/releases/download/<tag>/file.zip" with the
// archive at `archive_of(tag)`, or 404 where that file does not exist.
TestServer::Handler serve_archives(
    std::function<std::filesystem::path(const std::string&)> archive_of);

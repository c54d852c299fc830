// The platform's https_get over WinHTTP against the native test servers that
// scripts/test-windows starts (tests/windows/server), whose CA it has added
// to the prefix's machine Root store. The servers' ports come in the
// environment; without them the tests are skipped.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "platform/tls_faults.h"
#include "tests/windows/https_cases.h"

using namespace platform;

namespace {

using Clock = std::chrono::steady_clock;

// Returns the variable's text as it stands, with no check that it is a number; unset and empty
// both give nullopt, so SetUp treats them alike.
std::optional<std::string> port_from(const char* variable) {
    const char* value = std::getenv(variable);
    if (value == nullptr || *value == '\0') {
        return std::nullopt;
    }
    return std::string(value);
}

// Everything the handler saw during one get. first_piece is atomic because the stop test's asker
// thread polls it while the transfer's callbacks set it.
struct Seen {
    int responses = 0;
    long status = 0;
    std::optional<std::string> length;
    std::vector<std::size_t> pieces;
    std::string body;
    std::atomic<bool> first_piece{false};
};

// Each char goes through unsigned char first, so bytes above 127 never reach tolower as negative
// values. This lets header names be matched whatever case the client sent.
std::string lowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

class WindowsHttps : public ::testing::Test {
protected:
    // One missing port skips every test of the fixture, even a test that talks to only one server.
    void SetUp() override {
        for (const char* variable : {"FENNOWICK_TEST_HTTPS_PORT", "FENNOWICK_TEST_STALL_PORT",
                                     "FENNOWICK_TEST_STRANGER_PORT", "FENNOWICK_TEST_HTTP_PORT",
                                     "FENNOWICK_TEST_TLS12_PORT", "FENNOWICK_TEST_TLS10_PORT"}) {
            if (!port_from(variable)) {
                GTEST_SKIP() << variable << " is not set: scripts/test-windows starts the servers";
            }
        }
    }

    // Wine checks the name against the certificate's DNS entries only.
    static std::string address(const std::string& path,
                               const char* port_variable = "FENNOWICK_TEST_HTTPS_PORT",
                               const char* scheme = "https") {
        return std::string(scheme) + "://localhost:" + *port_from(port_variable) + path;
    }

    // Reads the body of a 200 only, as the install does.
    static std::expected<void, std::string> get(const std::string& url, Seen& seen,
                                                std::stop_token stop = {}) {
        HttpsResponseHandler handler;
        handler.on_response =
            [&](long status,
                const std::optional<std::string>& length) -> std::expected<bool, std::string> {
            ++seen.responses;
            seen.status = status;
            seen.length = length;
            // Returning false for anything but 200 tells https_get not to read the body. That is
            // why the 404 row expects length "9" but an empty body.
            return status == 200;
        };
        handler.on_piece = [&](std::string_view piece) -> std::expected<void, std::string> {
            // Each piece's size is kept so the fetch test can check that none is empty or larger
            // than largest_body_piece.
            seen.pieces.push_back(piece.size());
            seen.body += piece;
            seen.first_piece = true;
            return {};
        };
        return https_get(url, "", handler, std::move(stop));
    }

    // The body of a 200 from the scripted server, for what it tells about
    // earlier requests.
    static std::string text_at(const std::string& path) {
        Seen seen;
        const auto got = get(address(path), seen);
        // EXPECT rather than ASSERT, since ASSERT cannot be used in a function returning a value.
        // A failed request therefore yields an empty string and the caller carries on.
        EXPECT_TRUE(got) << path << ": " << got.error();
        EXPECT_EQ(seen.status, 200) << path;
        return seen.body;
    }
};

struct FetchCase {
    const char* label;
    std::string path;
    long status;
    std::optional<std::string> length;
    std::string body;
    const char* port_variable = "FENNOWICK_TEST_HTTPS_PORT";
};

class WindowsHttpsFetch : public WindowsHttps, public ::testing::WithParamInterface<FetchCase> {};

TEST_P(WindowsHttpsFetch, HandsOverTheFinalResponseAndItsExactBytesInBoundedPieces) {
    const FetchCase& row = GetParam();
    Seen seen;

    const auto got = get(address(row.path, row.port_variable), seen);

    ASSERT_TRUE(got) << got.error();
    // The server redirects in some rows, yet only the final response may reach on_response,
    // exactly once.
    EXPECT_EQ(seen.responses, 1);
    EXPECT_EQ(seen.status, row.status);
    EXPECT_EQ(seen.length, row.length);
    EXPECT_EQ(seen.body.size(), row.body.size());
    // Compared as a bool so a mismatch does not print possibly large binary bodies.
    EXPECT_TRUE(seen.body == row.body) << "the bytes differ";
    for (const std::size_t piece : seen.pieces) {
        EXPECT_GT(piece, 0u);
        EXPECT_LE(piece, largest_body_piece);
    }
}

// Each row's label becomes the test name through the lambda below. thirty_redirects succeeds here
// while thirty_one_redirects in Refusals fails, so 30 hops is the accepted limit.
INSTANTIATE_TEST_SUITE_P(
    Responses, WindowsHttpsFetch,
    ::testing::Values(
        FetchCase{"pieces", "/pieces", 200, std::to_string(pieces_body_size),
                  patterned_body(pieces_body_size)},
        FetchCase{"empty", "/empty", 200, "0", ""},
        FetchCase{"status_404_body_not_read", "/status/404", 404, "9", ""},
        FetchCase{"no_content_length", "/no-length", 200, std::nullopt, no_length_body()},
        FetchCase{"one_redirect", "/hops/1/0", 200, "15", "arrived after 1"},
        FetchCase{"thirty_redirects", "/hops/30/0", 200, "16", "arrived after 30"},
        FetchCase{"redirect_from_the_root", "/rooted", 200, "15", "arrived after 1"},
        FetchCase{"redirect_relative_to_the_folder", "/relative/start", 200, "6", "landed"},
        FetchCase{"tls_1_2_only_server", "/", 200, "12", "over TLS 1.2",
                  "FENNOWICK_TEST_TLS12_PORT"}),
    [](const auto& row) { return std::string(row.param.label); });

TEST_F(WindowsHttps, SendsNoAgentCookieCredentialsOrCompressionWish) {
    Seen seen;
    // Order matters: the /pieces request must come first, so that /last-head reports its head
    // rather than some earlier one.
    ASSERT_TRUE(get(address("/pieces"), seen));

    const std::string head = lowered(text_at("/last-head"));

    // Lowered, so the request line is matched as "get /pieces http/1.1" and header names in any
    // case.
    EXPECT_NE(head.find("get /pieces http/1.1"), std::string::npos) << head;
    for (const char* header : {"user-agent:", "cookie:", "authorization:", "accept-encoding:"}) {
        EXPECT_EQ(head.find(header), std::string::npos) << header << " in\n" << head;
    }
}

struct RefusedCase {
    const char* label;
    std::string path;
    const char* port_variable;
    const char* scheme;
    std::string why;  // a part of the failure text
};

class WindowsHttpsRefused : public WindowsHttps,
                            public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(WindowsHttpsRefused, FailsBeforeAnyResponseIsHandedOver) {
    const RefusedCase& row = GetParam();
    const std::string url = address(row.path, row.port_variable, row.scheme);
    Seen seen;

    // Every row must fail before on_response runs, so seen stays untouched.
    const auto got = get(url, seen);

    ASSERT_FALSE(got);
    EXPECT_NE(got.error().find(row.why), std::string::npos) << got.error();
    // The message names the URL that was asked for, not any redirect target.
    EXPECT_TRUE(got.error().starts_with("the download of " + url + " failed: ")) << got.error();
    EXPECT_EQ(seen.responses, 0);
    EXPECT_TRUE(seen.body.empty());
    // Nothing reached the servers that must not be asked.
    EXPECT_EQ(text_at("/plain-requests"), "0");
    EXPECT_EQ(text_at("/stranger-requests"), "0");
    EXPECT_EQ(text_at("/tls10-requests"), "0");
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, WindowsHttpsRefused,
    ::testing::Values(RefusedCase{"thirty_one_redirects", "/hops/31/0", "FENNOWICK_TEST_HTTPS_PORT",
                                  "https", "more than 30 redirects"},
                      RefusedCase{"redirect_to_http", "/to-http", "FENNOWICK_TEST_HTTPS_PORT",
                                  "https", "is not HTTPS"},
                      RefusedCase{"untrusted_certificate", "/pieces",
                                  "FENNOWICK_TEST_STRANGER_PORT", "https",
                                  "the secure connection failed"},
                      RefusedCase{"plain_http_address", "/pieces", "FENNOWICK_TEST_HTTP_PORT",
                                  "http", "not an HTTPS address"},
                      RefusedCase{"tls_1_0_only_server", "/", "FENNOWICK_TEST_TLS10_PORT", "https",
                                  "the secure connection failed"}),
    [](const auto& row) { return std::string(row.param.label); });

// A WinHTTP that takes no flag newer than the one given, as older Windows.
class OlderWinHttp {
public:
    // Lowers the newest TLS flag WinHTTP will accept for the object's lifetime. The destructor
    // puts tls_1_3 back so later tests see a full WinHTTP. Copying is deleted so the restore
    // happens exactly once.
    explicit OlderWinHttp(faults::NewestTlsFlag newest) { faults::refuse_tls_flags_after(newest); }
    ~OlderWinHttp() { faults::refuse_tls_flags_after(faults::NewestTlsFlag::tls_1_3); }
    OlderWinHttp(const OlderWinHttp&) = delete;
    OlderWinHttp& operator=(const OlderWinHttp&) = delete;
};

TEST_F(WindowsHttps, AWinHttpWithoutTls13StillFetchesOverTls12) {
    const OlderWinHttp windows_10(faults::NewestTlsFlag::tls_1_2);
    Seen seen;

    // Goes to the TLS 1.2-only server, so success shows the client falls back rather than
    // insisting on TLS 1.3.
    const auto got = get(address("/", "FENNOWICK_TEST_TLS12_PORT"), seen);

    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(seen.status, 200);
    EXPECT_EQ(seen.body, "over TLS 1.2");
}

TEST_F(WindowsHttps, AWinHttpWithoutTls12SendsNothingAndSaysWhatItLacks) {
    // Read before the fault is set up, over the normal flags.
    const std::string before = text_at("/request-count");
    Seen seen;
    {
        // The inner scope ends the fault before the second /request-count, so that counting
        // request can still connect.
        const OlderWinHttp windows_7(faults::NewestTlsFlag::tls_1_0);

        const auto got = get(address("/pieces"), seen);

        ASSERT_FALSE(got);
        // The whole message is compared, so the check fails on any change to its wording.
        EXPECT_EQ(got.error(), "the download of " + address("/pieces") +
                                   " failed: this system's WinHTTP offers no TLS 1.2 (Windows 7 "
                                   "gets it with its update KB3140245)");
    }
    EXPECT_EQ(seen.responses, 0);
    // Only the two counting requests arrived.
    EXPECT_EQ(std::stoi(text_at("/request-count")), std::stoi(before) + 1);
}

TEST_F(WindowsHttps, AConnectionCutBeforeTheAnnouncedLengthFails) {
    Seen seen;

    // The /cut server announces cut_body_size bytes and closes early.
    const auto got = get(address("/cut"), seen);

    ASSERT_FALSE(got);
    EXPECT_TRUE(got.error().starts_with("the download of " + address("/cut") + " failed: "))
        << got.error();
    EXPECT_EQ(seen.length, std::to_string(cut_body_size));
    EXPECT_LT(seen.body.size(), cut_body_size);
    // The pieces handed over before the cut stay in seen and must be an exact prefix of the
    // patterned body.
    EXPECT_TRUE(seen.body == patterned_body(cut_body_size).substr(0, seen.body.size()));
}

TEST_F(WindowsHttps, AStopRequestEndsAStalledTransferWithinASecond) {
    std::stop_source stop;
    Seen seen;
    std::atomic<Clock::time_point::rep> asked{0};
    // Asks once the first bytes are in, or after a while if they never
    // come on their own.
    std::jthread asker([&] {
        const auto give_up = Clock::now() + std::chrono::seconds(5);
        // Stops waiting after 5 s so a server that never sends still gets a stop request. In that
        // case the body check below fails instead of the test hanging.
        while (!seen.first_piece && Clock::now() < give_up) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // The extra 300 ms makes the stop land while the transfer is stalled, not just as a piece
        // arrives.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        // Stored before request_stop, so waited also includes any delay in delivering the stop.
        asked = Clock::now().time_since_epoch().count();
        stop.request_stop();
    });

    const auto got = get(address("/", "FENNOWICK_TEST_STALL_PORT"), seen, stop.get_token());
    const auto ended = Clock::now();
    // Joined before asked is read, so its final value is visible here.
    asker.join();

    ASSERT_FALSE(got);
    EXPECT_NE(got.error().find("was cancelled"), std::string::npos) << got.error();
    const auto waited = ended - Clock::time_point(Clock::duration(asked.load()));
    EXPECT_LT(waited, std::chrono::milliseconds(1000))
        << std::chrono::duration_cast<std::chrono::milliseconds>(waited).count() << " ms";
    EXPECT_EQ(seen.responses, 1);
    // The stall server sends one response and these two bytes, then nothing more.
    EXPECT_EQ(seen.body, "PK");
}

TEST_F(WindowsHttps, AStopRequestedBeforehandSendsNothing) {
    const std::string before = text_at("/request-count");
    std::stop_source stop;
    // The token is already stopped when get is called, so https_get must check it before
    // connecting.
    stop.request_stop();
    Seen seen;

    const auto got = get(address("/pieces"), seen, stop.get_token());

    ASSERT_FALSE(got);
    EXPECT_NE(got.error().find("was cancelled"), std::string::npos) << got.error();
    EXPECT_EQ(seen.responses, 0);
    // Only the two counting requests arrived.
    EXPECT_EQ(std::stoi(text_at("/request-count")), std::stoi(before) + 1);
}

}  // namespace

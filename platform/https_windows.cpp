// HTTPS on Windows: WinHTTP, with the system's trust store and proxy. WinHTTP runs in its
// asynchronous mode: the calling thread starts each step and waits for its completion in short
// slices, so that a stop request is seen within a tenth of a second even
// while the server sends nothing, and the call returns without waiting for
// WinHTTP to wind the request down. Redirects are followed here, not by
// WinHTTP, so that each target is checked for HTTPS before anything is sent
// to it and the count is exact.
#include "platform/win32_support.h"
// Needs <windows.h> first.
#include <winhttp.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/platform.h"
#include "platform/tls_faults.h"

namespace platform::faults {

namespace {

std::atomic<NewestTlsFlag> newest_taken{NewestTlsFlag::tls_1_3};

}  // namespace

void refuse_tls_flags_after(NewestTlsFlag newest) { newest_taken = newest; }

NewestTlsFlag newest_tls_flag() { return newest_taken; }

}  // namespace platform::faults

namespace platform {

namespace {

constexpr int most_redirects = 30;
constexpr int connect_timeout_ms = 30000;
constexpr int idle_timeout_ms = 60000;
constexpr DWORD stop_check_ms = 100;

struct InternetCloser {
    void operator()(HINTERNET handle) const { ::WinHttpCloseHandle(handle); }
};
using Internet = std::unique_ptr<void, InternetCloser>;

using win32::utf8_from_wide;

std::wstring wide_from_utf8(std::string_view utf8) { return win32::wide_from_utf8(utf8, false); }

// Texts for the codes a download meets most, for systems whose winhttp.dll
// carries none (Wine's).
const char* known_winhttp_text(DWORD code) {
    switch (code) {
        case ERROR_WINHTTP_TIMEOUT:
            return "the server did not answer in time";
        case ERROR_WINHTTP_NAME_NOT_RESOLVED:
            return "the server's name could not be resolved";
        case ERROR_WINHTTP_CANNOT_CONNECT:
            return "the server could not be reached";
        case ERROR_WINHTTP_CONNECTION_ERROR:
            return "the connection was reset or ended";
        case ERROR_WINHTTP_INVALID_SERVER_RESPONSE:
            return "the server's answer is not HTTP";
        case ERROR_WINHTTP_SECURE_CHANNEL_ERROR:
            return "the secure connection failed";
        case ERROR_WINHTTP_SECURE_FAILURE:
            return "the secure connection failed: the server's certificate is refused";
        default:
            return nullptr;
    }
}

// WinHTTP's codes have their texts in winhttp.dll, not in the system's table.
std::string winhttp_message(DWORD code) {
    const std::string message = win32::message_text(code, ::GetModuleHandleW(L"winhttp.dll"));
    const std::string number = "WinHTTP error " + std::to_string(code);
    if (!message.empty()) {
        return message + " (" + number + ")";
    }
    const char* known = known_winhttp_text(code);
    return known != nullptr ? std::string(known) + " (" + number + ")" : number;
}

std::string certificate_problem(DWORD flags) {
    const std::string failed = "the secure connection failed: ";
    if ((flags & WINHTTP_CALLBACK_STATUS_FLAG_INVALID_CA) != 0) {
        return failed + "the server's certificate does not lead to a trusted root";
    }
    if ((flags & WINHTTP_CALLBACK_STATUS_FLAG_CERT_CN_INVALID) != 0) {
        return failed + "the server's certificate is for another name";
    }
    if ((flags & WINHTTP_CALLBACK_STATUS_FLAG_CERT_DATE_INVALID) != 0) {
        return failed + "the server's certificate is out of its dates";
    }
    if ((flags & WINHTTP_CALLBACK_STATUS_FLAG_CERT_REVOKED) != 0) {
        return failed + "the server's certificate is revoked";
    }
    return failed + "the server's certificate is refused";
}

// What the completions of one request report. WinHTTP's callback writes it
// on a thread of its own and then sets `done`; the caller reads it after
// waiting for `done`. It is shared: the caller holds one reference and the
// request handle another, dropped when WinHTTP announces that the handle
// closes, after which WinHTTP calls back no more for it. So a caller that
// gives up while a read is under way leaves WinHTTP a live buffer.
struct Exchange {
    std::atomic<int> references{1};
    HANDLE done = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
    DWORD completion = 0;  // the callback status that ended the last step
    DWORD bytes_available = 0;
    DWORD bytes_read = 0;
    DWORD error = 0;  // of WINHTTP_CALLBACK_STATUS_REQUEST_ERROR
    DWORD certificate_flags = 0;
    std::vector<char> buffer = std::vector<char>(largest_body_piece);

    Exchange() = default;
    Exchange(const Exchange&) = delete;
    Exchange& operator=(const Exchange&) = delete;
    ~Exchange() {
        if (done != nullptr) {
            ::CloseHandle(done);
        }
    }
};

void release(Exchange* exchange) {
    if (exchange->references.fetch_sub(1) == 1) {
        delete exchange;
    }
}

struct ExchangeReleaser {
    void operator()(Exchange* exchange) const { release(exchange); }
};
using ExchangeHold = std::unique_ptr<Exchange, ExchangeReleaser>;

void CALLBACK on_status(HINTERNET, DWORD_PTR context, DWORD status, LPVOID information,
                        DWORD length) {
    // The session and connection handles carry no context.
    if (context == 0) {
        return;
    }
    auto* exchange = reinterpret_cast<Exchange*>(context);
    switch (status) {
        case WINHTTP_CALLBACK_STATUS_SECURE_FAILURE:
            exchange->certificate_flags = *static_cast<const DWORD*>(information);
            return;
        case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
        case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE:
            break;
        case WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE:
            exchange->bytes_available = *static_cast<const DWORD*>(information);
            break;
        case WINHTTP_CALLBACK_STATUS_READ_COMPLETE:
            exchange->bytes_read = length;
            break;
        case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR:
            exchange->error = static_cast<const WINHTTP_ASYNC_RESULT*>(information)->dwError;
            break;
        case WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING:
            release(exchange);
            return;
        default:
            return;
    }
    exchange->completion = status;
    ::SetEvent(exchange->done);
}

// Windows 8.1 and later find the user's proxy themselves, auto-detection
// and configuration scripts included. Older systems refuse that access
// type; there WinHTTP's own setting applies, overridden by the proxy the
// user named in the Internet settings, if any (scripts are not run there).
Internet open_session() {
    Internet session(::WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY,
                                   WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS,
                                   WINHTTP_FLAG_ASYNC));
    if (session || ::GetLastError() != ERROR_INVALID_PARAMETER) {
        return session;
    }
    session.reset(::WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                                WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC));
    WINHTTP_CURRENT_USER_IE_PROXY_CONFIG user{};
    if (session && ::WinHttpGetIEProxyConfigForCurrentUser(&user)) {
        if (user.lpszProxy != nullptr) {
            WINHTTP_PROXY_INFO proxy{WINHTTP_ACCESS_TYPE_NAMED_PROXY, user.lpszProxy,
                                     user.lpszProxyBypass};
            ::WinHttpSetOption(session.get(), WINHTTP_OPTION_PROXY, &proxy, sizeof proxy);
        }
        for (wchar_t* text : {user.lpszAutoConfigUrl, user.lpszProxy, user.lpszProxyBypass}) {
            if (text != nullptr) {
                ::GlobalFree(text);
            }
        }
    }
    return session;
}

bool set_number(HINTERNET handle, DWORD option, DWORD value) {
    return ::WinHttpSetOption(handle, option, &value, sizeof value) != FALSE;
}

// The refusal of an older WinHTTP, where a test asks for it (tls_faults.h).
bool refused_for_tests(DWORD protocols) {
    using faults::NewestTlsFlag;
    const NewestTlsFlag newest = faults::newest_tls_flag();
    return ((protocols & WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_3) != 0 &&
            newest != NewestTlsFlag::tls_1_3) ||
           ((protocols & WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2) != 0 &&
            newest == NewestTlsFlag::tls_1_0);
}

// TLS 1.2 and 1.3, nothing older: WinHTTP on Windows 7 and 8.1 offers TLS
// 1.0 alone unless told, which a host that speaks TLS 1.2 and later
// refuses. A WinHTTP without TLS 1.3 refuses the whole option when its flag
// is in it; it is then asked for TLS 1.2 alone.
std::expected<void, std::string> ask_for_tls_1_2_and_later(HINTERNET session) {
    for (const DWORD protocols :
         {DWORD{WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2 | WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_3},
          DWORD{WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2}}) {
        if (!refused_for_tests(protocols) &&
            set_number(session, WINHTTP_OPTION_SECURE_PROTOCOLS, protocols)) {
            return {};
        }
    }
    return std::unexpected(
        "this system's WinHTTP offers no TLS 1.2 (Windows 7 gets it with its update KB3140245)");
}

struct Target {
    std::wstring host;
    INTERNET_PORT port = 0;
    std::wstring path;  // with the query, without any fragment
};

// The parts of an HTTPS address; nothing for any other scheme.
std::optional<Target> https_target(const std::wstring& address) {
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof parts;
    parts.dwSchemeLength = static_cast<DWORD>(-1);
    parts.dwHostNameLength = static_cast<DWORD>(-1);
    parts.dwUrlPathLength = static_cast<DWORD>(-1);
    parts.dwExtraInfoLength = static_cast<DWORD>(-1);
    if (!::WinHttpCrackUrl(address.c_str(), static_cast<DWORD>(address.size()), 0, &parts) ||
        parts.nScheme != INTERNET_SCHEME_HTTPS || parts.dwHostNameLength == 0) {
        return std::nullopt;
    }
    Target target;
    target.host.assign(parts.lpszHostName, parts.dwHostNameLength);
    target.port = parts.nPort;
    target.path.assign(parts.lpszUrlPath, parts.dwUrlPathLength);
    if (parts.dwExtraInfoLength > 0) {
        target.path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    }
    target.path = target.path.substr(0, target.path.find(L'#'));
    if (target.path.empty()) {
        target.path = L"/";
    }
    return target;
}

bool has_scheme(std::wstring_view reference) {
    const auto colon = reference.find(L':');
    if (colon == std::wstring_view::npos || colon == 0 || reference.find_first_of(L"/?#") < colon) {
        return false;
    }
    return std::all_of(reference.begin(), reference.begin() + static_cast<std::ptrdiff_t>(colon),
                       [](wchar_t c) {
                           return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') ||
                                  (c >= L'0' && c <= L'9') || c == L'+' || c == L'-' || c == L'.';
                       });
}

// A Location value against the address that answered with it: absolute,
// without a scheme, from the root, a query, or relative to the path's folder.
std::wstring resolved(const std::wstring& base, const std::wstring& location) {
    if (has_scheme(location)) {
        return location;
    }
    const auto scheme_end = base.find(L"://");
    if (location.starts_with(L"//")) {
        return base.substr(0, scheme_end + 1) + location;
    }
    const auto path_start = std::min(base.find_first_of(L"/?#", scheme_end + 3), base.size());
    if (location.starts_with(L"/")) {
        return base.substr(0, path_start) + location;
    }
    std::wstring path =
        base.substr(0, std::min(base.find_first_of(L"?#", path_start), base.size()));
    if (location.empty() || location.starts_with(L"#")) {
        return path + location;
    }
    if (location.starts_with(L"?")) {
        return path + location;
    }
    const auto last_slash = path.rfind(L'/');
    if (last_slash == std::wstring::npos || last_slash < path_start) {
        return path + L"/" + location;
    }
    return path.substr(0, last_slash + 1) + location;
}

std::optional<std::wstring> header_text(HINTERNET request, DWORD query) {
    DWORD size = 0;
    ::WinHttpQueryHeaders(request, query, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER,
                          &size, WINHTTP_NO_HEADER_INDEX);
    if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) {
        return std::nullopt;
    }
    std::wstring text(size / sizeof(wchar_t) + 1, L'\0');
    if (!::WinHttpQueryHeaders(request, query, WINHTTP_HEADER_NAME_BY_INDEX, text.data(), &size,
                               WINHTTP_NO_HEADER_INDEX)) {
        return std::nullopt;
    }
    text.resize(size / sizeof(wchar_t));
    return text;
}

std::optional<std::uint64_t> number_in(const std::string& text) {
    std::uint64_t value = 0;
    const char* end = text.data() + text.size();
    const auto [last, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc() || last != end) {
        return std::nullopt;
    }
    return value;
}

bool is_redirect(DWORD status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// One GET of one address, its response headers received.
class Exchanging {
public:
    Exchanging(const std::string& address, std::stop_token stop)
        : address_(address), stop_(std::move(stop)) {}

    std::string failure(const std::string& why) const {
        return "the download of " + address_ + " failed: " + why;
    }
    std::string cancelled() const { return "the download of " + address_ + " was cancelled"; }

    // The outcome of a step that WinHTTP completes through the callback.
    std::expected<void, std::string> completed(BOOL started, DWORD expected) {
        if (!started) {
            return std::unexpected(failure(winhttp_message(::GetLastError())));
        }
        for (;;) {
            const DWORD waited = ::WaitForSingleObject(exchange_->done, stop_check_ms);
            if (waited == WAIT_OBJECT_0) {
                break;
            }
            if (waited != WAIT_TIMEOUT) {
                return std::unexpected(failure("waiting for WinHTTP failed"));
            }
            if (stop_.stop_requested()) {
                return std::unexpected(cancelled());
            }
        }
        if (exchange_->completion == WINHTTP_CALLBACK_STATUS_REQUEST_ERROR) {
            if (exchange_->error == ERROR_WINHTTP_SECURE_FAILURE &&
                exchange_->certificate_flags != 0) {
                return std::unexpected(failure(certificate_problem(exchange_->certificate_flags)));
            }
            return std::unexpected(failure(winhttp_message(exchange_->error)));
        }
        if (exchange_->completion != expected) {
            return std::unexpected(failure("WinHTTP reported an unexpected step"));
        }
        return {};
    }

    std::expected<void, std::string> start(HINTERNET session, const Target& target) {
        connection_.reset(::WinHttpConnect(session, target.host.c_str(), target.port, 0));
        if (!connection_) {
            return std::unexpected(failure(winhttp_message(::GetLastError())));
        }
        request_.reset(::WinHttpOpenRequest(connection_.get(), L"GET", target.path.c_str(), nullptr,
                                            WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                            WINHTTP_FLAG_SECURE));
        if (!request_ || !exchange_ || exchange_->done == nullptr) {
            return std::unexpected(failure(winhttp_message(::GetLastError())));
        }
        // From here the handle holds its reference, returned when it closes.
        DWORD_PTR context = reinterpret_cast<DWORD_PTR>(exchange_.get());
        exchange_->references.fetch_add(1);
        if (!::WinHttpSetOption(request_.get(), WINHTTP_OPTION_CONTEXT_VALUE, &context,
                                sizeof context)) {
            exchange_->references.fetch_sub(1);
            return std::unexpected(failure(winhttp_message(::GetLastError())));
        }
        // No cookies, no credentials of the user's, no redirect followed
        // behind our back.
        const DWORD features =
            WINHTTP_DISABLE_COOKIES | WINHTTP_DISABLE_REDIRECTS | WINHTTP_DISABLE_AUTHENTICATION;
        if (!set_number(request_.get(), WINHTTP_OPTION_DISABLE_FEATURE, features) ||
            !set_number(request_.get(), WINHTTP_OPTION_AUTOLOGON_POLICY,
                        WINHTTP_AUTOLOGON_SECURITY_LEVEL_HIGH)) {
            return std::unexpected(failure(winhttp_message(::GetLastError())));
        }
        if (auto sent =
                completed(::WinHttpSendRequest(request_.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0,
                                               WINHTTP_NO_REQUEST_DATA, 0, 0, 0),
                          WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE);
            !sent) {
            return sent;
        }
        if (auto answered = completed(::WinHttpReceiveResponse(request_.get(), nullptr),
                                      WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE);
            !answered) {
            return answered;
        }
        DWORD status = 0;
        DWORD size = sizeof status;
        if (!::WinHttpQueryHeaders(
                request_.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX)) {
            return std::unexpected(failure(winhttp_message(::GetLastError())));
        }
        status_ = status;
        return {};
    }

    DWORD status() const { return status_; }
    std::optional<std::wstring> header(DWORD query) const {
        return header_text(request_.get(), query);
    }

    // The next piece of the body, empty at its end. It asks for no more than
    // has arrived, so that a piece is handed on as soon as it is there
    // rather than once the buffer is full.
    std::expected<std::string_view, std::string> read() {
        if (auto available = completed(::WinHttpQueryDataAvailable(request_.get(), nullptr),
                                       WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE);
            !available) {
            return std::unexpected(std::move(available.error()));
        }
        if (exchange_->bytes_available == 0) {
            return std::string_view();
        }
        const DWORD wanted =
            std::min(exchange_->bytes_available, static_cast<DWORD>(exchange_->buffer.size()));
        if (auto read = completed(
                ::WinHttpReadData(request_.get(), exchange_->buffer.data(), wanted, nullptr),
                WINHTTP_CALLBACK_STATUS_READ_COMPLETE);
            !read) {
            return std::unexpected(std::move(read.error()));
        }
        return std::string_view(exchange_->buffer.data(), exchange_->bytes_read);
    }

private:
    const std::string& address_;
    std::stop_token stop_;
    // Closed in this order: the request, which cancels what is under way,
    // then its connection, then the caller's hold on the exchange.
    ExchangeHold exchange_{new Exchange};
    Internet connection_;
    Internet request_;
    DWORD status_ = 0;
};

}  // namespace

std::expected<void, std::string> https_get(const std::string& address, const std::string&,
                                           HttpsResponseHandler& handler, std::stop_token stop) {
    const auto failed = [&](const std::string& why) {
        return std::unexpected("the download of " + address + " failed: " + why);
    };
    Internet session = open_session();
    if (!session) {
        return failed(winhttp_message(::GetLastError()));
    }
    const DWORD notices = WINHTTP_CALLBACK_FLAG_ALL_COMPLETIONS |
                          WINHTTP_CALLBACK_FLAG_SECURE_FAILURE | WINHTTP_CALLBACK_FLAG_HANDLES;
    if (::WinHttpSetStatusCallback(session.get(), on_status, notices, 0) ==
            WINHTTP_INVALID_STATUS_CALLBACK ||
        !set_number(session.get(), WINHTTP_OPTION_REDIRECT_POLICY,
                    WINHTTP_OPTION_REDIRECT_POLICY_NEVER) ||
        !::WinHttpSetTimeouts(session.get(), connect_timeout_ms, connect_timeout_ms,
                              idle_timeout_ms, idle_timeout_ms) ||
        !set_number(session.get(), WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, idle_timeout_ms)) {
        return failed(winhttp_message(::GetLastError()));
    }
    if (auto protocols = ask_for_tls_1_2_and_later(session.get()); !protocols) {
        return failed(protocols.error());
    }

    std::wstring current = wide_from_utf8(address);
    for (int redirects = 0;; ++redirects) {
        if (stop.stop_requested()) {
            return std::unexpected("the download of " + address + " was cancelled");
        }
        const auto target = https_target(current);
        if (!target) {
            return failed(redirects == 0
                              ? "the address is not an HTTPS address"
                              : "the redirect to " + utf8_from_wide(current) + " is not HTTPS");
        }
        Exchanging exchange(address, stop);
        if (auto started = exchange.start(session.get(), *target); !started) {
            return started;
        }
        if (is_redirect(exchange.status())) {
            if (const auto location = exchange.header(WINHTTP_QUERY_LOCATION)) {
                if (redirects == most_redirects) {
                    return failed("more than " + std::to_string(most_redirects) + " redirects");
                }
                current = resolved(current, *location);
                continue;
            }
        }

        std::optional<std::string> length;
        if (const auto header = exchange.header(WINHTTP_QUERY_CONTENT_LENGTH)) {
            length = utf8_from_wide(*header);
        }
        auto wanted = handler.on_response(static_cast<long>(exchange.status()), length);
        if (!wanted) {
            return std::unexpected(std::move(wanted.error()));
        }
        if (!*wanted) {
            return {};
        }
        std::uint64_t received = 0;
        for (;;) {
            auto piece = exchange.read();
            if (!piece) {
                return std::unexpected(std::move(piece.error()));
            }
            if (piece->empty()) {
                break;
            }
            received += piece->size();
            if (auto taken = handler.on_piece(*piece); !taken) {
                return taken;
            }
        }
        // WinHTTP may take a connection closed early for the end of the body.
        const auto announced = length ? number_in(*length) : std::nullopt;
        if (announced && received < *announced) {
            return failed("the connection ended after " + std::to_string(received) + " of " +
                          std::to_string(*announced) + " bytes");
        }
        return {};
    }
}

}  // namespace platform

// HTTPS on Linux: libcurl, with the roots the caller trusts and nothing else.
#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <mutex>

#include "platform/platform.h"

namespace platform {

namespace {

struct EasyDeleter {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;

// curl_global_init must run once before any handle, and not on two threads
// at once.
void init_curl_once() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Transfer {
    HttpsResponseHandler* handler = nullptr;
    CURL* easy = nullptr;
    std::stop_token stop;
    std::optional<std::string> length;  // of the response being received
    bool response_handled = false;
    bool stopped_by_handler = false;
    std::optional<std::string> handler_error;
};

std::string_view trimmed(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) ==
                      std::tolower(static_cast<unsigned char>(b));
           });
}

// Hands the final response's status and length to the handler, once.
// Returns whether the body is wanted.
bool handle_response(Transfer& transfer) {
    transfer.response_handled = true;
    long status = 0;
    curl_easy_getinfo(transfer.easy, CURLINFO_RESPONSE_CODE, &status);
    auto wanted = transfer.handler->on_response(status, transfer.length);
    if (!wanted) {
        transfer.handler_error = std::move(wanted.error());
        return false;
    }
    if (!*wanted) {
        transfer.stopped_by_handler = true;
    }
    return *wanted;
}

// Every header line of every response, redirects included; a status line
// starts a new response.
size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    const std::string_view line(data, size * count);
    if (starts_with_ignoring_case(line, "HTTP/")) {
        transfer.length.reset();
    } else if (starts_with_ignoring_case(line, "content-length:")) {
        transfer.length = std::string(trimmed(line.substr(15)));
    }
    return size * count;
}

// Only the final response's body reaches here: libcurl drops the bodies of
// the redirects it follows.
size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    const size_t total = size * count;
    if (!transfer.response_handled && !handle_response(transfer)) {
        return CURL_WRITEFUNC_ERROR;
    }
    std::string_view rest(data, total);
    while (!rest.empty()) {
        const auto piece = rest.substr(0, largest_body_piece);
        rest.remove_prefix(piece.size());
        if (auto written = transfer.handler->on_piece(piece); !written) {
            transfer.handler_error = std::move(written.error());
            return CURL_WRITEFUNC_ERROR;
        }
    }
    return total;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto& transfer = *static_cast<Transfer*>(user);
    return transfer.stop.stop_requested() ? 1 : 0;
}

}  // namespace

std::expected<void, std::string> https_get(const std::string& address,
                                           const std::string& trusted_roots_pem,
                                           HttpsResponseHandler& handler, std::stop_token stop) {
    init_curl_once();
    Easy easy(curl_easy_init());
    if (!easy) {
        return std::unexpected(std::string("the HTTPS client could not be started"));
    }
    Transfer transfer;
    transfer.handler = &handler;
    transfer.easy = easy.get();
    transfer.stop = std::move(stop);
    char message[CURL_ERROR_SIZE] = {};

    curl_blob roots{};
    roots.data = const_cast<char*>(trusted_roots_pem.data());
    roots.len = trusted_roots_pem.size();
    roots.flags = CURL_BLOB_NOCOPY;

    CURL* e = easy.get();
    // Options left at libcurl's defaults on purpose: no User-Agent, cookies,
    // .netrc or Accept-Encoding are sent, and the proxy comes from the
    // environment as the system sets it.
    curl_easy_setopt(e, CURLOPT_URL, address.c_str());
    curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, 30L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(e, CURLOPT_CAINFO_BLOB, &roots);
    // Without this the system's certificate folder would be trusted as well.
    curl_easy_setopt(e, CURLOPT_CAPATH, nullptr);
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT, 30L);
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, 60L);
    // Signals cannot be used on a thread of a program with other threads.
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_BUFFERSIZE, static_cast<long>(largest_body_piece));
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, message);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(e, CURLOPT_XFERINFODATA, &transfer);

    const CURLcode code = curl_easy_perform(e);
    if (transfer.handler_error) {
        return std::unexpected(std::move(*transfer.handler_error));
    }
    if (transfer.stopped_by_handler) {
        return {};
    }
    if (code == CURLE_ABORTED_BY_CALLBACK) {
        return std::unexpected("the download of " + address + " was cancelled");
    }
    if (code != CURLE_OK) {
        const std::string why = message[0] != '\0' ? message : curl_easy_strerror(code);
        return std::unexpected("the download of " + address + " failed: " + why);
    }
    if (!transfer.response_handled) {
        handle_response(transfer);
        if (transfer.handler_error) {
            return std::unexpected(std::move(*transfer.handler_error));
        }
    }
    return {};
}

}  // namespace platform

/*
 * Runs a loopback HTTP or HTTPS server on one thread for tests, and makes its certificates by
 * calling the openssl command. The constructor loads the TLS context and binds a listener on a
 * free port of 127.0.0.1. It then starts serve, which accepts one connection at a time until the
 * destructor sets stop_ or the lifetime ends. answer reads one request head, records it under
 * mutex_, asks the handler for a TestResponse and writes it; the connection is then closed.
 * client_saw_piece and answer share pieces_seen_ through mutex_ and a condition variable, so a
 * test can pace a body piece by piece.
 */
#include "tests/install/test_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace {

// How long answer waits for the client to report one piece before it drops the rest of the body.
const std::chrono::seconds piece_wait(10);

// Wraps text in single quotes for the shell; each embedded quote becomes '\'' (close, escaped
// quote, reopen), so it's becomes 'it'\''s'.
std::string shell_quote(const std::string& text) {
    std::string quoted = "'";
    for (const char c : text) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

// Runs openssl inside `folder` and appends its output to openssl.log there. A nonzero exit throws
// with the log's content, which also holds the output of every earlier run.
void run_openssl(const std::filesystem::path& folder, const std::string& arguments) {
    const std::string command =
        "cd " + shell_quote(folder.string()) + " && openssl " + arguments + " >>openssl.log 2>&1";
    if (std::system(command.c_str()) != 0) {
        throw std::runtime_error("openssl failed: " + arguments + "\n" +
                                 read_text_file(folder / "openssl.log"));
    }
}

// One connection, plain or TLS. Every call is bounded by the socket's
// time-outs.
struct Connection {
    // The socket is borrowed: serve closes it, and the destructor frees only `ssl`.
    int socket = -1;
    SSL* ssl = nullptr;

    ~Connection() {
        if (ssl != nullptr) {
            SSL_free(ssl);
        }
    }

    bool write_all(std::string_view bytes) {
        while (!bytes.empty()) {
            // Each write is capped at 1 MiB (1 << 20), so the count fits the int that SSL_write
            // takes; partial writes loop until the view is empty.
            const int chunk = static_cast<int>(std::min<std::size_t>(bytes.size(), 1 << 20));
            const long written = ssl != nullptr ? SSL_write(ssl, bytes.data(), chunk)
                                                : ::send(socket, bytes.data(), chunk, MSG_NOSIGNAL);
            if (written <= 0) {
                return false;
            }
            bytes.remove_prefix(static_cast<std::size_t>(written));
        }
        return true;
    }

    // Returns the number of bytes read, or zero or less on close, error or time-out.
    long read_some(char* buffer, int size) {
        return ssl != nullptr ? SSL_read(ssl, buffer, size) : ::recv(socket, buffer, size, 0);
    }

    // Whether the client has closed its side (or sent anything, which after
    // its request only a closing client does).
    bool client_gone() const {
        // A zero time-out makes the poll a check rather than a wait; POLLRDHUP reports a peer that
        // has closed its side.
        pollfd entry{socket, POLLIN | POLLRDHUP, 0};
        return ::poll(&entry, 1, 0) > 0;
    }
};

// Any status not listed here still gets a reason phrase, "Status", so the status line stays well
// formed.
std::string reason_of(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 301:
            return "Moved Permanently";
        case 302:
            return "Found";
        case 404:
            return "Not Found";
        case 500:
            return "Internal Server Error";
        default:
            return "Status";
    }
}

}  // namespace

// A missing file gives an empty string, because the failed stream inserts nothing.
std::string read_text_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

TestCertificates make_test_certificates(const std::filesystem::path& folder,
                                        const std::string& ca_name) {
    std::filesystem::create_directories(folder);
    // P-256 keys; -nodes writes them unencrypted, so openssl asks for no passphrase.
    const std::string ec = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
    // The CA is self-signed and valid for 3 days. Its critical basicConstraints and keyUsage let
    // clients accept it as an issuer.
    run_openssl(folder, "req -x509" + ec + " -keyout ca.key -out ca.pem -days 3 -subj " +
                            shell_quote("/CN=" + ca_name) +
                            " -addext basicConstraints=critical,CA:TRUE"
                            " -addext keyUsage=critical,keyCertSign,cRLSign");
    run_openssl(folder, "req" + ec + " -keyout server.key -out server.csr -subj /CN=127.0.0.1");
    {
        // The inner scope closes the stream, so the extension file is complete before openssl
        // reads it.
        std::ofstream extensions(folder / "server.ext");
        extensions << "subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\n"
                      "extendedKeyUsage=serverAuth\n";
    }
    // -CAcreateserial writes a serial file beside ca.pem on first use.
    run_openssl(folder,
                "x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial"
                " -out server.pem -days 3 -extfile server.ext");
    return {folder / "ca.pem", folder / "server.pem", folder / "server.key"};
}

TestServer::TestServer(Handler handler, std::optional<TestCertificates> tls,
                       std::chrono::seconds lifetime)
    : handler_(std::move(handler)), tls_(tls.has_value()) {
    // A client that hangs up mid-body must not end the test process.
    std::signal(SIGPIPE, SIG_IGN);
    if (tls) {
        SSL_CTX* context = SSL_CTX_new(TLS_server_method());
        if (context == nullptr ||
            SSL_CTX_use_certificate_chain_file(context, tls->certificate.c_str()) != 1 ||
            SSL_CTX_use_PrivateKey_file(context, tls->key.c_str(), SSL_FILETYPE_PEM) != 1) {
            throw std::runtime_error("the test server's certificate does not load");
        }
        context_ = context;
    }
    // With SO_REUSEADDR, a port still in TIME_WAIT from an earlier run can be bound again.
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    const int yes = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;  // any free port
    socklen_t size = sizeof address;
    // getsockname reads back the port that the kernel chose for port 0.
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 16) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        throw std::runtime_error("the test server cannot listen on 127.0.0.1");
    }
    port_ = ntohs(address.sin_port);
    end_ = std::chrono::steady_clock::now() + lifetime;
    // The thread starts last, after every field it reads has been set.
    thread_ = std::thread([this] { serve(); });
}

TestServer::~TestServer() {
    // The notify wakes a waiting answer at once instead of after its 20 ms slice. join comes
    // before closing the listener and freeing the context, because the thread uses both.
    stop_ = true;
    pieces_seen_changed_.notify_all();
    thread_.join();
    ::close(listener_);
    if (context_ != nullptr) {
        SSL_CTX_free(static_cast<SSL_CTX*>(context_));
    }
}

std::string TestServer::base() const {
    return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
}

// The count changes under mutex_, and the notify comes after the lock is released, so the woken
// thread can take the lock at once.
void TestServer::client_saw_piece() {
    {
        std::scoped_lock lock(mutex_);
        ++pieces_seen_;
    }
    pieces_seen_changed_.notify_all();
}

// Returns a copy, so a test can read it while the server thread appends.
std::vector<TestRequest> TestServer::requests() const {
    std::scoped_lock lock(mutex_);
    return requests_;
}

void TestServer::serve() {
    // The listener is polled every 50 ms, so stop_ and end_ are checked that often even when no
    // client connects.
    while (!stop_ && std::chrono::steady_clock::now() < end_) {
        pollfd entry{listener_, POLLIN, 0};
        if (::poll(&entry, 1, 50) <= 0) {
            continue;
        }
        const int socket = ::accept(listener_, nullptr, nullptr);
        if (socket < 0) {
            continue;
        }
        // Five-second receive and send time-outs bound every read and write on the connection, TLS
        // ones included.
        timeval timeout{5, 0};
        ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        ::setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
        // While one connection is being answered, other clients wait in the listen backlog of 16.
        answer(socket);
        ::close(socket);
    }
}

void TestServer::answer(int socket) {
    Connection connection;
    connection.socket = socket;
    if (tls_) {
        connection.ssl = SSL_new(static_cast<SSL_CTX*>(context_));
        SSL_set_fd(connection.ssl, socket);
        // Clearing the error queue keeps this failure from showing up in a later OpenSSL call on
        // this thread.
        if (SSL_accept(connection.ssl) != 1) {
            ERR_clear_error();
            return;  // the client refused the certificate, or went away
        }
    }
    std::string head;
    char buffer[4096];
    // Reads until the blank line that ends the head, or until 64 KiB; any body bytes read along
    // with it are ignored.
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
        const long got = connection.read_some(buffer, sizeof buffer);
        if (got <= 0) {
            return;
        }
        head.append(buffer, static_cast<std::size_t>(got));
    }
    TestRequest request;
    request.head = head.substr(0, head.find("\r\n\r\n") + 4);
    // The target is the text between the first two spaces, so "GET /a/file.zip HTTP/1.1" gives
    // "/a/file.zip".
    const auto first_space = head.find(' ');
    const auto second_space = head.find(' ', first_space + 1);
    request.target = head.substr(first_space + 1, second_space - first_space - 1);
    {
        // The request is recorded before the handler runs, so a test sees it even when the
        // response then fails.
        std::scoped_lock lock(mutex_);
        requests_.push_back(request);
    }
    TestResponse response = handler_(request);

    // The size comes from body_file when that is set, otherwise from the sum of the pieces.
    // cut_after leaves it unchanged, so a cut body is shorter than its Content-Length.
    std::uint64_t body_size = 0;
    if (!response.body_file.empty()) {
        body_size = std::filesystem::file_size(response.body_file);
    } else {
        for (const auto& piece : response.pieces) {
            body_size += piece.size();
        }
    }
    std::string reply =
        "HTTP/1.1 " + std::to_string(response.status) + " " + reason_of(response.status) + "\r\n";
    for (const auto& [name, value] : response.headers) {
        reply += name + ": " + value + "\r\n";
    }
    if (!response.omit_length) {
        reply += "Content-Length: " + response.length.value_or(std::to_string(body_size)) + "\r\n";
    }
    reply += "Connection: close\r\n\r\n";
    if (!connection.write_all(reply)) {
        return;
    }

    // send_piece returns false when the body must stop, either at the cut_after mark or on a
    // failed write. With cut_after 5 and pieces "abc", "defg" and "h", it writes "abc", then "de",
    // then returns false, so "h" is never sent.
    std::size_t sent = 0;
    const auto send_piece = [&](std::string_view piece) {
        if (response.cut_after) {
            if (sent >= *response.cut_after) {
                return false;
            }
            piece = piece.substr(0, *response.cut_after - sent);
        }
        if (!connection.write_all(piece)) {
            return false;
        }
        sent += piece.size();
        return !(response.cut_after && sent >= *response.cut_after);
    };
    if (!response.body_file.empty()) {
        std::ifstream in(response.body_file, std::ios::binary);
        std::vector<char> chunk(1 << 16);
        // The comma operator reads a chunk and then tests gcount, so a short last chunk is still
        // sent and the loop ends at end of file.
        while (!stop_ && in.read(chunk.data(), static_cast<std::streamsize>(chunk.size())),
               in.gcount() > 0) {
            if (!send_piece(
                    std::string_view(chunk.data(), static_cast<std::size_t>(in.gcount())))) {
                return;  // cut without a TLS close, as a broken line would
            }
        }
    } else {
        // Reports counted before this response began are subtracted, so only reports made for this
        // response pace it.
        std::size_t seen_before = 0;
        {
            std::scoped_lock lock(mutex_);
            seen_before = pieces_seen_;
        }
        for (std::size_t i = 0; i < response.pieces.size(); ++i) {
            // Piece i waits for i reports, a hang-up, a stop or the end of piece_wait. Sleeping in
            // 20 ms slices lets client_gone and stop_ be checked again between wakes.
            if (response.wait_for_client && i > 0) {
                std::unique_lock lock(mutex_);
                const auto until = std::chrono::steady_clock::now() + piece_wait;
                while (pieces_seen_ - seen_before < i && !stop_ && !connection.client_gone() &&
                       std::chrono::steady_clock::now() < until) {
                    pieces_seen_changed_.wait_for(lock, std::chrono::milliseconds(20));
                }
                // If the reports did not come, the rest of the body is dropped instead of being
                // sent without pacing.
                if (pieces_seen_ - seen_before < i) {
                    return;
                }
            }
            if (!send_piece(response.pieces[i])) {
                return;
            }
        }
    }
    // Only a body sent in full reaches the TLS close_notify; every early return above skips it.
    if (connection.ssl != nullptr) {
        SSL_shutdown(connection.ssl);
    }
}

TestServer::Handler serve_archives(
    std::function<std::filesystem::path(const std::string&)> archive_of) {
    // The size test requires a non-empty tag; the tag may contain slashes, so
    // "/releases/download/a/b/file.zip" gives "a/b".
    return [archive_of = std::move(archive_of)](const TestRequest& request) {
        const std::string prefix = "/releases/download/";
        const std::string suffix = "/file.zip";
        const std::string& target = request.target;
        TestResponse response;
        if (target.starts_with(prefix) && target.ends_with(suffix) &&
            target.size() > prefix.size() + suffix.size()) {
            const std::string tag =
                target.substr(prefix.size(), target.size() - prefix.size() - suffix.size());
            const std::filesystem::path archive = archive_of(tag);
            // An empty path from archive_of, or a path that is not a regular file, falls through
            // to the 404.
            if (!archive.empty() && std::filesystem::is_regular_file(archive)) {
                response.body_file = archive;
                return response;
            }
        }
        response.status = 404;
        response.pieces = {"Not Found"};
        return response;
    };
}

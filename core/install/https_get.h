// One HTTPS GET whose body is handed over in pieces as it arrives.
#pragma once

#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "core/error.h"

namespace core {

// The largest piece handed to on_piece.
inline constexpr std::size_t largest_body_piece = 81920;

struct HttpsResponseHandler {
    // Called once for the final response (after any redirects), before its
    // first piece or, for an empty body, when the transfer ends. `length` is
    // the value of its "content-length" header, if it has one. Returns
    // whether to read the body; false ends the transfer quietly.
    std::function<Result<bool>(long status, const std::optional<std::string>& length)> on_response;
    // Each non-empty piece of the body, at most largest_body_piece bytes.
    // A failure ends the transfer and becomes its result.
    std::function<Result<void>(std::string_view piece)> on_piece;
};

// Sends a GET for `address` carrying no headers, cookies or credentials of
// its own and asking for no compressed transfer. Only HTTPS is spoken, to
// the first address and to each of up to 30 redirects; the server's
// certificate must lead to one of `trusted_roots_pem` and match its name.
// On Windows `trusted_roots_pem` is ignored: the system's trust store
// decides there, as it does for the user's other programs. The system's
// proxy settings apply. Connecting may take 30 s, and the transfer is
// abandoned after 60 s without a byte. A stop request ends the transfer
// within about a second, with a failure.
Result<void> https_get(const std::string& address, const std::string& trusted_roots_pem,
                       HttpsResponseHandler& handler, std::stop_token stop);

}  // namespace core

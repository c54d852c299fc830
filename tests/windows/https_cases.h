// What the native test server (server/wine_test_server.cpp) answers to the
// HTTPS tests under Wine, so that both sides agree on the bytes.
#pragma once

#include <cstddef>
#include <string>

// The size of "/pieces", sent as several writes of different sizes, some
// above the largest piece a client hands on.
inline constexpr std::size_t pieces_body_size = 300000;
// "/cut" announces this many bytes and hangs up after half of them.
inline constexpr std::size_t cut_body_size = 100000;

// Bytes that differ from their neighbours, so a piece lost, doubled or
// reordered shows.
inline std::string patterned_body(std::size_t size) {
    std::string body(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        body[i] = static_cast<char>((i * 7 + i / 251) % 256);
    }
    return body;
}

// "/no-length" sends this with no Content-Length; the body ends with the
// connection.
inline std::string no_length_body() { return "PK\x03\x04" + std::string(5000, 'r'); }

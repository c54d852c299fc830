/*
 * Builds a version's archive address by appending the release path and the tag to the base, each
 * byte of the tag outside the unreserved set percent-encoded as two uppercase hex digits.
 */
#include "core/install/download_address.h"

namespace core {

namespace {

bool is_unreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

}  // namespace

std::string download_address(std::string_view release_base, std::string_view tag) {
    constexpr char hex[] = "0123456789ABCDEF";
    std::string address(release_base);
    address += "/releases/download/";
    for (const char c : tag) {
        const auto byte = static_cast<unsigned char>(c);
        if (is_unreserved(byte)) {
            address += c;
        } else {
            address += '%';
            // High nibble first, then the low one: a space (0x20) becomes "%20" and a "/" (0x2F)
            // becomes "%2F".
            address += hex[byte >> 4];
            address += hex[byte & 0x0F];
        }
    }
    address += "/file.zip";
    return address;
}

}  // namespace core

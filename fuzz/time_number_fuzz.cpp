// The Time number of a save summary, read and written. What is written
// reads back as the same double (nan as nan, -0.0 as -0.0), in the shortest
// digits that do so and in the notation the magnitude calls for; what is
// read from text has the value the C library gives the same digits.
//
// Input: the text to read; when it is at least 8 bytes long its first 8
// bytes are also taken as the bits of a double to write.
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "core/time_number.h"
#include "fuzz/fuzz_support.h"

using namespace core;

namespace {

bool same_double(double a, double b) {
    if (std::isnan(a) || std::isnan(b)) {
        return std::isnan(a) && std::isnan(b);
    }
    return a == b && std::signbit(a) == std::signbit(b);
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The significant digits of a decimal text: no sign, point, exponent,
// leading or trailing zeros.
std::string significant_digits(std::string_view text) {
    const std::size_t e = text.find('e');
    std::string digits;
    for (const char c : text.substr(0, e)) {
        if (is_digit(c)) {
            digits += c;
        }
    }
    digits.erase(0, digits.find_first_not_of('0'));
    digits.erase(digits.find_last_not_of('0') + 1);
    return digits;
}

void check_written(double value) {
    const std::string text = format_time_number(value);
    const auto read = parse_time_number(text);
    require(read && same_double(*read, value), "what is written reads back as the same double");

    if (std::isnan(value)) {
        require(text == "nan", "nan is written nan");
        return;
    }
    if (std::isinf(value)) {
        require(text == (value > 0 ? "inf" : "-inf"), "the infinities are written inf and -inf");
        return;
    }
    require(std::signbit(value) == text.starts_with('-'), "a negative number starts with -");
    const std::string_view body = std::string_view(text).substr(std::signbit(value) ? 1 : 0);
    require(!body.empty() && is_digit(body.front()), "the digits follow the sign at once");

    const double magnitude = std::fabs(value);
    const std::size_t point = body.find('.');
    const std::size_t e = body.find('e');
    if (magnitude == 0 || (magnitude >= 1e-4 && magnitude < 1e16)) {
        require(e == std::string_view::npos, "plain notation has no exponent");
        require(point != std::string_view::npos && point + 1 < body.size(),
                "plain notation shows a digit after the point");
        for (std::size_t i = 0; i < body.size(); ++i) {
            require(i == point || is_digit(body[i]), "plain notation is digits and one point");
        }
    } else {
        require(e != std::string_view::npos && e + 3 < body.size() + 1,
                "small and large numbers are written with an exponent");
        const std::string_view exponent = body.substr(e + 1);
        require(exponent.size() >= 3 && (exponent[0] == '+' || exponent[0] == '-'),
                "the exponent has a sign and at least two digits");
        for (const char c : exponent.substr(1)) {
            require(is_digit(c), "the exponent is digits");
        }
        for (std::size_t i = 0; i < e; ++i) {
            require((i == 1 && body[i] == '.') || is_digit(body[i]),
                    "the mantissa is one digit, then maybe a point and digits");
        }
    }

    if (magnitude != 0) {
        char shortest[64];
        const auto done = std::to_chars(shortest, shortest + sizeof shortest, value,
                                        std::chars_format::scientific);
        require(done.ec == std::errc(), "the C++ library writes the number");
        require(significant_digits(text) ==
                    significant_digits(std::string_view(shortest, done.ptr - shortest)),
                "the digits are the shortest that read back");
    }
}

bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// What the C library reads from the same digits, once blanks around and
// underscores are taken out; nothing when it does not take the whole text.
bool c_library_reads(std::string_view text, double& value) {
    while (!text.empty() && is_space(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && is_space(text.back())) {
        text.remove_suffix(1);
    }
    std::string digits;
    for (const char c : text) {
        if (c != '_') {
            digits += c;
        }
    }
    if (digits.empty()) {
        return false;
    }
    char* end = nullptr;
    value = std::strtod(digits.c_str(), &end);
    return end == digits.c_str() + digits.size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    if (const auto read = parse_time_number(text)) {
        double expected = 0;
        require(c_library_reads(text, expected), "what is read is a number to the C library too");
        require(same_double(*read, expected), "what is read has the C library's value");
        check_written(*read);
    }

    if (size >= sizeof(double)) {
        double value = 0;
        std::memcpy(&value, data, sizeof value);
        check_written(value);
    }
    return 0;
}

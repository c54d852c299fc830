/*
 * Parsing trims blanks, takes one sign, handles the special words, then rebuilds the number
 * without sign or underscores for std::from_chars; the digit counts and the capped exponent kept
 * along the way decide between infinity and zero when from_chars reports out of range. Formatting
 * starts from to_chars' shortest scientific form and, inside the plain range, moves the decimal
 * point by its exponent.
 */
#include "core/time_number.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <system_error>

namespace core {

namespace {

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool equals_ignoring_case(std::string_view text, std::string_view word) {
    return text.size() == word.size() &&
           std::equal(text.begin(), text.end(), word.begin(), [](char a, char b) {
               // Only `text` is lowered, so `word` must be given in lower case.
               return std::tolower(static_cast<unsigned char>(a)) == b;
           });
}

// Takes a run of digits with single underscores between digits, appending
// the digits to `out`. Returns false when the run is malformed; an empty run
// is allowed and reported through `count`.
bool take_digits(std::string_view text, std::size_t& at, std::string& out, std::size_t& count) {
    count = 0;
    while (at < text.size()) {
        if (is_digit(text[at])) {
            out.push_back(text[at]);
            ++count;
            ++at;
        } else if (text[at] == '_') {
            // An underscore must follow a digit of this run and come before another digit: "1_0"
            // passes, while "1_", "1__0" and a leading "_" fail.
            if (count == 0 || at + 1 >= text.size() || !is_digit(text[at + 1])) {
                return false;
            }
            ++at;
        } else {
            break;
        }
    }
    return true;
}

}  // namespace

std::optional<double> parse_time_number(std::string_view text) {
    // Blanks are the six ASCII whitespace characters only, with no locale involved.
    while (!text.empty() && is_blank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && is_blank(text.back())) {
        text.remove_suffix(1);
    }
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    const double sign = negative ? -1.0 : 1.0;
    if (equals_ignoring_case(text, "nan")) {
        return std::copysign(std::numeric_limits<double>::quiet_NaN(), sign);
    }
    if (equals_ignoring_case(text, "inf") || equals_ignoring_case(text, "infinity")) {
        return sign * std::numeric_limits<double>::infinity();
    }

    // The number without sign and underscores, in from_chars' general form.
    std::string plain;
    std::size_t at = 0;
    std::size_t integer_digits = 0;
    std::size_t fraction_digits = 0;
    if (!take_digits(text, at, plain, integer_digits)) {
        return std::nullopt;
    }
    if (at < text.size() && text[at] == '.') {
        plain.push_back('.');
        ++at;
        if (at < text.size() && text[at] == '_') {
            return std::nullopt;
        }
        if (!take_digits(text, at, plain, fraction_digits)) {
            return std::nullopt;
        }
    }
    // A lone "." has no digits and is refused; ".5" and "5." both pass.
    if (integer_digits + fraction_digits == 0) {
        return std::nullopt;
    }
    long long exponent = 0;
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
        plain.push_back('e');
        ++at;
        if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
            plain.push_back(text[at]);
            ++at;
        }
        std::string exponent_digits;
        std::size_t count = 0;
        if (!take_digits(text, at, exponent_digits, count) || count == 0) {
            return std::nullopt;
        }
        plain += exponent_digits;
        for (char digit : exponent_digits) {
            // Capped at 1e9 so that a very long exponent cannot overflow; the value is used only
            // to choose infinity or zero below.
            exponent = std::min(exponent * 10 + (digit - '0'), 1'000'000'000LL);
        }
        // The character just before the exponent digits is the sign pushed above, if any: "e-5"
        // gives -5.
        if (plain[plain.size() - exponent_digits.size() - 1] == '-') {
            exponent = -exponent;
        }
    }
    if (at != text.size()) {
        return std::nullopt;
    }

    double value = 0.0;
    const auto [end, error] = std::from_chars(plain.data(), plain.data() + plain.size(), value);
    if (error == std::errc::result_out_of_range) {
        // Past the largest double or below the smallest: the decimal power
        // of the first significant digit tells which.
        const std::string_view mantissa = std::string_view(plain).substr(0, plain.find('e'));
        const std::string_view integer = mantissa.substr(0, integer_digits);
        const std::size_t first_integer = integer.find_first_not_of('0');
        long long power = 0;
        if (first_integer != std::string_view::npos) {
            // Decimal power of the first nonzero integer digit: "00120" gives 2.
            power = static_cast<long long>(integer.size() - first_integer) - 1;
        } else {
            const std::string_view fraction =
                mantissa.substr(std::min(integer_digits + 1, mantissa.size()));
            // No nonzero integer digit, so the first nonzero fraction digit sets it: "0.005e-400"
            // has fraction "005", power -3, total -403, so zero.
            power = -static_cast<long long>(fraction.find_first_not_of('0')) - 1;
        }
        // Example: "1e400" has power 0 and exponent 400, so infinity; "1e-400" gives 0.0.
        value = power + exponent > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    } else if (error != std::errc() || end != plain.data() + plain.size()) {
        return std::nullopt;
    }
    // The sign is applied last, so "-1e-400" reads as -0.0.
    return sign * value;
}

std::string format_time_number(double value) {
    if (std::isnan(value)) {
        return "nan";
    }
    if (std::isinf(value)) {
        return value < 0 ? "-inf" : "inf";
    }
    // Shortest round-trip digits in scientific form: "-d.ddde+XX".
    std::array<char, 64> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                      std::chars_format::scientific);
    const std::string scientific(buffer.data(), result.ptr);
    const std::size_t e = scientific.find('e');
    // Reads the exponent after 'e': "1.5e+20" gives 20.
    const int exponent = std::atoi(scientific.c_str() + e + 1);
    if (value != 0.0 && (exponent < -4 || exponent >= 16)) {
        return scientific;
    }

    const bool negative = scientific.front() == '-';
    std::string digits;
    // The mantissa's digits without the point: "-1.25e+02" gives "125".
    for (std::size_t i = negative ? 1 : 0; i < e; ++i) {
        if (scientific[i] != '.') {
            digits.push_back(scientific[i]);
        }
    }
    std::string out = negative ? "-" : "";
    if (exponent >= 0) {
        const auto integer_length = static_cast<std::size_t>(exponent) + 1;
        if (digits.size() <= integer_length) {
            // Example: "1.2e+03" gives digits "12" and integer length 4, so "1200.0".
            out += digits + std::string(integer_length - digits.size(), '0') + ".0";
        } else {
            // Example: "1.2345e+02" gives "123.45".
            out += digits.substr(0, integer_length) + "." + digits.substr(integer_length);
        }
    } else {
        // Example: "1.5e-03" gives "0.0015", with two zeros after the point.
        out += "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
    }
    return out;
}

}  // namespace core

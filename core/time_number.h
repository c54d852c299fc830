// The play time of a save summary as a number: read the way the game's
// summaries are written, and written back in the shortest form that reads
// back as the same double.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace core {

// Accepts blanks around the number, a sign, a decimal point, an exponent and
// single underscores between digits ("1_000.5"), and the words nan, inf and
// infinity in any case with an optional sign. Numbers beyond the range of a
// double read as infinity or zero. Anything else reads as nothing.
std::optional<double> parse_time_number(std::string_view text);

// The shortest digits that read back as `value`. Plain decimal notation with
// at least one digit after the point when the magnitude is at least 1e-4 and
// below 1e16, or the value is zero ("123.0", "0.0", "-0.0"); otherwise the
// mantissa, "e", a sign and at least two exponent digits ("1e+16", "1e-05",
// "1.5e+20"). "nan", "inf", "-inf" for the special values.
std::string format_time_number(double value);

}  // namespace core

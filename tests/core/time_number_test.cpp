/*
 * Table-driven checks of parse_time_number and format_time_number. Each accepted text is parsed,
 * written back and compared with an exact expected string, and a second table lists texts the
 * parser must refuse. The accepted cases allow an underscore between digits, whitespace around the
 * number, a sign, a point with no digits on one side, and inf, infinity and nan in any case. They
 * also show values past the double range becoming infinity, and values below it becoming a zero
 * that keeps its sign. Whole numbers are written with a trailing .0, and very small or very large
 * values in exponent form.
 */
#include "core/time_number.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace core;

namespace {

// One case: the text to parse and the exact string the parsed value must be written back as.
struct RoundTrip {
    const char* text;
    const char* written;
};

class TimeNumberReadsAndWritesBack : public ::testing::TestWithParam<RoundTrip> {};

TEST_P(TimeNumberReadsAndWritesBack, InTheShortestForm) {
    const auto number = parse_time_number(GetParam().text);
    ASSERT_TRUE(number.has_value()) << GetParam().text;
    EXPECT_EQ(format_time_number(*number), GetParam().written) << GetParam().text;
}

// 0.001e311 is 1e308 and still fits in a double, while 0.01e311 is 1e309 and overflows to inf;
// 0.000e99999 stays zero despite its huge exponent.
INSTANTIATE_TEST_SUITE_P(
    Cases, TimeNumberReadsAndWritesBack,
    ::testing::Values(
        RoundTrip{"543.000000", "543.0"}, RoundTrip{"456.789000", "456.789"},
        RoundTrip{"123", "123.0"}, RoundTrip{"0", "0.0"}, RoundTrip{"-0.0", "-0.0"},
        RoundTrip{"1e16", "1e+16"}, RoundTrip{"9999999999999998", "9999999999999998.0"},
        RoundTrip{"0.0001", "0.0001"}, RoundTrip{"0.00001", "1e-05"},
        RoundTrip{"1.5e20", "1.5e+20"}, RoundTrip{"1e100", "1e+100"},
        RoundTrip{"1.7976931348623157e308", "1.7976931348623157e+308"},
        RoundTrip{"5e-324", "5e-324"}, RoundTrip{"0.1", "0.1"}, RoundTrip{"-2.5", "-2.5"},
        RoundTrip{"1_000.5", "1000.5"}, RoundTrip{"  +2e3 ", "2000.0"}, RoundTrip{"\t.5\n", "0.5"},
        RoundTrip{"5.", "5.0"}, RoundTrip{"1_0e1_0", "100000000000.0"}, RoundTrip{"1E-7", "1e-07"},
        RoundTrip{"1e400", "inf"}, RoundTrip{"-1e400", "-inf"}, RoundTrip{"1e-400", "0.0"},
        RoundTrip{"-1e-400", "-0.0"}, RoundTrip{"0.000e99999", "0.0"},
        RoundTrip{"100000000000000000000e-420", "0.0"}, RoundTrip{"0.0001e-330", "0.0"},
        RoundTrip{"0.001e311", "1e+308"}, RoundTrip{"0.01e311", "inf"}, RoundTrip{"inf", "inf"},
        RoundTrip{"-inf", "-inf"}, RoundTrip{"Infinity", "inf"}, RoundTrip{"-iNfInItY", "-inf"},
        RoundTrip{"nan", "nan"}, RoundTrip{"-NaN", "nan"}, RoundTrip{"+nan", "nan"}));

class TimeNumberRefuses : public ::testing::TestWithParam<const char*> {};

TEST_P(TimeNumberRefuses, TextThatIsNotANumber) {
    EXPECT_FALSE(parse_time_number(GetParam()).has_value()) << GetParam();
}

// An underscore is refused when doubled, leading, trailing, or next to the point or the exponent
// marker; hex prefixes, commas, inner spaces and partial words are refused too.
INSTANTIATE_TEST_SUITE_P(Cases, TimeNumberRefuses,
                         ::testing::Values("", "   ", "abc", "1__0", "_1", "1_", "1_.5", "1._5",
                                           "1e", "1e+", "e5", ".", "+", "--1", "1.2.3", "1 2",
                                           "0x10", "infinit", "nanx", "1e_5", "1e5_", "1,5",
                                           "inf inity"));

// Each bound is tested with its neighbouring double just inside the plain range: exponent form
// starts below 1e-4 and at 1e16.
TEST(TimeNumberFormat, WritesThePlainRangeBoundariesLikeTheGame) {
    EXPECT_EQ(format_time_number(1e-4), "0.0001");
    EXPECT_EQ(format_time_number(std::nextafter(1e-4, 0.0)), "9.999999999999999e-05");
    EXPECT_EQ(format_time_number(1e16), "1e+16");
    EXPECT_EQ(format_time_number(std::nextafter(1e16, 0.0)), "9999999999999998.0");
    // A NaN is written without its sign.
    EXPECT_EQ(format_time_number(-std::numeric_limits<double>::quiet_NaN()), "nan");
}

}  // namespace

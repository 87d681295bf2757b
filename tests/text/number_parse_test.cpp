/*
 * Runs parseNumber over tables of short texts and checks both the number it returns and its
 * report. Each test builds its own constexpr table and passes the rows one by one to expectParses,
 * so the tests share no state and can run in any order. The first five tables cover the decimal
 * form, from plain digits to the limits of a double, and the sixth its type marks. The last three
 * cover the form that starts with "&", whose results wrap to 16 or 32 bits.
 */
#include "text/number_parse.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string_view>

namespace kalvoren {
namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr double kLargest = std::numeric_limits<double>::max();
// 2^-1074, about 4.94E-324. Half of it, about 2.47E-324, is where rounding turns: 2.5E-324 goes up
// to this value and 2.4E-324 down to zero.
constexpr double kSmallestSubnormal = std::numeric_limits<double>::denorm_min();

// An empty `report` means the number must come back without complaint. A row with a report still
// states a value, since parseNumber returns both.
struct ParseCase {
  std::string_view text;
  double value;
  std::string_view report;
};

void expectParses(const ParseCase& parseCase) {
  const ParsedNumber parsed = parseNumber(parseCase.text);
  // Compared exactly, with no tolerance: the expected literal is itself the nearest double, so a
  // parser that is off by one unit in the last place fails.
  EXPECT_EQ(parsed.value, parseCase.value) << '"' << parseCase.text << '"';
  EXPECT_EQ(parsed.report, parseCase.report) << '"' << parseCase.text << '"';
  // -0.0 == 0.0 holds, so the comparison above would let a negative zero through; only the sign
  // bit tells them apart.
  if (parseCase.value == 0.0) {
    EXPECT_FALSE(std::signbit(parsed.value))
        << '"' << parseCase.text << "\" gave a negative zero";
  }
}

// Blanks are skipped even inside the exponent, so "1E 0 1" reads as 1E01, which is 10. In
// "0.000123E3" the kept digits are 123 with exponent -6, and the E3 makes that 123E-3, or 0.123.
TEST(ParseNumber, ReadsTheDecimalForm) {
  constexpr ParseCase kCases[] = {
      {"12", 12.0, ""},     {"+7", 7.0, ""},
      {"1 2", 12.0, ""},    {"- 5", -5.0, ""},
      {"1 E 2", 100.0, ""}, {" \t\n\r-\t1\r\n2", -12.0, ""},
      {"7X", 7.0, ""},      {"3-4", 3.0, ""},
      {"1.2.3", 1.2, ""},   {"5.", 5.0, ""},
      {".5", 0.5, ""},      {"2.75", 2.75, ""},
      {"0.1", 0.1, ""},     {"2.5E1", 25.0, ""},
      {"2.5e1", 25.0, ""},  {"1D1", 10.0, ""},
      {"1d-1", 0.1, ""},    {"5E", 5.0, ""},
      {"5E+", 5.0, ""},     {"5E-X", 5.0, ""},
      {"1E 0 1", 10.0, ""}, {"0.000123E3", 0.123, ""},
  };
  for (const ParseCase& parseCase : kCases) {
    expectParses(parseCase);
  }
}

// Without a non-zero digit nothing is converted, so neither the sign nor the exponent matters:
// "-0" stays positive and "0E999" does not overflow. In "--5" the second minus ends the number
// before its digit.
TEST(ParseNumber, GivesPositiveZeroWithoutDigits) {
  constexpr ParseCase kCases[] = {
      {"", 0.0, ""},
      {"   ", 0.0, ""},
      {"ABC", 0.0, ""},
      {"-", 0.0, ""},
      {"--5", 0.0, ""},
      {".", 0.0, ""},
      {"E5", 0.0, ""},
      {"-E5", 0.0, ""},
      {"-0", 0.0, ""},
      {"-0.000E5", 0.0, ""},
      {"0E999", 0.0, ""},
  };
  for (const ParseCase& parseCase : kCases) {
    expectParses(parseCase);
  }
}

// Leading zeros use up none of the eighteen places. In "1234567890123456789" the final 9 is
// dropped and raises the exponent to 1, giving 123456789012345678E1; a digit dropped after the
// point leaves the exponent alone.
TEST(ParseNumber, KeepsEighteenSignificantDigits) {
  constexpr ParseCase kCases[] = {
      {"123456789012345678", 123456789012345678.0, ""},
      // Later digits are dropped, not rounded, but still count for the size.
      {"1234567890123456789", 1234567890123456780.0, ""},
      {"12345678901234567891234", 1.23456789012345678e22, ""},
      {"123456789012345678.9", 123456789012345678.0, ""},
      {"0.1234567890123456789", 0.123456789012345678, ""},
      {"0000000000000000000000012", 12.0, ""},
      {"0.0000000000000000000000012", 1.2e-24, ""},
      {"9999999999999999999999", 9.99999999999999999e21, ""},
  };
  for (const ParseCase& parseCase : kCases) {
    expectParses(parseCase);
  }
}

// "1797693134862315809E290" has nineteen digits and as written lies above the threshold, but
// dropping its last 9 leaves 1.7976931348623158E308, which is still finite. The exponent of 1E400
// is left to strtod, while the huge one stops growing once it passes the parser's limit and
// overflows without a conversion.
TEST(ParseNumber, OverflowsFromTheLeastMagnitudeThatRoundsToInfinity) {
  constexpr ParseCase kCases[] = {
      {"1.7976931348623157E308", kLargest, ""},
      // The threshold is 2^1024 - 2^970 = 1.797693134862315807937...E308.
      {"1.79769313486231580E308", kLargest, ""},
      {"1797693134862315809E290", kLargest, ""},
      {"1.79769313486231581E308", kInfinity, kOverflow},
      {"-1.79769313486231581E308", -kInfinity, kOverflow},
      {"1E400", kInfinity, kOverflow},
      {"-1E400", -kInfinity, kOverflow},
      {"1E99999999999999999999999", kInfinity, kOverflow},
  };
  for (const ParseCase& parseCase : kCases) {
    expectParses(parseCase);
  }
}

// Underflow is silent, unlike overflow: the report stays empty and the sign is lost with the
// value. Subnormals such as 1E-310 are kept.
TEST(ParseNumber, GivesZeroBelowTheSmallestDouble) {
  constexpr ParseCase kCases[] = {
      {"1E-310", 1e-310, ""},
      {"4.9406564584124654E-324", kSmallestSubnormal, ""},
      {"2.5E-324", kSmallestSubnormal, ""},
      {"2.4E-324", 0.0, ""},
      {"1E-400", 0.0, ""},
      {"-1E-400", 0.0, ""},
      {"1E-99999999999999999999999", 0.0, ""},
  };
  for (const ParseCase& parseCase : kCases) {
    expectParses(parseCase);
  }
}

// A mismatch changes only the report, and it replaces an overflow, as "1E400%" shows. A point or
// an exponent letter is enough to fail, even where the value is whole as in "5.%". In "5X%" and
// "1.2.%" the number ends before the mark, so the mark is not looked at.
TEST(ParseNumber, ReportsDecimalNumbersThatDoNotFitTheirTypeMark) {
  constexpr ParseCase kCases[] = {
      {"5%", 5.0, ""},
      {"5 \t%", 5.0, ""},
      {"32767%", 32767.0, ""},
      {"-32768%", -32768.0, ""},
      {"32768%", 32768.0, kTypeMismatch},
      {"40000%", 40000.0, kTypeMismatch},
      {"5.5%", 5.5, kTypeMismatch},
      {"5.%", 5.0, kTypeMismatch},
      {"5E%", 5.0, kTypeMismatch},
      {"%", 0.0, kTypeMismatch},
      {"-%", 0.0, kTypeMismatch},
      {"2147483647&", 2147483647.0, ""},
      {"-2147483648&", -2147483648.0, ""},
      {"2147483648&", 2147483648.0, kTypeMismatch},
      {"1E400%", kInfinity, kTypeMismatch},
      {"5#", 5.0, ""},
      {"5!", 5.0, ""},
      {"5X%", 5.0, ""},
      {"1.2.%", 1.2, ""},
  };
  for (const ParseCase& parseCase : kCases) {
    expectParses(parseCase);
  }
}

// Blanks are not skipped after the "&", so "&H1 0" stops at 1. E is a hex digit here and not an
// exponent: &H1E400 is 65536 + 57344 + 1024 = 123904. The row with the carriage return falls to
// the decimal form, which finds a "&" mark with no digits before it.
TEST(ParseNumber, ReadsThePrefixedForm) {
  constexpr ParseCase kCases[] = {
      {"&H10", 16.0, ""},
      {"&h1f", 31.0, ""},
      {"  \t\n&H10", 16.0, ""},
      {"&O17", 15.0, ""},
      {"&o17", 15.0, ""},
      {"&17", 15.0, ""},
      {"&178", 15.0, ""},
      {"&H1 0", 1.0, ""},
      {"&H-10", -16.0, ""},
      {"&H+10", 16.0, ""},
      {"&-17", -15.0, ""},
      {"&H1E400", 123904.0, ""},
      {"&H", 0.0, ""},
      {"&", 0.0, ""},
      {"&9", 0.0, ""},
      {"& 17", 0.0, ""},
      {"&H-", 0.0, ""},
      // A carriage return is not skipped before the form is decided.
      {"\r&H10", 0.0, kTypeMismatch},
  };
  for (const ParseCase& parseCase : kCases) {
    expectParses(parseCase);
  }
}

// The width is chosen after the sign is applied to the 32-bit pattern. &H-FFFF becomes FFFF0001h,
// too big for 16 bits, and reads as -65535, while &H-FFFFFFFF becomes 1. A trailing "&" turns the
// 16-bit reading off, so &HFFFF& is 65535.
TEST(ParseNumber, ReadsSmallPrefixedResultsAsSixteenBits) {
  constexpr ParseCase kCases[] = {
      {"&H7FFF", 32767.0, ""},
      {"&H8000", -32768.0, ""},
      {"&HFFFF", -1.0, ""},
      {"&O177777", -1.0, ""},
      {"&H10000", 65536.0, ""},
      {"&H7FFFFFFF", 2147483647.0, ""},
      {"&H80000000", -2147483648.0, ""},
      {"&HFFFFFFFF", -1.0, ""},
      {"&H-1", -1.0, ""},
      {"&H-FFFF", -65535.0, ""},
      {"&H-FFFFFFFF", 1.0, ""},
      {"&HFFFF&", 65535.0, ""},
      {"&H8000&", 32768.0, ""},
      // Digits beyond 32 bits keep the low 32 bits.
      {"&H123456789", 591751049.0, ""},
      {"&O77777777777", -1.0, ""},
      {"&H10000FFFF", -1.0, ""},
  };
  for (const ParseCase& parseCase : kCases) {
    expectParses(parseCase);
  }
}

// "%" tests the wrapped result, so &HFFFF% passes as -1. "&" tests the number before wrapping:
// &H80000000& is 2147483648 and fails although the value returned is negative, while &H-80000000&
// just fits.
TEST(ParseNumber, ReportsPrefixedNumbersThatDoNotFitTheirTypeMark) {
  constexpr ParseCase kCases[] = {
      {"&HFFFF%", -1.0, ""},
      {"&H8000%", -32768.0, ""},
      {"&H10000%", 65536.0, kTypeMismatch},
      {"&H10 %", 16.0, ""},
      {"&H%", 0.0, kTypeMismatch},
      {"&%", 0.0, kTypeMismatch},
      {"&&", 0.0, kTypeMismatch},
      {"&H7FFFFFFF&", 2147483647.0, ""},
      {"&H-80000000&", -2147483648.0, ""},
      {"&H80000000&", -2147483648.0, kTypeMismatch},
      {"&HFFFFFFFF&", -1.0, kTypeMismatch},
      {"&H10#", 16.0, ""},
  };
  for (const ParseCase& parseCase : kCases) {
    expectParses(parseCase);
  }
}

}  // namespace
}  // namespace kalvoren

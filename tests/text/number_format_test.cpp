/*
 * Checks formatNumber against literal texts for hand-picked floats, so each expected result can be
 * read without running a second formatter.
 */
#include "text/number_format.h"

#include <gtest/gtest.h>

#include <string_view>
#include <utility>

namespace kalvoren {
namespace {

TEST(FormatNumber, WritesSignPositionAndSevenSignificantDigits) {
  // A small value stays in plain notation while seven decimal places hold all its digits:
  // 0.0000001 gives .0000001, but 0.01234567 would need eight places and so turns to 1.234567E-02.
  // Negative zero takes the blank, not the minus.
  constexpr std::pair<float, std::string_view> kCases[] = {
      {0.0f, " 0"},
      {-0.0f, " 0"},
      {7.0f, " 7"},
      {10.0f, " 10"},
      {60.0f, " 60"},
      {5.5f, " 5.5"},
      {-3.0f, "-3"},
      {0.5f, " .5"},
      {2.123456789f, " 2.123457"},
      {1.9999999f, " 2"},
      {1234562.5f, " 1234563"},  // a tie rounds away from zero
      {1234567.0f, " 1234567"},
      {12345678.0f, " 1.234568E+07"},
      {10000000.0f, " 1E+07"},
      {0.0000001f, " .0000001"},
      {0.00000001f, " 1E-08"},
      {0.1234567f, " .1234567"},
      {0.01234567f, " 1.234567E-02"},
      {-0.000015f, "-.000015"},
      {-1234562.5f, "-1234563"},
      {3.4028235e38f, " 3.402823E+38"},
      {1e-40f, " 9.999946E-41"},  // subnormal: exact digits 9.99994610...
  };
  for (auto [value, text] : kCases) {
    EXPECT_EQ(formatNumber(value), text) << value;
  }
}

}  // namespace
}  // namespace kalvoren

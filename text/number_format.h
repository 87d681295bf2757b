#pragma once

#include <string>

namespace kalvoren {

// The console's number format: a sign position ("-" or a blank), then the
// value rounded to seven significant digits, ties away from zero, in fixed
// or exponent form. No trailing blank.
std::string formatNumber(float value);

// The same text from the exact decimal expansion alone, never the fast path:
// the reference the fast path is checked against.
std::string formatNumberExactly(float value);

}  // namespace kalvoren

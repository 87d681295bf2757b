#pragma once

#include <string>

namespace kalvoren {

// The console's number format: a sign position ("-" or a blank), then the
// value rounded to seven significant digits, ties away from zero, in fixed
// or exponent form. No trailing blank.
std::string formatNumber(float value);

}  // namespace kalvoren

#pragma once

#include <cmath>
#include <limits>

namespace kalvoren::fuzzing {

// Whether `read`, the float nearest to the seven digits written for
// `written`, is as close to it as those digits allow: half a unit of the
// seventh digit, plus the float's own spacing. Exact equality of the written
// forms is too strong: just above a power of ten a float can be closer to
// its neighbours than seven digits tell apart ("1E+28" reads back as the
// float below, written "9.999999E+27").
inline bool readsBackClose(float written, float read) {
  const float spacing = std::nextafter(std::fabs(written),
                                       std::numeric_limits<float>::infinity()) -
                        std::fabs(written);
  return std::fabs(static_cast<double>(read) - static_cast<double>(written)) <=
         5e-7 * std::fabs(static_cast<double>(written)) +
             static_cast<double>(spacing);
}

}  // namespace kalvoren::fuzzing

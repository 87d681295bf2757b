#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "text/number_parse.h"

namespace {

bool sameNumber(const kalvoren::ParsedNumber& a,
                const kalvoren::ParsedNumber& b) {
  return a.report == b.report &&
         (a.value == b.value || (std::isnan(a.value) && std::isnan(b.value))) &&
         std::signbit(a.value) == std::signbit(b.value);
}

std::string withLetterCase(std::string_view text, bool upper) {
  std::string result(text);
  for (char& c : result) {
    if (upper && c >= 'a' && c <= 'z') {
      c = static_cast<char>(c - 'a' + 'A');
    } else if (!upper && c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
  }
  return result;
}

// The prefixed form starts at the first byte other than blanks, TABs and LFs.
bool isPrefixed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t\n");
  return first != std::string_view::npos && text[first] == '&';
}

}  // namespace

// Any text gives a value and at most one of the two reports; letters read
// the same in either case; a prefixed number is whole; a value too large
// for a double comes with a report, and zero never carries a sign.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const kalvoren::ParsedNumber number = kalvoren::parseNumber(text);
  if (std::isnan(number.value)) {
    std::abort();
  }
  if (!number.report.empty() && number.report != kalvoren::kOverflow &&
      number.report != kalvoren::kTypeMismatch) {
    std::abort();
  }
  if (std::isinf(number.value) && number.report.empty()) {
    std::abort();
  }
  if (number.report == kalvoren::kOverflow && !std::isinf(number.value)) {
    std::abort();
  }
  if (number.value == 0.0 && std::signbit(number.value)) {
    std::abort();
  }
  if (isPrefixed(text) &&
      (number.report == kalvoren::kOverflow || !std::isfinite(number.value) ||
       std::trunc(number.value) != number.value)) {
    std::abort();
  }
  if (!sameNumber(kalvoren::parseNumber(withLetterCase(text, true)), number) ||
      !sameNumber(kalvoren::parseNumber(withLetterCase(text, false)), number)) {
    std::abort();
  }
  return 0;
}

#include "text/number_parse.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>

namespace kalvoren {

namespace {

// Only this many significant digits of a decimal mantissa take part.
constexpr std::size_t kSignificantDigits = 18;

// Exponents beyond this are far outside a double's range either way; the
// clamp keeps the exponent arithmetic from overflowing.
constexpr std::int64_t kExponentLimit = 1'000'000'000;

// Blanks the decimal form skips anywhere.
bool isIgnoredInDecimal(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Blanks skipped before the number decides its form; a carriage return is
// not among them.
bool isIgnoredBeforeForm(char c) {
  return c == ' ' || c == '\t' || c == '\n';
}

bool isDecimalDigit(char c) {
  return c >= '0' && c <= '9';
}

char upperLetter(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool isTypeMark(char c) {
  return c == '%' || c == '&';
}

// Whether a whole number with the type mark `mark` after it fits the mark.
bool fitsTypeMark(char mark, double value) {
  if (mark == '%') {
    return value >= -32768.0 && value <= 32767.0;
  }
  return value >= -2147483648.0 && value <= 2147483647.0;
}

// Where the decimal form stands in its text.
struct DecimalCursor {
  std::string_view text;
  std::size_t position = 0;
};

// The next character that counts, or '\0' at the end of the text.
char peekCounted(DecimalCursor& cursor) {
  while (cursor.position < cursor.text.size() &&
         isIgnoredInDecimal(cursor.text[cursor.position])) {
    ++cursor.position;
  }
  return cursor.position < cursor.text.size() ? cursor.text[cursor.position]
                                              : '\0';
}

// The double nearest to digits x 10^exponent, where `digits` holds at most
// kSignificantDigits digits and does not start with a zero.
ParsedNumber convertDecimal(const std::string& digits, std::int64_t exponent,
                            bool negative) {
  ParsedNumber result;
  // The decimal exponent of the leading digit decides which way a number
  // outside the range went.
  const std::int64_t leadingExponent =
      exponent + static_cast<std::int64_t>(digits.size()) - 1;
  bool tooLarge = leadingExponent > 400;
  bool tooSmall = leadingExponent < -400;
  if (!tooLarge && !tooSmall) {
    // strtod rounds correctly in glibc and in the WebAssembly build's libc;
    // floating-point from_chars is missing in the latter's C++ library. The
    // digits are not all zero, so only a range error gives zero or infinity.
    const std::string cleaned = digits + "e" + std::to_string(exponent);
    const double value = std::strtod(cleaned.c_str(), nullptr);
    if (std::isinf(value) || value == 0.0) {
      tooLarge = leadingExponent > 0;
      tooSmall = !tooLarge;
    } else {
      result.value = negative ? -value : value;
    }
  }
  if (tooLarge) {
    const double infinity = std::numeric_limits<double>::infinity();
    result.value = negative ? -infinity : infinity;
    result.report = kOverflow;
  }
  if (tooSmall) {
    result.value = 0.0;  // never a negative zero
  }
  return result;
}

ParsedNumber parseDecimal(std::string_view text) {
  DecimalCursor cursor{text};
  bool negative = false;
  if (const char sign = peekCounted(cursor); sign == '+' || sign == '-') {
    negative = sign == '-';
    ++cursor.position;
  }

  // Significant digits (from the first non-zero one on), at most 18 kept;
  // `exponent` is the power of ten of the last kept digit's place.
  std::string digits;
  std::int64_t exponent = 0;
  bool anyDigit = false;
  bool sawPoint = false;
  for (char c = peekCounted(cursor);
       isDecimalDigit(c) || (c == '.' && !sawPoint);
       c = peekCounted(cursor)) {
    ++cursor.position;
    if (c == '.') {
      sawPoint = true;
      continue;
    }
    anyDigit = true;
    if (digits.empty() && c == '0') {
      if (sawPoint) {
        --exponent;
      }
      continue;
    }
    if (digits.size() < kSignificantDigits) {
      digits.push_back(c);
      if (sawPoint) {
        --exponent;
      }
    } else if (!sawPoint) {
      ++exponent;  // a dropped digit before the point still counts for size
    }
  }

  bool sawExponentLetter = false;
  if (const char letter = upperLetter(peekCounted(cursor));
      letter == 'E' || letter == 'D') {
    sawExponentLetter = true;
    ++cursor.position;
    bool exponentNegative = false;
    if (const char sign = peekCounted(cursor); sign == '+' || sign == '-') {
      exponentNegative = sign == '-';
      ++cursor.position;
    }
    std::int64_t written = 0;
    for (char c = peekCounted(cursor); isDecimalDigit(c);
         c = peekCounted(cursor)) {
      ++cursor.position;
      if (written < kExponentLimit) {
        written = written * 10 + (c - '0');
      }
    }
    exponent += exponentNegative ? -written : written;
  }

  ParsedNumber result;
  if (!digits.empty()) {
    result = convertDecimal(digits, exponent, negative);
  }

  if (const char mark = peekCounted(cursor); isTypeMark(mark)) {
    const bool fits = anyDigit && !sawPoint && !sawExponentLetter &&
                      fitsTypeMark(mark, result.value);
    if (!fits) {
      result.report = kTypeMismatch;
    }
  }
  return result;
}

int digitValue(char c, unsigned base) {
  const char upper = upperLetter(c);
  int value = -1;
  if (isDecimalDigit(upper)) {
    value = upper - '0';
  } else if (upper >= 'A' && upper <= 'F') {
    value = upper - 'A' + 10;
  }
  return value >= 0 && static_cast<unsigned>(value) < base ? value : -1;
}

// `text` starts at the "&".
ParsedNumber parsePrefixed(std::string_view text) {
  std::size_t position = 1;
  unsigned base = 8;
  if (position < text.size()) {
    const char letter = upperLetter(text[position]);
    if (letter == 'H') {
      base = 16;
      ++position;
    } else if (letter == 'O') {
      ++position;
    }
  }
  bool negative = false;
  if (position < text.size() &&
      (text[position] == '+' || text[position] == '-')) {
    negative = text[position] == '-';
    ++position;
  }

  // Digits beyond 32 bits push the high ones out: the low 32 bits stay.
  std::uint32_t magnitude = 0;
  bool anyDigit = false;
  while (position < text.size()) {
    const int digit = digitValue(text[position], base);
    if (digit < 0) {
      break;
    }
    magnitude = magnitude * base + static_cast<std::uint32_t>(digit);
    anyDigit = true;
    ++position;
  }

  const char mark = position < text.size() ? text[position] : '\0';
  const std::uint32_t bits = negative ? 0u - magnitude : magnitude;
  ParsedNumber result;
  if (bits <= 0xFFFFu && mark != '&') {
    result.value = static_cast<std::int16_t>(bits);
  } else {
    result.value = static_cast<std::int32_t>(bits);
  }

  if (isTypeMark(mark)) {
    // "&" asks whether the signed whole number itself is a 32-bit one.
    const double signedWhole = negative ? -static_cast<double>(magnitude)
                                        : static_cast<double>(magnitude);
    const double tested = mark == '&' ? signedWhole : result.value;
    if (!anyDigit || !fitsTypeMark(mark, tested)) {
      result.report = kTypeMismatch;
    }
  }
  return result;
}

}  // namespace

ParsedNumber parseNumber(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size() && isIgnoredBeforeForm(text[start])) {
    ++start;
  }
  if (start < text.size() && text[start] == '&') {
    return parsePrefixed(text.substr(start));
  }
  return parseDecimal(text);
}

}  // namespace kalvoren

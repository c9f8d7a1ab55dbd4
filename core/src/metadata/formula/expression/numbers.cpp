/*
 * Reads and writes number literals. parse_decimal checks the literal's shape by hand, lets
 * std::from_chars do the rounding, and settles out-of-range results itself. parse_whole_number
 * adds up digits in an unsigned value, checking for overflow before each step. Both text writers
 * start from plain_number; the debug form switches to an exponent built from shortest_digits when
 * the magnitude is very large or very small.
 */
#include "metadata/formula/expression/numbers.h"

#include "text.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace quillmere::core::metadata::formula {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The value of one digit in `base`, or -1.
int digit_value(char c, int base) {
  // A digit whose value is not below the base is rejected, so '9' gives -1 in base 8 and 'a' gives
  // -1 in decimal.
  const int value = hex_digit_value(c);
  return value < base ? value : -1;
}

}  // namespace

std::optional<double> parse_decimal(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  const double sign = negative ? -1.0 : 1.0;
  if (equals_ignoring_ascii_case(text, "inf") || equals_ignoring_ascii_case(text, "infinity"))
    return sign * std::numeric_limits<double>::infinity();
  // The sign is dropped here, so "-nan" gives the same quiet NaN as "nan".
  if (equals_ignoring_ascii_case(text, "nan")) return std::numeric_limits<double>::quiet_NaN();

  // Check the shape ourselves: the conversion below accepts more (hexadecimal
  // floats, "nan(...)").
  std::size_t i = 0;
  std::size_t whole_digits = 0;
  while (i < text.size() && is_digit(text[i])) ++i, ++whole_digits;
  std::size_t fraction_digits = 0;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && is_digit(text[i])) ++i, ++fraction_digits;
  }
  // A bare "." or an empty text has no digits and is refused, while ".5" and "5." both pass.
  if (whole_digits + fraction_digits == 0) return std::nullopt;
  const std::size_t mantissa_end = i;
  long long exponent = 0;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool exponent_negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) exponent_negative = text[i++] == '-';
    const std::size_t exponent_start = i;
    while (i < text.size() && is_digit(text[i])) {
      // Capping below a billion keeps the multiplication from overflowing long long, and the cap
      // is still far past any float exponent.
      if (exponent < 1'000'000'000) exponent = exponent * 10 + (text[i] - '0');  // saturates
      ++i;
    }
    if (i == exponent_start) return std::nullopt;
    if (exponent_negative) exponent = -exponent;
  }
  if (i != text.size()) return std::nullopt;

  double value = 0;
  const auto converted = std::from_chars(text.data(), text.data() + text.size(), value);
  if (converted.ec == std::errc::result_out_of_range) {
    // Too large or too small for a float: decide by the power of ten of the
    // first non-zero digit.
    long long first_nonzero = -1;
    for (std::size_t k = 0, position = 0; k < mantissa_end; ++k) {
      if (text[k] == '.') continue;
      if (text[k] != '0') {
        first_nonzero = static_cast<long long>(position);
        break;
      }
      ++position;
    }
    // The order counts the digits before the point, minus the leading zeros, plus the exponent.
    // For "1e400" that is 1 - 0 + 400 = 401, which gives infinity. For "0.001e-400" the first
    // nonzero digit is at position 3, so 1 - 3 - 400 = -402, which gives zero.
    const long long order = static_cast<long long>(whole_digits) - first_nonzero + exponent;
    value = order > 0 ? std::numeric_limits<double>::infinity() : 0.0;
  } else if (converted.ec != std::errc() || converted.ptr != text.data() + text.size()) {
    return std::nullopt;
  }
  return sign * value;
}

std::optional<std::int64_t> parse_whole_number(std::string_view text) {
  int base = 10;
  if (text.size() >= 2 && text[0] == '0') {
    if (text[1] == 'x')
      base = 16;
    else if (text[1] == 'b')
      base = 2;
    else if (text[1] == 'o')
      base = 8;
    // Only lower-case prefixes change the base. "0x" with nothing after it leaves an empty text,
    // which is refused below.
    if (base != 10) text.remove_prefix(2);
  }
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  constexpr std::uint64_t largest = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  for (char c : text) {
    const int digit = digit_value(c, base);
    if (digit < 0) return std::nullopt;
    // The check comes before the multiplication, so value * base + digit never passes the int64
    // maximum. In decimal, "9223372036854775807" is accepted and "9223372036854775808" is refused.
    if (value > (largest - static_cast<std::uint64_t>(digit)) / static_cast<std::uint64_t>(base)) return std::nullopt;
    value = value * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digit);
  }
  return static_cast<std::int64_t>(value);
}

std::string float_debug_text(double number) {
  const double magnitude = std::fabs(number);
  // Only a nonzero finite magnitude below 1e-4 or from 1e16 up is written with an exponent: the
  // first digit, then a point and the remaining digits if there are any, then "e" and the
  // exponent.
  if (std::isfinite(number) && magnitude != 0 && (magnitude < 1e-4 || magnitude >= 1e16)) {
    const ShortestDigits d = shortest_digits(magnitude);
    std::string text = std::signbit(number) ? "-" : "";
    text += d.digits.substr(0, 1);
    if (d.digits.size() > 1) text += "." + d.digits.substr(1);
    return text + "e" + std::to_string(d.exponent);
  }
  // Whole numbers keep a fraction of zero.
  std::string text = plain_number(number);
  // NaN and the infinities stay as plain_number writes them; only a finite whole value such as 2
  // gains ".0".
  if (std::isfinite(number) && text.find('.') == std::string::npos) text += ".0";
  return text;
}

std::string float_display_text(double number) { return plain_number(number); }

}  // namespace quillmere::core::metadata::formula

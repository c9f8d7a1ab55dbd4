#include "metadata/formula/decimal.h"

#include <charconv>
#include <cstdint>
#include <limits>
#include <system_error>

namespace quillmere::core::metadata::formula {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool equals_ignoring_case(std::string_view text, std::string_view lower_word) {
  if (text.size() != lower_word.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower_word[i]) return false;
  }
  return true;
}

// The shape of a decimal number, checked before conversion so that the
// converter's own extensions (hexadecimal, "nan(...)") never slip through.
struct Shape {
  bool valid = false;
  // Rough decimal exponent of the value, for values beyond the type's range.
  std::int64_t magnitude = 0;
};

Shape check_shape(std::string_view body) {
  std::size_t i = 0;
  std::size_t integer_digits = 0;
  std::size_t leading_zeros = 0;  // zeros before the first significant digit
  bool significant = false;
  std::int64_t first_significant = 0;  // power of ten of the first significant digit
  while (i < body.size() && is_digit(body[i])) {
    if (!significant && body[i] != '0') significant = true;
    if (!significant) ++leading_zeros;
    ++integer_digits;
    ++i;
  }
  if (significant) first_significant = static_cast<std::int64_t>(integer_digits - leading_zeros) - 1;
  std::size_t fraction_digits = 0;
  if (i < body.size() && body[i] == '.') {
    ++i;
    while (i < body.size() && is_digit(body[i])) {
      ++fraction_digits;
      if (!significant && body[i] != '0') {
        significant = true;
        first_significant = -static_cast<std::int64_t>(fraction_digits);
      }
      ++i;
    }
  }
  if (integer_digits + fraction_digits == 0) return {};
  std::int64_t exponent = 0;
  if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
    ++i;
    bool negative = false;
    if (i < body.size() && (body[i] == '+' || body[i] == '-')) {
      negative = body[i] == '-';
      ++i;
    }
    if (i >= body.size()) return {};
    while (i < body.size() && is_digit(body[i])) {
      if (exponent < 100'000'000) exponent = exponent * 10 + (body[i] - '0');
      ++i;
    }
    if (negative) exponent = -exponent;
  }
  if (i != body.size()) return {};
  return Shape{true, first_significant + exponent};
}

template <class T>
std::optional<T> parse(std::string_view text) {
  bool negative = false;
  std::string_view body = text;
  if (!body.empty() && (body.front() == '+' || body.front() == '-')) {
    negative = body.front() == '-';
    body.remove_prefix(1);
  }
  const T sign = negative ? T(-1) : T(1);
  if (equals_ignoring_case(body, "inf") || equals_ignoring_case(body, "infinity"))
    return sign * std::numeric_limits<T>::infinity();
  if (equals_ignoring_case(body, "nan")) return std::numeric_limits<T>::quiet_NaN();
  const Shape shape = check_shape(body);
  if (!shape.valid) return std::nullopt;
  T value{};
  const auto [end, status] = std::from_chars(body.data(), body.data() + body.size(), value);
  if (status == std::errc::result_out_of_range)
    value = shape.magnitude > 0 ? std::numeric_limits<T>::infinity() : T(0);
  else if (status != std::errc() || end != body.data() + body.size())
    return std::nullopt;
  return sign * value;
}

}  // namespace

std::optional<double> parse_decimal(std::string_view text) { return parse<double>(text); }
std::optional<float> parse_decimal_float(std::string_view text) { return parse<float>(text); }

}  // namespace quillmere::core::metadata::formula

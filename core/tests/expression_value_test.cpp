// The printed forms of values and the number rules that faces rely on.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "metadata/formula/expression.h"

namespace quillmere::core::metadata::formula {
namespace {

// The debug text always carries a fraction or an exponent. It stays positional up to 1e15,
// switches to an exponent from 1e16, and also uses one for small values such as 1e-5. The display
// text never uses an exponent, drops a trailing ".0" and writes out all the positional digits.
// Both drop the sign of NaN but keep the sign of zero.
TEST(ExpressionValue, FloatTexts) {
  struct FloatCase {
    double number;
    const char* debug;
    const char* display;
  };
  const double inf = std::numeric_limits<double>::infinity();
  const FloatCase cases[] = {
      {2.0, "2.0", "2"},
      {0.1, "0.1", "0.1"},
      {-1.5, "-1.5", "-1.5"},
      {0.0, "0.0", "0"},
      {-0.0, "-0.0", "-0"},
      {123.456, "123.456", "123.456"},
      {1e15, "1000000000000000.0", "1000000000000000"},
      {1e16, "1e16", "10000000000000000"},
      {1.5e16, "1.5e16", "15000000000000000"},
      {1e20, "1e20", "100000000000000000000"},
      {1.2345678901234568e20, "1.2345678901234568e20", "123456789012345680000"},
      {0.0001, "0.0001", "0.0001"},
      {1e-5, "1e-5", "0.00001"},
      {-2.5e-7, "-2.5e-7", "-0.00000025"},
      {std::nan(""), "NaN", "NaN"},
      {-std::nan(""), "NaN", "NaN"},
      {inf, "inf", "inf"},
      {-inf, "-inf", "-inf"},
  };
  for (const FloatCase& c : cases) {
    EXPECT_EQ(float_debug_text(c.number), c.debug);
    EXPECT_EQ(float_display_text(c.number), c.display);
  }
  // At the extremes of double, the smallest subnormal's display text holds 323 zeros after the
  // point and then 5. The largest finite value's display text is its 17 significant digits
  // followed by 292 zeros.
  EXPECT_EQ(float_debug_text(5e-324), "5e-324");
  EXPECT_EQ(float_display_text(5e-324), "0." + std::string(323, '0') + "5");
  EXPECT_EQ(float_display_text(1.7976931348623157e308), "17976931348623157" + std::string(292, '0'));
}

// debug_form labels each kind and escapes quotes, backslashes and control bytes, including \t and
// \0. display_form puts strings in quotes without escaping them, prints 2.0 as 2 and Empty as ().
// string_form gives a string's raw content.
TEST(ExpressionValue, DebugAndDisplayForms) {
  const Value tuple = Value::of_tuple({Value::of_int(1), Value::of_string("a\"b\\c\n"),
                                       Value::of_tuple({Value::of_float(2.0), Value()}), Value::of_boolean(false)});
  EXPECT_EQ(debug_form(tuple), R"(Tuple([Int(1), String("a\"b\\c\n"), Tuple([Float(2.0), Empty]), Boolean(false)]))");
  EXPECT_EQ(display_form(tuple), "(1, \"a\"b\\c\n\", (2, ()), false)");
  EXPECT_EQ(string_form(Value::of_string("plain")), "plain");
  EXPECT_EQ(display_form(Value::of_string("plain")), "\"plain\"");
  EXPECT_EQ(debug_form(Value::of_string(std::string("\t\0", 2))), R"(String("\t\0"))");
  EXPECT_EQ(display_form(Value()), "()");
  EXPECT_EQ(debug_form(Value()), "Empty");
}

// parse_decimal takes an optional sign, digits with an optional point and exponent, and inf or
// infinity in any case. It refuses surrounding blanks, hex, underscores, a lone point, an exponent
// without digits and a doubled sign. Huge exponents give inf or 0 instead of failing, and zero
// with any exponent is 0.
TEST(ExpressionValue, DecimalNumberRule) {
  struct DecimalCase {
    const char* text;
    std::optional<double> number;
  };
  const double inf = std::numeric_limits<double>::infinity();
  const DecimalCase cases[] = {
      {"2.5", 2.5},
      {"+2.5", 2.5},
      {"-2.5", -2.5},
      {".5", 0.5},
      {"5.", 5.0},
      {"1e3", 1000.0},
      {"1E-3", 0.001},
      {"-inf", -inf},
      {"INFINITY", inf},
      {"1e400", inf},
      {"-1e400", -inf},
      {"1e99999999999999999999", inf},
      {"0.00001e-99999999999999999999", 0.0},
      {"0e999999", 0.0},
      {" 2.5", std::nullopt},
      {"2.5 ", std::nullopt},
      {"", std::nullopt},
      {".", std::nullopt},
      {"1e", std::nullopt},
      {"e5", std::nullopt},
      {"1.2.3", std::nullopt},
      {"0x10", std::nullopt},
      {"nan(1)", std::nullopt},
      {"1_000", std::nullopt},
      {"++1", std::nullopt},
  };
  for (const DecimalCase& c : cases) EXPECT_EQ(parse_decimal(c.text), c.number) << c.text;
  // A NaN is checked on its own because a NaN inside an optional never compares equal.
  EXPECT_TRUE(std::isnan(*parse_decimal("-nan")));
}

}  // namespace
}  // namespace quillmere::core::metadata::formula

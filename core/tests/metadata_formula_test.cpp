#include "metadata/formula/formula.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "metadata/formula/color.h"
#include "metadata/formula/decimal.h"
#include "metadata/formula/dialect.h"
#include "settings.h"
#include "text.h"
#include "timing.h"

namespace quillmere::core::metadata::formula {
namespace {

// ---- Dialect ----------------------------------------------------------------------------

TEST(RewriteDialect, TurnsFaceWordsIntoTheLanguage) {
  struct Case {
    std::string_view face;
    std::string_view plain;
  };
  const Case cases[] = {
      {"$hour", "__hour"},
      {"$wave", "__wave"},
      {"$", "__"},
      {"$ + 1", "__ + 1"},
      {"$a:b_1", "__a:b_1"},
      {"$hour12", "__hour12"},
      {"not $seconds", " !  __seconds"},
      {"$a and $b or $c", "__a  &&  __b  ||  __c"},
      {"1 lt 2 le 3 gt 4 ge 5", "1  <  2  <=  3  >  4  >=  5"},
      {"3and 4", "3 &&  4"},
      {"_lt", "_ < "},
      // Words glued behind a letter, other case and near misses stay.
      {"x_lt And eq ne not2 if min math::sin true", "x_lt And eq ne not2 if min math::sin true"},
      {"#FF8800", "\"#ff8800\""},
      {"mix(#000000,#FFffFF, 0.5)", "mix(\"#000000\",\"#ffffff\", 0.5)"},
      {"#abc", "#abc"},
      {"#ff00001", "#ff00001"},
      {"#gggggg", "#gggggg"},
      {"#ff0000_x", "\"#ff0000\"_x"},
      // Quoted texts pass unchanged, escaped quotes included.
      {"\"$hour and #ff0000\"", "\"$hour and #ff0000\""},
      {"\"a\\\" and b\" and c", "\"a\\\" and b\"  &&  c"},
      {"\"unclosed $x", "\"unclosed $x"},
      {"\"trailing\\", "\"trailing\\"},
      // Comments are not known to the rewrite.
      {"1 // and $x", "1 //  &&  __x"},
      {"1 /* \" */ $x", "1 /* \" */ $x"},
      // Non-ASCII text is copied as it is.
      {"\"é\" + é and 1", "\"é\" + é  &&  1"},
  };
  for (const auto& c : cases) EXPECT_EQ(rewrite_dialect(c.face), c.plain) << c.face;
}

// ---- Colour arithmetic ----------------------------------------------------------------------

TEST(MixColor, MovesEachChannelTheShareOfTheWay) {
  const Rgb red{255, 0, 0}, black{0, 0, 0}, white{255, 255, 255}, blue{16, 32, 48};
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    MixOperation operation;
    Rgb color, other;
    double share;
    std::string_view expected;
  };
  const Case cases[] = {
      {MixOperation::Darken, red, {}, 0.5, "#800000"},
      {MixOperation::Darken, red, {}, 2, "#000000"},
      {MixOperation::Darken, red, {}, 0, "#ff0000"},
      {MixOperation::Lighten, black, {}, 0.5, "#808080"},
      {MixOperation::Lighten, blue, {}, -1, "#102030"},
      {MixOperation::Mix, black, white, 0.25, "#404040"},
      {MixOperation::Mix, white, black, 0.25, "#bfbfbf"},
      {MixOperation::Mix, red, blue, 1, "#102030"},
      {MixOperation::Mix, red, white, nan, "#000000"},
      {MixOperation::Lighten, red, {}, nan, "#000000"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(format_color(mix_color(c.operation, c.color, c.other, c.share)), c.expected) << c.share;
}

// ---- Decimal numbers ----------------------------------------------------------------------------

TEST(ParseDecimalFloat, ReadsDecimalNumbersIntoThirtyTwoBits) {
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    std::string_view text;
    std::optional<float> expected;
  };
  const Case cases[] = {
      {"2.5", 2.5f},  {"-2.5", -2.5f}, {"+15", 15.0f}, {".5", 0.5f},       {"5.", 5.0f},  {"1.5e1", 15.0f},
      {"0.1", 0.1f},  {"1e39", inf},   {"-1e39", -inf}, {"1e-50", 0.0f},   {"inf", inf},  {"-Infinity", -inf},
      // Rounded once: just above the midpoint of two floats, where a 64-bit
      // reading would land on the midpoint and round down.
      {"16777217.0000000001", 16777218.0f},
      {"", std::nullopt}, {"12px", std::nullopt}, {" 1", std::nullopt}, {"0x10", std::nullopt}, {"1e", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_decimal_float(c.text), c.expected) << c.text;
  EXPECT_TRUE(std::isnan(*parse_decimal_float("nan")));
}

// ---- FormulaValue ---------------------------------------------------------------------------------

TEST(FormulaValue, ReadsNumbersAndTruthValuesFromTexts) {
  EXPECT_EQ(FormulaValue::Number(3).as_number(), 3.0);
  EXPECT_EQ(FormulaValue::Text(" 75 ").as_number(), 75.0);
  EXPECT_EQ(FormulaValue::Text("75%").as_number(), std::nullopt);
  EXPECT_EQ(FormulaValue::Boolean(true).as_number(), std::nullopt);
  EXPECT_EQ(FormulaValue::Color(Rgb{}).as_number(), std::nullopt);
  EXPECT_EQ(FormulaValue::Boolean(false).as_bool(), false);
  EXPECT_EQ(FormulaValue::Text("\ttrue ").as_bool(), true);
  EXPECT_EQ(FormulaValue::Text("True").as_bool(), std::nullopt);
  EXPECT_EQ(FormulaValue::Number(1).as_bool(), std::nullopt);
}

TEST(FormulaValue, EqualityIsByKindAndContent) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(FormulaValue::Number(0.0), FormulaValue::Number(-0.0));
  EXPECT_NE(FormulaValue::Number(nan), FormulaValue::Number(nan));
  EXPECT_NE(FormulaValue::Number(1), FormulaValue::Boolean(true));
  EXPECT_NE(FormulaValue::Text("#000000"), FormulaValue::Color(Rgb{}));
  EXPECT_EQ(FormulaValue::Color(Rgb{1, 2, 3}), FormulaValue::Color(Rgb{1, 2, 3}));
  EXPECT_EQ(FormulaValue::Number(1).kind_word(), "a number");
  EXPECT_EQ(FormulaValue::Boolean(true).kind_word(), "true or false");
  EXPECT_EQ(FormulaValue::Color(Rgb{}).kind_word(), "a color");
  EXPECT_EQ(FormulaValue::Text("").kind_word(), "a text");
}

}  // namespace
}  // namespace quillmere::core::metadata::formula

/*
 * Checks how a face effect turns a formula's result into a value its kind accepts. A show effect
 * takes only true or false, and colour kinds take only colours or texts that read as hex colours.
 * Anything else gives no value rather than an error.
 */
#include "metadata/elements.h"

#include <gtest/gtest.h>

#include "support/metadata_element.h"
#include "timing.h"

namespace quillmere::core::metadata {
namespace {

using testing::at;

TEST(EffectValueAt, FitsTheValueToTheKind) {
  const OptionValues none;
  auto effect_for = [&](std::string_view value, EffectKind kind) {
    // Builds an Effect of the given kind around a formula compiled without options; dereferencing
    // is sound only because every formula here compiles.
    return Effect{{"x"}, *ValueExpression::compile(value, none), kind, std::nullopt};
  };
  const EffectKind show{EffectKind::Show{}}, fill{EffectKind::Fill{}};
  const TimeSnapshot noon = at(12, 0);
  EXPECT_EQ(effect_for("$hour lt 12", show).value_at(&noon), FormulaValue::Boolean(false));
  EXPECT_EQ(effect_for("\" true \"", show).value_at(&noon), FormulaValue::Boolean(true));
  // At noon the if gives the number 1, and a show effect does not take numbers, so there is no
  // value.
  EXPECT_EQ(effect_for("if($hour == 12, 1, true)", show).value_at(&noon), std::nullopt);
  EXPECT_EQ(effect_for("\"#FF8800\"", fill).value_at(&noon), FormulaValue::Color(Rgb{255, 136, 0}));
  EXPECT_EQ(effect_for("\"ff8800\"", fill).value_at(nullptr), FormulaValue::Color(Rgb{255, 136, 0}));
  // At noon the formula gives the text "red"; a fill reads only hex colours, so there is no value.
  EXPECT_EQ(effect_for("if($hour == 12, \"red\", #ff0000)", fill).value_at(&noon), std::nullopt);
  // Without a time a time variable is unbound.
  EXPECT_EQ(effect_for("$hour lt 12", show).value_at(nullptr), std::nullopt);
  // True for a formula that reads a time variable, false for one that needs no time.
  EXPECT_TRUE(effect_for("$hour lt 12", show).fails_without_time());
  EXPECT_FALSE(effect_for("true", show).fails_without_time());
}

TEST(CoerceEffectValue, TableOfKinds) {
  const EffectKind show{EffectKind::Show{}}, tint{EffectKind::Tint{Rgb{}}}, fill{EffectKind::Fill{}};
  EXPECT_EQ(coerce_effect_value(FormulaValue::Text("false"), show), FormulaValue::Boolean(false));
  EXPECT_EQ(coerce_effect_value(FormulaValue::Number(0), show), std::nullopt);
  EXPECT_EQ(coerce_effect_value(FormulaValue::Color(Rgb{1, 2, 3}), tint), FormulaValue::Color(Rgb{1, 2, 3}));
  // The text is trimmed, and a doubled leading # is still read as the colour.
  EXPECT_EQ(coerce_effect_value(FormulaValue::Text(" ##010203 "), fill), FormulaValue::Color(Rgb{1, 2, 3}));
  EXPECT_EQ(coerce_effect_value(FormulaValue::Boolean(true), fill), std::nullopt);
}

}  // namespace
}  // namespace quillmere::core::metadata

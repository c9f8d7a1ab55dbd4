/*
 * Checks the face formula language from start to finish. rewrite_dialect turns the face spelling
 * ($ variables, word operators, #rrggbb colours) into the plain expression language.
 * ValueExpression::compile fixes the option values, rewrites the source and refuses formulas that
 * fail at 00:00:00. evaluate and number_at then run the compiled formula at a given time. Helper
 * functions cover colour mixing, decimal parsing, FormulaValue conversions and equality, the
 * ordering of option variables, and the error text shown to a face author.
 */
#include "metadata/formula/formula.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "metadata/formula/color.h"
#include "metadata/formula/decimal.h"
#include "metadata/formula/dialect.h"
#include "metadata/formula/expression_formula.h"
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
  // Each $ becomes __. The case-sensitive words lt, le, gt, ge, and, or and not become symbols
  // padded by a space on each side. A word glued behind a letter stays as it is, while a digit or
  // a lone underscore in front does not stop it. Six hex digits after # become a quoted lowercase
  // text, unless another hex digit follows.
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
  // The quote inside the block comment opens a text that runs to the end, so $x after it stays
  // unrewritten, just as in the unclosed quote case.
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
  // Each channel moves share of the way toward the target and is rounded: red darkened by 0.5
  // gives 127.5, which rounds to 128 (0x80). Black to white at 0.25 gives 63.75, rounded to 64
  // (0x40), and white to black gives 191.25, rounded to 191 (0xbf). Shares are clamped to 0..1,
  // and a NaN share gives black.
  const Case cases[] = {
      {MixOperation::Darken, red, {}, 0.5, "#800000"},    {MixOperation::Darken, red, {}, 2, "#000000"},
      {MixOperation::Darken, red, {}, 0, "#ff0000"},      {MixOperation::Lighten, black, {}, 0.5, "#808080"},
      {MixOperation::Lighten, blue, {}, -1, "#102030"},   {MixOperation::Mix, black, white, 0.25, "#404040"},
      {MixOperation::Mix, white, black, 0.25, "#bfbfbf"}, {MixOperation::Mix, red, blue, 1, "#102030"},
      {MixOperation::Mix, red, white, nan, "#000000"},    {MixOperation::Lighten, red, {}, nan, "#000000"},
  };
  // format_color writes #rrggbb in lowercase, so the expected colours compare as texts.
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
  // The whole text must be a decimal number: a leading + is allowed, but spaces, hex, units or a
  // bare exponent are not. Overflow goes to infinity, underflow goes to zero, and the words inf
  // and Infinity are read.
  const Case cases[] = {
      {"2.5", 2.5f},
      {"-2.5", -2.5f},
      {"+15", 15.0f},
      {".5", 0.5f},
      {"5.", 5.0f},
      {"1.5e1", 15.0f},
      {"0.1", 0.1f},
      {"1e39", inf},
      {"-1e39", -inf},
      {"1e-50", 0.0f},
      {"inf", inf},
      {"-Infinity", -inf},
      // Rounded once: just above the midpoint of two floats, where a 64-bit
      // reading would land on the midpoint and round down.
      {"16777217.0000000001", 16777218.0f},
      {"", std::nullopt},
      {"12px", std::nullopt},
      {" 1", std::nullopt},
      {"0x10", std::nullopt},
      {"1e", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_decimal_float(c.text), c.expected) << c.text;
  // Checked on its own, since NaN never equals itself and EXPECT_EQ against a NaN would always
  // fail.
  EXPECT_TRUE(std::isnan(*parse_decimal_float("nan")));
}

// ---- FormulaValue ---------------------------------------------------------------------------------

TEST(FormulaValue, ReadsNumbersAndTruthValuesFromTexts) {
  // Only numbers and trimmed numeric texts give a number; texts give a truth value only as the
  // exact lowercase words after trimming; there is no conversion across kinds.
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
  // Numbers compare by numeric value, so the two zeros match and NaN never matches itself.
  EXPECT_EQ(FormulaValue::Number(0.0), FormulaValue::Number(-0.0));
  EXPECT_NE(FormulaValue::Number(nan), FormulaValue::Number(nan));
  EXPECT_NE(FormulaValue::Number(1), FormulaValue::Boolean(true));
  // Values of different kinds are never equal, even when the text spells the same colour.
  EXPECT_NE(FormulaValue::Text("#000000"), FormulaValue::Color(Rgb{}));
  EXPECT_EQ(FormulaValue::Color(Rgb{1, 2, 3}), FormulaValue::Color(Rgb{1, 2, 3}));
  EXPECT_EQ(FormulaValue::Number(1).kind_word(), "a number");
  EXPECT_EQ(FormulaValue::Boolean(true).kind_word(), "true or false");
  EXPECT_EQ(FormulaValue::Color(Rgb{}).kind_word(), "a color");
  EXPECT_EQ(FormulaValue::Text("").kind_word(), "a text");
}

// ---- Compiling and evaluating -------------------------------------------------------------------

using namespace std::chrono;

// Builds a TimeSnapshot from a date and clock fields; the casts to uint32 mean callers pass only
// values that are not negative.
TimeSnapshot at(year_month_day date, int hour, int minute, int second = 0, int millisecond = 0) {
  return TimeSnapshot{date, static_cast<std::uint32_t>(hour), static_cast<std::uint32_t>(minute),
                      static_cast<std::uint32_t>(second), static_cast<std::uint32_t>(millisecond)};
}

const year_month_day kDay = year{2024} / June / 3;

// Writes a value as Kind(content), so each outcome can be compared as one string.
std::string describe(const FormulaValue& value) {
  switch (value.kind()) {
    case FormulaValue::Kind::Number: return fmt::format("Number({})", *value.number());
    case FormulaValue::Kind::Boolean: return fmt::format("Boolean({})", *value.boolean());
    case FormulaValue::Kind::Color: return fmt::format("Color({})", format_color(*value.color()));
    case FormulaValue::Kind::Text: return fmt::format("Text({})", *value.text());
  }
  // Reached only if kind() holds a value outside the four handled cases.
  return "";
}

// The value at `time`, or the message of the compile or the evaluation.
std::string outcome(std::string_view formula, const TimeSnapshot* time, const OptionValues& options = {}) {
  // A compile failure message is returned before any evaluation is tried.
  auto expression = ValueExpression::compile(formula, options);
  if (!expression) return expression.message();
  auto value = expression->evaluate(time);
  if (!value) return value.message();
  return describe(*value);
}

// One option of each setting kind that the option variables handle, each read in formulas as
// $name.
OptionValues face_options() {
  OptionValues options;
  options.insert("wave", SettingValue::Boolean(true));
  options.insert("timeformat", SettingValue::TimeFormat(TimeFormat::Auto));
  options.insert("clock12", SettingValue::TimeFormat(TimeFormat::Hours12));
  options.insert("backgroundcolor", SettingValue::Color(Rgb{0, 0, 0}));
  options.insert("size", SettingValue::Number(-5));
  options.insert("style", SettingValue::Choice("big"));
  return options;
}

TEST(ValueExpression, EvaluatesFaceFormulas) {
  const TimeSnapshot time = at(kDay, 0, 0, 37);
  struct Case {
    std::string_view formula;
    std::string_view expected;
  };
  // At second 37, "$second / 10" is integer division and gives 3, while 10.0 gives 3.7. Auto reads
  // as 24 and Hours12 as 12. A colour option is a text inside the language, so it equals the text
  // "#000000". A text that starts with # but is not a colour fails, while the same digits without
  // # stay a text.
  const Case cases[] = {
      {"$second / 10", "Number(3)"},
      {"$second / 10.0", "Number(3.7)"},
      {"#FF8800", "Color(#ff8800)"},
      {"\"ff8800\"", "Text(ff8800)"},
      {"\"\"", "Text()"},
      {"not ($second lt 30)", "Boolean(true)"},
      {"$second gt 30 and $second le 37", "Boolean(true)"},
      {"darken(#ff0000, 0.5)", "Color(#800000)"},
      {"darken(#ff0000, 2)", "Color(#000000)"},
      {"lighten(#102030, -1)", "Color(#102030)"},
      {"lighten(#000000, 0.5)", "Color(#808080)"},
      {"mix(#000000, #ffffff, 0.25)", "Color(#404040)"},
      {"mix(\"ff0000\", \" #00FF00 \", 1)", "Color(#00ff00)"},
      {"mix(\"##0000ff\", #ffffff, 0)", "Color(#0000ff)"},
      // The context's functions hide nothing else: built-ins still answer.
      {"max(1, $second)", "Number(37)"},
      {"\"!\" + str::from(darken(#ffffff, 1))", "Text(!#000000)"},
      // Option variables.
      {"$wave", "Boolean(true)"},
      {"$timeformat", "Number(24)"},
      {"$clock12", "Number(12)"},
      {"$backgroundcolor", "Color(#000000)"},
      {"$backgroundcolor == \"#000000\"", "Boolean(true)"},
      {"$size", "Number(-5)"},
      {"$style", "Text(big)"},
      {"__wave", "Boolean(true)"},
      // Failures as the face author reads them.
      {"#12345 + \"\"",
       "formula '#12345 + \"\"' fails: unknown name #12345: variables are written with $, such as $hour"},
      {"\"#12345\"", "formula '\"#12345\"' fails: gives the text \"#12345\", not a color"},
      {"\"#ab\\\"c\"", "formula '\"#ab\\\"c\"' fails: gives the text \"#ab\\\"c\", not a color"},
      {"(1, 2)", "formula '(1, 2)' fails: gives no value"},
      {"()", "formula '()' fails: gives no value"},
      {"", "formula '' fails: gives no value"},
      {"#abc", "formula '#abc' fails: unknown name #abc: variables are written with $, such as $hour"},
      {"foo", "formula 'foo' fails: unknown name foo: variables are written with $, such as $hour"},
      {"$foo", "formula '$foo' fails: unknown variable $foo"},
      {"$", "formula '$' fails: unknown variable $"},
      {"$if(1)", "formula '$if(1)' fails: Function identifier is not bound to anything by context: \"$if\"."},
      {"$second / $second", "formula '$second / $second' fails: Error dividing 0 / 0"},
      {"darken(1, 0.5)", "formula 'darken(1, 0.5)' fails: Error: write darken(color, share)"},
      {"darken(#ff0000)", "formula 'darken(#ff0000)' fails: Error: write darken(color, share)"},
      {"lighten(#ff0000, \"0.5\")", "formula 'lighten(#ff0000, \"0.5\")' fails: Error: write lighten(color, share)"},
      {"mix(#ff0000, 0.5)", "formula 'mix(#ff0000, 0.5)' fails: Error: write mix(color, color, share)"},
      {"mix(#ff0000, \"red\", 0.5)",
       "formula 'mix(#ff0000, \"red\", 0.5)' fails: Error: write mix(color, color, share)"},
      {"$wave + 1", "formula '$wave + 1' fails: Expected a Value::Number or a Value::String, but got Boolean(true)."},
      {"(", "formula '(' does not parse: Found an unmatched opening parenthesis '('."},
      {"$a & $b", "formula '$a & $b' does not parse: Found a partial token '&' that should not be followed by ' '."},
  };
  const OptionValues options = face_options();
  // Every case runs with the face options, so the $ names above resolve.
  for (const auto& c : cases) EXPECT_EQ(outcome(c.formula, &time, options), c.expected) << c.formula;
}

TEST(ValueExpression, RefusesAtCompileWhatFailsAtMidnight) {
  // At 00:00:00 the second is 0; the same formula works at any other second.
  const auto refused = ValueExpression::compile("60 / $second", {});
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.message(), "formula '60 / $second' fails: Error dividing 60 / 0");
  // The expected error comes from the else branch, although at hour 0 the condition holds.
  EXPECT_EQ(ValueExpression::compile("if($hour == 0, 1, #ff0000 + 1)", {}).message(),
            "formula 'if($hour == 0, 1, #ff0000 + 1)' fails: The operator Add was called with a wrong combination of "
            "types: [String, Int]");
  // At hour 0 the if gives the pair (1, 2), which is not a single value, so compile refuses it.
  EXPECT_EQ(ValueExpression::compile("if($hour == 0, (1, 2), 1)", {}).message(),
            "formula 'if($hour == 0, (1, 2), 1)' fails: gives no value");
}

TEST(ValueExpression, BindsTheTimeVariables) {
  struct Case {
    TimeSnapshot time;
    std::string_view formula;
    double expected;
  };
  // $hour12 maps 0 and 12 to 12 and 13 to 1. $weekday counts Monday as 1 through Sunday as 7.
  // $yearday counts the first day as 1 and reaches 366 in a leap year. The last case packs the
  // fields: 21e9 + 34e6 + 56e3 + 789 = 21034056789.
  const Case cases[] = {
      {at(kDay, 0, 15), "$hour12", 12},
      {at(kDay, 12, 15), "$hour12", 12},
      {at(kDay, 13, 0), "$hour12", 1},
      {at(kDay, 23, 59), "$hour12", 11},
      {at(year{2000} / January / 1, 0, 0), "$weekday", 6},
      {at(year{2024} / June / 2, 0, 0), "$weekday", 7},
      {at(year{2024} / June / 3, 0, 0), "$weekday", 1},
      {at(year{2000} / January / 1, 0, 0), "$yearday", 1},
      {at(year{2024} / December / 31, 0, 0), "$yearday", 366},
      {at(year{2023} / December / 31, 0, 0), "$yearday", 365},
      {at(year{2024} / February / 29, 0, 0), "$year * 10000 + $month * 100 + $day", 20240229},
      {at(kDay, 21, 34, 56, 789), "$hour * 1e9 + $minute * 1e6 + $second * 1e3 + $millisecond", 21034056789.0},
  };
  for (const auto& c : cases) {
    const auto expression = ValueExpression::compile(c.formula, {});
    ASSERT_TRUE(expression.ok()) << expression.message();
    // Each expected value is exact, so direct equality on the double is enough.
    EXPECT_EQ(expression->evaluate(c.time)->number(), c.expected) << c.formula;
  }
}

TEST(ValueExpression, TimeVariablesHideOptionsOnlyWithATime) {
  OptionValues options;
  // An option named like a time variable, to see which one a formula reads.
  options.insert("hour", SettingValue::Number(99));
  const TimeSnapshot time = at(kDay, 7, 0);
  // With a time the time variable wins; without one the option answers, and without either the
  // variable is unknown.
  EXPECT_EQ(outcome("$hour", &time, options), "Number(7)");
  EXPECT_EQ(outcome("$hour", nullptr, options), "Number(99)");
  EXPECT_EQ(outcome("$hour", nullptr), "formula '$hour' fails: unknown variable $hour");
  // Variable names are case-sensitive, and a bare name without $ gets the hint about $.
  EXPECT_EQ(outcome("$Hour", &time, options), "formula '$Hour' fails: unknown variable $Hour");
  EXPECT_EQ(outcome("hour", &time, options),
            "formula 'hour' fails: unknown name hour: variables are written with $, such as $hour");
}

TEST(ValueExpression, OptionValuesAreFixedWhenCompiled) {
  OptionValues options;
  options.insert("wave", SettingValue::Boolean(true));
  const auto expression = ValueExpression::compile("$wave", options);
  ASSERT_TRUE(expression.ok());
  // Changing the options after compile leaves the compiled expression unchanged, and a copy keeps
  // both the value and the source.
  options.insert("wave", SettingValue::Boolean(false));
  const ValueExpression copy = *expression;
  EXPECT_EQ(copy.evaluate(nullptr)->boolean(), true);
  EXPECT_EQ(copy.source(), "$wave");
}

TEST(ValueExpression, NumberAtNeverFails) {
  // The time is hour 1, and the last two cases fail only at that hour.
  const TimeSnapshot time = at(kDay, 1, 2, 3, 4);
  struct Case {
    std::string_view formula;
    float expected;
  };
  // Texts are trimmed and read as decimals, true and false give 1 and 0, and colours or unreadable
  // texts give 0. 1.0 / 3 is rounded to float. 1 / ($hour - 1) divides by zero at hour 1, and the
  // if gives a pair; both pass compile, which tries hour 0, and number_at turns their failure into
  // 0.
  const Case cases[] = {
      {"\" 2.5 \"", 2.5f},
      {"\"-1e2\"", -100.0f},
      {"\"+3\"", 3.0f},
      {"true", 1.0f},
      {"false", 0.0f},
      {"#ff0000", 0.0f},
      {"\"abc\"", 0.0f},
      {"\"\"", 0.0f},
      {"$millisecond", 4.0f},
      {"$second * 1000 + $millisecond", 3004.0f},
      {"1.0 / 3", 1.0f / 3.0f},
      // Fails at this time only (the test time has hour 0).
      {"1 / ($hour - 1)", 0.0f},
      {"if($hour == 1, (1, 2), 0)", 0.0f},
  };
  for (const auto& c : cases) {
    const auto expression = ValueExpression::compile(c.formula, {});
    ASSERT_TRUE(expression.ok()) << expression.message();
    EXPECT_EQ(expression->number_at(time), c.expected) << c.formula;
  }
  // Read as float, 1e300 overflows to infinity, and the text "nan" gives NaN.
  const auto huge = ValueExpression::compile("\"1e300\"", {});
  EXPECT_EQ(huge->number_at(time), std::numeric_limits<float>::infinity());
  EXPECT_TRUE(std::isnan(ValueExpression::compile("\"nan\"", {})->number_at(time)));
}

TEST(ValueExpression, UsesVariableLooksForReadsOfTheDollarName) {
  struct Case {
    std::string_view formula;
    bool uses_millisecond;
  };
  // A read inside an untaken branch still counts. The name inside a text or a line comment does
  // not, and neither does a longer name that starts with it.
  const Case cases[] = {
      {"$second * 1000 + $millisecond", true},
      {"if($second lt 3, (1, $millisecond), 0); 1", true},
      {"__millisecond", true},
      {"$second", false},
      {"\"$millisecond\"", false},
      {"$milliseconds", false},
      {"$millisecond2 + 1", false},
      {"str::from(1) // $millisecond", false},
  };
  // These near names are given as options so that formulas reading them compile.
  OptionValues near_names;
  near_names.insert("milliseconds", SettingValue::Number(1));
  near_names.insert("millisecond2", SettingValue::Number(1));
  for (const auto& c : cases) {
    const auto expression = ValueExpression::compile(c.formula, near_names);
    ASSERT_TRUE(expression.ok()) << c.formula << ": " << expression.message();
    EXPECT_EQ(expression->uses_variable("millisecond"), c.uses_millisecond) << c.formula;
  }
}

TEST(ValueExpression, DebugTextQuotesTheSource) {
  // The source is put in quotes with its quotes and the tab escaped.
  EXPECT_EQ(ValueExpression::compile("\"a\"\t+ \"b\"", {})->debug_text(),
            "ValueExpression(\"\\\"a\\\"\\t+ \\\"b\\\"\")");
}

TEST(OptionVariables, FollowNameOrderAndTheTableOfKinds) {
  // Variables come out sorted by name. Colours and choices become String, time formats become Int
  // 24 or 12, and numbers become Int.
  const auto variables = option_variables(face_options());
  std::vector<std::string> described;
  for (const auto& [name, value] : variables) described.push_back(name + "=" + debug_form(value));
  EXPECT_EQ(described,
            (std::vector<std::string>{"backgroundcolor=String(\"#000000\")", "clock12=Int(12)", "size=Int(-5)",
                                      "style=String(\"big\")", "timeformat=Int(24)", "wave=Boolean(true)"}));
}

TEST(FormulaErrorText, WritesUnderscorePairsAsDollars) {
  // An unknown name starting with __ is reported as a $ variable; any other unknown name gets the
  // hint about writing $.
  EXPECT_EQ(formula_error_text(EvaluationError{"whatever", std::string("__wav")}), "unknown variable $wav");
  EXPECT_EQ(formula_error_text(EvaluationError{"whatever", std::string("a__b")}),
            "unknown name a__b: variables are written with $, such as $hour");
  // In message text each pair of underscores becomes one $, taken from the left, so ____y gives
  // $$y and ___z gives $_z.
  EXPECT_EQ(formula_error_text(EvaluationError{"x ____y ___z", std::nullopt}), "x $$y $_z");
}

}  // namespace
}  // namespace quillmere::core::metadata::formula

// The compiled form of face formulas against the tree walk that defines the
// language: the same value, or the same failure with the same text, at times
// across the ranges of the time variables; and which formulas compile.

#include "metadata/formula/formula_program.h"

#include <chrono>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "metadata/formula/expression_formula.h"
#include "settings.h"
#include "timing.h"

namespace quillmere::core::metadata::formula {
namespace {

using namespace std::chrono;

OptionValues face_options() {
  OptionValues options;
  options.insert("wave", SettingValue::Boolean(true));
  options.insert("size", SettingValue::Number(90));
  options.insert("timeformat", SettingValue::TimeFormat(TimeFormat::Hours12));
  options.insert("backgroundcolor", SettingValue::Color(Rgb{0, 0, 0}));
  options.insert("style", SettingValue::Choice("big"));
  // Hidden by the time variable whenever there is a time.
  options.insert("hour", SettingValue::Number(99));
  return options;
}

std::shared_ptr<const Formula> compiled(std::string_view text) {
  auto formula = compile_formula(text, face_options());
  EXPECT_TRUE(formula.ok()) << text << ": " << formula.message();
  return formula ? *formula : nullptr;
}

TimeSnapshot at(year_month_day date, int hour, int minute, int second, int millisecond = 0) {
  return TimeSnapshot{date, static_cast<std::uint32_t>(hour), static_cast<std::uint32_t>(minute),
                      static_cast<std::uint32_t>(second), static_cast<std::uint32_t>(millisecond)};
}

// The corners of the ranges (every variable at its least, at its greatest,
// and alternating), where int results take their extremes, and days and
// times that the formulas below fail at.
std::vector<TimeVariables> times() {
  TimeVariables least, greatest, even_least, odd_least;
  for (std::size_t i = 0; i < kTimeVariableCount; ++i) {
    least.values[i] = kTimeRanges[i].least;
    greatest.values[i] = kTimeRanges[i].greatest;
    even_least.values[i] = i % 2 == 0 ? kTimeRanges[i].least : kTimeRanges[i].greatest;
    odd_least.values[i] = i % 2 == 0 ? kTimeRanges[i].greatest : kTimeRanges[i].least;
  }
  return {least,
          greatest,
          even_least,
          odd_least,
          time_variables(test_time()),
          time_variables(at(year{2024} / December / 24, 10, 25, 5, 100)),
          time_variables(at(year{2024} / February / 29, 23, 59, 20, 999)),
          time_variables(at(year{2000} / June / 15, 12, 30, 30, 500)),
          time_variables(at(year{2024} / July / 1, 12, 30, 59, 999)),
          time_variables(at(year{32767} / December / 31, 0, 1, 2, 3))};
}

std::string outcome(const Evaluation& evaluation) {
  if (evaluation) return debug_form(evaluation.value());
  return "error: " + evaluation.message();
}

// At every time of times(): the program, where the formula has one,
// answers exactly where the tree walk succeeds, and the formula's value is
// the walk's.
void expect_agreement(std::string_view text, bool compiles) {
  const auto formula = compiled(text);
  ASSERT_TRUE(formula);
  const auto& expression = dynamic_cast<const ExpressionFormula&>(*formula);
  EXPECT_EQ(expression.program() != nullptr, compiles) << text;
  for (const TimeVariables& time : times()) {
    const Evaluation walked = expression.walk_tree(&time);
    EXPECT_EQ(outcome(expression.evaluate_value(&time)), outcome(walked)) << text;
    if (const FormulaProgram* program = expression.program()) {
      EXPECT_EQ(program->run(time).has_value(), walked.ok()) << text;
    }
  }
}

TEST(FormulaProgram, AgreesWithTheTreeWalk) {
  struct Case {
    std::string_view formula;
    bool compiles;
  };
  const Case cases[] = {
      // The kinds of formulas that faces are made of.
      {"if((($second + 59) % 60) != $second and $millisecond lt 192, if(($millisecond / 24) lt 4, 22 + "
       "(($second + 59) % 60 / 10) * 4 + $millisecond / 24, 110 + $second / 10), 110 + $second / 10)",
       true},
      {"if($wave and $second lt 3, if(($second * 1000 + $millisecond - 220) lt 0, (($minute + 59) % 60) / 10, "
       "((($minute + 59) % 60 + (($second * 1000 + $millisecond - 220) / 88 + 1) * 11) % 60) / 10), $minute / 10)",
       true},
      {"(if($month == 12 and $day gt 25, 31 - $day + if((($year + 1) % 4 == 0 and ($year + 1) % 100 != 0 or "
       "($year + 1) % 400 == 0), 360, 359), if(($year % 4 == 0 and $year % 100 != 0 or $year % 400 == 0), 360, "
       "359) - $yearday)) / 10",
       true},
      {"-1.296830 + (($minute * 60 + $second) * 1000 + $millisecond + 0) % 64000 * 0.0000405259", true},
      {"if($timeformat == 12, $hour12, $hour) * 100 + $minute", true},
      {"$second gt 30 and not $wave or $hour12 == 12 or $second == $minute", true},
      {"$second / 10.0 + $millisecond * 1e-3 - $weekday ^ 2 + -$day", true},
      {"min($second, $minute, 30) + max($hour * 1.5, 2.5, -0.0) + min($yearday / 0.0, 1.5)", true},
      {"math::abs($minute - 30) + math::abs(-$millisecond / 7.0) + $size", true},
      {"floor($millisecond / 7.0) + math::pow($second, 2) + math::atan2($minute, -1) + round $day", true},
      {"math::is_nan($second / 0.0) or math::is_finite($year) and not math::is_normal($hour)", true},
      {"bitand($day, 3) + shl($weekday, 60) + bitnot $month + shr(-$year, $hour)", true},
      {"if($second lt 30, #ff0000, if($wave, $backgroundcolor, $style))", true},
      {"if($second lt 30, $style, (1, \"a\"))", true},
      {"-$year * $yearday % 7 - $hour % -5 + $millisecond / -7", true},
      {"0 + ($second / 1 + 2) * 1 - 0 + 1 * $minute + if(true and $second lt 3 or false, 1, 0)", true},
      {"0 + $second / 10.0 + 0 * -1.0 + (1 - 1) * $minute", true},
      // Failures that depend on the time, which the program must find too.
      {"1000 / $second", true},
      {"$millisecond % ($second - 30)", true},
      {"$year * $year * $year * $year * $year", true},
      {"$year * $year * $year * $year * $year + 1 / ($second - 5)", true},
      {"($hour - 23) * 9223372036854775807 - 1", true},
      {"-($year - 32767) * 9223372036854775807 - 9223372036854775807 - 1", true},
      {"math::abs(($year - 32767) * 9223372036854775807 - 9223372036854775807 - 1)", true},
      // A branch that may fail runs even when the condition does not take it.
      {"if($second gt 10, 1, 100 / ($second - 20))", true},
      {"if($second lt 3, $minute / 0, 1)", true},
      {"if($wave, $second, 1 / ($second - 20))", true},
      // Left to the tree walk: kinds that show only while evaluating, texts
      // and tuples made, assignments, names bound to nothing.
      {"if($second lt 30, 1, 2.5)", false},
      {"min($second, 2.5)", false},
      {"$second == 1.0", false},
      {"$wave + $second", false},
      {"str::from($second)", false},
      {"darken(#ff0000, $second / 60.0)", false},
      {"($second, $minute)", false},
      {"$second; $minute", false},
      {"$second = 1", false},
      {"$second + $nosuch", false},
      {"$second + 1 / 0", false},
  };
  for (const Case& c : cases) expect_agreement(c.formula, c.compiles);
}

TEST(FormulaProgram, ChecksIntOperationsExactlyWhereTheyMayOverflow) {
  // Operands whose ranges reach close to the ends of the ints, so that the
  // results of some corners overflow and of others do not.
  const std::string operands[] = {"($second - 30) * 307445734561825860",
                                  "($minute - 29) * 307445734561825860",
                                  "($second - 30) * 100000000",
                                  "($minute - 29) * 104000000",
                                  "$year * 281474976710656",
                                  "-$millisecond",
                                  "($hour - 12)",
                                  "(-1 - $second)",
                                  "math::abs($day - 16) * -576460752303423488",
                                  "-9223372036854775807 - 1 + $hour",
                                  "if($hour lt 12, $second, -9223372036854775807 - 1)"};
  for (const char* op : {"+", "-", "*", "/", "%"})
    for (const std::string& a : operands) {
      expect_agreement("-(" + a + ")", true);
      for (const std::string& b : operands) {
        const std::string operation = "(" + a + ") " + op + " (" + b + ")";
        expect_agreement(operation, true);
        // Where it cannot fail, the branch not taken is skipped.
        expect_agreement("if($hour lt 12, 0, " + operation + ")", true);
      }
    }
  // The ranges of remainders and quotients are tight enough that what
  // follows them is checked where it must be.
  // The ranges of remainders, quotients and extremes are tight enough that
  // what follows them is checked where it must be.
  expect_agreement("($second % 60) * 157660000000000000", true);
  expect_agreement("($millisecond * 6000000000000000) / ($minute - 29) + 4000000000000000000", true);
  expect_agreement("$year * 281474976710656 / ($hour + 1) + 4000000000000000000", true);
  expect_agreement("min($second - 30, $minute - 50) * 184467440737095516 - 100", true);
  expect_agreement("max($second - 30, $minute - 50) * 318047311615681924 + 100", true);
}

TEST(FormulaProgram, FailuresKeepTheTextAndOrderOfTheTreeWalk) {
  struct Case {
    std::string_view formula;
    TimeSnapshot time;
    std::string_view expected;
  };
  const Case cases[] = {
      {"if($second gt 10, 1, 100 / ($second - 20))", at(year{2024} / June / 3, 0, 0, 21), "Number(1)"},
      {"if($second gt 10, 1, 100 / ($second - 20))", at(year{2024} / June / 3, 0, 0, 20), "Error dividing 100 / 0"},
      // The first failure in the walk's order is the one reported.
      {"$year * $year * $year * $year * $year + 1 / ($second - 5)", at(year{2000} / June / 3, 0, 0, 5),
       "Error dividing 1 / 0"},
      {"$year * $year * $year * $year * $year + 1 / ($second - 5)", at(year{32767} / June / 3, 0, 0, 5),
       "Error multiplying 1152780773560811521 * 32767"},
      {"($hour - 1) * 9223372036854775807 - 1", at(year{2024} / June / 3, 1, 0, 0), "Number(-1)"},
      {"($hour - 1) * 9223372036854775807 - 1", at(year{2024} / June / 3, 3, 0, 0),
       "Error multiplying 2 * 9223372036854775807"},
  };
  for (const Case& c : cases) {
    const auto expression = ValueExpression::compile(c.formula, face_options());
    ASSERT_TRUE(expression.ok()) << expression.message();
    const auto value = expression->evaluate(c.time);
    const std::string got = value ? "Number(" + std::to_string(static_cast<long long>(*value->number())) + ")"
                                  : value.message();
    const std::string expected = value ? std::string(c.expected)
                                       : "formula '" + std::string(c.formula) + "' fails: " + std::string(c.expected);
    EXPECT_EQ(got, expected) << c.formula;
  }
}

TEST(FormulaProgram, LeavesTimesOutsideItsRangesToTheTreeWalk) {
  const auto formula = compiled("$hour * 2 + $second");
  const auto& expression = dynamic_cast<const ExpressionFormula&>(*formula);
  ASSERT_NE(expression.program(), nullptr);
  // A snapshot made by hand may hold any hour; the clock's own never do.
  const TimeVariables time = time_variables(at(year{2024} / June / 3, 30, 0, 7));
  EXPECT_FALSE(expression.program()->covers(time));
  EXPECT_EQ(outcome(expression.evaluate_value(&time)), "Int(67)");
  // A variable read only where no code runs (an untaken branch that cannot
  // fail within the ranges) still bounds what the program covers.
  const auto untaken = compiled("if(true, 1, ($second + 1) % 4)");
  const auto& branch = dynamic_cast<const ExpressionFormula&>(*untaken);
  ASSERT_NE(branch.program(), nullptr);
  TimeVariables far = time_variables(test_time());
  far.values[static_cast<std::size_t>(time_variable_of("__second"))] = std::numeric_limits<std::int64_t>::max();
  EXPECT_FALSE(branch.program()->covers(far));
  EXPECT_EQ(outcome(branch.evaluate_value(&far)), "error: Error adding 9223372036854775807 + 1");
  // Without a time the options of the time variables' names are read.
  EXPECT_EQ(outcome(dynamic_cast<const ExpressionFormula&>(*compiled("$hour + 1")).evaluate_value(nullptr)),
            "Int(100)");
}

}  // namespace
}  // namespace quillmere::core::metadata::formula

/*
 * Implements the accessors and conversions of FormulaValue, the choosing formula behind
 * ValueExpression::choose, and ValueExpression's compile and evaluate wrappers. compile evaluates
 * each new formula once at test_time and refuses it when that evaluation fails. evaluate adds the
 * formula's source to failures, while try_value and number_at drop the message for per-frame use.
 * ChosenFormula evaluates its decider and then only one branch, sharing the compiled formulas of
 * the ValueExpressions it was built from.
 */
#include "metadata/formula/formula.h"

#include <utility>

#include <fmt/format.h>

#include "metadata/formula/expression/numbers.h"
#include "metadata/formula/expression_formula.h"
#include "text.h"
#include "timing.h"

namespace quillmere::core::metadata::formula {

// ---- FormulaValue -----------------------------------------------------------------------

std::optional<double> FormulaValue::number() const {
  // The variant indices 0 to 3 follow the order of Kind, which kind() relies on when it casts
  // index().
  if (const auto* value = std::get_if<0>(&payload_)) return *value;
  return std::nullopt;
}
std::optional<bool> FormulaValue::boolean() const {
  if (const auto* value = std::get_if<1>(&payload_)) return *value;
  return std::nullopt;
}
std::optional<Rgb> FormulaValue::color() const {
  if (const auto* value = std::get_if<2>(&payload_)) return *value;
  return std::nullopt;
}
std::optional<std::string_view> FormulaValue::text() const {
  if (const auto* value = std::get_if<3>(&payload_)) return std::string_view(*value);
  return std::nullopt;
}

std::optional<double> FormulaValue::as_number() const {
  if (const auto value = number()) return value;
  // The text is trimmed before parse_decimal, so " 12 " gives 12.
  if (const auto value = text()) return parse_decimal(trim(*value));
  return std::nullopt;
}

std::optional<bool> FormulaValue::as_bool() const {
  if (const auto value = boolean()) return value;
  if (const auto value = text()) {
    const std::string_view trimmed = trim(*value);
    // The match is case-sensitive, so "True" gives nullopt.
    if (trimmed == "true") return true;
    if (trimmed == "false") return false;
  }
  return std::nullopt;
}

std::string_view FormulaValue::kind_word() const {
  switch (kind()) {
    case Kind::Number: return "a number";
    case Kind::Boolean: return "true or false";
    case Kind::Color: return "a color";
    case Kind::Text: return "a text";
  }
  return "";
}

// Different alternatives are unequal; doubles compare with ==, so NaN never equals NaN.
bool operator==(const FormulaValue& a, const FormulaValue& b) { return a.payload_ == b.payload_; }

// ---- ValueExpression ----------------------------------------------------------------------

namespace {

class ChosenFormula final : public Formula {
 public:
  ChosenFormula(std::shared_ptr<const Formula> decider, bool (*test)(const FormulaValue&),
                std::shared_ptr<const Formula> when_true, std::shared_ptr<const Formula> when_false)
      : decider_(std::move(decider)),
        test_(test),
        when_true_(std::move(when_true)),
        when_false_(std::move(when_false)) {}

  Result<FormulaValue> evaluate(const TimeSnapshot* time) const override {
    // TRY passes a failure of the decider on as is, and only the chosen branch is evaluated, so a
    // failure in the other branch never shows.
    const FormulaValue decision = TRY(decider_->evaluate(time));
    return (test_(decision) ? when_true_ : when_false_)->evaluate(time);
  }

  // True when any of the three reads the name, even though each evaluation reads only one branch.
  bool uses_variable(std::string_view name) const override {
    return decider_->uses_variable(name) || when_true_->uses_variable(name) || when_false_->uses_variable(name);
  }

 private:
  std::shared_ptr<const Formula> decider_;
  bool (*test_)(const FormulaValue&);
  std::shared_ptr<const Formula> when_true_;
  std::shared_ptr<const Formula> when_false_;
};

}  // namespace

TimeSnapshot test_time() {
  using namespace std::chrono;
  // The date comes first, then hour, minute, second and millisecond, all zero.
  return TimeSnapshot{year{2000} / January / 1, 0, 0, 0, 0};
}

Result<ValueExpression> ValueExpression::compile(std::string_view text, const OptionValues& options) {
  auto compiled = compile_formula(text, options);
  if (!compiled) return error("formula '{}' does not parse: {}", text, compiled.message());
  ValueExpression expression(std::string(text), std::move(*compiled));
  // A formula must work at the test time, even if it would work at every other.
  const TimeSnapshot time = test_time();
  // The value is thrown away, since only success matters, so a formula that works only when, say,
  // $hour is non-zero is refused here.
  if (auto value = expression.formula_->evaluate(&time); !value)
    return error("formula '{}' fails: {}", text, value.message());
  return expression;
}

Result<FormulaValue> ValueExpression::evaluate(const TimeSnapshot* time) const {
  auto value = formula_->evaluate(time);
  if (!value) return error("formula '{}' fails: {}", source_, value.message());
  return value;
}

std::optional<FormulaValue> ValueExpression::try_value(const TimeSnapshot* time) const {
  auto value = formula_->evaluate(time);
  if (!value) return std::nullopt;
  return std::move(*value);
}

float ValueExpression::number_at(const TimeSnapshot& time) const {
  // Runs every frame for every moving element: failures are not worded.
  const auto value = try_value(&time);
  // A failure draws as 0 rather than stopping the frame.
  if (!value) return 0.0f;
  switch (value->kind()) {
    case FormulaValue::Kind::Number: return static_cast<float>(*value->number());
    case FormulaValue::Kind::Boolean: return *value->boolean() ? 1.0f : 0.0f;
    // Text is read as in as_number, so "2.5" gives 2.5 and an unreadable text gives 0.
    case FormulaValue::Kind::Text: return static_cast<float>(parse_decimal(trim(*value->text())).value_or(0.0));
    case FormulaValue::Kind::Color: return 0.0f;
  }
  return 0.0f;
}

ValueExpression ValueExpression::choose(std::string source, const ValueExpression& decider,
                                        bool (*test)(const FormulaValue&), const ValueExpression& when_true,
                                        const ValueExpression& when_false) {
  // The new formula shares the three compiled formulas, and nothing is recompiled. Unlike compile,
  // choose does not try the result at the test time.
  return ValueExpression(std::move(source), std::make_shared<const ChosenFormula>(
                                                decider.formula_, test, when_true.formula_, when_false.formula_));
}

std::string ValueExpression::debug_text() const { return fmt::format("ValueExpression({})", debug_quoted(source_)); }

}  // namespace quillmere::core::metadata::formula

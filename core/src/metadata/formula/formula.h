#pragma once
// Face formulas as the rest of the system holds them: compiled once from the
// face's text (in the face dialect: $hour, and/or/not, #rrggbb), shared by
// every copy and every thread, and evaluated for a time snapshot.
//
//   auto size = ValueExpression::compile("$second % 2 * 10 + 80", options);
//   if (!size) log::error(..., "{}", size.message());
//   FormulaValue v = *size->evaluate(snapshot);
//
// Messages read "formula '{}' does not parse: {}" and "formula '{}' fails: {}"
// with the formula as the face wrote it.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "result.h"
#include "rgb.h"

namespace quillmere::core {
struct TimeSnapshot;
class Settings;
}  // namespace quillmere::core

namespace quillmere::core::metadata::formula {

// What a formula gives: a number, a truth value, a colour or a text.
class FormulaValue {
 public:
  enum class Kind { Number, Boolean, Color, Text };

  static FormulaValue Number(double value) { return FormulaValue(Payload(std::in_place_index<0>, value)); }
  static FormulaValue Boolean(bool value) { return FormulaValue(Payload(std::in_place_index<1>, value)); }
  static FormulaValue Color(Rgb value) { return FormulaValue(Payload(std::in_place_index<2>, value)); }
  static FormulaValue Text(std::string value) {
    return FormulaValue(Payload(std::in_place_index<3>, std::move(value)));
  }

  Kind kind() const { return static_cast<Kind>(payload_.index()); }
  std::optional<double> number() const;
  std::optional<bool> boolean() const;
  std::optional<Rgb> color() const;
  std::optional<std::string_view> text() const;

  // A Number, or a Text that trimmed reads as a 64-bit float.
  std::optional<double> as_number() const;
  // A Boolean, or a Text that trimmed is exactly "true" or "false".
  std::optional<bool> as_bool() const;

  // The kind word of messages: "a number", "true or false", "a color", "a text".
  std::string_view kind_word() const;

  // Same kind and content; numbers by IEEE comparison (NaN never equal).
  friend bool operator==(const FormulaValue& a, const FormulaValue& b);

 private:
  using Payload = std::variant<double, bool, Rgb, std::string>;
  explicit FormulaValue(Payload payload) : payload_(std::move(payload)) {}
  Payload payload_;
};

// A compiled formula. Immutable; safe to evaluate from many threads at once.
class Formula {
 public:
  virtual ~Formula() = default;
  // Without a time no time variable is bound. Errors are the reason text.
  virtual Result<FormulaValue> evaluate(const TimeSnapshot* time) const = 0;
  // True when the formula reads $name (name without the dollar sign).
  virtual bool uses_variable(std::string_view name) const = 0;
};

// The time at which every formula of a face is tried while the face is read:
// 2000-01-01 00:00:00.000, a Saturday. Messages call it "midnight".
TimeSnapshot test_time();

// The option values a face's formulas are compiled against: option name to
// value, the same shape as the user's settings.
using OptionValues = Settings;

// A formula as written in the face together with its compiled form. Copies
// share the compiled form.
class ValueExpression {
 public:
  // Compiles `text` against the option values and tries it at the test time
  // (2000-01-01 00:00:00.000); a formula that fails there is refused.
  static Result<ValueExpression> compile(std::string_view text, const OptionValues& options);

  // "formula '{}' fails: {}" on failure.
  Result<FormulaValue> evaluate(const TimeSnapshot* time) const;
  Result<FormulaValue> evaluate(const TimeSnapshot& time) const { return evaluate(&time); }
  // The value, or none when the formula fails; no message is formed, for
  // callers that only need to know whether there is a value.
  std::optional<FormulaValue> try_value(const TimeSnapshot* time) const;
  // A number for drawing; never fails (0 for anything that is not a number).
  float number_at(const TimeSnapshot& time) const;
  bool uses_variable(std::string_view name) const { return formula_->uses_variable(name); }

  // A formula made of others, shown as `source`: at each time `test` on the
  // value of `decider` picks `when_true` or `when_false`, and the formula
  // gives that one's value. A failure of `decider` is its failure.
  static ValueExpression choose(std::string source, const ValueExpression& decider, bool (*test)(const FormulaValue&),
                                const ValueExpression& when_true, const ValueExpression& when_false);

  const std::string& source() const { return source_; }
  // ValueExpression("source") with the source in its quoted debug form.
  std::string debug_text() const;

 private:
  ValueExpression(std::string source, std::shared_ptr<const Formula> formula)
      : source_(std::move(source)), formula_(std::move(formula)) {}
  std::string source_;
  std::shared_ptr<const Formula> formula_;
};

}  // namespace quillmere::core::metadata::formula

// Compiles any text as a formula and evaluates what compiles, with a context
// that binds a few variables and functions, then prints the result in both
// forms. Nothing may crash, leak, hang or overflow the stack.
//
// The same text is then compiled as a face formula, against option values
// and at times drawn from the text itself (so that a finding replays), and
// wherever a program was compiled for it, the program must agree with the
// plain tree walk: the same value, or a failure exactly where the walk
// fails. The walk is the language's definition; a disagreement aborts.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string>
#include <string_view>

#include "metadata/formula/expression.h"
#include "metadata/formula/expression_formula.h"
#include "metadata/formula/formula.h"
#include "metadata/formula/formula_program.h"
#include "settings.h"
#include "timing.h"

namespace formula = quillmere::core::metadata::formula;
using quillmere::core::Rgb;
using quillmere::core::SettingValue;
using quillmere::core::Settings;
using quillmere::core::TimeFormat;

namespace {

class FuzzContext : public formula::EvaluationContext {
 public:
  std::optional<formula::Value> get_value(std::string_view name) const override {
    if (name == "__second") return formula::Value::of_int(37);
    if (name == "__millisecond") return formula::Value::of_int(120);
    if (name == "__wave") return formula::Value::of_boolean(true);
    if (name == "__color") return formula::Value::of_string("#ff8800");
    if (name == "__big") return formula::Value::of_int(INT64_MIN);
    return std::nullopt;
  }

  formula::FunctionAnswer apply_function(std::string_view name, const formula::Value& argument) const override {
    if (name == "darken") {
      if (argument.is(formula::ValueKind::Tuple) && argument.as_tuple().size() == 2)
        return formula::FunctionAnswer::value(formula::Value::of_string("#800000"));
      return formula::FunctionAnswer::fail("write darken(color, share)");
    }
    if (name == "echo") return formula::FunctionAnswer::value(argument);
    return formula::FunctionAnswer::refuse();
  }
};

constexpr std::int64_t kSmallestInt = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kLargestInt = std::numeric_limits<std::int64_t>::max();

// Numbers drawn from the text: the same text always draws the same ones.
class Draw {
 public:
  explicit Draw(std::string_view text) {
    for (const char c : text) state_ = (state_ ^ static_cast<unsigned char>(c)) * 0x100000001B3ull;
  }

  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }

  // A value of the range, its ends as often as all the others.
  std::int64_t within(std::int64_t least, std::int64_t greatest) {
    const std::uint64_t pick = next();
    if (pick % 4 == 0) return least;
    if (pick % 4 == 1) return greatest;
    const auto span = static_cast<std::uint64_t>(greatest) - static_cast<std::uint64_t>(least) + 1;
    const std::uint64_t offset = span == 0 ? next() : next() % span;  // 0: every int
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(least) + offset);
  }

 private:
  std::uint64_t state_ = 0xCBF29CE484222325ull;
};

// Options of every kind, one of them named like a time variable.
Settings draw_options(Draw& draw) {
  Settings options;
  options.insert("wave", SettingValue::Boolean(draw.next() % 2 == 0));
  constexpr std::int32_t kSmallest = std::numeric_limits<std::int32_t>::min();
  constexpr std::int32_t kLargest = std::numeric_limits<std::int32_t>::max();
  options.insert("size", SettingValue::Number(static_cast<std::int32_t>(draw.within(kSmallest, kLargest))));
  options.insert("hour", SettingValue::Number(static_cast<std::int32_t>(draw.within(-3, 3))));
  options.insert("color", SettingValue::Color(Rgb{static_cast<std::uint8_t>(draw.next()), 0x80, 0}));
  options.insert("style", SettingValue::Choice("plain"));
  options.insert("timeformat", SettingValue::TimeFormat(draw.next() % 2 ? TimeFormat::Hours12 : TimeFormat::Auto));
  return options;
}

// A time whose variables keep their ranges, or, when `anywhere`, any ints.
formula::TimeVariables draw_time(Draw& draw, bool anywhere) {
  formula::TimeVariables time;
  for (std::size_t i = 0; i < formula::kTimeVariableCount; ++i) {
    const formula::TimeRange range = formula::kTimeRanges[i];
    time.values[i] = anywhere ? draw.within(kSmallestInt, kLargestInt) : draw.within(range.least, range.greatest);
  }
  return time;
}

std::string outcome(const formula::Evaluation& evaluation) {
  if (evaluation) return "value " + formula::debug_form(evaluation.value());
  return "error " + evaluation.message() + " / " + evaluation.error().unbound_variable.value_or("");
}

[[noreturn]] void disagree(std::string_view text, const std::string& program, const std::string& walk) {
  std::fprintf(stderr, "formula %.*s:\n  program:   %s\n  tree walk: %s\n", static_cast<int>(text.size()), text.data(),
               program.c_str(), walk.c_str());
  std::abort();
}

void compare(std::string_view text, const formula::ExpressionFormula& compiled, const formula::TimeVariables& time) {
  const formula::Evaluation walked = compiled.walk_tree(&time);
  const std::string expected = outcome(walked);
  if (const std::string answered = outcome(compiled.evaluate_value(&time)); answered != expected)
    disagree(text, answered, expected);
  // The program itself: no value exactly where the walk fails.
  const formula::FormulaProgram* program = compiled.program();
  if (!program || !program->covers(time)) return;
  const std::optional<formula::Value> value = program->run(time);
  if (value.has_value() != walked.ok()) disagree(text, value ? formula::debug_form(*value) : "no value", expected);
  if (value && formula::debug_form(*value) != formula::debug_form(walked.value()))
    disagree(text, formula::debug_form(*value), expected);
}

void compare_program_with_tree_walk(std::string_view text) {
  Draw draw(text);
  auto compiled = formula::compile_formula(text, draw_options(draw));
  if (!compiled) return;
  const auto* expression = dynamic_cast<const formula::ExpressionFormula*>(compiled->get());
  if (!expression) return;
  compare(text, *expression, formula::time_variables(formula::test_time()));
  for (int i = 0; i < 6; ++i) compare(text, *expression, draw_time(draw, false));
  compare(text, *expression, draw_time(draw, true));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)formula::parse_decimal(text);
  auto tree = formula::compile(text);
  if (!tree) return 0;
  (void)formula::variable_names(**tree);
  formula::Evaluation result = formula::evaluate(**tree, FuzzContext{});
  if (result) {
    (void)formula::debug_form(result.value());
    (void)formula::display_form(result.value());
  }
  compare_program_with_tree_walk(text);
  return 0;
}

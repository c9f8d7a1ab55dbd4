#pragma once
// Shared by the formula-language tests: compile and evaluate a formula in one
// step and describe the outcome as one text, so that tables of cases can
// compare it directly:
//   "Int(3)"                        the debug form of the value
//   "error: Error dividing 1 / 0"   an evaluation failure
//   "compile: Found an ..."         a compile failure

#include <string>
#include <string_view>

#include "metadata/formula/expression.h"

namespace quillmere::testing {

namespace formula = core::metadata::formula;

// Binds a few variables and two functions of its own:
//   x = Int(5), half = Float(0.5), yes = Boolean(true), word = String("abc"),
//   __second = Int(37);
//   twice(n) doubles an int; broken(...) fails with "write broken(value)".
class TestContext : public formula::EvaluationContext {
 public:
  std::optional<formula::Value> get_value(std::string_view name) const override {
    if (name == "x") return formula::Value::of_int(5);
    if (name == "half") return formula::Value::of_float(0.5);
    if (name == "yes") return formula::Value::of_boolean(true);
    if (name == "word") return formula::Value::of_string("abc");
    if (name == "__second") return formula::Value::of_int(37);
    return std::nullopt;
  }

  formula::FunctionAnswer apply_function(std::string_view name, const formula::Value& argument) const override {
    if (name == "twice" && argument.is(formula::ValueKind::Int))
      return formula::FunctionAnswer::value(formula::Value::of_int(argument.as_int() * 2));
    if (name == "broken") return formula::FunctionAnswer::fail("write broken(value)");
    return formula::FunctionAnswer::refuse();
  }
};

inline std::string run(std::string_view text, const formula::EvaluationContext& context) {
  auto tree = formula::compile(text);
  if (!tree) return "compile: " + tree.message();
  formula::Evaluation result = formula::evaluate(**tree, context);
  if (!result) return "error: " + result.message();
  return formula::debug_form(result.value());
}

inline std::string run(std::string_view text) { return run(text, TestContext{}); }

}  // namespace quillmere::testing

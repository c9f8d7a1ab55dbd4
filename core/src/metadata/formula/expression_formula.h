#pragma once
// The face's side of the expression language: a formula as the face writes
// it becomes an ExpressionFormula (the dialect rewritten, the tree compiled,
// the option values turned into variables once, and the tree compiled on
// into a program where it can be), and an evaluation by the tree walk gets a
// FormulaContext that binds the time variables ($hour, $minute, ...), the
// option variables and the colour functions darken, lighten and mix.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "metadata/formula/expression.h"
#include "metadata/formula/face_variables.h"
#include "metadata/formula/formula.h"
#include "metadata/formula/formula_program.h"
#include "result.h"
#include "timing.h"

namespace quillmere::core::metadata::formula {

// What one evaluation can read. Without a time no time variable is bound.
class FormulaContext final : public EvaluationContext {
 public:
  FormulaContext(const TimeVariables* time, const std::vector<OptionVariable>& options);

  // Names are bound only with two leading underscores ($hour is __hour): the
  // time variables first, then the options by exact name.
  std::optional<Value> get_value(std::string_view name) const override;
  // mix, darken and lighten; every other name is refused, so that the
  // built-in function of that name is tried.
  FunctionAnswer apply_function(std::string_view name, const Value& argument) const override;
  bool may_answer(std::string_view name) const override { return is_color_function(name); }

  static bool is_color_function(std::string_view name);

 private:
  const TimeVariables* time_;
  const std::vector<OptionVariable>* options_;
};

class ExpressionFormula final : public Formula {
 public:
  ExpressionFormula(std::shared_ptr<const ExpressionTree> tree, std::vector<OptionVariable> options);

  Result<FormulaValue> evaluate(const TimeSnapshot* time) const override;
  bool uses_variable(std::string_view name) const override;

  // The language's value at the time, or without one: from the program when
  // it answers, else (and for every failure) by walking the tree.
  Evaluation evaluate_value(const TimeVariables* time) const;
  // The same by the tree walk alone, which defines what the program must give.
  Evaluation walk_tree(const TimeVariables* time) const;

  const ExpressionTree& tree() const { return *tree_; }
  const std::vector<OptionVariable>& option_variables() const { return options_; }
  // Null when the formula is only ever walked.
  const FormulaProgram* program() const { return program_.get(); }

 private:
  std::shared_ptr<const ExpressionTree> tree_;
  std::vector<OptionVariable> options_;
  std::unique_ptr<const FormulaProgram> program_;
};

// Rewrites the face dialect and compiles; the error is the reason text.
Result<std::shared_ptr<const Formula>> compile_formula(std::string_view text, const OptionValues& options);

// Evaluates and maps the language's value to a FormulaValue: a text starting
// with "#" must be a colour, a tuple or empty is no value.
Result<FormulaValue> evaluate_formula(const ExpressionFormula& formula, const TimeSnapshot* time);

// The reason as the face author reads it: unbound variables in the dollar
// form, and every "__" of the evaluator's text written back as "$".
std::string formula_error_text(const EvaluationError& error);
std::string formula_error_text(std::string_view evaluator_text);

}  // namespace quillmere::core::metadata::formula

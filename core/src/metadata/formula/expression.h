#pragma once
// The formula language of clock faces: a formula is compiled once into an
// immutable tree and then evaluated any number of times, from any thread,
// against a context that answers variable reads and function calls.
//
//   auto tree = formula::compile("if(__second < 30, 1, 2)");   // after the face dialect rewrite
//   if (!tree) log::error(..., "{}", tree.message());
//   formula::Evaluation result = formula::evaluate(**tree, context);
//
// Function names that the context refuses fall through to the built-in
// functions (if, min, max, len, floor, math::sin, str::substring, ...).

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "metadata/formula/expression/numbers.h"
#include "metadata/formula/expression/value.h"
#include "result.h"

namespace quillmere::core::metadata::formula {

// A compiled formula (defined in expression/tree.h; users only hold it).
class ExpressionTree;

// The deepest tree that compile accepts: each operator, parenthesis, function
// application and tuple place is one level. Evaluation recurses once per
// level, so the bound also keeps evaluation off the end of the stack.
inline constexpr int kMaxNestingDepth = 512;

// A context's answer to a function call: a value, a failure with a message
// of its own (reported as "Error: {message}"), or a refusal, after which the
// built-in function of that name is tried.
class FunctionAnswer {
 public:
  static FunctionAnswer refuse() { return FunctionAnswer(); }
  static FunctionAnswer value(Value result) { return FunctionAnswer(std::in_place_index<1>, std::move(result)); }
  static FunctionAnswer fail(std::string message) { return FunctionAnswer(std::in_place_index<2>, std::move(message)); }

  bool refused() const { return answer_.index() == 0; }
  bool has_value() const { return answer_.index() == 1; }
  Value& value() { return std::get<1>(answer_); }
  const std::string& message() const { return std::get<2>(answer_); }

 private:
  FunctionAnswer() = default;
  template <std::size_t I, class T>
  FunctionAnswer(std::in_place_index_t<I> index, T&& content) : answer_(index, std::forward<T>(content)) {}

  std::variant<std::monostate, Value, std::string> answer_;
};

// What a formula can read. Both questions may be asked from several threads
// at once when one context is shared; the contexts of faces are made per
// evaluation.
class EvaluationContext {
 public:
  virtual ~EvaluationContext() = default;
  // The value of a variable, or nothing when the name is not bound.
  virtual std::optional<Value> get_value(std::string_view name) const;
  // A function of the context applied to its one argument (a tuple for f(a, b),
  // the bare value for f(a), empty for f()); refuses by default.
  virtual FunctionAnswer apply_function(std::string_view name, const Value& argument) const;
  // False when apply_function refuses `name` whatever the argument, so that a
  // built-in of that name is called without asking (and without making a
  // tuple of its arguments). True by default: every name is asked.
  virtual bool may_answer(std::string_view name) const;
};

// Why an evaluation failed.
struct EvaluationError {
  // The evaluator's text, such as "Error dividing 1 / 0".
  std::string message;
  // Set when the failure is a read of a variable that the context does not
  // bind: the name, so that the caller can word its own message.
  std::optional<std::string> unbound_variable;
};

class [[nodiscard]] Evaluation {
 public:
  Evaluation(Value value) : outcome_(std::in_place_index<0>, std::move(value)) {}
  Evaluation(EvaluationError error) : outcome_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return outcome_.index() == 0; }
  explicit operator bool() const { return ok(); }
  const Value& value() const& { return std::get<0>(outcome_); }
  Value&& value() && { return std::get<0>(std::move(outcome_)); }
  const EvaluationError& error() const { return std::get<1>(outcome_); }
  const std::string& message() const { return error().message; }

 private:
  std::variant<Value, EvaluationError> outcome_;
};

// Reads a formula into a tree, or gives the tokenizer's or tree builder's
// error text ("Found an unmatched closing parenthesis ')'." and so on).
Result<std::shared_ptr<const ExpressionTree>> compile(std::string_view text);

// Evaluates every node, children first from left to right (there is no
// short-circuit); the first failure stops the evaluation and is the result.
Evaluation evaluate(const ExpressionTree& tree, const EvaluationContext& context);

// The distinct names of the variables that the tree reads or assigns to, in
// the order they are written; function names and quoted texts do not count.
std::vector<std::string> variable_names(const ExpressionTree& tree);

}  // namespace quillmere::core::metadata::formula

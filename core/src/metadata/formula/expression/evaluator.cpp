// Evaluation: one walk over the tree, children first from left to right.
// Each node writes its value into a slot of its caller, so that numbers
// never touch the heap; the first failure is kept and ends the walk.

#include <algorithm>
#include <span>

#include <fmt/format.h>

#include "metadata/formula/expression.h"
#include "metadata/formula/expression/builtins.h"
#include "metadata/formula/expression/evaluator.h"
#include "metadata/formula/expression/failures.h"
#include "metadata/formula/expression/operators.h"
#include "metadata/formula/expression/tree.h"
#include "text.h"

namespace quillmere::core::metadata::formula {
namespace {

using expression::Node;
using expression::Op;

// The most elements of a written tuple that a built-in takes without a tuple
// being made: if and str::substring take three, min and max any number.
constexpr std::uint32_t kFixedElements = 4;

class Evaluator {
 public:
  Evaluator(const ExpressionTree& tree, const EvaluationContext& context) : tree_(tree), context_(context) {}

  bool evaluate(std::uint32_t index, Value& out) {
    const Node& node = tree_.node(index);
    switch (node.op) {
      case Op::Constant: out = tree_.constant(node); return true;
      case Op::Read: return read(node, out);
      // A target is never read: every assignment fails on its own.
      case Op::Write: out = Value::of_string(tree_.name(node)); return true;
      case Op::Group:
        if (node.child_count == 0) {
          out = Value();
          return true;
        }
        return evaluate(node.first_child, out);
      case Op::Tuple: {
        Value::Tuple items(node.child_count);
        for (std::uint32_t k = 0; k < node.child_count; ++k)
          if (!evaluate_child(node.first_child + k, items[k])) return false;
        out = Value::of_tuple(std::move(items));
        return true;
      }
      case Op::Chain:
        out = Value();
        for (std::uint32_t k = 0; k < node.child_count; ++k)
          if (!evaluate(node.first_child + k, out)) return false;
        return true;
      case Op::Function: return call(node, out);
      case Op::Neg:
      case Op::Not: {
        Value operand;
        if (node.child_count < 1) return wrong_operand_count(1, node.child_count);
        if (!evaluate_child(node.first_child, operand)) return false;
        return expression::apply_unary(node.op, operand, out, failure_) || fail_with_failure();
      }
      default: return binary(node, out);
    }
  }

  // The same, with constants and variable reads (half the nodes of most
  // formulas) answered without another pass through the dispatch.
  bool evaluate_child(std::uint32_t index, Value& out) {
    const Node& node = tree_.node(index);
    if (node.op == Op::Constant) {
      out = tree_.constant(node);
      return true;
    }
    if (node.op == Op::Read) return read(node, out);
    return evaluate(index, out);
  }

  EvaluationError take_error() { return std::move(error_); }

 private:
  bool fail(std::string message) {
    error_.message = std::move(message);
    return false;
  }

  bool fail_with_failure() { return fail(std::move(failure_)); }

  bool wrong_operand_count(std::uint32_t expected, std::uint32_t actual) {
    return fail(fmt::format("An operator expected {} arguments, but got {}.", expected, actual));
  }

  bool read(const Node& node, Value& out) {
    const std::string& name = tree_.name(node);
    std::optional<Value> value = context_.get_value(name);
    if (!value) {
      error_.unbound_variable = name;
      return fail(fmt::format("Variable identifier is not bound to anything by context: {}.", debug_quoted(name)));
    }
    out = std::move(*value);
    return true;
  }

  // The context answers first; a name it refuses goes to the built-ins.
  bool call(const Node& node, Value& out) {
    if (node.child_count < 1) return wrong_operand_count(1, node.child_count);
    if (takes_elements(node)) return call_with_elements(node, out);
    Value argument;
    if (!evaluate_child(node.first_child, argument)) return false;
    const std::string& name = tree_.name(node);
    FunctionAnswer answer = context_.apply_function(name, argument);
    if (answer.has_value()) {
      out = std::move(answer.value());
      return true;
    }
    if (!answer.refused()) return fail("Error: " + answer.message());
    if (node.builtin == expression::Builtin::None)
      return fail(fmt::format("Function identifier is not bound to anything by context: {}.", debug_quoted(name)));
    return expression::call_builtin(node.builtin, std::move(argument), out, failure_) || fail_with_failure();
  }

  // A built-in called with a written tuple, f(a, b, c), whose name the
  // context never answers: the elements go into a fixed array.
  bool takes_elements(const Node& node) const {
    if (node.builtin == expression::Builtin::None) return false;
    const Node& argument = tree_.node(node.first_child);
    return argument.op == Op::Tuple && argument.child_count <= kFixedElements && !context_.may_answer(tree_.name(node));
  }

  bool call_with_elements(const Node& node, Value& out) {
    const Node& tuple = tree_.node(node.first_child);
    Value elements[kFixedElements];
    for (std::uint32_t k = 0; k < tuple.child_count; ++k)
      if (!evaluate_child(tuple.first_child + k, elements[k])) return false;
    return expression::call_builtin_with(node.builtin, std::span<Value>(elements, tuple.child_count), out, failure_) ||
           fail_with_failure();
  }

  bool binary(const Node& node, Value& out) {
    Value operands[2];
    const std::uint32_t present = std::min<std::uint32_t>(node.child_count, 2);
    for (std::uint32_t k = 0; k < present; ++k)
      if (!evaluate_child(node.first_child + k, operands[k])) return false;
    // The context is read-only, whatever an assignment's operands are.
    if (expression::is_assignment(node.op)) return fail(std::string(expression::kCannotManipulateContext));
    if (present < 2) return wrong_operand_count(2, present);
    return expression::apply_binary(node.op, operands[0], operands[1], out, failure_) || fail_with_failure();
  }

  const ExpressionTree& tree_;
  const EvaluationContext& context_;
  EvaluationError error_;
  std::string failure_;  // filled by operators and built-ins
};

}  // namespace

Evaluation evaluate(const ExpressionTree& tree, const EvaluationContext& context) {
  return expression::evaluate_subtree(tree, 0, context);
}

Evaluation expression::evaluate_subtree(const ExpressionTree& tree, std::uint32_t node,
                                        const EvaluationContext& context) {
  Evaluator evaluator(tree, context);
  Value result;
  if (!evaluator.evaluate(node, result)) return evaluator.take_error();
  return result;
}

}  // namespace quillmere::core::metadata::formula

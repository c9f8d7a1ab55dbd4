/*
 * Gives the default EvaluationContext, which binds no variable, refuses every function and lets
 * each name be asked. Also gives compile, which tokenizes the text and then builds the tree.
 */
#include "metadata/formula/expression.h"

#include "metadata/formula/expression/parser.h"
#include "metadata/formula/expression/tokenizer.h"

namespace quillmere::core::metadata::formula {

std::optional<Value> EvaluationContext::get_value(std::string_view) const { return std::nullopt; }

FunctionAnswer EvaluationContext::apply_function(std::string_view, const Value&) const {
  return FunctionAnswer::refuse();
}

bool EvaluationContext::may_answer(std::string_view) const { return true; }

Result<std::shared_ptr<const ExpressionTree>> compile(std::string_view text) {
  // TRY returns a tokenizer error as the result before any tree is built.
  return expression::build_tree(TRY(expression::tokenize(text)));
}

}  // namespace quillmere::core::metadata::formula

#pragma once
// Evaluation from any node of a tree, as evaluate does from the root. The
// compiler of face formulas uses it to work out once the value of a part
// that reads no time variable.

#include <cstdint>

#include "metadata/formula/expression.h"

namespace quillmere::core::metadata::formula::expression {

Evaluation evaluate_subtree(const ExpressionTree& tree, std::uint32_t node, const EvaluationContext& context);

}  // namespace quillmere::core::metadata::formula::expression

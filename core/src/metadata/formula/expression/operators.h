#pragma once
// What each operator does with the kinds of its operands.

#include <string>

#include "metadata/formula/expression/tree.h"
#include "metadata/formula/expression/value.h"

namespace quillmere::core::metadata::formula::expression {

// Negation and logical not: true with `result` set, or false with the error
// text in `failure`.
bool apply_unary(Op op, const Value& operand, Value& result, std::string& failure);

// The two-operand operators except the assignments; the operands may be
// moved from.
bool apply_binary(Op op, Value& left, Value& right, Value& result, std::string& failure);

}  // namespace quillmere::core::metadata::formula::expression

#pragma once
// The second step of compiling: tokens to the tree. Operators are placed by
// precedence, parentheses open groups of their own, and commas and semicolons
// collect flat tuples and chains.

#include <memory>
#include <vector>

#include "metadata/formula/expression/tokenizer.h"
#include "metadata/formula/expression/tree.h"
#include "result.h"

namespace quillmere::core::metadata::formula::expression {

Result<std::shared_ptr<const ExpressionTree>> build_tree(std::vector<Token> tokens);

}  // namespace quillmere::core::metadata::formula::expression

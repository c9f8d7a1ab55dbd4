#include "metadata/formula/expression/tree.h"

#include <algorithm>

#include "metadata/formula/expression.h"

namespace quillmere::core::metadata::formula {

std::vector<std::string> variable_names(const ExpressionTree& tree) {
  using expression::Op;
  std::vector<std::string> names;
  // Depth first with a stack of our own, children pushed last to first so
  // that names come out in the order they are written.
  std::vector<std::uint32_t> pending{0};
  while (!pending.empty()) {
    const expression::Node& node = tree.node(pending.back());
    pending.pop_back();
    if (node.op == Op::Read || node.op == Op::Write) {
      const std::string& name = tree.name(node);
      if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    }
    for (std::uint32_t k = node.child_count; k > 0; --k) pending.push_back(node.first_child + k - 1);
  }
  return names;
}

}  // namespace quillmere::core::metadata::formula

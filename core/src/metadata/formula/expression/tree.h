#pragma once
// The compiled form of a formula: an immutable tree of operator nodes, stored
// flat so that an evaluation walks one contiguous array. The children of a
// node sit next to each other; node 0 is the root.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "metadata/formula/expression/builtins.h"
#include "metadata/formula/expression/value.h"

namespace quillmere::core::metadata::formula {
namespace expression {

enum class Op : std::uint8_t {
  Group,     // a parenthesised group or the whole formula: its child's value, or empty
  Constant,  // a value written in the formula
  Read,      // a variable read
  Write,     // the target of an assignment
  Function,  // a function application: a name and one argument
  Add,
  Sub,
  Mul,
  Div,
  Mod,
  Pow,
  Neg,
  Not,
  Equal,
  NotEqual,
  Less,
  Greater,
  LessEqual,
  GreaterEqual,
  And,
  Or,
  Assign,
  AddAssign,
  SubAssign,
  MulAssign,
  DivAssign,
  ModAssign,
  PowAssign,
  AndAssign,
  OrAssign,
  Tuple,  // the comma: any number of children
  Chain,  // the semicolon: any number of children
};

inline bool is_assignment(Op op) { return op >= Op::Assign && op <= Op::OrAssign; }

struct Node {
  Op op;
  Builtin builtin = Builtin::None;  // for Function: the built-in of that name, if any
  std::uint32_t payload = 0;        // Constant: index into the constants; Read, Write, Function: into the names
  std::uint32_t first_child = 0;
  std::uint32_t child_count = 0;
};

}  // namespace expression

class ExpressionTree {
 public:
  ExpressionTree(std::vector<expression::Node> nodes, std::vector<Value> constants, std::vector<std::string> names)
      : nodes_(std::move(nodes)), constants_(std::move(constants)), names_(std::move(names)) {}

  const expression::Node& node(std::uint32_t index) const { return nodes_[index]; }
  std::span<const expression::Node> nodes() const { return nodes_; }
  const Value& constant(const expression::Node& node) const { return constants_[node.payload]; }
  const std::string& name(const expression::Node& node) const { return names_[node.payload]; }

 private:
  std::vector<expression::Node> nodes_;
  std::vector<Value> constants_;
  std::vector<std::string> names_;
};

}  // namespace quillmere::core::metadata::formula

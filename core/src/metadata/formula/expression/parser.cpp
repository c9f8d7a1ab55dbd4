#include "metadata/formula/expression/parser.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <string_view>

#include <fmt/format.h>

#include "metadata/formula/expression.h"

namespace quillmere::core::metadata::formula::expression {
namespace {

constexpr std::string_view kAppendedToLeaf = "Tried to append a node to a leaf node.";
constexpr std::string_view kPrecedenceViolation = "Tried to append a node to another node with higher precedence.";
constexpr std::string_view kMissingOperatorOutsideOfBrace =
    "Found an opening parenthesis that is preceded by something that does not take any arguments on the right, or "
    "found a closing parenthesis that is succeeded by something that does not take any arguments on the left.";
constexpr std::string_view kUnmatchedClosing = "Found an unmatched closing parenthesis ')'.";
constexpr std::string_view kUnmatchedOpening = "Found an unmatched opening parenthesis '('.";

constexpr std::size_t kAnyNumber = std::numeric_limits<std::size_t>::max();

int precedence(Op op) {
  switch (op) {
    case Op::Group:
    case Op::Constant:
    case Op::Read:
    case Op::Write: return 200;
    case Op::Function: return 190;
    case Op::Pow: return 120;
    case Op::Neg:
    case Op::Not: return 110;
    case Op::Mul:
    case Op::Div:
    case Op::Mod: return 100;
    case Op::Add:
    case Op::Sub: return 95;
    case Op::Equal:
    case Op::NotEqual:
    case Op::Less:
    case Op::Greater:
    case Op::LessEqual:
    case Op::GreaterEqual: return 80;
    case Op::And: return 75;
    case Op::Or: return 70;
    case Op::Tuple: return 40;
    case Op::Chain: return 0;
    default: return 50;  // the assignments
  }
}

std::size_t max_children(Op op) {
  switch (op) {
    case Op::Constant:
    case Op::Read:
    case Op::Write: return 0;
    case Op::Group:
    case Op::Function:
    case Op::Neg:
    case Op::Not: return 1;
    case Op::Tuple:
    case Op::Chain: return kAnyNumber;
    default: return 2;
  }
}

bool is_unary(Op op) { return op == Op::Neg || op == Op::Not; }

// Two function applications, or two assignments, group right to left.
bool groups_right_to_left(Op op) { return op == Op::Function || is_assignment(op); }

std::optional<Op> operator_of(TokenKind kind) {
  switch (kind) {
    case TokenKind::Plus: return Op::Add;
    case TokenKind::Star: return Op::Mul;
    case TokenKind::Slash: return Op::Div;
    case TokenKind::Percent: return Op::Mod;
    case TokenKind::Hat: return Op::Pow;
    case TokenKind::Equal: return Op::Equal;
    case TokenKind::NotEqual: return Op::NotEqual;
    case TokenKind::Less: return Op::Less;
    case TokenKind::Greater: return Op::Greater;
    case TokenKind::LessEqual: return Op::LessEqual;
    case TokenKind::GreaterEqual: return Op::GreaterEqual;
    case TokenKind::And: return Op::And;
    case TokenKind::Or: return Op::Or;
    case TokenKind::Not: return Op::Not;
    case TokenKind::Assign: return Op::Assign;
    case TokenKind::PlusAssign: return Op::AddAssign;
    case TokenKind::MinusAssign: return Op::SubAssign;
    case TokenKind::StarAssign: return Op::MulAssign;
    case TokenKind::SlashAssign: return Op::DivAssign;
    case TokenKind::PercentAssign: return Op::ModAssign;
    case TokenKind::HatAssign: return Op::PowAssign;
    case TokenKind::AndAssign: return Op::AndAssign;
    case TokenKind::OrAssign: return Op::OrAssign;
    default: return std::nullopt;
  }
}

// A token after which a "-" subtracts rather than negates.
bool ends_value(TokenKind kind) {
  return kind == TokenKind::RightParen || kind == TokenKind::Name || kind == TokenKind::Int ||
         kind == TokenKind::Float || kind == TokenKind::Boolean || kind == TokenKind::String;
}

// A token that a name before it takes as its function argument.
bool starts_value(TokenKind kind) {
  return kind == TokenKind::LeftParen || kind == TokenKind::Name || kind == TokenKind::Int ||
         kind == TokenKind::Float || kind == TokenKind::Boolean || kind == TokenKind::String;
}

std::string depth_error() { return fmt::format("The formula is nested more than {} levels deep.", kMaxNestingDepth); }

// The tree while it is built: nodes in one array that refer to their
// children by index, so that neither building nor dropping a deep tree
// recurses.
class TreeBuilder {
 public:
  Result<std::shared_ptr<const ExpressionTree>> build(std::vector<Token>& tokens) {
    frames_.push_back(Frame{new_node(Op::Group), {}});
    for (std::size_t i = 0; i < tokens.size(); ++i) {
      Token& token = tokens[i];
      const Token* next = i + 1 < tokens.size() ? &tokens[i + 1] : nullptr;
      if (auto failure = place(token, next)) return Error{std::move(*failure)};
      value_ended_ = ends_value(token.kind);
    }
    if (frames_.size() > 1) return Error{std::string(kUnmatchedOpening)};
    const std::uint32_t root = close(frames_.back());
    if (depth_of(root) > kMaxNestingDepth) return Error{depth_error()};
    return flatten(root);
  }

 private:
  struct BuildNode {
    Op op;
    std::uint32_t payload = 0;
    std::vector<std::uint32_t> children;
  };

  // One open parenthesis (or the whole formula): the group that takes the
  // tokens of the current tuple or chain place, and the sequences that are
  // still collecting places, lowest precedence first.
  struct Frame {
    std::uint32_t place;
    std::vector<std::uint32_t> sequences;
  };

  std::uint32_t new_node(Op op, std::uint32_t payload = 0) {
    nodes_.push_back(BuildNode{op, payload, {}});
    return static_cast<std::uint32_t>(nodes_.size() - 1);
  }

  std::uint32_t new_name(Op op, std::string name) {
    names_.push_back(std::move(name));
    return new_node(op, static_cast<std::uint32_t>(names_.size() - 1));
  }

  std::uint32_t new_constant(Value value) {
    constants_.push_back(std::move(value));
    return new_node(Op::Constant, static_cast<std::uint32_t>(constants_.size() - 1));
  }

  // Turns one token into its node and places it; the token after it decides
  // whether a name is read, assigned to or applied as a function.
  std::optional<std::string> place(Token& token, const Token* next) {
    std::uint32_t node = 0;
    switch (token.kind) {
      case TokenKind::LeftParen:
        if (frames_.size() >= static_cast<std::size_t>(kMaxNestingDepth)) return depth_error();
        frames_.push_back(Frame{new_node(Op::Group), {}});
        return std::nullopt;
      case TokenKind::RightParen: {
        if (frames_.size() <= 1) return std::string(kUnmatchedClosing);
        node = close(frames_.back());
        frames_.pop_back();
        break;
      }
      case TokenKind::Comma: add_place(Op::Tuple); return std::nullopt;
      case TokenKind::Semicolon: add_place(Op::Chain); return std::nullopt;
      case TokenKind::Minus: node = new_node(value_ended_ ? Op::Sub : Op::Neg); break;
      case TokenKind::Name: {
        Op op = Op::Read;
        if (next && is_assignment(next->kind))
          op = Op::Write;
        else if (next && starts_value(next->kind))
          op = Op::Function;
        node = new_name(op, std::move(token.text));
        break;
      }
      case TokenKind::Int: node = new_constant(Value::of_int(token.integer)); break;
      case TokenKind::Float: node = new_constant(Value::of_float(token.number)); break;
      case TokenKind::Boolean: node = new_constant(Value::of_boolean(token.truth)); break;
      case TokenKind::String: node = new_constant(Value::of_string(std::move(token.text))); break;
      default: node = new_node(*operator_of(token.kind)); break;
    }
    return insert(frames_.back().place, node, true, 0);
  }

  // Places `node` in the tree under `self`: as a new child when `self` still
  // wants one, deeper down its last child when the node binds tighter than
  // that child, or else with that last child as the node's first operand.
  // `is_root` marks the group that takes the current place's tokens; every
  // other group is closed and takes nothing more.
  std::optional<std::string> insert(std::uint32_t self, std::uint32_t node, bool is_root, int depth) {
    if (depth > kMaxNestingDepth) return depth_error();
    const Op self_op = nodes_[self].op;
    const Op node_op = nodes_[node].op;
    const bool chains_right_to_left = precedence(self_op) == precedence(node_op) && groups_right_to_left(self_op) &&
                                      groups_right_to_left(node_op);
    if (!(precedence(self_op) < precedence(node_op) || is_unary(node_op) || is_root || chains_right_to_left))
      return std::string(kPrecedenceViolation);
    if (max_children(self_op) == 0 || (self_op == Op::Group && !is_root)) return std::string(kAppendedToLeaf);

    std::vector<std::uint32_t>& children = nodes_[self].children;
    if (children.size() < max_children(self_op)) {
      children.push_back(node);
      return std::nullopt;
    }
    const std::uint32_t last = children.back();
    const Op last_op = nodes_[last].op;
    if (precedence(last_op) < precedence(node_op) || is_unary(node_op) ||
        (precedence(last_op) == precedence(node_op) && groups_right_to_left(last_op) && groups_right_to_left(node_op)))
      return insert(last, node, false, depth + 1);

    if (max_children(node_op) == 0) return std::string(kAppendedToLeaf);
    // A group takes no operand on its left: "2 (3)".
    if (node_op == Op::Group) return std::string(kMissingOperatorOutsideOfBrace);
    children.back() = node;
    nodes_[node].children.push_back(last);
    return std::nullopt;
  }

  // A comma or semicolon ends the current place: it joins the sequence of
  // that kind, which first takes in every open sequence that binds tighter
  // (a tuple ends at a semicolon), and a new place begins.
  void add_place(Op op) {
    Frame& frame = frames_.back();
    std::uint32_t ended = frame.place;
    while (!frame.sequences.empty() && precedence(nodes_[frame.sequences.back()].op) > precedence(op)) {
      nodes_[frame.sequences.back()].children.push_back(ended);
      ended = frame.sequences.back();
      frame.sequences.pop_back();
    }
    if (!frame.sequences.empty() && nodes_[frame.sequences.back()].op == op) {
      nodes_[frame.sequences.back()].children.push_back(ended);
    } else {
      const std::uint32_t sequence = new_node(op);
      nodes_[sequence].children.push_back(ended);
      frame.sequences.push_back(sequence);
    }
    frame.place = new_node(Op::Group);
  }

  // Ends a frame at its closing parenthesis or at the end of the formula: the
  // last place joins the open sequences; the result is one group.
  std::uint32_t close(const Frame& frame) {
    std::uint32_t result = frame.place;
    for (auto sequence = frame.sequences.rbegin(); sequence != frame.sequences.rend(); ++sequence) {
      nodes_[*sequence].children.push_back(result);
      result = *sequence;
    }
    if (result == frame.place) return result;
    const std::uint32_t group = new_node(Op::Group);
    nodes_[group].children.push_back(result);
    return group;
  }

  int depth_of(std::uint32_t root) const {
    int deepest = 0;
    std::vector<std::pair<std::uint32_t, int>> pending{{root, 1}};
    while (!pending.empty()) {
      const auto [index, depth] = pending.back();
      pending.pop_back();
      deepest = std::max(deepest, depth);
      if (deepest > kMaxNestingDepth) break;
      for (std::uint32_t child : nodes_[index].children) pending.emplace_back(child, depth + 1);
    }
    return deepest;
  }

  // A group around one node evaluates to that node: skip it.
  std::uint32_t skip_groups(std::uint32_t index) const {
    while (nodes_[index].op == Op::Group && nodes_[index].children.size() == 1) index = nodes_[index].children[0];
    return index;
  }

  // Lays the tree out breadth first, so that every node's children are
  // neighbours in the array.
  std::shared_ptr<const ExpressionTree> flatten(std::uint32_t root) {
    std::vector<std::uint32_t> order{skip_groups(root)};
    std::vector<Node> flat;
    for (std::size_t i = 0; i < order.size(); ++i) {
      const BuildNode& built = nodes_[order[i]];
      Node node{built.op};
      node.payload = built.payload;
      if (built.op == Op::Function) node.builtin = find_builtin(names_[built.payload]);
      node.first_child = static_cast<std::uint32_t>(order.size());
      node.child_count = static_cast<std::uint32_t>(built.children.size());
      for (std::uint32_t child : built.children) order.push_back(skip_groups(child));
      flat.push_back(node);
    }
    return std::make_shared<const ExpressionTree>(std::move(flat), std::move(constants_), std::move(names_));
  }

  std::vector<BuildNode> nodes_;
  std::vector<Value> constants_;
  std::vector<std::string> names_;
  std::vector<Frame> frames_;
  bool value_ended_ = false;
};

}  // namespace

Result<std::shared_ptr<const ExpressionTree>> build_tree(std::vector<Token> tokens) {
  return TreeBuilder().build(tokens);
}

}  // namespace quillmere::core::metadata::formula::expression

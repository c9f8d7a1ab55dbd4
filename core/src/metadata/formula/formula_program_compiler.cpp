// Compiling a formula tree into a program: what is known of every node, then
// the instructions written from it.
#include <algorithm>
#include <cstring>
#include <deque>
#include <limits>
#include <map>

#include "metadata/formula/expression/evaluator.h"
#include "metadata/formula/expression/operators.h"
#include "metadata/formula/expression/tree.h"
#include "metadata/formula/expression_formula.h"
#include "metadata/formula/formula_program.h"
#include "metadata/formula/formula_program_code.h"
#include "metadata/formula/formula_program_range.h"

namespace quillmere::core::metadata::formula {

using expression::Builtin;
using expression::Node;
using expression::Op;
using program::Code;
using program::cut;
using program::int_range;
using program::magnitude;
using program::kMaxRegisters;
using program::kSmallest;
using program::Range;
using program::time_range;
using program::Wide;

namespace {

// Marks a temporary register while the code is written: the temporaries are
// numbered after the constants once their count is known.
constexpr std::uint16_t kTemporary = 0x8000;

// Relies on the order of Op: Add through Pow and Equal through Or each form one unbroken run, and
// any operator outside both runs makes analyse reject the node.
bool is_binary(Op op) { return (op >= Op::Add && op <= Op::Pow) || (op >= Op::Equal && op <= Op::Or); }
// Equal through GreaterEqual is a run inside the Equal through Or run, so And and Or count as
// binary but not as comparisons.
bool is_comparison(Op op) { return op >= Op::Equal && op <= Op::GreaterEqual; }

}  // namespace

FormulaProgram::FormulaProgram() = default;
FormulaProgram::~FormulaProgram() = default;

// Compiles one tree in two passes. analyse fills the Facts of every node from the root down, and
// emit then writes instructions in evaluation order. While emitting, temporaries are numbered from
// zero and carry kTemporary; write moves them to their final registers once the constant count is
// known. write creates program_ and moves it out, so a Writer serves one compile.
class FormulaProgram::Writer {
 public:
  // facts_ and reads_time_ hold one entry per node, indexed like the tree's nodes.
  Writer(const ExpressionTree& tree, const std::vector<OptionVariable>& options)
      : tree_(tree), options_(options), facts_(tree.nodes().size()), reads_time_(tree.nodes().size()) {}

  std::unique_ptr<const FormulaProgram> write() {
    // Children sit after their parents, so one backward pass marks every
    // node under which a time variable is read.
    for (std::size_t i = tree_.nodes().size(); i-- > 0;) {
      const Node& node = tree_.node(static_cast<std::uint32_t>(i));
      bool reads = node.op == Op::Read && time_variable_of(tree_.name(node)) >= 0;
      for (std::uint32_t k = 0; k < node.child_count; ++k) reads = reads || reads_time_[node.first_child + k];
      reads_time_[i] = reads;
    }
    // Node 0 is the root; if any node the program would have to compute is rejected, the whole
    // tree gives no program.
    if (!analyse(0)) return nullptr;

    program_.reset(new FormulaProgram());
    const std::uint16_t result = emit(0);
    // Jump targets and kernel slots are stored as 16-bit values in the c field, and keeping every
    // count below kTemporary lets them fit there.
    if (program_->code_.size() >= kTemporary || program_->kernels_.size() >= kTemporary) return nullptr;
    // Registers lie in three blocks: time variables, then constants, then temporaries. For
    // example, with 3 constants the marked temporary 0x8002 becomes register kTimeVariableCount +
    // 3 + 2.
    const std::size_t first_temporary = kTimeVariableCount + program_->constants_.size();
    // run keeps exactly kMaxRegisters registers on the stack, so no placed register may reach that
    // count.
    if (first_temporary + temporaries_used_ > kMaxRegisters) return nullptr;
    const auto place = [&](std::uint16_t& reg) {
      if (reg & kTemporary) reg = static_cast<std::uint16_t>(first_temporary + (reg & ~kTemporary));
    };
    for (Instruction& instruction : program_->code_) {
      place(instruction.out);
      place(instruction.a);
      place(instruction.b);
      // Only Select uses c as a register. Jumps keep an instruction index in c and kernel calls
      // keep a slot there, so c must stay as written.
      if (instruction.code == Code::Select) place(instruction.c);
    }
    program_->result_ = result;
    // The result may be a time variable, a constant or a temporary, and only a temporary needs
    // placing.
    place(program_->result_);
    program_->result_kind_ = facts_[0].kind;
    // reads_ lists the time variables whose ranges covers checks before each run.
    for (std::uint8_t i = 0; i < kTimeVariableCount; ++i)
      if (read_[i]) program_->reads_.push_back(i);
    return std::move(program_);
  }

 private:
  // What compiling knows of one node.
  struct Facts {
    Kind kind = Kind::Int;
    // The default spans all of int64, so a node with no narrower bound is taken to reach any int.
    Range range;                      // of an Int
    bool checked = false;             // the node's own operation may fail
    bool may_fail = false;            // the node or one below it may fail
    const Value* constant = nullptr;  // the value for good, when no time variable is read below
  };

  // ---- Analysis: true when the program can compute the node; fills its facts.

  bool analyse(std::uint32_t index) {
    // A folded node's children are never analysed and keep default facts; emit stops at the folded
    // node's constant, so it never looks at them.
    if (!reads_time_[index]) return fold(index);
    const Node& node = tree_.node(index);
    switch (node.op) {
      case Op::Read: {
        // Read even where no code reads it (an untaken branch that cannot
        // fail within the ranges), so that a time outside them is walked.
        const auto place = static_cast<std::size_t>(time_variable_of(tree_.name(node)));
        // Marks the variable so that covers tests its range, even if no instruction reads it.
        read_[place] = true;
        // The time variable's range seeds every int range above it, and int_range narrows from
        // there.
        return known(index, Kind::Int, time_range(place));
      }
      case Op::Group:
        if (node.child_count != 1 || !analyse(node.first_child)) return false;
        // A group adds nothing, so it takes its one child's facts, constant included.
        facts_[index] = facts_[node.first_child];
        return true;
      case Op::Neg:
      case Op::Not: return node.child_count == 1 && analyse(node.first_child) && unary(index);
      case Op::Function: return call(index);
      // The left operand is analysed before the right, and binary reads both facts.
      default:
        // Assignments always fail; tuples and chains make values of their own.
        return is_binary(node.op) && node.child_count == 2 && analyse(node.first_child) &&
               analyse(node.first_child + 1) && binary(index);
    }
  }

  // A node that reads no time variable has one value, worked out now by the
  // tree walk; one that fails fails whenever it is reached, and is walked.
  bool fold(std::uint32_t index) {
    Facts& facts = facts_[index];
    const Node& node = tree_.node(index);
    if (node.op == Op::Constant) {
      facts.constant = &tree_.constant(node);
    } else {
      // The subtree is evaluated with the option values and no time context. Failure rejects the
      // whole tree, since every node must be analysed.
      Evaluation evaluation = expression::evaluate_subtree(tree_, index, FormulaContext(nullptr, options_));
      if (!evaluation) return false;
      // folded_ is a deque, so adding a value leaves the addresses held by earlier facts valid.
      facts.constant = &folded_.emplace_back(std::move(evaluation).value());
    }
    switch (facts.constant->kind()) {
      case ValueKind::Int:
        facts.kind = Kind::Int;
        // An int constant has a one-point range; for example 7 gives {7, 7}. Floats, booleans and
        // choices keep the default range, which no code reads.
        facts.range = {facts.constant->as_int(), facts.constant->as_int()};
        break;
      case ValueKind::Float: facts.kind = Kind::Float; break;
      case ValueKind::Boolean: facts.kind = Kind::Boolean; break;
      // Any other value kind becomes a Choice, which register_of stores in choices_ and refers to
      // by index.
      default: facts.kind = Kind::Choice; break;
    }
    return true;
  }

  bool known(std::uint32_t index, Kind kind, Range range = {}, bool checked = false) {
    Facts& facts = facts_[index];
    facts.kind = kind;
    facts.range = range;
    facts.checked = checked;
    facts.may_fail = checked;
    const Node& node = tree_.node(index);
    // For a function, operands gives the written tuple's elements rather than the tuple node,
    // which has no facts of its own. A node may fail if its own operation may fail or any operand
    // may.
    for (std::uint32_t child : operands(node)) facts.may_fail = facts.may_fail || facts_[child].may_fail;
    return true;
  }

  bool unary(std::uint32_t index) {
    const Node& node = tree_.node(index);
    const Facts& operand = facts_[node.first_child];
    // Not takes only a Boolean; an int or float operand rejects the node.
    if (node.op == Op::Not) return operand.kind == Kind::Boolean && known(index, Kind::Boolean);
    if (operand.kind == Kind::Float) return known(index, Kind::Float);
    if (operand.kind != Kind::Int) return false;
    const Range r = operand.range;
    // Negation swaps and negates the bounds, so {-5, 3} becomes {-3, 5}. Only kSmallest has no
    // negative, so {kSmallest, 0} is cut to {0, kLargest} and checked.
    return known(index, Kind::Int, cut(-static_cast<Wide>(r.greatest), -static_cast<Wide>(r.least)),
                 r.least == kSmallest);
  }

  bool binary(std::uint32_t index) {
    const Node& node = tree_.node(index);
    const Facts& a = facts_[node.first_child];
    const Facts& b = facts_[node.first_child + 1];
    const bool numbers = is_number(a) && is_number(b);
    const bool ints = a.kind == Kind::Int && b.kind == Kind::Int;
    switch (node.op) {
      case Op::Equal:
      // Equality needs both sides of one kind, so an int compared to a float is rejected, and so
      // are two choices.
      case Op::NotEqual: return a.kind == b.kind && a.kind != Kind::Choice && known(index, Kind::Boolean);
      case Op::And:
      case Op::Or: return a.kind == Kind::Boolean && b.kind == Kind::Boolean && known(index, Kind::Boolean);
      default: break;
    }
    if (!numbers) return false;
    // Ordering comparisons accept an int and a float together; emit_binary converts the int side.
    if (is_comparison(node.op)) return known(index, Kind::Boolean);
    // Pow, or any float operand, gives a float with no range.
    if (!ints || node.op == Op::Pow) return known(index, Kind::Float);
    bool checked = false;
    const Range range = int_range(node.op, a.range, b.range, checked);
    // For example, adding {0, 59} to {0, 23} gives {0, 82}, which cannot overflow, so checked
    // stays false and AddInt is used.
    return known(index, Kind::Int, range, checked);
  }

  bool call(std::uint32_t index) {
    const Node& node = tree_.node(index);
    // The colour functions make texts; a name that is no built-in fails.
    if (node.child_count < 1 || node.builtin == Builtin::None || FormulaContext::is_color_function(tree_.name(node)))
      return false;
    // Every element is analysed before the arity and kinds are tested, so their facts are ready
    // below.
    const std::vector<std::uint32_t> elements = arguments(node);
    for (std::uint32_t element : elements)
      if (!analyse(element)) return false;
    const expression::BuiltinFunction& function = expression::builtin_function(node.builtin);
    // A function taking its argument whole gets a single value, one taking
    // elements a written tuple of as many (any other shape fails).
    const bool written_tuple = tree_.node(node.first_child).op == Op::Tuple;
    // A function taking its argument whole must not get a written tuple, and one taking elements
    // must get one. A single bare argument to an element-taking function is therefore rejected.
    if (function.arity.whole == written_tuple) return false;
    // The element count must lie within the arity; kAny leaves no upper bound.
    if (!function.arity.whole &&
        (elements.size() < function.arity.least ||
         (function.arity.greatest != expression::Arity::kAny && elements.size() > function.arity.greatest)))
      return false;
    const Facts& first = facts_[elements[0]];

    switch (node.builtin) {
      case Builtin::If: {
        const Facts& yes = facts_[elements[1]];
        const Facts& no = facts_[elements[2]];
        if (first.kind != Kind::Boolean || yes.kind != no.kind) return false;
        // Both arms must have the same kind, and the result range joins them: arms {0, 9} and {-1,
        // -1} give {-1, 9}. The condition only chooses which arm is used.
        return known(index, yes.kind,
                     Range{std::min(yes.range.least, no.range.least), std::max(yes.range.greatest, no.range.greatest)});
      }
      case Builtin::Min:
      case Builtin::Max: {
        // With ints and floats mixed, the kind of the result shows only while evaluating.
        if (first.kind != Kind::Int && first.kind != Kind::Float) return false;
        const bool smallest = node.builtin == Builtin::Min;
        const auto extreme = [smallest](std::int64_t x, std::int64_t y) {
          return smallest ? std::min(x, y) : std::max(x, y);
        };
        Range range = first.range;
        for (std::uint32_t element : elements) {
          const Facts& facts = facts_[element];
          if (facts.kind != first.kind) return false;
          // Applying the same extreme to both bounds gives the result's range: Min of {0, 10} and
          // {5, 7} is {0, 7}, and Max is {5, 10}. The first element passes through the loop again,
          // which leaves the range unchanged.
          range = Range{extreme(range.least, facts.range.least), extreme(range.greatest, facts.range.greatest)};
        }
        return known(index, first.kind, range);
      }
      case Builtin::Abs:
        if (first.kind == Kind::Float) return known(index, Kind::Float);
        if (first.kind != Kind::Int) return false;
        {
          const Range r = first.range;
          // If all values are positive the least is r.least, and if all are negative it is
          // -r.greatest; otherwise zero can occur. For example {-8, 3} gives {0, 8} and {-8, -2}
          // gives {2, 8}.
          const Wide least = r.least > 0 ? Wide{r.least} : r.greatest < 0 ? -Wide{r.greatest} : 0;
          return known(index, Kind::Int, cut(least, std::max(magnitude(r.least), magnitude(r.greatest))),
                       r.least == kSmallest);
        }
      default: break;
    }
    const auto& kernel = function.kernel;
    const auto all = [&](auto test) { return std::all_of(elements.begin(), elements.end(), test); };
    const bool all_numbers = all([&](std::uint32_t e) { return is_number(facts_[e]); });
    const bool all_ints = all([&](std::uint32_t e) { return facts_[e].kind == Kind::Int; });
    // Number kernels accept ints because emit_call converts them to floats.
    if (std::holds_alternative<expression::FloatOfNumber>(kernel) ||
        std::holds_alternative<expression::FloatOfNumbers>(kernel))
      return all_numbers && known(index, Kind::Float);
    if (std::holds_alternative<expression::TestOfNumber>(kernel)) return all_numbers && known(index, Kind::Boolean);
    if (std::holds_alternative<expression::IntOfInt>(kernel) || std::holds_alternative<expression::IntOfInts>(kernel))
      return all_ints && known(index, Kind::Int);
    return false;  // functions of texts and tuples
  }

  static bool is_number(const Facts& facts) { return facts.kind == Kind::Int || facts.kind == Kind::Float; }

  // The nodes whose values an operation takes: a function's elements, or
  // the node's children.
  std::vector<std::uint32_t> operands(const Node& node) const {
    if (node.op == Op::Function) return arguments(node);
    std::vector<std::uint32_t> children;
    for (std::uint32_t k = 0; k < node.child_count; ++k) children.push_back(node.first_child + k);
    return children;
  }

  // A function's arguments: the elements of a written tuple, or the one node.
  std::vector<std::uint32_t> arguments(const Node& node) const {
    const Node& argument = tree_.node(node.first_child);
    if (argument.op != Op::Tuple) return {node.first_child};
    std::vector<std::uint32_t> elements;
    for (std::uint32_t k = 0; k < argument.child_count; ++k) elements.push_back(argument.first_child + k);
    return elements;
  }

  // ---- Code: each emit gives the register that holds the node's value.

  std::uint16_t emit(std::uint32_t index) {
    const Facts& facts = facts_[index];
    // A folded node writes no code; its value is a shared constant register.
    if (facts.constant) return constant(register_of(*facts.constant));
    const Node& node = tree_.node(index);
    switch (node.op) {
      case Op::Read: {
        // Time variable k's value is loaded into register k, so reading it needs no instruction.
        return static_cast<std::uint16_t>(time_variable_of(tree_.name(node)));
      }
      case Op::Group: return emit(node.first_child);
      case Op::Function: return emit_call(index);
      case Op::Neg:
      case Op::Not: {
        const std::uint16_t mark = next_temporary_;
        const std::uint16_t operand = emit(node.first_child);
        // Releasing the operand's temporaries before push lets the output reuse the operand's
        // register. This is allowed because run copies operands before it writes out.
        next_temporary_ = mark;
        Code code = Code::Not;
        if (node.op == Op::Neg)
          code = facts.kind == Kind::Float ? Code::NegFloat : facts.checked ? Code::NegIntChecked : Code::NegInt;
        return push(code, operand);
      }
      default: return emit_binary(index);
    }
  }

  // A node's value as a float when `as_float` and it is an int.
  std::uint16_t emit_as(std::uint32_t index, bool as_float) {
    const Facts& facts = facts_[index];
    if (!as_float || facts.kind != Kind::Int) return emit(index);
    // An int constant becomes a float constant at compile time, for example 2 becomes 2.0, so no
    // IntToFloat is written.
    if (facts.constant) return constant(Register{.f = static_cast<double>(facts.constant->as_int())});
    const std::uint16_t mark = next_temporary_;
    const std::uint16_t value = emit(index);
    next_temporary_ = mark;
    return push(Code::IntToFloat, value);
  }

  std::uint16_t emit_binary(std::uint32_t index) {
    const Node& node = tree_.node(index);
    // A kept operand writes no code for the operation or for its constant side.
    if (const auto kept = kept_operand(node)) return emit(*kept);
    const Facts& facts = facts_[index];
    const Facts& a = facts_[node.first_child];
    const Facts& b = facts_[node.first_child + 1];
    // Float code is chosen when either side is a float or the operator is Pow, and the int side is
    // then converted. And and Or are excluded because their operands are always Boolean.
    const bool floats = (a.kind == Kind::Float || b.kind == Kind::Float || node.op == Op::Pow) && node.op != Op::And &&
                        node.op != Op::Or;
    const std::uint16_t mark = next_temporary_;
    const std::uint16_t left = emit_as(node.first_child, floats);
    const std::uint16_t right = emit_as(node.first_child + 1, floats);
    next_temporary_ = mark;
    // fits_32_bits leaves out INT32_MIN, so the 32-bit division can never compute INT32_MIN / -1.
    return push(binary_code(node.op, floats, facts.checked, a.range.fits_32_bits() && b.range.fits_32_bits()), left,
                right);
  }

  // The operand whose value an operation gives unchanged, as in $second + 0,
  // $second / 1 and true and $wave (faces write these where a generated
  // formula's step is 0 or 1).
  std::optional<std::uint32_t> kept_operand(const Node& node) const {
    const std::uint32_t left = node.first_child, right = node.first_child + 1;
    const auto is = [&](std::uint32_t operand, Kind kind, std::int64_t value) {
      const Facts& facts = facts_[operand];
      if (!facts.constant || facts.kind != kind) return false;
      // Only an exact int or boolean constant matches, so $second + 0.0 still writes an addition.
      // Keeping an int operand leaves the result's kind and value unchanged.
      return kind == Kind::Boolean ? facts.constant->as_boolean() == (value != 0) : facts.constant->as_int() == value;
    };
    const bool ints = facts_[left].kind == Kind::Int && facts_[right].kind == Kind::Int;
    switch (node.op) {
      case Op::Add:
        if (ints && is(right, Kind::Int, 0)) return left;
        if (ints && is(left, Kind::Int, 0)) return right;
        break;
      case Op::Sub:
        if (ints && is(right, Kind::Int, 0)) return left;
        break;
      case Op::Mul:
        if (ints && is(right, Kind::Int, 1)) return left;
        if (ints && is(left, Kind::Int, 1)) return right;
        break;
      case Op::Div:
        if (ints && is(right, Kind::Int, 1)) return left;
        break;
      case Op::And:
        if (is(right, Kind::Boolean, 1)) return left;
        if (is(left, Kind::Boolean, 1)) return right;
        break;
      case Op::Or:
        if (is(right, Kind::Boolean, 0)) return left;
        if (is(left, Kind::Boolean, 0)) return right;
        break;
      default: break;
    }
    return std::nullopt;
  }

  // Div and Mod ignore checked; their int forms always test the divisor at run time. Any operator
  // not listed maps to Or, and analysis accepts no other.
  static Code binary_code(Op op, bool floats, bool checked, bool narrow) {
    switch (op) {
      case Op::Add: return floats ? Code::AddFloat : checked ? Code::AddIntChecked : Code::AddInt;
      case Op::Sub: return floats ? Code::SubFloat : checked ? Code::SubIntChecked : Code::SubInt;
      case Op::Mul: return floats ? Code::MulFloat : checked ? Code::MulIntChecked : Code::MulInt;
      case Op::Div: return floats ? Code::DivFloat : narrow ? Code::DivInt32 : Code::DivInt;
      case Op::Mod: return floats ? Code::ModFloat : narrow ? Code::ModInt32 : Code::ModInt;
      case Op::Pow: return Code::PowFloat;
      case Op::Equal: return floats ? Code::EqualFloat : Code::EqualInt;
      case Op::NotEqual: return floats ? Code::NotEqualFloat : Code::NotEqualInt;
      case Op::Less: return floats ? Code::LessFloat : Code::LessInt;
      case Op::Greater: return floats ? Code::GreaterFloat : Code::GreaterInt;
      case Op::LessEqual: return floats ? Code::LessEqualFloat : Code::LessEqualInt;
      case Op::GreaterEqual: return floats ? Code::GreaterEqualFloat : Code::GreaterEqualInt;
      case Op::And: return Code::And;
      default: return Code::Or;
    }
  }

  std::uint16_t emit_call(std::uint32_t index) {
    const Node& node = tree_.node(index);
    const Facts& facts = facts_[index];
    const std::vector<std::uint32_t> elements = arguments(node);
    switch (node.builtin) {
      case Builtin::If: return emit_if(elements[0], elements[1], elements[2]);
      case Builtin::Min:
      case Builtin::Max: return emit_extreme(node.builtin == Builtin::Min, facts.kind, elements);
      case Builtin::Abs: {
        const std::uint16_t mark = next_temporary_;
        const std::uint16_t operand = emit(elements[0]);
        next_temporary_ = mark;
        return push(facts.kind == Kind::Float ? Code::AbsFloat
                    : facts.checked           ? Code::AbsIntChecked
                                              : Code::AbsInt,
                    operand);
      }
      default: break;
    }
    const expression::Kernel& kernel = expression::builtin_function(node.builtin).kernel;
    // Every kernel other than the two int kinds works on floats, so int arguments are converted
    // first.
    const bool floats = !std::holds_alternative<expression::IntOfInt>(kernel) &&
                        !std::holds_alternative<expression::IntOfInts>(kernel);
    const std::uint16_t mark = next_temporary_;
    const std::uint16_t a = emit_as(elements[0], floats);
    // A one-argument kernel gets register 0 as b. run reads that register as it reads every b, and
    // a one-argument kernel ignores it.
    const std::uint16_t b = elements.size() > 1 ? emit_as(elements[1], floats) : 0;
    next_temporary_ = mark;
    // Each call adds its own kernel slot, even for a repeated function, and the slot travels in c.
    const auto slot = static_cast<std::uint16_t>(program_->kernels_.size());
    program_->kernels_.push_back(kernel);
    // IntOfInts is the only kind left, because analysis accepted only these five.
    Code code = Code::IntOfInts;
    if (std::holds_alternative<expression::FloatOfNumber>(kernel))
      code = Code::FloatOfNumber;
    else if (std::holds_alternative<expression::FloatOfNumbers>(kernel))
      code = Code::FloatOfNumbers;
    else if (std::holds_alternative<expression::TestOfNumber>(kernel))
      code = Code::TestOfNumber;
    else if (std::holds_alternative<expression::IntOfInt>(kernel))
      code = Code::IntOfInt;
    return push(code, a, b, slot);
  }

  // Every branch that may fail runs, as the language runs every argument;
  // of the others only the one taken.
  std::uint16_t emit_if(std::uint32_t condition, std::uint32_t yes, std::uint32_t no) {
    const Facts& c = facts_[condition];
    if (c.constant) {
      // With a constant condition no test is written. The untaken arm's code still runs if it may
      // fail, its value is dropped, and then the taken arm gives the result.
      const std::uint32_t untaken = c.constant->as_boolean() ? no : yes;
      if (facts_[untaken].may_fail) {
        const std::uint16_t mark = next_temporary_;
        (void)emit(untaken);
        next_temporary_ = mark;
      }
      return emit(c.constant->as_boolean() ? yes : no);
    }
    // out is claimed before mark, so it outlives both arms' temporaries.
    const std::uint16_t out = temporary();
    const std::uint16_t mark = next_temporary_;
    const std::uint16_t test = emit(condition);
    const bool run_yes = facts_[yes].may_fail, run_no = facts_[no].may_fail;
    // Arms that may fail are written before any branch, so they run whatever the condition is.
    std::uint16_t yes_value = run_yes ? emit(yes) : 0;
    std::uint16_t no_value = run_no ? emit(no) : 0;
    // Both ready (or free to read): choose without a jump.
    if ((run_yes || is_leaf(yes)) && (run_no || is_leaf(no))) {
      if (!run_yes) yes_value = emit(yes);
      if (!run_no) no_value = emit(no);
      program_->code_.push_back({Code::Select, out, test, yes_value, no_value});
      next_temporary_ = mark;
      return out;
    }
    // The arms' temporaries start here: the yes arm's are released for the no arm, while registers
    // held by the arms already run stay taken.
    const std::uint16_t arms = next_temporary_;
    const std::size_t to_no = program_->code_.size();
    // Layout: JumpIfFalse to the no arm, then the yes arm and a Move into out, then a Jump past
    // the end, then the no arm and its Move. Both targets are patched into c once they are known.
    program_->code_.push_back({Code::JumpIfFalse, 0, test});
    if (!run_yes) yes_value = emit(yes);
    program_->code_.push_back({Code::Move, out, yes_value});
    const std::size_t to_end = program_->code_.size();
    program_->code_.push_back({Code::Jump});
    program_->code_[to_no].c = here();
    next_temporary_ = arms;
    if (!run_no) no_value = emit(no);
    program_->code_.push_back({Code::Move, out, no_value});
    program_->code_[to_end].c = here();
    next_temporary_ = mark;
    return out;
  }

  // A constant or a time variable: its register holds it without code.
  bool is_leaf(std::uint32_t index) const { return facts_[index].constant || tree_.node(index).op == Op::Read; }

  std::uint16_t emit_extreme(bool smallest, Kind kind, const std::vector<std::uint32_t>& elements) {
    const std::uint16_t out = temporary();
    const std::uint16_t mark = next_temporary_;
    // The float extreme starts beyond every number, so that NaN never wins.
    const double start = smallest ? std::numeric_limits<double>::infinity() : -std::numeric_limits<double>::infinity();
    std::size_t next = 0;
    if (kind == Kind::Float)
      program_->code_.push_back({Code::Move, out, constant(Register{.f = start})});
    else
      program_->code_.push_back({Code::Move, out, emit(elements[next++])});
    next_temporary_ = mark;
    const Code code = kind == Kind::Float ? (smallest ? Code::MinFloat : Code::MaxFloat)
                                          : (smallest ? Code::MinInt : Code::MaxInt);
    for (; next < elements.size(); ++next) {
      // For example, min(4, x, 2) on ints writes a Move of 4 into out, then MinInt for x and
      // MinInt for 2, each reading out and writing it back.
      program_->code_.push_back({code, out, out, emit(elements[next])});
      // Each element's temporaries are released after its instruction, while out stays claimed.
      next_temporary_ = mark;
    }
    return out;
  }

  std::uint16_t push(Code code, std::uint16_t a, std::uint16_t b = 0, std::uint16_t c = 0) {
    const std::uint16_t out = temporary();
    program_->code_.push_back({code, out, a, b, c});
    return out;
  }

  std::uint16_t temporary() {
    // Numbers count up from zero with kTemporary set, so the third live temporary is 0x8002.
    const std::uint16_t reg = kTemporary | next_temporary_++;
    // This keeps the highest number of temporaries live at once, which write checks against
    // kMaxRegisters.
    temporaries_used_ = std::max(temporaries_used_, next_temporary_);
    return reg;
  }

  // The index of the next instruction, used as a jump target.
  std::uint16_t here() const { return static_cast<std::uint16_t>(program_->code_.size()); }

  Register register_of(const Value& value) {
    switch (value.kind()) {
      case ValueKind::Int: return Register{.i = value.as_int()};
      case ValueKind::Float: return Register{.f = value.as_float()};
      // A boolean is stored as the int 0 or 1, which And, Or, Not and Select rely on.
      case ValueKind::Boolean: return Register{.i = value.as_boolean() ? 1 : 0};
      default:
        program_->choices_.push_back(value);
        // A choice is added to choices_ on every call, and the register holds its index.
        return Register{.i = static_cast<std::int64_t>(program_->choices_.size() - 1)};
    }
  }

  // One register per distinct constant: the code knows its kind.
  std::uint16_t constant(Register value) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    // Constants are shared by bit pattern, so the int 1 and true take one register. Each new
    // constant's register follows the time variables and the constants before it.
    const auto [found, added] = constant_registers_.try_emplace(
        bits, static_cast<std::uint16_t>(kTimeVariableCount + program_->constants_.size()));
    if (added) program_->constants_.push_back(value);
    return found->second;
  }

  const ExpressionTree& tree_;
  const std::vector<OptionVariable>& options_;
  std::vector<Facts> facts_;
  // folded_ owns the values of folded nodes, and the facts point into it.
  std::deque<Value> folded_;  // the values of folded nodes, where the facts point
  std::vector<bool> reads_time_;
  std::unique_ptr<FormulaProgram> program_;
  // Maps a constant's 64 bits to its register.
  std::map<std::uint64_t, std::uint16_t> constant_registers_;
  // The next free temporary number, rewound to a saved mark once an operation's operands have been
  // used.
  std::uint16_t next_temporary_ = 0;
  std::uint16_t temporaries_used_ = 0;
  // Marks each time variable that analysis met, which write turns into reads_.
  bool read_[kTimeVariableCount] = {};
};

std::unique_ptr<const FormulaProgram> FormulaProgram::compile(const ExpressionTree& tree,
                                                              const std::vector<OptionVariable>& options) {
  // The result is null whenever the tree cannot be compiled.
  return Writer(tree, options).write();
}

}  // namespace quillmere::core::metadata::formula

#pragma once
// A face formula compiled for the frame: a list of typed instructions over
// 64-bit registers, the time variables in the first registers and every
// part of the formula that reads no time variable (options, colours and
// literals among them) worked out once into a constant.
//
// Compiling knows the kind of every value and the range every int keeps
// while the time variables keep theirs ($second 0 to 59, ...), so it knows
// which operations can never fail: those run without checks, and an `if`
// skips a branch that can neither fail nor change the result. A branch that
// might fail is still run, as the language runs every argument of `if`.
//
// What the instructions do not cover is left to the tree walk: a formula that
// makes texts or tuples while it evaluates, assigns, or mixes kinds that only
// show while it evaluates gets no program, and a program answers nothing for
// a time outside the ranges it assumed or when an operation fails. The tree
// walk then gives the value, or the failure with its text, in its order.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "metadata/formula/expression/builtins.h"
#include "metadata/formula/expression/value.h"
#include "metadata/formula/face_variables.h"

namespace quillmere::core::metadata::formula {

class ExpressionTree;

class FormulaProgram {
 public:
  // The program of a tree, or null when the formula is left to the tree walk.
  static std::unique_ptr<const FormulaProgram> compile(const ExpressionTree& tree,
                                                       const std::vector<OptionVariable>& options);
  ~FormulaProgram();

  // The value at the time, or nothing when an operation fails or the time is
  // not covered. Allocates nothing unless the value is a text or a tuple.
  std::optional<Value> run(const TimeVariables& time) const;

  // True when every time variable that the program reads lies in the range
  // that compiling assumed for it.
  bool covers(const TimeVariables& time) const;

 private:
  class Writer;
  struct Instruction;
  // An int, a float's bits, a boolean as 0 or 1, or the place of a constant
  // value among `choices_`.
  union Register {
    std::int64_t i;
    double f;
  };
  enum class Kind : std::uint8_t { Int, Float, Boolean, Choice };

  FormulaProgram();

  std::vector<Instruction> code_;
  std::vector<Register> constants_;  // the registers after the time variables
  std::vector<Value> choices_;       // constant values of kinds the registers do not hold
  std::vector<expression::Kernel> kernels_;
  std::vector<std::uint8_t> reads_;  // the places of the time variables read
  std::uint16_t result_ = 0;
  Kind result_kind_ = Kind::Int;
};

}  // namespace quillmere::core::metadata::formula

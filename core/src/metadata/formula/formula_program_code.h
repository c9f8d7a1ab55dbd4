#pragma once
// The instruction set of a compiled formula: what the compiler and the
// interpreter of formula programs agree on.

#include <cstddef>
#include <cstdint>

#include "metadata/formula/formula_program.h"

namespace quillmere::core::metadata::formula {

namespace program {

// The registers of a run live on the stack; a formula that needs more is walked.
constexpr std::size_t kMaxRegisters = 256;

// The instruction set. `out` is the register written; `a` and `b` are the
// operands. Int operations marked "proved" run where compiling proved that
// they cannot overflow; the others check, and a failure ends the run.
enum class Code : std::uint8_t {
  Move,         // out = a
  Select,       // out = a ? b : c
  Jump,         // continue at c
  JumpIfFalse,  // continue at c unless a
  IntToFloat,
  AddInt,
  SubInt,
  MulInt,
  NegInt,
  AbsInt,  // proved
  AddIntChecked,
  SubIntChecked,
  MulIntChecked,
  NegIntChecked,
  AbsIntChecked,
  DivInt,
  ModInt,  // a divisor 0 and the smallest int divided by -1 fail
  DivInt32,
  ModInt32,  // the same where both operands fit 32 bits, which divides faster
  MinInt,
  MaxInt,  // out = the extreme of a (so far) and b
  AddFloat,
  SubFloat,
  MulFloat,
  DivFloat,
  ModFloat,
  PowFloat,
  NegFloat,
  AbsFloat,
  MinFloat,
  MaxFloat,
  EqualInt,
  NotEqualInt,
  LessInt,
  GreaterInt,
  LessEqualInt,
  GreaterEqualInt,  // booleans compare as ints
  EqualFloat,
  NotEqualFloat,
  LessFloat,
  GreaterFloat,
  LessEqualFloat,
  GreaterEqualFloat,
  And,
  Or,
  Not,
  FloatOfNumber,
  FloatOfNumbers,
  TestOfNumber,
  IntOfInt,
  IntOfInts,  // kernel c of the built-ins
};

}  // namespace program

struct FormulaProgram::Instruction {
  program::Code code;
  std::uint16_t out = 0;
  std::uint16_t a = 0;
  std::uint16_t b = 0;
  std::uint16_t c = 0;
};

}  // namespace quillmere::core::metadata::formula

// Running a formula program: the registers on the stack, one switch over the
// instructions.
#include <algorithm>
#include <cmath>

#include "metadata/formula/expression/operators.h"
#include "metadata/formula/formula_program.h"
#include "metadata/formula/formula_program_code.h"
#include "metadata/formula/formula_program_range.h"

namespace quillmere::core::metadata::formula {

using expression::compare;
using expression::float_arithmetic;
using expression::Op;
using program::Code;
using program::kMaxRegisters;
using program::kSmallest;
using program::time_range;

namespace {

// Unsigned arithmetic wraps modulo 2^64, and converting back gives the two's-complement int64.
std::int64_t wrapping(std::uint64_t bits) { return static_cast<std::int64_t>(bits); }

}  // namespace

// Only the time variables the program reads are checked. The unchecked int code relies on
// analysis's assumption that each value lies within its range.
bool FormulaProgram::covers(const TimeVariables& time) const {
  for (std::uint8_t place : reads_)
    if (!time_range(place).holds(time.values[place])) return false;
  return true;
}

std::optional<Value> FormulaProgram::run(const TimeVariables& time) const {
  // A time outside the assumed ranges gives no value, as does any checked operation or division
  // that fails.
  if (!covers(time)) return std::nullopt;
  Register r[kMaxRegisters];
  // Every time variable is copied, read or not, into the registers the compiler numbered for it.
  for (std::size_t i = 0; i < kTimeVariableCount; ++i) r[i].i = time.values[i];
  // Constants follow in compile order; temporaries above them are left unset until an instruction
  // writes them.
  std::copy(constants_.begin(), constants_.end(), r + kTimeVariableCount);

  const auto bits = [](std::int64_t x) { return static_cast<std::uint64_t>(x); };
  const std::size_t size = code_.size();
  for (std::size_t pc = 0; pc < size;) {
    // pc moves past the instruction first, so jumps simply overwrite it with their target.
    const Instruction& in = code_[pc++];
    // a and b are copies taken before out is written, so out may share a register with an operand.
    const Register a = r[in.a];
    const Register b = r[in.b];
    Register& out = r[in.out];
    switch (in.code) {
      case Code::Move: out = a; break;
      case Code::Select: out = a.i ? b : r[in.c]; break;
      case Code::Jump: pc = in.c; break;
      case Code::JumpIfFalse:
        if (!a.i) pc = in.c;
        break;
      case Code::IntToFloat: out.f = static_cast<double>(a.i); break;

      // Proved never to overflow; computed without wrapping's undefined behaviour all the same.
      case Code::AddInt: out.i = wrapping(bits(a.i) + bits(b.i)); break;
      case Code::SubInt: out.i = wrapping(bits(a.i) - bits(b.i)); break;
      case Code::MulInt: out.i = wrapping(bits(a.i) * bits(b.i)); break;
      case Code::NegInt: out.i = wrapping(0 - bits(a.i)); break;
      case Code::AbsInt: out.i = a.i < 0 ? wrapping(0 - bits(a.i)) : a.i; break;
      case Code::AddIntChecked:
        // The GCC and Clang builtin returns true on overflow, and the run then gives no value.
        if (__builtin_add_overflow(a.i, b.i, &out.i)) return std::nullopt;
        break;
      case Code::SubIntChecked:
        if (__builtin_sub_overflow(a.i, b.i, &out.i)) return std::nullopt;
        break;
      case Code::MulIntChecked:
        if (__builtin_mul_overflow(a.i, b.i, &out.i)) return std::nullopt;
        break;
      case Code::NegIntChecked:
      case Code::AbsIntChecked:
        // kSmallest has no positive counterpart, so both negation and absolute value fail on it.
        if (a.i == kSmallest) return std::nullopt;
        out.i = in.code == Code::NegIntChecked || a.i < 0 ? -a.i : a.i;
        break;
      case Code::DivInt:
      case Code::ModInt:
        // Division by zero and kSmallest / -1 are both undefined in C++, so they fail instead.
        if (b.i == 0 || (a.i == kSmallest && b.i == -1)) return std::nullopt;
        out.i = in.code == Code::DivInt ? a.i / b.i : a.i % b.i;
        break;
      case Code::DivInt32:
      case Code::ModInt32: {
        const auto x = static_cast<std::int32_t>(a.i), y = static_cast<std::int32_t>(b.i);
        // The compiler's ranges exclude INT32_MIN here, so a zero divisor is the only failure
        // left.
        if (y == 0) return std::nullopt;
        out.i = in.code == Code::DivInt32 ? x / y : x % y;
        break;
      }
      // On a tie the current value a is kept.
      case Code::MinInt: out.i = b.i < a.i ? b.i : a.i; break;
      case Code::MaxInt: out.i = b.i > a.i ? b.i : a.i; break;

      // The tree walk's float arithmetic and comparisons, to the bit.
      case Code::AddFloat: out.f = float_arithmetic(Op::Add, a.f, b.f); break;
      case Code::SubFloat: out.f = float_arithmetic(Op::Sub, a.f, b.f); break;
      case Code::MulFloat: out.f = float_arithmetic(Op::Mul, a.f, b.f); break;
      case Code::DivFloat: out.f = float_arithmetic(Op::Div, a.f, b.f); break;
      case Code::ModFloat: out.f = float_arithmetic(Op::Mod, a.f, b.f); break;
      case Code::PowFloat: out.f = float_arithmetic(Op::Pow, a.f, b.f); break;
      case Code::NegFloat: out.f = -a.f; break;
      case Code::AbsFloat: out.f = std::fabs(a.f); break;
      case Code::MinFloat: out.f = b.f < a.f ? b.f : a.f; break;
      case Code::MaxFloat: out.f = b.f > a.f ? b.f : a.f; break;

      case Code::EqualInt: out.i = a.i == b.i; break;
      case Code::NotEqualInt: out.i = a.i != b.i; break;
      case Code::LessInt: out.i = compare(Op::Less, a.i, b.i); break;
      case Code::GreaterInt: out.i = compare(Op::Greater, a.i, b.i); break;
      case Code::LessEqualInt: out.i = compare(Op::LessEqual, a.i, b.i); break;
      case Code::GreaterEqualInt: out.i = compare(Op::GreaterEqual, a.i, b.i); break;
      case Code::EqualFloat: out.i = a.f == b.f; break;
      case Code::NotEqualFloat: out.i = a.f != b.f; break;
      case Code::LessFloat: out.i = compare(Op::Less, a.f, b.f); break;
      case Code::GreaterFloat: out.i = compare(Op::Greater, a.f, b.f); break;
      case Code::LessEqualFloat: out.i = compare(Op::LessEqual, a.f, b.f); break;
      case Code::GreaterEqualFloat: out.i = compare(Op::GreaterEqual, a.f, b.f); break;
      // Booleans are 0 or 1, so bitwise and, or and xor with 1 give the logical results.
      case Code::And: out.i = a.i & b.i; break;
      case Code::Or: out.i = a.i | b.i; break;
      case Code::Not: out.i = a.i ^ 1; break;

      // The compiler wrote this code only beside a kernel of the matching kind, so get_if finds
      // it.
      case Code::FloatOfNumber: out.f = (*std::get_if<expression::FloatOfNumber>(&kernels_[in.c]))(a.f); break;
      case Code::FloatOfNumbers: out.f = (*std::get_if<expression::FloatOfNumbers>(&kernels_[in.c]))(a.f, b.f); break;
      case Code::TestOfNumber: out.i = (*std::get_if<expression::TestOfNumber>(&kernels_[in.c]))(a.f); break;
      case Code::IntOfInt: out.i = (*std::get_if<expression::IntOfInt>(&kernels_[in.c]))(a.i); break;
      case Code::IntOfInts: out.i = (*std::get_if<expression::IntOfInts>(&kernels_[in.c]))(a.i, b.i); break;
    }
  }

  const Register result = r[result_];
  switch (result_kind_) {
    case Kind::Int: return Value::of_int(result.i);
    case Kind::Float: return Value::of_float(result.f);
    case Kind::Boolean: return Value::of_boolean(result.i != 0);
    // A choice result holds its index in choices_.
    case Kind::Choice: return choices_[static_cast<std::size_t>(result.i)];
  }
  // Reached only if result_kind_ held a value outside the four kinds.
  return std::nullopt;
}

}  // namespace quillmere::core::metadata::formula

#pragma once
// What each operator does with the kinds of its operands.

#include <cmath>
#include <string>

#include "metadata/formula/expression/tree.h"
#include "metadata/formula/expression/value.h"

namespace quillmere::core::metadata::formula::expression {

// Arithmetic on floats, which never fails (an int operand converted):
// + - * / % (the remainder as C's fmod) and ^.
inline double float_arithmetic(Op op, double a, double b) {
  switch (op) {
    case Op::Add: return a + b;
    case Op::Sub: return a - b;
    case Op::Mul: return a * b;
    case Op::Div: return a / b;
    case Op::Mod: return std::fmod(a, b);
    default: return std::pow(a, b);
  }
}

// < > <= >= of two texts (byte-wise), ints or floats.
template <class T>
bool compare(Op op, const T& a, const T& b) {
  switch (op) {
    case Op::Less: return a < b;
    case Op::Greater: return a > b;
    case Op::LessEqual: return a <= b;
    default: return a >= b;
  }
}

// Negation and logical not: true with `result` set, or false with the error
// text in `failure`.
bool apply_unary(Op op, const Value& operand, Value& result, std::string& failure);

// The two-operand operators except the assignments; the operands may be
// moved from.
bool apply_binary(Op op, Value& left, Value& right, Value& result, std::string& failure);

}  // namespace quillmere::core::metadata::formula::expression

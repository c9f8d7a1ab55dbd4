/*
 * Gives the operators their meaning on values. apply_unary handles negation and logical not, and
 * apply_binary dispatches each two-operand operator by the kinds of its operands. Two ints go
 * through checked int arithmetic for + - * / %, while a float operand, or ^, sends both through
 * float_arithmetic. A failure puts its text in the caller's failure string and returns false,
 * which lets the evaluator stop at the first one.
 */
#include "metadata/formula/expression/operators.h"

#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "metadata/formula/expression/failures.h"

namespace quillmere::core::metadata::formula::expression {
namespace {

bool fail(std::string& failure, std::string text) {
  failure = std::move(text);
  return false;
}

bool is_number_or_string(const Value& value) { return value.is_number() || value.is(ValueKind::String); }

// Int arithmetic: overflow, division by 0 and the smallest int divided by -1
// are errors, never wrapped results.
bool int_arithmetic(Op op, std::int64_t a, std::int64_t b, Value& result, std::string& failure) {
  std::int64_t value = 0;
  switch (op) {
    case Op::Add:
      // The builtin stores the wrapped result and reports whether it overflowed; only the report
      // is used.
      if (__builtin_add_overflow(a, b, &value)) return fail(failure, fmt::format("Error adding {} + {}", a, b));
      break;
    case Op::Sub:
      if (__builtin_sub_overflow(a, b, &value)) return fail(failure, fmt::format("Error subtracting {} - {}", a, b));
      break;
    case Op::Mul:
      if (__builtin_mul_overflow(a, b, &value)) return fail(failure, fmt::format("Error multiplying {} * {}", a, b));
      break;
    case Op::Div:
      // The smallest int divided by -1 would give 2^63, one past the largest int, so it is refused
      // just like division by zero.
      if (b == 0 || (a == std::numeric_limits<std::int64_t>::min() && b == -1))
        return fail(failure, fmt::format("Error dividing {} / {}", a, b));
      value = a / b;  // rounds toward zero
      break;
    case Op::Mod:
      // The smallest int % -1 is refused too, because the division behind it overflows in C++.
      if (b == 0 || (a == std::numeric_limits<std::int64_t>::min() && b == -1))
        return fail(failure, fmt::format("Error modulating {} % {}", a, b));
      value = a % b;  // takes the sign of the dividend
      break;
    default: break;
  }
  result = Value::of_int(value);
  return true;
}

}  // namespace

bool apply_unary(Op op, const Value& operand, Value& result, std::string& failure) {
  if (op == Op::Not) {
    if (!operand.is(ValueKind::Boolean)) return fail(failure, expected_boolean(operand));
    result = Value::of_boolean(!operand.as_boolean());
    return true;
  }
  if (operand.is(ValueKind::Int)) {
    const std::int64_t x = operand.as_int();
    // The smallest int has no positive counterpart, so negating it fails instead of wrapping.
    if (x == std::numeric_limits<std::int64_t>::min()) return fail(failure, fmt::format("Error negating -{}", x));
    result = Value::of_int(-x);
    return true;
  }
  if (operand.is(ValueKind::Float)) {
    result = Value::of_float(-operand.as_float());
    return true;
  }
  return fail(failure, expected_number(operand));
}

bool apply_binary(Op op, Value& left, Value& right, Value& result, std::string& failure) {
  switch (op) {
    case Op::Add:
      if (!is_number_or_string(left)) return fail(failure, expected_number_or_string(left));
      if (!is_number_or_string(right)) return fail(failure, expected_number_or_string(right));
      // Two strings are joined inside left's own buffer, which is then moved into result; this is
      // why the operands are taken by non-const reference.
      if (left.is(ValueKind::String) && right.is(ValueKind::String)) {
        left.as_string() += right.as_string();
        result = std::move(left);
        return true;
      }
      // A string mixed with a number, as in "a" + 1, is an error that names both kinds.
      if (left.is(ValueKind::String) || right.is(ValueKind::String))
        return fail(failure, fmt::format("The operator {} was called with a wrong combination of types: {}", "Add",
                                         kind_list({left.kind(), right.kind()})));
      [[fallthrough]];
    case Op::Sub:
    case Op::Mul:
    case Op::Div:
    case Op::Mod:
    case Op::Pow:
      if (!left.is_number()) return fail(failure, expected_number(left));
      if (!right.is_number()) return fail(failure, expected_number(right));
      // Pow always works in floats, so 2 ^ 3 gives the float 8.0 even from two ints; a mix such as
      // 1 + 2.5 converts the int and gives 3.5.
      if (op != Op::Pow && left.is(ValueKind::Int) && right.is(ValueKind::Int))
        return int_arithmetic(op, left.as_int(), right.as_int(), result, failure);
      result = Value::of_float(float_arithmetic(op, left.to_float(), right.to_float()));
      return true;

    // Equality accepts any two values and leaves the result to Value's ==, so mismatched kinds
    // never fail here.
    case Op::Equal: result = Value::of_boolean(left == right); return true;
    case Op::NotEqual: result = Value::of_boolean(!(left == right)); return true;

    case Op::Less:
    case Op::Greater:
    case Op::LessEqual:
    case Op::GreaterEqual:
      if (!is_number_or_string(left)) return fail(failure, expected_number_or_string(left));
      if (!is_number_or_string(right)) return fail(failure, expected_number_or_string(right));
      if (left.is(ValueKind::String) && right.is(ValueKind::String)) {
        result = Value::of_boolean(compare(op, left.as_string(), right.as_string()));  // byte-wise
      } else if (left.is(ValueKind::Int) && right.is(ValueKind::Int)) {
        result = Value::of_boolean(compare(op, left.as_int(), right.as_int()));
      } else {
        if (!left.is_number()) return fail(failure, expected_number(left));
        if (!right.is_number()) return fail(failure, expected_number(right));
        result = Value::of_boolean(compare(op, left.to_float(), right.to_float()));
      }
      return true;

    case Op::And:
    case Op::Or:
      // The evaluator has already computed both sides, so And and Or do not short-circuit: in
      // false && x, x must still be a boolean.
      if (!left.is(ValueKind::Boolean)) return fail(failure, expected_boolean(left));
      if (!right.is(ValueKind::Boolean)) return fail(failure, expected_boolean(right));
      result = Value::of_boolean(op == Op::And ? left.as_boolean() && right.as_boolean()
                                               : left.as_boolean() || right.as_boolean());
      return true;

    // Assignments and any other op end here, although the evaluator refuses assignments before it
    // calls this.
    default: return fail(failure, std::string(kCannotManipulateContext));
  }
}

}  // namespace quillmere::core::metadata::formula::expression

// What each operator does with each kind of operand, and the failures when
// the kinds do not fit.

#include <gtest/gtest.h>

#include "support/expression_run.h"

namespace quillmere::core::metadata::formula {
namespace {

using testing::expect_cases;

TEST(ExpressionOperators, Addition) {
  // Each pair is a formula and the result it must give: a debug form, or a failure prefixed with
  // "error:" or "compile:". The test context binds the names used here, and the cases show their
  // values: x is Int(5), half is Float(0.5), word is String("abc") and yes is Boolean(true). Add
  // joins two strings or two numbers, and an Int with a Float gives a Float (1 + 2.5 is 3.5). A
  // string mixed with a number fails and names both kinds in order. A boolean, tuple or Empty
  // fails earlier, with the "Number or String" message.
  expect_cases({
      {R"("ab" + "cd")", R"(String("abcd"))"},
      {"1 + 2", "Int(3)"},
      {"1 + 2.5", "Float(3.5)"},
      {"1.5 + 1", "Float(2.5)"},
      {R"("a" + 1)", "error: The operator Add was called with a wrong combination of types: [String, Int]"},
      {R"(1.5 + "a")", "error: The operator Add was called with a wrong combination of types: [Float, String]"},
      {"yes + 1", "error: Expected a Value::Number or a Value::String, but got Boolean(true)."},
      {R"("a" + yes)", "error: Expected a Value::Number or a Value::String, but got Boolean(true)."},
      {"1 + (1, 2)", "error: Expected a Value::Number or a Value::String, but got Tuple([Int(1), Int(2)])."},
      {"() + yes", "error: Expected a Value::Number or a Value::String, but got Empty."},
      {"9223372036854775807 + 1", "error: Error adding 9223372036854775807 + 1"},
      {"9223372036854775807 + 1.0", "Float(9.223372036854776e18)"},
  });
}

// Int division truncates toward zero (-7 / 2 is -3), and the remainder takes the sign of the
// dividend: -7 % 3 is -1, 7 % -3 is 1 and -5.5 % 2 is -1.5. Float division by zero gives inf or
// NaN, but Int division or remainder by zero fails. So does the smallest Int divided by -1, whose
// result 2^63 does not fit. ^ always yields a Float, even for two Ints. Any operand that is not a
// number fails with the narrower "Float or Int" message.
TEST(ExpressionOperators, Arithmetic) {
  expect_cases({
      {"5 - 7", "Int(-2)"},
      {"5 - 0.5", "Float(4.5)"},
      {"6 * 7", "Int(42)"},
      {"6 * 0.5", "Float(3.0)"},
      {"7 / 2", "Int(3)"},
      {"7.0 / 2", "Float(3.5)"},
      {"-7 / 2", "Int(-3)"},
      {"-7 % 3", "Int(-1)"},
      {"7 % -3", "Int(1)"},
      {"5.5 % 2", "Float(1.5)"},
      {"-5.5 % 2", "Float(-1.5)"},
      {"1.0 / 0", "Float(inf)"},
      {"-1.0 / 0", "Float(-inf)"},
      {"0.0 / 0", "Float(NaN)"},
      {"2 ^ 3", "Float(8.0)"},
      {"2 ^ -1", "Float(0.5)"},
      {"4 ^ 0.5", "Float(2.0)"},
      {"10 ^ 400", "Float(inf)"},
      {"-x", "Int(-5)"},
      {"-half", "Float(-0.5)"},
      {"-(-0.0)", "Float(0.0)"},
      {"-9223372036854775807 - 2", "error: Error subtracting -9223372036854775807 - 2"},
      {"4611686018427387904 * 2", "error: Error multiplying 4611686018427387904 * 2"},
      {"1 / 0", "error: Error dividing 1 / 0"},
      {"(-9223372036854775807 - 1) / -1", "error: Error dividing -9223372036854775808 / -1"},
      {"1 % 0", "error: Error modulating 1 % 0"},
      {"(-9223372036854775807 - 1) % -1", "error: Error modulating -9223372036854775808 % -1"},
      {"-(-9223372036854775807 - 1)", "error: Error negating --9223372036854775808"},
      {R"("a" - 1)", R"(error: Expected a Value::Float or Value::Int, but got String("a").)"},
      {"1 * yes", "error: Expected a Value::Float or Value::Int, but got Boolean(true)."},
      {"1 / ()", "error: Expected a Value::Float or Value::Int, but got Empty."},
      {R"(2 ^ "a")", R"(error: Expected a Value::Float or Value::Int, but got String("a").)"},
      {"-word", R"(error: Expected a Value::Float or Value::Int, but got String("abc").)"},
      {"-yes", "error: Expected a Value::Float or Value::Int, but got Boolean(true)."},
  });
}

// Values are equal only when both kind and content match, so Int 1 and Float 1.0 differ, also
// inside nested tuples. Floats follow IEEE rules: 0.0 equals -0.0, and NaN never equals itself.
// Tuples of different lengths differ, and Empty equals only Empty.
TEST(ExpressionOperators, EqualityComparesKindAndContent) {
  expect_cases({
      {"1 == 1", "Boolean(true)"},
      {"1 == 1.0", "Boolean(false)"},
      {"1 != 1.0", "Boolean(true)"},
      {"0.0 == -0.0", "Boolean(true)"},
      {"0.0 / 0 == 0.0 / 0", "Boolean(false)"},
      {R"("a" == "a")", "Boolean(true)"},
      {R"("a" == "A")", "Boolean(false)"},
      {"yes == true", "Boolean(true)"},
      {R"((1, "a") == (1, "a"))", "Boolean(true)"},
      {"(1, 2) == (1, 2, 3)", "Boolean(false)"},
      {"(1, (2, 3)) == (1, (2, 3.0))", "Boolean(false)"},
      {"() == ()", "Boolean(true)"},
      {"() == 0", "Boolean(false)"},
  });
}

// An Int and a Float compare by numeric value. The two largest Ints still compare exactly: as
// doubles both would round to 9.223372036854776e18 and the answer would be false. Strings compare
// byte by byte, and a prefix sorts first. NaN makes every comparison false. A string against a
// number fails with the "Float or Int" message, while a boolean or tuple fails with the "Number or
// String" one.
TEST(ExpressionOperators, Ordering) {
  expect_cases({
      {"1 < 1.5", "Boolean(true)"},
      {"2 <= 2", "Boolean(true)"},
      {"2 > 2.0", "Boolean(false)"},
      {"2 >= 3", "Boolean(false)"},
      {"9223372036854775807 > 9223372036854775806", "Boolean(true)"},
      {R"("abc" < "abd")", "Boolean(true)"},
      {R"("b" > "abc")", "Boolean(true)"},
      {R"("ab" < "abc")", "Boolean(true)"},
      {"\"\xc3\xa9\" > \"z\"", "Boolean(true)"},  // byte-wise
      {"0.0 / 0 < 1", "Boolean(false)"},
      {"0.0 / 0 >= 1", "Boolean(false)"},
      {R"("10" < 9)", R"(error: Expected a Value::Float or Value::Int, but got String("10").)"},
      {R"(9 < "10")", R"(error: Expected a Value::Float or Value::Int, but got String("10").)"},
      {"yes < 1", "error: Expected a Value::Number or a Value::String, but got Boolean(true)."},
      {R"("a" < yes)", "error: Expected a Value::Number or a Value::String, but got Boolean(true)."},
      {"(1, 2) < 3", "error: Expected a Value::Number or a Value::String, but got Tuple([Int(1), Int(2)])."},
  });
}

// && and || never short-circuit. "false && 1" still rejects the Int, and "yes || 1 / 0" reports
// the division error. if evaluates both of its branches too, so an error in the branch not taken
// fails the whole formula.
TEST(ExpressionOperators, LogicEvaluatesEveryOperand) {
  expect_cases({
      {"yes && false", "Boolean(false)"},
      {"false || yes", "Boolean(true)"},
      {"!yes", "Boolean(false)"},
      {"!!yes", "Boolean(true)"},
      {"yes && 1", "error: Expected a Value::Boolean, but got Int(1)."},
      {"1 && yes", "error: Expected a Value::Boolean, but got Int(1)."},
      {"false && 1", "error: Expected a Value::Boolean, but got Int(1)."},
      {"yes || 1 / 0", "error: Error dividing 1 / 0"},
      {"!1", "error: Expected a Value::Boolean, but got Int(1)."},
      {R"(if(true, 1, "x" + 1))",
       "error: The operator Add was called with a wrong combination of types: [String, Int]"},
      {"if(x < 3, 1, 1 / 0)", "error: Error dividing 1 / 0"},
  });
}

}  // namespace
}  // namespace quillmere::core::metadata::formula

// The built-in functions, their argument checks, and how a context's own
// functions hide them.

#include <gtest/gtest.h>

#include "support/expression_run.h"

namespace quillmere::core::metadata::formula {
namespace {

using testing::expect_cases;

// if takes a single three-element tuple whose first element must be a Boolean, since an Int
// condition is refused rather than treated as true. Both branches are evaluated before if runs, so
// the 1 / 0 in the branch not taken still fails the whole expression. Written without parentheses,
// as in "if yes", the bare Boolean is refused for not being a tuple.
TEST(ExpressionBuiltins, IfTakesATripleAndEvaluatesBothBranches) {
  expect_cases({
      {"if(yes, 1, 2)", "Int(1)"},
      {"if(false, 1, (2, 3))", "Tuple([Int(2), Int(3)])"},
      {"if(1, 2, 3)", "error: Expected a Value::Boolean, but got Int(1)."},
      {"if(yes, 1)", "error: Expected a Value::Tuple of length 3, but got Tuple([Boolean(true), Int(1)])."},
      {"if yes", "error: Expected a Value::Tuple, but got Boolean(true)."},
      {"if(false, 1 / 0, 2)", "error: Error dividing 1 / 0"},
  });
}

// An Int result survives only when it wins strictly: min(2, 2.5) keeps Int(2), but a tie between 2
// and 2.0 yields the Float in either order. The value that wins is returned as it stands, so
// max(4, 7, 5.5) gives Int(7).
TEST(ExpressionBuiltins, MinAndMaxKeepIntsWhenTheyWinStrictly) {
  // NaN never wins: min(NaN, 3) gives Int(3). When every argument is NaN, min gives Float(inf) and
  // max gives Float(-inf). A lone value or no value at all is refused because it is not a tuple,
  // and any argument that is not a number is reported by its kind.
  expect_cases({
      {"min(3, 2.5)", "Float(2.5)"},
      {"min(2, 2.5)", "Int(2)"},
      {"min(4, 7)", "Int(4)"},
      {"max(4, 7, 5.5)", "Int(7)"},
      {"max(2, 2.0)", "Float(2.0)"},
      {"min(2.0, 2)", "Float(2.0)"},
      {"max(1e20, 2e20)", "Float(2e20)"},
      {"min(0.0 / 0, 3)", "Int(3)"},
      {"min(0.0 / 0, 0.0 / 0)", "Float(inf)"},
      {"max(0.0 / 0, 0.0 / 0)", "Float(-inf)"},
      {"max(0.0 / 0, 1.5)", "Float(1.5)"},
      {"min(5)", "error: Expected a Value::Tuple, but got Int(5)."},
      {"min()", "error: Expected a Value::Tuple, but got Empty."},
      {R"(max(1, "a", yes))", R"(error: Expected a Value::Float or Value::Int, but got String("a").)"},
  });
}

// len counts the bytes of a string, so the two escaped bytes give 2, and it counts the elements of
// a tuple, so len((1, 2), 3) sees an outer pair. floor, round and ceil always return a Float, even
// for an Int. round takes halves away from zero, and the largest double below one half must still
// round to 0.0.
TEST(ExpressionBuiltins, LengthRoundingAndKinds) {
  // The word identifier evaluates to String("abc") in this test's context. typeof reports "empty"
  // both for () and for no argument at all.
  expect_cases({
      {"len(\"\xc3\xa9\")", "Int(2)"},
      {R"(len(""))", "Int(0)"},
      {"len(1, 2, 3)", "Int(3)"},
      {"len((1, 2), 3)", "Int(2)"},
      {"len(5)", "error: Expected one of [String, Tuple], but got Int(5)."},
      {"len()", "error: Expected one of [String, Tuple], but got Empty."},
      {"floor 2.5", "Float(2.0)"},
      {"floor(-2.5)", "Float(-3.0)"},
      {"round(2.5)", "Float(3.0)"},
      {"round(-2.5)", "Float(-3.0)"},
      {"round(-0.5)", "Float(-1.0)"},
      {"round(0.49999999999999994)", "Float(0.0)"},
      {"round 7", "Float(7.0)"},
      {"ceil(2.1)", "Float(3.0)"},
      {"ceil word", R"(error: Expected a Value::Float or Value::Int, but got String("abc").)"},
      {"typeof(())", R"(String("empty"))"},
      {"typeof()", R"(String("empty"))"},
      {"typeof(1, 2)", R"(String("tuple"))"},
      {"typeof 1", R"(String("int"))"},
      {"typeof 1.0", R"(String("float"))"},
      {"typeof yes", R"(String("boolean"))"},
      {"typeof word", R"(String("string"))"},
  });
}

// Integer arguments are accepted throughout, and every result is a Float except abs, which keeps
// the argument's kind. abs of the smallest Int fails because its negation overflows. sqrt(-1) and
// ln 0 give NaN and -inf rather than errors. hypot(1e300, 1e300) must not overflow.
TEST(ExpressionBuiltins, Mathematics) {
  // Two-argument functions need a tuple of exactly two elements. atan2(yes, "a") reports the
  // Boolean, the first bad argument. The predicates also accept Ints, and both 0 and the subnormal
  // 1e-310 count as not normal.
  expect_cases({
      {"math::abs(-3)", "Int(3)"},
      {"math::abs(-2.5)", "Float(2.5)"},
      {"math::abs(-9223372036854775807 - 1)", "error: Error negating --9223372036854775808"},
      {"math::abs word", R"(error: Expected a Value::Float or Value::Int, but got String("abc").)"},
      {"math::sqrt 4", "Float(2.0)"},
      {"math::sqrt(-1)", "Float(NaN)"},
      {"math::cbrt(-8)", "Float(-2.0)"},
      {"math::ln 1", "Float(0.0)"},
      {"math::ln 0", "Float(-inf)"},
      {"math::log2 8", "Float(3.0)"},
      {"math::log10 1000", "Float(3.0)"},
      {"math::exp 0", "Float(1.0)"},
      {"math::exp2 10", "Float(1024.0)"},
      {"math::sin 0", "Float(0.0)"},
      {"math::cos 0", "Float(1.0)"},
      {"math::tan 0", "Float(0.0)"},
      {"math::asin 1", "Float(1.5707963267948966)"},
      {"math::acos 1", "Float(0.0)"},
      {"math::atan 1", "Float(0.7853981633974483)"},
      {"math::sinh 0", "Float(0.0)"},
      {"math::cosh 0", "Float(1.0)"},
      {"math::tanh 0", "Float(0.0)"},
      {"math::asinh 0", "Float(0.0)"},
      {"math::acosh 1", "Float(0.0)"},
      {"math::atanh 0", "Float(0.0)"},
      {"math::log(8, 2)", "Float(3.0)"},
      {"math::pow(2, 10)", "Float(1024.0)"},
      {"math::atan2(1, -1)", "Float(2.356194490192345)"},
      {"math::hypot(3, 4)", "Float(5.0)"},
      {"math::hypot(1e300, 1e300)", "Float(1.4142135623730952e300)"},
      {"math::pow(2)", "error: Expected a Value::Tuple, but got Int(2)."},
      {"math::pow(1, 2, 3)", "error: Expected a Value::Tuple of length 2, but got Tuple([Int(1), Int(2), Int(3)])."},
      {R"(math::atan2(yes, "a"))", "error: Expected a Value::Float or Value::Int, but got Boolean(true)."},
      {"math::is_nan(0.0 / 0)", "Boolean(true)"},
      {"math::is_nan 1", "Boolean(false)"},
      {"math::is_finite(1.0 / 0)", "Boolean(false)"},
      {"math::is_finite 9223372036854775807", "Boolean(true)"},
      {"math::is_infinite(-1.0 / 0)", "Boolean(true)"},
      {"math::is_normal 0", "Boolean(false)"},
      {"math::is_normal 1", "Boolean(true)"},
      {"math::is_normal 1e-310", "Boolean(false)"},
      {"math::is_nan word", R"(error: Expected a Value::Float or Value::Int, but got String("abc").)"},
  });
}

// The bit functions accept only Ints, so 1.0 is refused. The shift count wraps modulo 64: shl(1,
// 64) is 1, shl(1, 65) is 2, and shl(1, -1) shifts by 63 to reach the smallest Int. shr keeps the
// sign, so -8 becomes -4, and shr(8, 65) shifts by one to give 4.
TEST(ExpressionBuiltins, Bits) {
  // In binary, 12 is 1100 and 10 is 1010, which gives 1000 = 8 for and, 1110 = 14 for or, and 0110
  // = 6 for xor.
  expect_cases({
      {"bitand(12, 10)", "Int(8)"},
      {"bitor(12, 10)", "Int(14)"},
      {"bitxor(12, 10)", "Int(6)"},
      {"bitnot 0", "Int(-1)"},
      {"shl(1, 64)", "Int(1)"},
      {"shl(1, 65)", "Int(2)"},
      {"shl(1, 63)", "Int(-9223372036854775808)"},
      {"shl(1, -1)", "Int(-9223372036854775808)"},
      {"shr(-8, 1)", "Int(-4)"},
      {"shr(8, 65)", "Int(4)"},
      {"bitand(1, 1.0)", "error: Expected a Value::Int, but got Float(1.0)."},
      {"shl(1)", "error: Expected a Value::Tuple, but got Int(1)."},
      {"bitnot 1.5", "error: Expected a Value::Int, but got Float(1.5)."},
  });
}

// contains compares by kind as well as value, so 1.0 is not found among Ints. The needle must be a
// scalar, and an extra argument makes a three-element tuple, which is refused. contains_any((1,
// 2), (1, (2, 3))) fails even though 1 would match, so a match does not excuse a bad needle.
TEST(ExpressionBuiltins, Containment) {
  expect_cases({
      {R"(contains((1, 2, "a"), "a"))", "Boolean(true)"},
      {"contains((1, 2), 1.0)", "Boolean(false)"},
      {"contains(1, 1)", "error: Expected a Value::Tuple, but got Int(1)."},
      {"contains((1, 2), (1, 2))",
       "error: Expected one of [String, Int, Float, Boolean], but got Tuple([Int(1), Int(2)])."},
      {"contains((1, 2), ())", "error: Expected one of [String, Int, Float, Boolean], but got Empty."},
      {"contains((1, 2), 3, 4)",
       "error: Expected a Value::Tuple of length 2, but got Tuple([Tuple([Int(1), Int(2)]), Int(3), Int(4)])."},
      {"contains_any((1, 2, 3), (4, 3))", "Boolean(true)"},
      {"contains_any((1, 2), (4, 5))", "Boolean(false)"},
      {"contains_any(1, (1, 2))", "error: Expected a Value::Tuple, but got Int(1)."},
      {"contains_any((1, 2), 1)", "error: Expected a Value::Tuple, but got Int(1)."},
      {"contains_any((1, 2), (1, (2, 3)))",
       "error: Expected one of [String, Int, Float, Boolean], but got Tuple([Int(2), Int(3)])."},
  });
}

// str::from prints whole floats without a fraction, so 1e20 comes out as all its digits. Tuples
// print with parentheses and quoted strings at every depth, and no argument prints "()". trim also
// strips the escaped multi-byte character, not only ASCII spaces and tabs.
TEST(ExpressionBuiltins, Texts) {
  // Uppercasing can lengthen text, as the escaped pair becomes SS. substring works on byte indexes
  // with an inclusive start and an exclusive end. A start equal to the length gives "", while an
  // end before the start, past the length, a negative index, or a cut inside the escaped pair is
  // refused. Indexes must be Ints, and the argument tuple must have 2 or 3 elements.
  expect_cases({
      {R"(str::from("a"))", R"(String("a"))"},
      {"str::from(2.0)", R"(String("2"))"},
      {"str::from(1e20)", R"(String("100000000000000000000"))"},
      {"str::from(0.1)", R"(String("0.1"))"},
      {"str::from(yes)", R"(String("true"))"},
      {"str::from(-7)", R"(String("-7"))"},
      {R"(str::from((1, "a")))", R"~(String("(1, \"a\")"))~"},
      {R"(str::from((1, (2.5, ()), "b")))", R"~(String("(1, (2.5, ()), \"b\")"))~"},
      {"str::from()", R"~(String("()"))~"},
      {"str::trim(\" \xe3\x80\x80 a b \t\")", R"(String("a b"))"},
      {"str::trim 1", "error: Expected a Value::String, but got Int(1)."},
      {"str::to_lowercase(\"\xc3\x80"
       "B\")",
       "String(\"\xc3\xa0"
       "b\")"},
      {"str::to_uppercase(\"stra\xc3\x9f"
       "e\")",
       R"(String("STRASSE"))"},
      {"str::to_lowercase(\"\xce\x9f\xce\x94\xce\x9f\xce\xa3\")", "String(\"\xce\xbf\xce\xb4\xce\xbf\xcf\x82\")"},
      {"str::to_uppercase 1", "error: Expected a Value::String, but got Int(1)."},
      {R"(str::substring("hello", 1))", R"(String("ello"))"},
      {R"(str::substring("hello", 1, 3))", R"(String("el"))"},
      {R"(str::substring("hello", 5))", R"(String(""))"},
      {"str::substring(\"h\xc3\xa9llo\", 1, 3)", "String(\"\xc3\xa9\")"},
      {"str::substring(\"h\xc3\xa9llo\", 1, 2)", "error: Tried to access a tuple or string at an invalid index"},
      {R"(str::substring("hello", 3, 2))", "error: Tried to access a tuple or string at an invalid index"},
      {R"(str::substring("hello", 0, 6))", "error: Tried to access a tuple or string at an invalid index"},
      {R"(str::substring("hello", -1))", "error: Tried to access a tuple or string at an invalid index"},
      {R"(str::substring("hello"))", R"(error: Expected a Value::Tuple, but got String("hello").)"},
      {R"(str::substring("hello", 1, 2, 3))",
       R"(error: Expected a Value::Tuple of length 2 to 3, but got Tuple([String("hello"), Int(1), Int(2), Int(3)]).)"},
      {"str::substring(1, 2)", "error: Expected a Value::String, but got Int(1)."},
      {R"(str::substring("hello", 1.0))", "error: Expected a Value::Int, but got Float(1.0)."},
      {R"(str::substring("hello", 1, yes))", "error: Expected a Value::Int, but got Boolean(true)."},
  });
}

// Each call asks the context first and falls back to a built-in only when the context refuses. An
// error from the context, as with broken, is returned as it stands. When the context refuses twice
// 2.5 and no built-in has that name, the call is reported as unbound. Names match exactly, so If
// and __if are unknown.
TEST(ExpressionBuiltins, TheContextAnswersFirst) {
  expect_cases({
      {"twice 4", "Int(8)"},
      {"broken(1)", "error: Error: write broken(value)"},
      {"nosuch(1)", "error: Function identifier is not bound to anything by context: \"nosuch\"."},
      // twice refuses a float, and there is no built-in of that name
      {"twice 2.5", "error: Function identifier is not bound to anything by context: \"twice\"."},
      {"__if(1)", "error: Function identifier is not bound to anything by context: \"__if\"."},
      {"If(yes, 1, 2)", "error: Function identifier is not bound to anything by context: \"If\"."},
  });

  // A function of the context hides the built-in of the same name.
  class Hiding : public EvaluationContext {
    // apply_function receives every call's name and argument, so this one override decides for all
    // names.
    FunctionAnswer apply_function(std::string_view name, const Value&) const override {
      // Answering min here hides the built-in min for any argument.
      if (name == "min") return FunctionAnswer::value(Value::of_string("mine"));
      // Refusing passes the call on to the built-ins, which is why max(1, 2) below still gives
      // Int(2).
      return FunctionAnswer::refuse();
    }
  };
  EXPECT_EQ(testing::run("min(1, 2)", Hiding{}), R"(String("mine"))");
  EXPECT_EQ(testing::run("max(1, 2)", Hiding{}), "Int(2)");
}

}  // namespace
}  // namespace quillmere::core::metadata::formula

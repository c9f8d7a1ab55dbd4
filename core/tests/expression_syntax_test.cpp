// The formula language as text: tokens, literals, comments, how operators
// combine into a tree, and the errors of malformed formulas.

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "support/expression_run.h"

namespace quillmere::core::metadata::formula {
namespace {

using testing::expect_cases;
using testing::run;

// Only the lowercase prefixes 0x, 0b and 0o make Ints, and leading zeros stay decimal (007 is 7).
// A decimal too large for an Int falls back to a Float. A prefixed literal that overflows or is
// malformed is read as a name and reported as unbound. NaN and Infinity or inf are recognised in
// any case, but true and false only in lowercase. Names may hold ::, _, ., digits and non-ASCII
// bytes.
TEST(ExpressionLiterals, AreClassifiedInOrder) {
  expect_cases({
      {"0x1F", "Int(31)"},
      {"0xff", "Int(255)"},
      {"0b101", "Int(5)"},
      {"0o17", "Int(15)"},
      {"007", "Int(7)"},
      {"0x7FFFFFFFFFFFFFFF", "Int(9223372036854775807)"},
      {"9223372036854775807", "Int(9223372036854775807)"},
      // too large for an int: a decimal becomes a float, a prefixed one a name
      {"9223372036854775808", "Float(9.223372036854776e18)"},
      {"0x8000000000000000", "error: Variable identifier is not bound to anything by context: \"0x8000000000000000\"."},
      {"0X1F", "error: Variable identifier is not bound to anything by context: \"0X1F\"."},
      {"0x", "error: Variable identifier is not bound to anything by context: \"0x\"."},
      {"0b12", "error: Variable identifier is not bound to anything by context: \"0b12\"."},
      {"1e3", "Float(1000.0)"},
      {"1E3", "Float(1000.0)"},
      {".5", "Float(0.5)"},
      {"5.", "Float(5.0)"},
      {"1.5e300", "Float(1.5e300)"},
      {"1e400", "Float(inf)"},
      {"1e-400", "Float(0.0)"},
      {"NaN", "Float(NaN)"},
      {"Infinity", "Float(inf)"},
      {"iNf", "Float(inf)"},
      {"true", "Boolean(true)"},
      {"false", "Boolean(false)"},
      {"True", "error: Variable identifier is not bound to anything by context: \"True\"."},
      {"math::x_1.y", "error: Variable identifier is not bound to anything by context: \"math::x_1.y\"."},
      {"\xc3\xa9t\xc3\xa9", "error: Variable identifier is not bound to anything by context: \"\xc3\xa9t\xc3\xa9\"."},
  });
}

// A sign joins an exponent only when it is glued to the "e" and followed at once by digits, so
// "1e-3-4" is 0.001 - 4, which is -3.999. In every other case "1e" is a name. A hex literal ending
// in e is not an exponent: 0x1e-5 is 30 - 5, which is 25.
TEST(ExpressionLiterals, ExponentSignJoinsOnlyWhenGlued) {
  expect_cases({
      {"1e-3", "Float(0.001)"},
      {"2.5E+4", "Float(25000.0)"},
      {"1e-3-4", "Float(-3.999)"},
      // "1e" stays a name when a blank or a non-number follows
      {"1e - 3", "error: Variable identifier is not bound to anything by context: \"1e\"."},
      {"1e- 3", "error: Variable identifier is not bound to anything by context: \"1e\"."},
      {"1e-x", "error: Variable identifier is not bound to anything by context: \"1e\"."},
      {"1e-", "error: Variable identifier is not bound to anything by context: \"1e\"."},
      // a whole number is never an exponent's start: 0x1e is 30
      {"0x1e-5", "Int(25)"},
      {"5-3", "Int(2)"},
  });
}

// The only escapes accepted are \" and \\. len of "a\"b" counts the three characters a, " and b. A
// raw newline inside quotes is kept, and comment markers inside quotes stay text. A backslash just
// before the end of the formula is an illegal escape. An escaped quote does not close the literal,
// so "abc\" + 2 leaves a quote unmatched.
TEST(ExpressionLiterals, TextLiteralsAndTheirEscapes) {
  expect_cases({
      {R"("abc")", R"(String("abc"))"},
      {R"("a\"b")", R"(String("a\"b"))"},
      {R"(len("a\"b"))", "Int(3)"},
      {R"("a\\b")", R"(String("a\\b"))"},
      {"\"two\nlines\"", R"(String("two\nlines"))"},
      {R"("// /* not comments")", R"(String("// /* not comments"))"},
      {R"("")", R"(String(""))"},
      {R"("a\nb")", R"(compile: Illegal escape sequence: \n)"},
      {"\"a\\\xc3\xa9\"", "compile: Illegal escape sequence: \\\xc3\xa9"},
      {R"("abc\)", R"(compile: Illegal escape sequence: \)"},
      {R"("abc)", R"(compile: Found an unmatched double quote '"')"},
      {R"(1 + "abc\" + 2)", R"(compile: Found an unmatched double quote '"')"},
  });
}

TEST(ExpressionLiterals, WhiteSpaceAndCommentsSeparateTokens) {
  expect_cases({
      {"1 // note", "Int(1)"},
      {"1 // note\n+ 2", "Int(3)"},
      {"1 /* note */ + 2", "Int(3)"},
      {"1 /* a */ /* b */", "Int(1)"},
      {"/**/", "Empty"},
      {"// only a comment", "Empty"},
      {"6 / 2", "Int(3)"},
      {"1 /* open", "compile: Error: unmatched inline comment"},
      {"1 /*/", "compile: Error: unmatched inline comment"},
      {"1/**/2", "compile: Tried to append a node to a leaf node."},
      {"\t1\n+\r2\v+\f3", "Int(6)"},
      {"1\xc2\xa0+\xe3\x80\x80"
       "2\xe2\x80\xa8+\xc2\x85"
       "3",
       "Int(6)"},  // U+00A0 U+3000 U+2028 U+0085
      {"  ", "Empty"},
      {"", "Empty"},
  });
}

// ==, !=, <=, >=, && and || form only from adjacent characters. & and | are partial tokens that
// are valid only when doubled. The error names the token that follows, or, at the end of the
// formula, says that a partner is missing. &&=, ||= and ^= parse as assignments and fail only when
// evaluated, but |= is refused at compile time.
TEST(ExpressionSigns, CombineOnlyWhenAdjacent) {
  expect_cases({
      {"1 == 1", "Boolean(true)"},
      {"1 != 2", "Boolean(true)"},
      {"1 <= 1", "Boolean(true)"},
      {"1 >= 2", "Boolean(false)"},
      {"yes && yes", "Boolean(true)"},
      {"yes || false", "Boolean(true)"},
      // "= =" is two assignments, "! =" a not and an assignment
      {"x = = 1", "error: Cannot manipulate context"},
      {"x ! = 1", "compile: Tried to append a node to a leaf node."},
      {"x &&= yes", "error: Cannot manipulate context"},
      {"x ||= yes", "error: Cannot manipulate context"},
      {"x ^= 2", "error: Cannot manipulate context"},
      {"yes & yes", "compile: Found a partial token '&' that should not be followed by ' '."},
      {"yes &yes", "compile: Found a partial token '&' that should not be followed by 'yes'."},
      {"yes |= yes", "compile: Found a partial token '|' that should not be followed by '='."},
      {"yes &\"a\"", "compile: Found a partial token '&' that should not be followed by '\"a\"'."},
      {"yes |", "compile: Found a partial token '|' that should be followed by another partial token."},
      {"yes &&&", "compile: Found a partial token '&' that should be followed by another partial token."},
  });
}

// ^ groups from the left, since 2 ^ 3 ^ 2 gives 64, which is 8 ^ 2. Unary minus binds looser than
// ^, so -2 ^ 2 is -4. ! binds tighter than ==, and && tighter than ||. "1 < 2 < 3" compares true
// with 3 and fails. A name directly before a value is applied to it: floor 2.5 + 1 is 3. In "twice
// -3" and "x -1" the minus is a subtraction, so twice and floor are then looked up as variables.
TEST(ExpressionTree, PrecedenceAndAssociativity) {
  expect_cases({
      {"2 ^ 3 ^ 2", "Float(64.0)"},
      {"-2 ^ 2", "Float(-4.0)"},
      {"-2 * 3", "Int(-6)"},
      {"1 + 2 * 3", "Int(7)"},
      {"(1 + 2) * 3", "Int(9)"},
      {"7 - 2 - 1", "Int(4)"},
      {"8 / 2 / 2", "Int(2)"},
      {"2 * 3 % 4", "Int(2)"},
      {"1 - -2", "Int(3)"},
      {"1 + 2 == 3", "Boolean(true)"},
      {"!yes == 1", "Boolean(false)"},  // (!yes) == 1
      {"yes || yes && false", "Boolean(true)"},
      {"1 < 2 < 3", "error: Expected a Value::Number or a Value::String, but got Boolean(true)."},
      // a name before a value applies to it, tighter than any operator
      {"floor 2.5", "Float(2.0)"},
      {"floor(2.5)", "Float(2.0)"},
      {"floor 2.5 + 1", "Float(3.0)"},
      {"twice twice 3", "Int(12)"},
      {"twice -3", "error: Variable identifier is not bound to anything by context: \"twice\"."},
      {"floor -2.5", "error: Variable identifier is not bound to anything by context: \"floor\"."},
      {"x -1", "Int(4)"},
  });
}

// Commas build one flat tuple, and only parentheses nest one tuple inside another. A missing
// element beside a comma is Empty. A semicolon evaluates every part and yields the last, and it
// binds looser than a comma, so "1, 2; 3, 4" yields (3, 4). An error in an earlier part still
// fails the chain. Empty or redundant parentheses collapse.
TEST(ExpressionTree, TuplesAndChainsAreFlat) {
  expect_cases({
      {"1, 2, 3", "Tuple([Int(1), Int(2), Int(3)])"},
      {"(1, 2), 3", "Tuple([Tuple([Int(1), Int(2)]), Int(3)])"},
      {"1, (2, 3)", "Tuple([Int(1), Tuple([Int(2), Int(3)])])"},
      {"1,", "Tuple([Int(1), Empty])"},
      {",1", "Tuple([Empty, Int(1)])"},
      {"1,,2", "Tuple([Int(1), Empty, Int(2)])"},
      {"1 + 1, 2 * 2", "Tuple([Int(2), Int(4)])"},
      {"1; 2", "Int(2)"},
      {"1;", "Empty"},
      {"1; 2; 3", "Int(3)"},
      {"1, 2; 3, 4", "Tuple([Int(3), Int(4)])"},
      {"1; 2, 3", "Tuple([Int(2), Int(3)])"},
      {"(1; 2), 3", "Tuple([Int(2), Int(3)])"},
      {"1 / 0; 2", "error: Error dividing 1 / 0"},
      {"()", "Empty"},
      {"(())", "Empty"},
      {"((1))", "Int(1)"},
      {"(), 1", "Tuple([Empty, Int(1)])"},
  });
}

// The context is read-only, so an assignment never succeeds. Its operands are evaluated first,
// though: an error on the right side, or an unbound name there, is reported instead of "Cannot
// manipulate context". An assignment with no right operand still fails with that same message.
TEST(ExpressionTree, AssignmentsAlwaysFailAfterTheirOperands) {
  expect_cases({
      {"x = 1", "error: Cannot manipulate context"},
      {"x += 1", "error: Cannot manipulate context"},
      {"a = b = 1", "error: Cannot manipulate context"},
      {"x = 1, 2", "error: Cannot manipulate context"},
      {"x =", "error: Cannot manipulate context"},
      {"x = 1 / 0", "error: Error dividing 1 / 0"},
      {"x = nothing", "error: Variable identifier is not bound to anything by context: \"nothing\"."},
  });
}

// Two values side by side fail as appending to a leaf, and a parenthesised group next to a value
// fails with the long message below. The four cases that share that text use kLong. Missing
// operands pass the tree builder and fail at evaluation with the expected and actual argument
// counts. The operands present are evaluated before that count is checked, as "(1 / 0) +" shows.
TEST(ExpressionTree, MalformedFormulasAreRefused) {
  constexpr const char* kLong =
      "compile: Found an opening parenthesis that is preceded by something that does not take any arguments on the "
      "right, or found a closing parenthesis that is succeeded by something that does not take any arguments on the "
      "left.";
  expect_cases({
      {"1 2", "compile: Tried to append a node to a leaf node."},
      {"(2) 3", "compile: Tried to append a node to a leaf node."},
      {"\"a\" yes", "compile: Tried to append a node to a leaf node."},
      {"1 !yes", "compile: Tried to append a node to a leaf node."},
      {"2 (3)", kLong},
      {"(2)(3)", kLong},
      {"1 + 2 (3)", kLong},
      {"2 ()", kLong},
      {")", "compile: Found an unmatched closing parenthesis ')'."},
      {"1)", "compile: Found an unmatched closing parenthesis ')'."},
      {"(1", "compile: Found an unmatched opening parenthesis '('."},
      {"((1)", "compile: Found an unmatched opening parenthesis '('."},
      {"if(yes, 1, 2", "compile: Found an unmatched opening parenthesis '('."},
      // the tree builder accepts missing operands; evaluation finds them
      {"1 +", "error: An operator expected 2 arguments, but got 1."},
      {"* 2", "error: An operator expected 2 arguments, but got 1."},
      {"-", "error: An operator expected 1 arguments, but got 0."},
      {"!", "error: An operator expected 1 arguments, but got 0."},
      {"1 + + 2", "error: An operator expected 2 arguments, but got 1."},
      {"(1 / 0) +", "error: Error dividing 1 / 0"},
  });
}

// The nesting bound is 512 levels. Parentheses, chains of unary signs, chains of name applications
// and long sums all nest, since + groups from the left and each "+1" wraps everything before it. A
// sum of 100000 terms is therefore about 100000 levels deep.
TEST(ExpressionTree, NestingIsBounded) {
  const std::string too_deep = "compile: The formula is nested more than 512 levels deep.";
  EXPECT_EQ(run(std::string(100000, '(')), too_deep);
  EXPECT_EQ(run(std::string(100000, '(') + "1" + std::string(100000, ')')), too_deep);
  EXPECT_EQ(run(std::string(100000, '-') + "1"), too_deep);
  EXPECT_EQ(run(std::string(100000, '!') + "yes"), too_deep);
  std::string functions;
  for (int i = 0; i < 100000; ++i) functions += "twice ";
  EXPECT_EQ(run(functions + "1"), too_deep);
  std::string sum = "1";
  for (int i = 0; i < 100000; ++i) sum += "+1";
  EXPECT_EQ(run(sum), too_deep);

  // A long but shallow formula is fine, and so is nesting within the bound.
  std::string tuple = "1";
  // Commas stay flat, so this tuple of 100001 elements sits at a single level and len counts every
  // element.
  for (int i = 0; i < 100000; ++i) tuple += ",1";
  EXPECT_EQ(run("len(" + tuple + ")"), "Int(100001)");
  // Five hundred levels of parentheses or minus signs are under the bound. 500 minus signs is an
  // even count, so -x comes back to x, which is 5.
  EXPECT_EQ(run(std::string(500, '(') + "x" + std::string(500, ')')), "Int(5)");
  EXPECT_EQ(run(std::string(500, '-') + "x"), "Int(5)");
  std::string nested_ifs = "x";
  // Each round wraps the previous formula in another if call. A hundred and twenty of them stay
  // under the bound, and since every condition is yes, the innermost x gives 5.
  for (int i = 0; i < 120; ++i) nested_ifs = "if(yes, " + nested_ifs + ", 0)";
  EXPECT_EQ(run(nested_ifs), "Int(5)");
}

// variable_names lists each name once, in the order of its first appearance. Assignment targets
// count. Function names and the contents of strings do not.
TEST(ExpressionTree, ListsTheVariablesItReadsOrAssigns) {
  struct VariableCase {
    const char* formula;
    std::vector<std::string> names;
  };
  const VariableCase cases[] = {
      {"__second * 1000 + __millisecond", {"__second", "__millisecond"}},
      {"__second", {"__second"}},
      {"x + x * y", {"x", "y"}},
      {R"(if(a, "__millisecond", twice(b)))", {"a", "b"}},  // not function names, not texts
      {"a = b", {"a", "b"}},
      {"1 + 2", {}},
  };
  for (const VariableCase& c : cases) {
    auto tree = compile(c.formula);
    ASSERT_TRUE(tree) << c.formula;
    EXPECT_EQ(variable_names(**tree), c.names) << c.formula;
  }
}

// The error carries the first unbound name in evaluation order. The test context binds x, so "wav"
// is reported. An empty EvaluationContext binds nothing, so "x" comes first. Other failures, such
// as division by zero, leave unbound_variable empty.
TEST(ExpressionEvaluation, UnboundVariableCarriesItsName) {
  auto tree = compile("x + wav");
  ASSERT_TRUE(tree);
  Evaluation result = evaluate(**tree, testing::TestContext{});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().unbound_variable, "wav");
  EXPECT_EQ(result.message(), "Variable identifier is not bound to anything by context: \"wav\".");

  Evaluation other = evaluate(**tree, EvaluationContext{});
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error().unbound_variable, "x");

  auto division = compile("1 / 0");
  ASSERT_TRUE(division);
  EXPECT_FALSE(evaluate(**division, EvaluationContext{}).error().unbound_variable.has_value());
}

// A single compiled tree is evaluated by eight threads at once, each with its own context, 2000
// times per thread. With the test context __second is 37, so 37 / 10 == 3 holds and the result is
// the string of 37 * 1000 + 5, which is "37005". Each thread counts its failures only in its own
// slot of wrong.
TEST(ExpressionEvaluation, OneTreeServesManyThreadsAtOnce) {
  auto tree = compile("if(__second / 10 == 3, str::from(__second * 1000 + x), \"other\")");
  ASSERT_TRUE(tree);
  std::shared_ptr<const ExpressionTree> shared = *tree;
  std::vector<std::thread> threads;
  std::vector<int> wrong(8, 0);
  for (int t = 0; t < 8; ++t) {
    // t is captured by value because the loop variable changes while the threads run. The other
    // names are captured by reference and outlive the joins.
    threads.emplace_back([&, t] {
      testing::TestContext context;
      for (int i = 0; i < 2000; ++i) {
        Evaluation result = evaluate(*shared, context);
        if (!result || result.value() != Value::of_string("37005")) ++wrong[t];
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong, std::vector<int>(8, 0));
}

}  // namespace
}  // namespace quillmere::core::metadata::formula

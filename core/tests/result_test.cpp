/*
 * Exercises Result and TRY. Small helpers return either a value or a formatted error, and TRY
 * unwraps the value or returns the error from the enclosing function at once.
 */
#include "result.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace quillmere {
namespace {

Result<int> parse_digit(char c) {
  // The error text is built from a format string with {} placeholders, as the expected messages
  // show.
  if (c < '0' || c > '9') return error("'{}' is not a digit", c);
  return c - '0';
}

Result<void> check_even(int n) {
  if (n % 2 != 0) return error("{} is odd", n);
  // Empty braces are the success value of a Result<void>.
  return {};
}

// Passes both errors on: the digit's, then the evenness check's.
Result<int> doubled_even_digit(char c) {
  // For 'x' the function returns here, so check_even never runs and only the digit's message comes
  // out.
  const int digit = TRY(parse_digit(c));
  TRY(check_even(digit));
  return 2 * digit;
}

// The value of TRY stands inside a larger expression.
Result<int> sum_of_digits(char a, char b) { return TRY(parse_digit(a)) + TRY(parse_digit(b)); }

// unique_ptr cannot be copied, so TRY must move the value out of the Result for the next function
// to compile.
Result<std::unique_ptr<int>> boxed(int n) { return std::make_unique<int>(n); }

Result<int> unboxed(int n) {
  std::unique_ptr<int> box = TRY(boxed(n));
  return *box;
}

TEST(Try, GivesTheValueOrPassesTheFirstErrorOn) {
  struct Case {
    char c;
    bool ok;
    int value;
    std::string message;
  };
  const std::vector<Case> cases = {
      {'4', true, 8, ""},
      {'0', true, 0, ""},
      {'3', false, 0, "3 is odd"},
      {'x', false, 0, "'x' is not a digit"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.c);
    const Result<int> result = doubled_even_digit(c.c);
    ASSERT_EQ(result.ok(), c.ok);
    if (c.ok) {
      EXPECT_EQ(*result, c.value);
    } else {
      EXPECT_EQ(result.message(), c.message);
    }
  }
}

TEST(Try, WorksInsideAnExpressionAndMovesValuesThatOnlyMove) {
  EXPECT_EQ(*sum_of_digits('2', '5'), 7);
  EXPECT_EQ(sum_of_digits('2', '?').message(), "'?' is not a digit");
  EXPECT_EQ(*unboxed(11), 11);
}

}  // namespace
}  // namespace quillmere

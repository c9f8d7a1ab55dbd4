/*
 * Implements the built-in functions of the formula language as one constant table, kBuiltins. Each
 * entry pairs a Builtin with its name, its arity and the routine that computes it, plus a numeric
 * kernel for the plain math and bit functions. find_builtin turns a name into a Builtin, and
 * builtin_function then reaches its entry by index. call_builtin takes the call's argument as one
 * value and unpacks a tuple when the arity wants separate elements; call_builtin_with takes
 * elements that are already split and packs them again only when needed. Each routine writes its
 * value into result, or writes a message into failure through Checks and gives false.
 */
#include "metadata/formula/expression/builtins.h"

#include <unicode/ucasemap.h>

#include <cmath>
#include <iterator>
#include <limits>
#include <memory>

#include <fmt/format.h>

#include "metadata/formula/expression/failures.h"
#include "text.h"

namespace quillmere::core::metadata::formula::expression {
namespace {

// The argument checks share one shape: each gives false after writing the
// failure text, so a call reads as a chain of checks.
class Checks {
 public:
  // Holds a reference to the caller's failure string, so a check that fails leaves its text there
  // for the caller to report.
  explicit Checks(std::string& failure) : failure_(failure) {}

  // Always gives false, so `return check.fail(...)` both records the message and ends the built-in
  // with a failure.
  bool fail(std::string text) {
    failure_ = std::move(text);
    return false;
  }

  // Accepts an int or a float and widens it to double, so floor(3) works like floor(3.0); any
  // other kind fails with the expected-number text.
  bool number(const Value& value, double& out) {
    if (!value.is_number()) return fail(expected_number(value));
    out = value.to_float();
    return true;
  }

  // Only an Int passes. A float such as 2.0 is refused, so bit functions and substring indices
  // take whole-number values only.
  bool integer(const Value& value, std::int64_t& out) {
    if (!value.is(ValueKind::Int)) return fail(expected_int(value));
    out = value.as_int();
    return true;
  }

  // An element that `contains` can look for: a text, a number or a boolean.
  bool searchable(const Value& value) {
    // Strings, ints, floats and booleans pass. A tuple or the empty value is refused with a
    // message that lists the four accepted kinds.
    if (value.is(ValueKind::Tuple) || value.is(ValueKind::Empty))
      return fail(expected_one_of({ValueKind::String, ValueKind::Int, ValueKind::Float, ValueKind::Boolean}, value));
    return true;
  }

 private:
  std::string& failure_;
};

using Arguments = std::span<Value>;

// A linear scan using Value's equality; an empty tuple contains nothing.
bool contains(const Value::Tuple& items, const Value& wanted) {
  for (const Value& item : items)
    if (item == wanted) return true;
  return false;
}

// ---- The implementations ----------------------------------------------------------------------

// Both branches were evaluated; the condition picks one.
bool choose(const BuiltinFunction&, Arguments arguments, Value& result, std::string& failure) {
  // The condition must be a Boolean; a number such as 1 is not read as true.
  if (!arguments[0].is(ValueKind::Boolean)) return Checks(failure).fail(expected_boolean(arguments[0]));
  // Index 1 is the then-branch and index 2 the else-branch. The chosen value is moved out, because
  // this routine does not read the arguments again.
  result = std::move(arguments[arguments[0].as_boolean() ? 1 : 2]);
  return true;
}

// min and max keep one extreme over the floats (NaN passed over) and one
// over the ints; the int wins only when it beats the float extreme strictly.
bool extreme(const BuiltinFunction& self, Arguments arguments, Value& result, std::string& failure) {
  // One routine serves both min and max, and the table entry tells which one this is.
  const bool smallest = self.builtin == Builtin::Min;
  const auto beats = [smallest](auto a, auto b) { return smallest ? a < b : a > b; };
  // The float extreme starts at the infinity that any number beats, so min() with no arguments
  // gives the float +infinity and max() gives -infinity; the table allows zero arguments for both.
  double float_extreme = smallest ? std::numeric_limits<double>::infinity() : -std::numeric_limits<double>::infinity();
  std::int64_t int_extreme = 0;
  bool has_int = false;
  for (const Value& item : arguments) {
    if (item.is(ValueKind::Int)) {
      // The first int always seeds the int extreme, because the starting 0 is not a neutral value.
      if (!has_int || beats(item.as_int(), int_extreme)) int_extreme = item.as_int();
      has_int = true;
    } else if (item.is(ValueKind::Float)) {
      if (beats(item.as_float(), float_extreme)) float_extreme = item.as_float();
    } else {
      return Checks(failure).fail(expected_number(item));
    }
  }
  // Ties go to the float. min(2, 2.0) gives 2.0 and min(1, 2.5) gives the int 1, but min(3, 2.5)
  // gives 2.5 because 3.0 does not beat 2.5.
  if (has_int && beats(static_cast<double>(int_extreme), float_extreme))
    result = Value::of_int(int_extreme);
  else
    result = Value::of_float(float_extreme);
  return true;
}

bool length(const BuiltinFunction&, Arguments arguments, Value& result, std::string& failure) {
  const Value& argument = arguments[0];
  // A string's length is its byte count, so a text holding one two-byte UTF-8 character has length
  // 2. A tuple gives its element count.
  if (argument.is(ValueKind::String))
    result = Value::of_int(static_cast<std::int64_t>(argument.as_string().size()));
  else if (argument.is(ValueKind::Tuple))
    result = Value::of_int(static_cast<std::int64_t>(argument.as_tuple().size()));
  else
    return Checks(failure).fail(expected_one_of({ValueKind::String, ValueKind::Tuple}, argument));
  return true;
}

bool type_word(const BuiltinFunction&, Arguments arguments, Value& result, std::string&) {
  // Accepts an argument of any kind and gives the word that kind_word returns for that kind.
  result = Value::of_string(std::string(kind_word(arguments[0].kind())));
  return true;
}

bool absolute(const BuiltinFunction&, Arguments arguments, Value& result, std::string& failure) {
  const Value& argument = arguments[0];
  if (argument.is(ValueKind::Int)) {
    const std::int64_t x = argument.as_int();
    // The smallest int has no positive counterpart among the ints.
    if (x == std::numeric_limits<std::int64_t>::min())
      return Checks(failure).fail(fmt::format("Error negating -{}", x));
    result = Value::of_int(x < 0 ? -x : x);
  } else if (argument.is(ValueKind::Float)) {
    // fabs also clears the sign of -0.0.
    result = Value::of_float(std::fabs(argument.as_float()));
  } else {
    return Checks(failure).fail(expected_number(argument));
  }
  return true;
}

// Every function with a kernel: the arguments checked from the first, then
// the kernel applied.
bool by_kernel(const BuiltinFunction& self, Arguments arguments, Value& result, std::string& failure) {
  // The kernel variant decides which checks run. Arguments are checked from the first, so
  // math::pow("a", "b") reports "a".
  Checks check(failure);
  double x = 0, y = 0;
  std::int64_t a = 0, b = 0;
  if (const auto* kernel = std::get_if<FloatOfNumber>(&self.kernel)) {
    if (!check.number(arguments[0], x)) return false;
    result = Value::of_float((*kernel)(x));
  } else if (const auto* kernel = std::get_if<FloatOfNumbers>(&self.kernel)) {
    if (!check.number(arguments[0], x) || !check.number(arguments[1], y)) return false;
    result = Value::of_float((*kernel)(x, y));
  } else if (const auto* kernel = std::get_if<TestOfNumber>(&self.kernel)) {
    if (!check.number(arguments[0], x)) return false;
    result = Value::of_boolean((*kernel)(x));
  } else if (const auto* kernel = std::get_if<IntOfInt>(&self.kernel)) {
    // Int kernels take only Int values, so bitnot(1.0) fails rather than truncating.
    if (!check.integer(arguments[0], a)) return false;
    result = Value::of_int((*kernel)(a));
  } else if (const auto* kernel = std::get_if<IntOfInts>(&self.kernel)) {
    if (!check.integer(arguments[0], a) || !check.integer(arguments[1], b)) return false;
    result = Value::of_int((*kernel)(a, b));
  } else {
    // Reached when the entry's kernel holds none of the five kernel kinds.
    return check.fail("no such built-in function");
  }
  return true;
}

bool contains_one(const BuiltinFunction&, Arguments arguments, Value& result, std::string& failure) {
  Checks check(failure);
  const Value& haystack = arguments[0];
  const Value& wanted = arguments[1];
  // The first argument is the tuple being searched: contains((1, 2), 2) is true, while contains(2,
  // (1, 2)) fails because 2 is not a tuple.
  if (!haystack.is(ValueKind::Tuple)) return check.fail(expected_tuple(haystack));
  if (!check.searchable(wanted)) return false;
  result = Value::of_boolean(contains(haystack.as_tuple(), wanted));
  return true;
}

bool contains_any(const BuiltinFunction&, Arguments arguments, Value& result, std::string& failure) {
  Checks check(failure);
  const Value& haystack = arguments[0];
  const Value& wanted = arguments[1];
  if (!haystack.is(ValueKind::Tuple)) return check.fail(expected_tuple(haystack));
  if (!wanted.is(ValueKind::Tuple)) return check.fail(expected_tuple(wanted));
  // Each wanted element is checked before any search, so contains_any((1,), (1, (2,))) fails even
  // though 1 would be found.
  for (const Value& item : wanted.as_tuple())
    if (!check.searchable(item)) return false;
  bool found = false;
  // One match is enough to make the result true; an empty wanted tuple gives false.
  for (const Value& item : wanted.as_tuple()) found = found || contains(haystack.as_tuple(), item);
  result = Value::of_boolean(found);
  return true;
}

bool text_of(const BuiltinFunction&, Arguments arguments, Value& result, std::string&) {
  // string_form turns a value of any kind into text, so str::from never fails.
  result = Value::of_string(string_form(arguments[0]));
  return true;
}

std::string change_case(const std::string& text, bool upper) {
  UErrorCode status = U_ZERO_ERROR;
  // The root locale: the language's case rules do not follow the user's locale.
  std::unique_ptr<UCaseMap, decltype(&ucasemap_close)> map(ucasemap_open("", 0, &status), &ucasemap_close);
  // A failed map open, or a text longer than a quarter of the int32 maximum, gives the input back
  // unchanged instead of failing.
  if (U_FAILURE(status) || text.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max() / 4))
    return text;
  const auto convert = upper ? &ucasemap_utf8ToUpper : &ucasemap_utf8ToLower;
  // The first buffer is the input size plus 16. When the mapped text needs more room, ICU reports
  // an overflow along with the needed length, and the second call below fills a buffer of exactly
  // that size.
  std::string out(text.size() + 16, '\0');
  auto length = convert(map.get(), out.data(), static_cast<std::int32_t>(out.size()), text.data(),
                        static_cast<std::int32_t>(text.size()), &status);
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    status = U_ZERO_ERROR;
    out.assign(static_cast<std::size_t>(length), '\0');
    length = convert(map.get(), out.data(), static_cast<std::int32_t>(out.size()), text.data(),
                     static_cast<std::int32_t>(text.size()), &status);
  }
  // Any other ICU failure also returns the input unchanged, so the case functions fail a formula
  // only on a non-string argument.
  if (U_FAILURE(status)) return text;
  // length is the mapped byte count, which may be shorter than the buffer.
  out.resize(static_cast<std::size_t>(length));
  return out;
}

// str::trim, str::to_lowercase and str::to_uppercase.
bool text_changed(const BuiltinFunction& self, Arguments arguments, Value& result, std::string& failure) {
  if (!arguments[0].is(ValueKind::String)) return Checks(failure).fail(expected_string(arguments[0]));
  const std::string& text = arguments[0].as_string();
  if (self.builtin == Builtin::StrTrim)
    result = Value::of_string(std::string(trim(text)));
  else
    result = Value::of_string(change_case(text, self.builtin == Builtin::StrToUppercase));
  return true;
}

// True when a byte offset starts a character (or is the end of the text).
bool is_character_boundary(const std::string& text, std::size_t offset) {
  // UTF-8 continuation bytes have the form 10xxxxxx, and every other byte starts a character. In
  // "héllo", offsets 0, 1 and 3 are boundaries, while 2, inside the two-byte é, is not.
  return offset == text.size() || (static_cast<unsigned char>(text[offset]) & 0xC0) != 0x80;
}

bool substring(const BuiltinFunction&, Arguments arguments, Value& result, std::string& failure) {
  Checks check(failure);
  if (!arguments[0].is(ValueKind::String)) return check.fail(expected_string(arguments[0]));
  const std::string& text = arguments[0].as_string();
  std::int64_t start = 0;
  // end defaults to the byte length, so str::substring(s, 2) runs to the end of the text.
  std::int64_t end = static_cast<std::int64_t>(text.size());
  if (!check.integer(arguments[1], start)) return false;
  if (arguments.size() == 3 && !check.integer(arguments[2], end)) return false;
  // Indices are byte offsets. Both must lie in 0..size, start must not exceed end, and both must
  // sit on character boundaries, so a slice can never split a UTF-8 character.
  if (start < 0 || end < 0 || start > end || static_cast<std::uint64_t>(end) > text.size() ||
      !is_character_boundary(text, static_cast<std::size_t>(start)) ||
      !is_character_boundary(text, static_cast<std::size_t>(end)))
    return check.fail(std::string(kInvalidIndex));
  // substr takes a count, hence end - start: substring("clock", 1, 3) gives "lo".
  result = Value::of_string(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
  return true;
}

// ---- The table ---------------------------------------------------------------------------------

constexpr BuiltinFunction kBuiltins[] = {
    {Builtin::If, "if", elements(3), choose},
    {Builtin::Min, "min", elements(0, Arity::kAny), extreme},
    {Builtin::Max, "max", elements(0, Arity::kAny), extreme},
    {Builtin::Len, "len", kWhole, length},
    {Builtin::Floor, "floor", kWhole, by_kernel, FloatOfNumber{[](double x) { return std::floor(x); }}},
    // halves away from zero
    {Builtin::Round, "round", kWhole, by_kernel, FloatOfNumber{[](double x) { return std::round(x); }}},
    {Builtin::Ceil, "ceil", kWhole, by_kernel, FloatOfNumber{[](double x) { return std::ceil(x); }}},
    {Builtin::Typeof, "typeof", kWhole, type_word},
    {Builtin::Abs, "math::abs", kWhole, absolute},
    {Builtin::Ln, "math::ln", kWhole, by_kernel, FloatOfNumber{[](double x) { return std::log(x); }}},
    {Builtin::Log2, "math::log2", kWhole, by_kernel, FloatOfNumber{[](double x) { return std::log2(x); }}},
    {Builtin::Log10, "math::log10", kWhole, by_kernel, FloatOfNumber{[](double x) { return std::log10(x); }}},
    {Builtin::Exp, "math::exp", kWhole, by_kernel, FloatOfNumber{[](double x) { return std::exp(x); }}},
    {Builtin::Exp2, "math::exp2", kWhole, by_kernel, FloatOfNumber{[](double x) { return std::exp2(x); }}},
    {Builtin::Sqrt, "math::sqrt", kWhole, by_kernel, FloatOfNumber{[](double x) { return std::sqrt(x); }}},
    {Builtin::Cbrt, "math::cbrt", kWhole, by_kernel, FloatOfNumber{[](double x) { return std::cbrt(x); }}},
    {Builtin::Sin, "math::sin", kWhole, by_kernel, FloatOfNumber{[](double x) { return std::sin(x); }}},
    {Builtin::Cos, "math::cos", kWhole, by_kernel, FloatOfNumber{[](double x) { return std::cos(x); }}},
    {Builtin::Tan, "math::tan", kWhole, by_kernel, FloatOfNumber{[](double x) { return std::tan(x); }}},
    {Builtin::Asin, "math::asin", kWhole, by_kernel, FloatOfNumber{[](double x) { return std::asin(x); }}},
    {Builtin::Acos, "math::acos", kWhole, by_kernel, FloatOfNumber{[](double x) { return std::acos(x); }}},
    {Builtin::Atan, "math::atan", kWhole, by_kernel, FloatOfNumber{[](double x) { return std::atan(x); }}},
    {Builtin::Sinh, "math::sinh", kWhole, by_kernel, FloatOfNumber{[](double x) { return std::sinh(x); }}},
    {Builtin::Cosh, "math::cosh", kWhole, by_kernel, FloatOfNumber{[](double x) { return std::cosh(x); }}},
    {Builtin::Tanh, "math::tanh", kWhole, by_kernel, FloatOfNumber{[](double x) { return std::tanh(x); }}},
    {Builtin::Asinh, "math::asinh", kWhole, by_kernel, FloatOfNumber{[](double x) { return std::asinh(x); }}},
    {Builtin::Acosh, "math::acosh", kWhole, by_kernel, FloatOfNumber{[](double x) { return std::acosh(x); }}},
    {Builtin::Atanh, "math::atanh", kWhole, by_kernel, FloatOfNumber{[](double x) { return std::atanh(x); }}},
    {Builtin::Log, "math::log", elements(2), by_kernel,
     FloatOfNumbers{[](double x, double base) { return std::log(x) / std::log(base); }}},
    {Builtin::Pow, "math::pow", elements(2), by_kernel,
     FloatOfNumbers{[](double a, double b) { return std::pow(a, b); }}},
    {Builtin::Atan2, "math::atan2", elements(2), by_kernel,
     FloatOfNumbers{[](double y, double x) { return std::atan2(y, x); }}},
    {Builtin::Hypot, "math::hypot", elements(2), by_kernel,
     FloatOfNumbers{[](double a, double b) { return std::hypot(a, b); }}},
    // An int converts to a finite float, normal unless it is 0.
    {Builtin::IsNan, "math::is_nan", kWhole, by_kernel, TestOfNumber{[](double x) { return std::isnan(x); }}},
    {Builtin::IsFinite, "math::is_finite", kWhole, by_kernel, TestOfNumber{[](double x) { return std::isfinite(x); }}},
    {Builtin::IsInfinite, "math::is_infinite", kWhole, by_kernel, TestOfNumber{[](double x) { return std::isinf(x); }}},
    {Builtin::IsNormal, "math::is_normal", kWhole, by_kernel, TestOfNumber{[](double x) { return std::isnormal(x); }}},
    {Builtin::BitAnd, "bitand", elements(2), by_kernel,
     IntOfInts{[](std::int64_t a, std::int64_t b) { return a & b; }}},
    {Builtin::BitOr, "bitor", elements(2), by_kernel, IntOfInts{[](std::int64_t a, std::int64_t b) { return a | b; }}},
    {Builtin::BitXor, "bitxor", elements(2), by_kernel,
     IntOfInts{[](std::int64_t a, std::int64_t b) { return a ^ b; }}},
    {Builtin::BitNot, "bitnot", kWhole, by_kernel, IntOfInt{[](std::int64_t a) { return ~a; }}},
    // Shifts count modulo 64; bits shifted out are lost.
    {Builtin::Shl, "shl", elements(2), by_kernel, IntOfInts{[](std::int64_t a, std::int64_t b) {
       // The shift runs on the unsigned form, so shifting a negative value is defined; shl(1, 65)
       // shifts by 1 and gives 2.
       return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) << (static_cast<std::uint64_t>(b) & 63));
     }}},
    // arithmetic: the sign bit is copied in
    {Builtin::Shr, "shr", elements(2), by_kernel,
     IntOfInts{[](std::int64_t a, std::int64_t b) { return a >> (static_cast<std::uint64_t>(b) & 63); }}},
    {Builtin::Contains, "contains", elements(2), contains_one},
    {Builtin::ContainsAny, "contains_any", elements(2), contains_any},
    {Builtin::StrFrom, "str::from", kWhole, text_of},
    {Builtin::StrTrim, "str::trim", kWhole, text_changed},
    {Builtin::StrToLowercase, "str::to_lowercase", kWhole, text_changed},
    {Builtin::StrToUppercase, "str::to_uppercase", kWhole, text_changed},
    {Builtin::StrSubstring, "str::substring", elements(2, 3), substring},
};

// Checks at compile time that entry i holds the Builtin whose value is i + 1; builtin_function
// relies on this to index the table.
constexpr bool table_follows_enum() {
  for (std::size_t i = 0; i < std::size(kBuiltins); ++i)
    if (kBuiltins[i].builtin != static_cast<Builtin>(i + 1)) return false;
  return true;
}
static_assert(table_follows_enum(), "kBuiltins lists every built-in once, in the order of the enum");

// kAny lifts the upper bound, so min and max take any count from 0, while str::substring takes 2
// or 3.
bool counts_fit(Arity arity, std::size_t count) {
  return count >= arity.least && (arity.greatest == Arity::kAny || count <= arity.greatest);
}

std::string wrong_count(Arity arity, const Value& argument) {
  // A fixed arity gets the single-length message, and a range gets the least-to-greatest one.
  if (arity.least == arity.greatest) return expected_tuple_of_length(arity.least, argument);
  return expected_tuple_of_length(arity.least, arity.greatest, argument);
}

// Moves the elements into a new tuple and leaves the span's values moved-from; call_builtin_with
// does not read them afterwards.
Value tuple_of(std::span<Value> elements) {
  return Value::of_tuple(
      Value::Tuple(std::make_move_iterator(elements.begin()), std::make_move_iterator(elements.end())));
}

}  // namespace

// An exact, case-sensitive match against the table names, including the math:: and str:: prefixes;
// an unknown name gives Builtin::None.
Builtin find_builtin(std::string_view name) {
  for (const BuiltinFunction& function : kBuiltins)
    if (function.name == name) return function.builtin;
  return Builtin::None;
}

// Expects a Builtin that has an entry, not None. The index is its enum value minus one, the order
// that table_follows_enum proves.
const BuiltinFunction& builtin_function(Builtin builtin) { return kBuiltins[static_cast<std::size_t>(builtin) - 1]; }

bool call_builtin(Builtin builtin, Value&& argument, Value& result, std::string& failure) {
  const BuiltinFunction& function = builtin_function(builtin);
  // A whole-arity function receives the argument itself as a one-element span, whatever its kind.
  if (function.arity.whole) return function.apply(function, std::span<Value>(&argument, 1), result, failure);
  if (!argument.is(ValueKind::Tuple)) return Checks(failure).fail(expected_tuple(argument));
  Value::Tuple& items = argument.as_tuple();
  // if((true, 1)) fails here with the expected-length text, because if takes exactly 3 elements.
  if (!counts_fit(function.arity, items.size())) return Checks(failure).fail(wrong_count(function.arity, argument));
  // The tuple's elements are passed in place, so a routine may move a value out of them.
  return function.apply(function, items, result, failure);
}

// Elements that are already separate go straight to the routine, without building a tuple, when
// the arity takes them.
bool call_builtin_with(Builtin builtin, std::span<Value> elements, Value& result, std::string& failure) {
  const BuiltinFunction& function = builtin_function(builtin);
  // A whole-arity function still needs a single value, so the elements are packed into a tuple
  // first: len(1, 2) measures the tuple (1, 2) and gives 2. A wrong count also goes through
  // call_builtin, so its message shows the tuple.
  if (function.arity.whole || !counts_fit(function.arity, elements.size()))
    return call_builtin(builtin, tuple_of(elements), result, failure);
  return function.apply(function, elements, result, failure);
}

}  // namespace quillmere::core::metadata::formula::expression

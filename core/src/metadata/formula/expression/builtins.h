#pragma once
// The built-in functions, always available behind the context's own. Each is
// registered once in a table with its name, how it takes its argument and
// its implementation; names are resolved when a formula is compiled, so a
// call costs no lookup. A function of plain numbers also carries its numeric
// kernel, which compiled face formulas call without going through values.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "metadata/formula/expression/value.h"

namespace quillmere::core::metadata::formula::expression {

// In the order of the table.
enum class Builtin : std::uint8_t {
  None,
  If,
  Min,
  Max,
  Len,
  Floor,
  Round,
  Ceil,
  Typeof,
  Abs,
  Ln,
  Log2,
  Log10,
  Exp,
  Exp2,
  Sqrt,
  Cbrt,
  Sin,
  Cos,
  Tan,
  Asin,
  Acos,
  Atan,
  Sinh,
  Cosh,
  Tanh,
  Asinh,
  Acosh,
  Atanh,
  Log,
  Pow,
  Atan2,
  Hypot,
  IsNan,
  IsFinite,
  IsInfinite,
  IsNormal,
  BitAnd,
  BitOr,
  BitXor,
  BitNot,
  Shl,
  Shr,
  Contains,
  ContainsAny,
  StrFrom,
  StrTrim,
  StrToLowercase,
  StrToUppercase,
  StrSubstring,
};

// How a built-in takes the one argument value of a call: as it is, or as the
// elements of a tuple of `least` to `greatest` values.
struct Arity {
  static constexpr std::uint8_t kAny = 255;
  bool whole = true;
  std::uint8_t least = 0;
  std::uint8_t greatest = 0;
};

inline constexpr Arity kWhole{};
constexpr Arity elements(std::uint8_t least, std::uint8_t greatest) { return Arity{false, least, greatest}; }
constexpr Arity elements(std::uint8_t count) { return elements(count, count); }

// The numeric core of a function of numbers (an int argument converted to a
// float) or of ints.
using FloatOfNumber = double (*)(double);
using FloatOfNumbers = double (*)(double, double);
using TestOfNumber = bool (*)(double);
using IntOfInt = std::int64_t (*)(std::int64_t);
using IntOfInts = std::int64_t (*)(std::int64_t, std::int64_t);
using Kernel = std::variant<std::monostate, FloatOfNumber, FloatOfNumbers, TestOfNumber, IntOfInt, IntOfInts>;

struct BuiltinFunction {
  Builtin builtin;
  std::string_view name;
  Arity arity;
  // Applies the function to its arguments: the argument itself when the
  // arity is whole, else the tuple's elements, already counted. True with
  // `result` set, or false with the error text in `failure`. The arguments
  // may be moved from.
  bool (*apply)(const BuiltinFunction& self, std::span<Value> arguments, Value& result, std::string& failure);
  Kernel kernel = {};
};

// The built-in of that name, or None.
Builtin find_builtin(std::string_view name);

// The table entry of a built-in (not None).
const BuiltinFunction& builtin_function(Builtin builtin);

// Applies a built-in (not None) to the argument of a call: one value, a tuple
// for f(a, b). True with `result` set, or false with the error text in
// `failure`.
bool call_builtin(Builtin builtin, Value&& argument, Value& result, std::string& failure);

// The same for a call written with a tuple, f(a, b, c), whose elements are
// already evaluated: no tuple is made unless the function takes its argument
// whole or an error text shows it.
bool call_builtin_with(Builtin builtin, std::span<Value> elements, Value& result, std::string& failure);

}  // namespace quillmere::core::metadata::formula::expression

#pragma once
// The built-in functions, always available behind the context's own. Names
// are resolved when a formula is compiled, so a call costs no lookup.

#include <cstdint>
#include <string>
#include <string_view>

#include "metadata/formula/expression/value.h"

namespace quillmere::core::metadata::formula::expression {

enum class Builtin : std::uint8_t {
  None,
  If, Min, Max, Len, Floor, Round, Ceil, Typeof,
  Abs, Ln, Log2, Log10, Exp, Exp2, Sqrt, Cbrt,
  Sin, Cos, Tan, Asin, Acos, Atan, Sinh, Cosh, Tanh, Asinh, Acosh, Atanh,
  Log, Pow, Atan2, Hypot,
  IsNan, IsFinite, IsInfinite, IsNormal,
  BitAnd, BitOr, BitXor, BitNot, Shl, Shr,
  Contains, ContainsAny,
  StrFrom, StrTrim, StrToLowercase, StrToUppercase, StrSubstring,
};

// The built-in of that name, or None.
Builtin find_builtin(std::string_view name);

// Applies a built-in (not None) to its argument: true with `result` set, or
// false with the error text in `failure`.
bool call_builtin(Builtin builtin, Value&& argument, Value& result, std::string& failure);

}  // namespace quillmere::core::metadata::formula::expression

#include "metadata/formula/expression/builtins.h"

#include <unicode/ucasemap.h>

#include <cmath>
#include <limits>
#include <memory>

#include <fmt/format.h>

#include "metadata/formula/expression/failures.h"
#include "text.h"

namespace quillmere::core::metadata::formula::expression {
namespace {

struct Entry {
  std::string_view name;
  Builtin builtin;
};

constexpr Entry kBuiltins[] = {
    {"if", Builtin::If},
    {"min", Builtin::Min},
    {"max", Builtin::Max},
    {"len", Builtin::Len},
    {"floor", Builtin::Floor},
    {"round", Builtin::Round},
    {"ceil", Builtin::Ceil},
    {"typeof", Builtin::Typeof},
    {"math::abs", Builtin::Abs},
    {"math::ln", Builtin::Ln},
    {"math::log2", Builtin::Log2},
    {"math::log10", Builtin::Log10},
    {"math::exp", Builtin::Exp},
    {"math::exp2", Builtin::Exp2},
    {"math::sqrt", Builtin::Sqrt},
    {"math::cbrt", Builtin::Cbrt},
    {"math::sin", Builtin::Sin},
    {"math::cos", Builtin::Cos},
    {"math::tan", Builtin::Tan},
    {"math::asin", Builtin::Asin},
    {"math::acos", Builtin::Acos},
    {"math::atan", Builtin::Atan},
    {"math::sinh", Builtin::Sinh},
    {"math::cosh", Builtin::Cosh},
    {"math::tanh", Builtin::Tanh},
    {"math::asinh", Builtin::Asinh},
    {"math::acosh", Builtin::Acosh},
    {"math::atanh", Builtin::Atanh},
    {"math::log", Builtin::Log},
    {"math::pow", Builtin::Pow},
    {"math::atan2", Builtin::Atan2},
    {"math::hypot", Builtin::Hypot},
    {"math::is_nan", Builtin::IsNan},
    {"math::is_finite", Builtin::IsFinite},
    {"math::is_infinite", Builtin::IsInfinite},
    {"math::is_normal", Builtin::IsNormal},
    {"bitand", Builtin::BitAnd},
    {"bitor", Builtin::BitOr},
    {"bitxor", Builtin::BitXor},
    {"bitnot", Builtin::BitNot},
    {"shl", Builtin::Shl},
    {"shr", Builtin::Shr},
    {"contains", Builtin::Contains},
    {"contains_any", Builtin::ContainsAny},
    {"str::from", Builtin::StrFrom},
    {"str::trim", Builtin::StrTrim},
    {"str::to_lowercase", Builtin::StrToLowercase},
    {"str::to_uppercase", Builtin::StrToUppercase},
    {"str::substring", Builtin::StrSubstring},
};

// The argument checks share one shape: each gives false after writing the
// failure text, so a call reads as a chain of checks.
class Checks {
 public:
  explicit Checks(std::string& failure) : failure_(failure) {}

  bool fail(std::string text) {
    failure_ = std::move(text);
    return false;
  }

  // A tuple of exactly `length` values.
  const Value::Tuple* tuple(const Value& argument, std::size_t length) {
    if (!argument.is(ValueKind::Tuple)) {
      fail(expected_tuple(argument));
      return nullptr;
    }
    if (argument.as_tuple().size() != length) {
      fail(expected_tuple_of_length(length, argument));
      return nullptr;
    }
    return &argument.as_tuple();
  }

  bool number(const Value& value, double& out) {
    if (!value.is_number()) return fail(expected_number(value));
    out = value.to_float();
    return true;
  }

  bool integer(const Value& value, std::int64_t& out) {
    if (!value.is(ValueKind::Int)) return fail(expected_int(value));
    out = value.as_int();
    return true;
  }

  bool number_pair(const Value& argument, double& a, double& b) {
    const Value::Tuple* pair = tuple(argument, 2);
    return pair && number((*pair)[0], a) && number((*pair)[1], b);
  }

  bool integer_pair(const Value& argument, std::int64_t& a, std::int64_t& b) {
    const Value::Tuple* pair = tuple(argument, 2);
    return pair && integer((*pair)[0], a) && integer((*pair)[1], b);
  }

  // An element that `contains` can look for: a text, a number or a boolean.
  bool searchable(const Value& value) {
    if (value.is(ValueKind::Tuple) || value.is(ValueKind::Empty))
      return fail(expected_one_of({ValueKind::String, ValueKind::Int, ValueKind::Float, ValueKind::Boolean}, value));
    return true;
  }

 private:
  std::string& failure_;
};

bool contains(const Value::Tuple& items, const Value& wanted) {
  for (const Value& item : items)
    if (item == wanted) return true;
  return false;
}

// min and max keep one extreme over the floats (NaN passed over) and one
// over the ints; the int wins only when it beats the float extreme strictly.
bool extreme(const Value& argument, bool smallest, Value& result, Checks& check) {
  if (!argument.is(ValueKind::Tuple)) return check.fail(expected_tuple(argument));
  const auto beats = [smallest](auto a, auto b) { return smallest ? a < b : a > b; };
  double float_extreme = smallest ? std::numeric_limits<double>::infinity() : -std::numeric_limits<double>::infinity();
  std::int64_t int_extreme = 0;
  bool has_int = false;
  for (const Value& item : argument.as_tuple()) {
    if (item.is(ValueKind::Int)) {
      if (!has_int || beats(item.as_int(), int_extreme)) int_extreme = item.as_int();
      has_int = true;
    } else if (item.is(ValueKind::Float)) {
      if (beats(item.as_float(), float_extreme)) float_extreme = item.as_float();
    } else {
      return check.fail(expected_number(item));
    }
  }
  if (has_int && beats(static_cast<double>(int_extreme), float_extreme)) result = Value::of_int(int_extreme);
  else result = Value::of_float(float_extreme);
  return true;
}

std::string change_case(const std::string& text, bool upper) {
  UErrorCode status = U_ZERO_ERROR;
  // The root locale: the language's case rules do not follow the user's locale.
  std::unique_ptr<UCaseMap, decltype(&ucasemap_close)> map(ucasemap_open("", 0, &status), &ucasemap_close);
  if (U_FAILURE(status) || text.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max() / 4))
    return text;
  const auto convert = upper ? &ucasemap_utf8ToUpper : &ucasemap_utf8ToLower;
  std::string out(text.size() + 16, '\0');
  auto length = convert(map.get(), out.data(), static_cast<std::int32_t>(out.size()), text.data(),
                        static_cast<std::int32_t>(text.size()), &status);
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    status = U_ZERO_ERROR;
    out.assign(static_cast<std::size_t>(length), '\0');
    length = convert(map.get(), out.data(), static_cast<std::int32_t>(out.size()), text.data(),
                     static_cast<std::int32_t>(text.size()), &status);
  }
  if (U_FAILURE(status)) return text;
  out.resize(static_cast<std::size_t>(length));
  return out;
}

// True when a byte offset starts a character (or is the end of the text).
bool is_character_boundary(const std::string& text, std::size_t offset) {
  return offset == text.size() || (static_cast<unsigned char>(text[offset]) & 0xC0) != 0x80;
}

bool substring(const Value& argument, Value& result, Checks& check) {
  if (!argument.is(ValueKind::Tuple)) return check.fail(expected_tuple(argument));
  const Value::Tuple& items = argument.as_tuple();
  if (items.size() != 2 && items.size() != 3) return check.fail(expected_tuple_of_length(2, 3, argument));
  if (!items[0].is(ValueKind::String)) return check.fail(expected_string(items[0]));
  const std::string& text = items[0].as_string();
  std::int64_t start = 0;
  std::int64_t end = static_cast<std::int64_t>(text.size());
  if (!check.integer(items[1], start)) return false;
  if (items.size() == 3 && !check.integer(items[2], end)) return false;
  if (start < 0 || end < 0 || start > end || static_cast<std::uint64_t>(end) > text.size() ||
      !is_character_boundary(text, static_cast<std::size_t>(start)) ||
      !is_character_boundary(text, static_cast<std::size_t>(end)))
    return check.fail(std::string(kInvalidIndex));
  result = Value::of_string(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
  return true;
}

// The float functions of one number.
double apply_float_function(Builtin builtin, double x) {
  switch (builtin) {
    case Builtin::Floor: return std::floor(x);
    case Builtin::Round: return std::round(x);  // halves away from zero
    case Builtin::Ceil: return std::ceil(x);
    case Builtin::Ln: return std::log(x);
    case Builtin::Log2: return std::log2(x);
    case Builtin::Log10: return std::log10(x);
    case Builtin::Exp: return std::exp(x);
    case Builtin::Exp2: return std::exp2(x);
    case Builtin::Sqrt: return std::sqrt(x);
    case Builtin::Cbrt: return std::cbrt(x);
    case Builtin::Sin: return std::sin(x);
    case Builtin::Cos: return std::cos(x);
    case Builtin::Tan: return std::tan(x);
    case Builtin::Asin: return std::asin(x);
    case Builtin::Acos: return std::acos(x);
    case Builtin::Atan: return std::atan(x);
    case Builtin::Sinh: return std::sinh(x);
    case Builtin::Cosh: return std::cosh(x);
    case Builtin::Tanh: return std::tanh(x);
    case Builtin::Asinh: return std::asinh(x);
    case Builtin::Acosh: return std::acosh(x);
    case Builtin::Atanh: return std::atanh(x);
    default: return x;
  }
}

}  // namespace

Builtin find_builtin(std::string_view name) {
  for (const Entry& entry : kBuiltins)
    if (entry.name == name) return entry.builtin;
  return Builtin::None;
}

bool call_builtin(Builtin builtin, Value&& argument, Value& result, std::string& failure) {
  Checks check(failure);
  switch (builtin) {
    case Builtin::None: return check.fail("no such built-in function");

    case Builtin::If: {
      const Value::Tuple* items = check.tuple(argument, 3);
      if (!items) return false;
      if (!(*items)[0].is(ValueKind::Boolean)) return check.fail(expected_boolean((*items)[0]));
      result = std::move(argument.as_tuple()[(*items)[0].as_boolean() ? 1 : 2]);
      return true;
    }
    case Builtin::Min: return extreme(argument, true, result, check);
    case Builtin::Max: return extreme(argument, false, result, check);
    case Builtin::Len:
      if (argument.is(ValueKind::String))
        result = Value::of_int(static_cast<std::int64_t>(argument.as_string().size()));
      else if (argument.is(ValueKind::Tuple))
        result = Value::of_int(static_cast<std::int64_t>(argument.as_tuple().size()));
      else
        return check.fail(expected_one_of({ValueKind::String, ValueKind::Tuple}, argument));
      return true;
    case Builtin::Typeof: result = Value::of_string(std::string(kind_word(argument.kind()))); return true;

    case Builtin::Abs:
      if (argument.is(ValueKind::Int)) {
        const std::int64_t x = argument.as_int();
        // The smallest int has no positive counterpart among the ints.
        if (x == std::numeric_limits<std::int64_t>::min()) return check.fail(fmt::format("Error negating -{}", x));
        result = Value::of_int(x < 0 ? -x : x);
      } else if (argument.is(ValueKind::Float)) {
        result = Value::of_float(std::fabs(argument.as_float()));
      } else {
        return check.fail(expected_number(argument));
      }
      return true;
    case Builtin::Floor:
    case Builtin::Round:
    case Builtin::Ceil:
    case Builtin::Ln:
    case Builtin::Log2:
    case Builtin::Log10:
    case Builtin::Exp:
    case Builtin::Exp2:
    case Builtin::Sqrt:
    case Builtin::Cbrt:
    case Builtin::Sin:
    case Builtin::Cos:
    case Builtin::Tan:
    case Builtin::Asin:
    case Builtin::Acos:
    case Builtin::Atan:
    case Builtin::Sinh:
    case Builtin::Cosh:
    case Builtin::Tanh:
    case Builtin::Asinh:
    case Builtin::Acosh:
    case Builtin::Atanh: {
      double x = 0;
      if (!check.number(argument, x)) return false;
      result = Value::of_float(apply_float_function(builtin, x));
      return true;
    }
    case Builtin::Log:
    case Builtin::Pow:
    case Builtin::Atan2:
    case Builtin::Hypot: {
      double a = 0, b = 0;
      if (!check.number_pair(argument, a, b)) return false;
      if (builtin == Builtin::Log) result = Value::of_float(std::log(a) / std::log(b));
      else if (builtin == Builtin::Pow) result = Value::of_float(std::pow(a, b));
      else if (builtin == Builtin::Atan2) result = Value::of_float(std::atan2(a, b));
      else result = Value::of_float(std::hypot(a, b));
      return true;
    }
    case Builtin::IsNan:
    case Builtin::IsFinite:
    case Builtin::IsInfinite:
    case Builtin::IsNormal: {
      double x = 0;
      if (!check.number(argument, x)) return false;
      // An int converts to a finite float, normal unless it is 0.
      if (builtin == Builtin::IsNan) result = Value::of_boolean(std::isnan(x));
      else if (builtin == Builtin::IsFinite) result = Value::of_boolean(std::isfinite(x));
      else if (builtin == Builtin::IsInfinite) result = Value::of_boolean(std::isinf(x));
      else result = Value::of_boolean(std::isnormal(x));
      return true;
    }

    case Builtin::BitAnd:
    case Builtin::BitOr:
    case Builtin::BitXor:
    case Builtin::Shl:
    case Builtin::Shr: {
      std::int64_t a = 0, b = 0;
      if (!check.integer_pair(argument, a, b)) return false;
      const unsigned count = static_cast<unsigned>(static_cast<std::uint64_t>(b) & 63);
      std::int64_t value = 0;
      if (builtin == Builtin::BitAnd) value = a & b;
      else if (builtin == Builtin::BitOr) value = a | b;
      else if (builtin == Builtin::BitXor) value = a ^ b;
      else if (builtin == Builtin::Shl) value = static_cast<std::int64_t>(static_cast<std::uint64_t>(a) << count);
      else value = a >> count;  // arithmetic: the sign bit is copied in
      result = Value::of_int(value);
      return true;
    }
    case Builtin::BitNot: {
      std::int64_t a = 0;
      if (!check.integer(argument, a)) return false;
      result = Value::of_int(~a);
      return true;
    }

    case Builtin::Contains: {
      const Value::Tuple* pair = check.tuple(argument, 2);
      if (!pair) return false;
      const Value& haystack = (*pair)[0];
      const Value& wanted = (*pair)[1];
      if (!haystack.is(ValueKind::Tuple)) return check.fail(expected_tuple(haystack));
      if (!check.searchable(wanted)) return false;
      result = Value::of_boolean(contains(haystack.as_tuple(), wanted));
      return true;
    }
    case Builtin::ContainsAny: {
      const Value::Tuple* pair = check.tuple(argument, 2);
      if (!pair) return false;
      const Value& haystack = (*pair)[0];
      const Value& wanted = (*pair)[1];
      if (!haystack.is(ValueKind::Tuple)) return check.fail(expected_tuple(haystack));
      if (!wanted.is(ValueKind::Tuple)) return check.fail(expected_tuple(wanted));
      for (const Value& item : wanted.as_tuple())
        if (!check.searchable(item)) return false;
      bool found = false;
      for (const Value& item : wanted.as_tuple()) found = found || contains(haystack.as_tuple(), item);
      result = Value::of_boolean(found);
      return true;
    }

    case Builtin::StrFrom: result = Value::of_string(string_form(argument)); return true;
    case Builtin::StrTrim:
    case Builtin::StrToLowercase:
    case Builtin::StrToUppercase: {
      if (!argument.is(ValueKind::String)) return check.fail(expected_string(argument));
      const std::string& text = argument.as_string();
      if (builtin == Builtin::StrTrim) result = Value::of_string(std::string(trim(text)));
      else result = Value::of_string(change_case(text, builtin == Builtin::StrToUppercase));
      return true;
    }
    case Builtin::StrSubstring: return substring(argument, result, check);
  }
  return check.fail("no such built-in function");
}

}  // namespace quillmere::core::metadata::formula::expression

#pragma once
// The values of the formula language: every evaluation yields one value of
// one of six kinds. There is no implicit conversion between kinds; ints and
// floats mix only where an operator says so.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace quillmere::core::metadata::formula {

// In the order of the variant inside `Value`, so that a kind is its index.
enum class ValueKind : std::uint8_t { String, Float, Int, Boolean, Tuple, Empty };

// The kind's name in error texts: "String", "Float", "Int", "Boolean", "Tuple", "Empty".
std::string_view kind_name(ValueKind kind);

// The word that `typeof` gives: "string", "float", "int", "boolean", "tuple", "empty".
std::string_view kind_word(ValueKind kind);

class Value {
 public:
  using Tuple = std::vector<Value>;

  // The empty value.
  Value() = default;

  static Value of_string(std::string text) { return Value(std::in_place_index<0>, std::move(text)); }
  static Value of_float(double number) { return Value(std::in_place_index<1>, number); }
  static Value of_int(std::int64_t number) { return Value(std::in_place_index<2>, number); }
  static Value of_boolean(bool truth) { return Value(std::in_place_index<3>, truth); }
  static Value of_tuple(Tuple items) { return Value(std::in_place_index<4>, std::move(items)); }

  ValueKind kind() const { return static_cast<ValueKind>(data_.index()); }
  bool is(ValueKind k) const { return kind() == k; }
  bool is_number() const { return is(ValueKind::Float) || is(ValueKind::Int); }

  // Each accessor requires the matching kind.
  const std::string& as_string() const { return std::get<0>(data_); }
  std::string& as_string() { return std::get<0>(data_); }
  double as_float() const { return std::get<1>(data_); }
  std::int64_t as_int() const { return std::get<2>(data_); }
  bool as_boolean() const { return std::get<3>(data_); }
  const Tuple& as_tuple() const { return std::get<4>(data_); }
  Tuple& as_tuple() { return std::get<4>(data_); }

  // A number as a float (an int converted); requires `is_number()`.
  double to_float() const { return is(ValueKind::Int) ? static_cast<double>(as_int()) : as_float(); }

  // The language's equality: same kind and equal contents, floats by IEEE
  // comparison (NaN unequal to itself, 0.0 equal to -0.0), so 1 == 1.0 is false.
  friend bool operator==(const Value& a, const Value& b) { return a.data_ == b.data_; }

 private:
  template <std::size_t I, class T>
  Value(std::in_place_index_t<I> index, T&& content) : data_(index, std::forward<T>(content)) {}

  std::variant<std::string, double, std::int64_t, bool, Tuple, std::monostate> data_{std::in_place_index<5>};
};

// The debug form, as error texts print a value: Int(5), Float(2.0),
// String("a\"b"), Boolean(true), Tuple([Int(1), String("a")]), Empty.
std::string debug_form(const Value& value);

// The display form: a text in double quotes without escapes, numbers and
// booleans plain, a tuple as (1, "a"), empty as ().
std::string display_form(const Value& value);

// What `str::from` makes of a value: a text unchanged, everything else in its
// display form.
std::string string_form(const Value& value);

// A list of kinds as error texts print it: [String, Int].
std::string kind_list(std::initializer_list<ValueKind> kinds);

}  // namespace quillmere::core::metadata::formula

#pragma once
// The values of the formula language: every evaluation yields one value of
// one of six kinds. There is no implicit conversion between kinds; ints and
// floats mix only where an operator says so.

#include <bit>
#include <cassert>
#include <cstdint>
#include <initializer_list>
#include <new>
#include <string>
#include <string_view>
#include <utility>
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
  Value() noexcept {}

  static Value of_string(std::string text) {
    Value value(ValueKind::String);
    new (&value.string_) std::string(std::move(text));
    return value;
  }
  static Value of_float(double number) { return Value(ValueKind::Float, std::bit_cast<std::uint64_t>(number)); }
  static Value of_int(std::int64_t number) { return Value(ValueKind::Int, static_cast<std::uint64_t>(number)); }
  static Value of_boolean(bool truth) { return Value(ValueKind::Boolean, truth ? 1 : 0); }
  static Value of_tuple(Tuple items) {
    Value value(ValueKind::Tuple);
    new (&value.tuple_) Tuple(std::move(items));
    return value;
  }

  Value(const Value& other) { copy_content(other); }
  Value(Value&& other) noexcept : kind_(other.kind_) { move_content(other); }
  Value& operator=(const Value& other) {
    if (this == &other) return *this;
    if (!owns_memory() && !other.owns_memory()) {
      kind_ = other.kind_;
      bits_ = other.bits_;
      return *this;
    }
    Value copy(other);
    return *this = std::move(copy);
  }
  Value& operator=(Value&& other) noexcept {
    if (this == &other) return *this;
    if (!owns_memory() && !other.owns_memory()) {
      kind_ = other.kind_;
      bits_ = other.bits_;
      return *this;
    }
    // `other` may live inside this value (an element of its tuple).
    Value taken(std::move(other));
    release();
    kind_ = taken.kind_;
    move_content(taken);
    return *this;
  }
  ~Value() { release(); }

  ValueKind kind() const { return kind_; }
  bool is(ValueKind k) const { return kind_ == k; }
  bool is_number() const { return kind_ == ValueKind::Float || kind_ == ValueKind::Int; }

  // Each accessor requires the matching kind.
  const std::string& as_string() const {
    assert(is(ValueKind::String));
    return string_;
  }
  std::string& as_string() {
    assert(is(ValueKind::String));
    return string_;
  }
  double as_float() const {
    assert(is(ValueKind::Float));
    return std::bit_cast<double>(bits_);
  }
  std::int64_t as_int() const {
    assert(is(ValueKind::Int));
    return static_cast<std::int64_t>(bits_);
  }
  bool as_boolean() const {
    assert(is(ValueKind::Boolean));
    return bits_ != 0;
  }
  const Tuple& as_tuple() const {
    assert(is(ValueKind::Tuple));
    return tuple_;
  }
  Tuple& as_tuple() {
    assert(is(ValueKind::Tuple));
    return tuple_;
  }

  // A number as a float (an int converted); requires `is_number()`.
  double to_float() const { return kind_ == ValueKind::Int ? static_cast<double>(as_int()) : as_float(); }

  // The language's equality: same kind and equal contents, floats by IEEE
  // comparison (NaN unequal to itself, 0.0 equal to -0.0), so 1 == 1.0 is false.
  friend bool operator==(const Value& a, const Value& b);

 private:
  explicit Value(ValueKind kind) : kind_(kind) {}
  Value(ValueKind kind, std::uint64_t bits) : kind_(kind), bits_(bits) {}

  // Texts and tuples hold memory of their own; numbers, booleans and empty
  // are copied as plain bits, which keeps evaluation off the heap.
  bool owns_memory() const { return kind_ == ValueKind::String || kind_ == ValueKind::Tuple; }

  void release() {
    if (kind_ == ValueKind::String)
      string_.~basic_string();
    else if (kind_ == ValueKind::Tuple)
      tuple_.~Tuple();
    kind_ = ValueKind::Empty;
  }

  // Copies into a value that holds nothing; the kind is set last, so that a
  // copy that fails to get memory leaves an empty value behind.
  void copy_content(const Value& other) {
    if (other.kind_ == ValueKind::String)
      new (&string_) std::string(other.string_);
    else if (other.kind_ == ValueKind::Tuple)
      new (&tuple_) Tuple(other.tuple_);
    else
      bits_ = other.bits_;
    kind_ = other.kind_;
  }
  // Fills the content of a value whose kind was just set from `other`.
  void move_content(Value& other) noexcept {
    if (kind_ == ValueKind::String)
      new (&string_) std::string(std::move(other.string_));
    else if (kind_ == ValueKind::Tuple)
      new (&tuple_) Tuple(std::move(other.tuple_));
    else
      bits_ = other.bits_;
  }

  ValueKind kind_ = ValueKind::Empty;
  union {
    std::uint64_t bits_ = 0;  // an int, the bits of a float, or 1 and 0 for true and false
    std::string string_;
    Tuple tuple_;
  };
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

/*
 * Implements the language's value equality and the text forms of values and kinds that messages,
 * typeof and string conversion use. Each function switches over all six kinds, and the return
 * after each switch is reached only for a value outside the enumeration. Tuples recurse through
 * joined, which applies the same form to every nested element.
 */
#include "metadata/formula/expression/value.h"

#include "metadata/formula/expression/numbers.h"
#include "text.h"

namespace quillmere::core::metadata::formula {
namespace {

template <class Form>
std::string joined(const Value::Tuple& items, Form form) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ", ";
    out += form(items[i]);
  }
  return out;
}

}  // namespace

bool operator==(const Value& a, const Value& b) {
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    // Kinds are already known to match here, so each accessor's assertion holds.
    case ValueKind::String: return a.as_string() == b.as_string();
    // Double comparison makes NaN unequal to itself and 0.0 equal to -0.0.
    case ValueKind::Float: return a.as_float() == b.as_float();
    case ValueKind::Int: return a.as_int() == b.as_int();
    case ValueKind::Boolean: return a.as_boolean() == b.as_boolean();
    // std::vector equality compares sizes and then elements through this same operator, so nested
    // floats follow the same rules.
    case ValueKind::Tuple: return a.as_tuple() == b.as_tuple();
    case ValueKind::Empty: return true;
  }
  return false;
}

std::string_view kind_name(ValueKind kind) {
  switch (kind) {
    case ValueKind::String: return "String";
    case ValueKind::Float: return "Float";
    case ValueKind::Int: return "Int";
    case ValueKind::Boolean: return "Boolean";
    case ValueKind::Tuple: return "Tuple";
    case ValueKind::Empty: return "Empty";
  }
  return "Empty";
}

std::string_view kind_word(ValueKind kind) {
  switch (kind) {
    case ValueKind::String: return "string";
    case ValueKind::Float: return "float";
    case ValueKind::Int: return "int";
    case ValueKind::Boolean: return "boolean";
    case ValueKind::Tuple: return "tuple";
    case ValueKind::Empty: return "empty";
  }
  return "empty";
}

std::string debug_form(const Value& value) {
  switch (value.kind()) {
    case ValueKind::String: return "String(" + debug_quoted(value.as_string()) + ")";
    case ValueKind::Float: return "Float(" + float_debug_text(value.as_float()) + ")";
    case ValueKind::Int: return "Int(" + std::to_string(value.as_int()) + ")";
    case ValueKind::Boolean: return value.as_boolean() ? "Boolean(true)" : "Boolean(false)";
    case ValueKind::Tuple: return "Tuple([" + joined(value.as_tuple(), debug_form) + "])";
    case ValueKind::Empty: return "Empty";
  }
  return "Empty";
}

std::string display_form(const Value& value) {
  switch (value.kind()) {
    case ValueKind::String: return "\"" + value.as_string() + "\"";
    case ValueKind::Float: return float_display_text(value.as_float());
    case ValueKind::Int: return std::to_string(value.as_int());
    case ValueKind::Boolean: return value.as_boolean() ? "true" : "false";
    case ValueKind::Tuple: return "(" + joined(value.as_tuple(), display_form) + ")";
    case ValueKind::Empty: return "()";
  }
  return "()";
}

std::string string_form(const Value& value) {
  // Only a top-level text loses its quotes: "a" becomes a, while a tuple holding "a" still becomes
  // ("a").
  return value.is(ValueKind::String) ? value.as_string() : display_form(value);
}

std::string kind_list(std::initializer_list<ValueKind> kinds) {
  std::string out = "[";
  for (ValueKind kind : kinds) {
    // The size passes 1 only once a kind follows the "[", so the separator goes before every kind
    // but the first; {String, Int} gives "[String, Int]", and an empty list gives "[]".
    if (out.size() > 1) out += ", ";
    out += kind_name(kind);
  }
  return out + "]";
}

}  // namespace quillmere::core::metadata::formula

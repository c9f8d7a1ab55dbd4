/*
 * Builds the failure texts that operators and built-ins share. Each function formats one fixed
 * sentence that names the expected kind and prints the offending value with debug_form, so the
 * same mistake always gets the same wording.
 */
#include "metadata/formula/expression/failures.h"

#include <fmt/format.h>

namespace quillmere::core::metadata::formula::expression {

std::string expected_number(const Value& got) {
  return fmt::format("Expected a Value::Float or Value::Int, but got {}.", debug_form(got));
}

std::string expected_number_or_string(const Value& got) {
  return fmt::format("Expected a Value::Number or a Value::String, but got {}.", debug_form(got));
}

std::string expected_boolean(const Value& got) {
  return fmt::format("Expected a Value::Boolean, but got {}.", debug_form(got));
}

std::string expected_string(const Value& got) {
  return fmt::format("Expected a Value::String, but got {}.", debug_form(got));
}

std::string expected_int(const Value& got) {
  return fmt::format("Expected a Value::Int, but got {}.", debug_form(got));
}

std::string expected_tuple(const Value& got) {
  return fmt::format("Expected a Value::Tuple, but got {}.", debug_form(got));
}

std::string expected_tuple_of_length(std::size_t length, const Value& got) {
  return fmt::format("Expected a Value::Tuple of length {}, but got {}.", length, debug_form(got));
}

// The two-bound overload prints a range, as in "length 1 to 3", for a tuple whose allowed size is
// a span rather than one count.
std::string expected_tuple_of_length(std::size_t least, std::size_t greatest, const Value& got) {
  return fmt::format("Expected a Value::Tuple of length {} to {}, but got {}.", least, greatest, debug_form(got));
}

// kind_list writes every accepted kind in a single place in the sentence, instead of one text per
// combination.
std::string expected_one_of(std::initializer_list<ValueKind> kinds, const Value& got) {
  return fmt::format("Expected one of {}, but got {}.", kind_list(kinds), debug_form(got));
}

}  // namespace quillmere::core::metadata::formula::expression

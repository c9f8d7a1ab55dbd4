#pragma once
// The texts of evaluation failures that operators and built-in functions
// share. A value in them is printed in its debug form.

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

#include "metadata/formula/expression/value.h"

namespace quillmere::core::metadata::formula::expression {

inline constexpr std::string_view kInvalidIndex = "Tried to access a tuple or string at an invalid index";
inline constexpr std::string_view kCannotManipulateContext = "Cannot manipulate context";

std::string expected_number(const Value& got);
std::string expected_number_or_string(const Value& got);
std::string expected_boolean(const Value& got);
std::string expected_string(const Value& got);
std::string expected_int(const Value& got);
std::string expected_tuple(const Value& got);
std::string expected_tuple_of_length(std::size_t length, const Value& got);
std::string expected_tuple_of_length(std::size_t least, std::size_t greatest, const Value& got);
std::string expected_one_of(std::initializer_list<ValueKind> kinds, const Value& got);

}  // namespace quillmere::core::metadata::formula::expression

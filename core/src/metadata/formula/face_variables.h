#pragma once
// The variables that face formulas read: the ten time variables of a frame
// ($hour, $minute, ...) and one variable per option value. The evaluator
// sees them with two leading underscores ($hour is __hour).

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "metadata/formula/expression/value.h"
#include "metadata/formula/formula.h"

namespace quillmere::core::metadata::formula {

// The time variables in their order in TimeVariables.
enum class TimeVariable : std::uint8_t {
  Hour,
  Minute,
  Second,
  Millisecond,
  Hour12,
  Year,
  Month,
  Day,
  Weekday,
  Yearday,
};
inline constexpr std::size_t kTimeVariableCount = 10;

// The time variables of one frame, by TimeVariable.
struct TimeVariables {
  std::array<std::int64_t, kTimeVariableCount> values{};
};

TimeVariables time_variables(const TimeSnapshot& time);

// The values a time variable takes for every valid date and time, both ends
// included, by TimeVariable: $hour 0 to 23, $minute and $second 0 to 59,
// $millisecond 0 to 999, $hour12 1 to 12, $year -32767 to 32767, $month 1
// to 12, $day 1 to 31, $weekday 1 to 7, $yearday 1 to 366.
struct TimeRange {
  std::int64_t least;
  std::int64_t greatest;
};
inline constexpr std::array<TimeRange, kTimeVariableCount> kTimeRanges{{
    {0, 23},
    {0, 59},
    {0, 59},
    {0, 999},
    {1, 12},
    {-32767, 32767},
    {1, 12},
    {1, 31},
    {1, 7},
    {1, 366},
}};

// The place in TimeVariables of the variable a formula reads as `name`
// (__hour and so on), or -1.
int time_variable_of(std::string_view name);

// One option value as the formulas read it, under the option's name.
using OptionVariable = std::pair<std::string, Value>;

// The option values as variables, in ascending name order: a Boolean as a
// boolean, a Color as the text "#rrggbb", a TimeFormat as the int 12 or 24
// (Auto counts as 24), a Number as an int, a Choice as its word.
std::vector<OptionVariable> option_variables(const OptionValues& options);

// The value of the option that a formula reads as `name` (__wave for the
// option wave), or null.
const Value* option_of(std::string_view name, const std::vector<OptionVariable>& options);

}  // namespace quillmere::core::metadata::formula

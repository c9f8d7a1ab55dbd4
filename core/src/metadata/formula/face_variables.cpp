/*
 * Builds the values that face formulas read. time_variables fills the ten-slot array of one frame
 * from a TimeSnapshot, and option_variables turns the option values into name and value pairs.
 * time_variable_of and option_of map a formula's "__"-prefixed name to a slot or to a value.
 * option_of binary-searches, so it relies on option_variables keeping the options in ascending
 * name order.
 */
#include "metadata/formula/face_variables.h"

#include <algorithm>
#include <chrono>

#include "settings.h"
#include "timing.h"

namespace quillmere::core::metadata::formula {

namespace {

Value option_variable(const SettingValue& value) {
  switch (value.kind()) {
    case SettingValue::Kind::Boolean: return Value::of_boolean(*value.boolean());
    case SettingValue::Kind::Color: return Value::of_string(format_color(*value.color()));
    // Only Hours12 gives 12; every other time format gives 24.
    case SettingValue::Kind::TimeFormat: return Value::of_int(*value.time_format() == TimeFormat::Hours12 ? 12 : 24);
    case SettingValue::Kind::Number: return Value::of_int(*value.number());
    case SettingValue::Kind::Choice: return Value::of_string(std::string(*value.choice()));
  }
  // Reached only for a kind the switch does not list, and gives an empty Value.
  return Value();
}

}  // namespace

TimeVariables time_variables(const TimeSnapshot& time) {
  using namespace std::chrono;
  // Converting to sys_days gives day counts, so the weekday and the yearday come from day
  // arithmetic.
  const sys_days day(time.date);
  // The yearday is the day count from 1 January plus one: 1 March 2000 is 31 + 29 = 60 days after
  // it, so its yearday is 61.
  const sys_days new_year(time.date.year() / January / 1);
  TimeVariables variables;
  // Hour12 below is (hour + 11) % 12 + 1, which maps 0 to 12, 12 to 12 and 13 to 1; the weekday's
  // ISO encoding runs from Monday as 1 to Sunday as 7.
  auto set = [&](TimeVariable variable, std::int64_t value) {
    variables.values[static_cast<std::size_t>(variable)] = value;
  };
  set(TimeVariable::Hour, time.hour);
  set(TimeVariable::Minute, time.minute);
  set(TimeVariable::Second, time.second);
  set(TimeVariable::Millisecond, time.millisecond);
  set(TimeVariable::Hour12, (time.hour + 11) % 12 + 1);
  set(TimeVariable::Year, static_cast<int>(time.date.year()));
  set(TimeVariable::Month, static_cast<unsigned>(time.date.month()));
  set(TimeVariable::Day, static_cast<unsigned>(time.date.day()));
  set(TimeVariable::Weekday, weekday(day).iso_encoding());
  set(TimeVariable::Yearday, (day - new_year).count() + 1);
  return variables;
}

// The returned numbers are places in TimeVariables and must follow the order of the TimeVariable
// enum; a name without the "__" prefix is never a time variable.
int time_variable_of(std::string_view name) {
  if (!name.starts_with("__")) return -1;
  name.remove_prefix(2);
  // Every formula reads these once per frame, so the length decides before
  // any text is compared. The numbers are the places of TimeVariable.
  switch (name.size()) {
    case 3: return name == "day" ? 7 : -1;
    case 4: return name == "hour" ? 0 : name == "year" ? 5 : -1;
    case 5: return name == "month" ? 6 : -1;
    case 6: return name == "minute" ? 1 : name == "second" ? 2 : name == "hour12" ? 4 : -1;
    case 7: return name == "weekday" ? 8 : name == "yearday" ? 9 : -1;
    case 11: return name == "millisecond" ? 3 : -1;
    default: return -1;
  }
}

std::vector<OptionVariable> option_variables(const OptionValues& options) {
  std::vector<OptionVariable> variables;
  variables.reserve(options.size());
  // The option values are ordered by name already.
  for (const auto& [name, value] : options) variables.emplace_back(name, option_variable(value));
  return variables;
}

// lower_bound needs the vector in ascending name order, which option_variables keeps; with
// duplicate names the first one is found.
const Value* option_of(std::string_view name, const std::vector<OptionVariable>& options) {
  if (!name.starts_with("__")) return nullptr;
  name.remove_prefix(2);
  const auto found = std::lower_bound(
      options.begin(), options.end(), name,
      [](const OptionVariable& option, std::string_view key) { return option.first < key; });
  // lower_bound only finds the first name not less than the key, so equality is checked: __wav
  // finds wave first, and that is no match.
  if (found != options.end() && found->first == name) return &found->second;
  return nullptr;
}

}  // namespace quillmere::core::metadata::formula

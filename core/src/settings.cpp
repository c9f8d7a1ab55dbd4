/*
 * Implements setting values, the key-to-value map, option descriptions and the text parsers, and
 * the three steps that build the final map. settings_from_args scans the command line for "--name
 * value" pairs against an option table and stores the values that parse. fill_option_defaults then
 * adds each missing option's default, and resolve_auto_time_formats replaces every Auto time
 * format with the probe's answer. Parsers return none instead of complaining; settings_from_args
 * is the one place here that warns.
 */
#include "settings.h"

#include <charconv>
#include <limits>
#include <ostream>

#include <fmt/format.h>

#include "log.h"
#include "settings/system.h"
#include "text.h"

namespace quillmere::core {

namespace {

// Target of the warnings that settings_from_args writes.
constexpr std::string_view kLogTarget = "quillmere_core::settings";

// Visitor helper: one lambda per variant.
template <class... Handlers>
struct Overloaded : Handlers... {
  using Handlers::operator()...;
};
// Deduction guide, so that Overloaded{lambda, ...} takes its base classes from the lambdas given.
template <class... Handlers>
Overloaded(Handlers...) -> Overloaded<Handlers...>;

}  // namespace

// ---- Values -----------------------------------------------------------------------

std::optional<bool> SettingValue::boolean() const {
  // Index 0 is the bool alternative, matching the order of Kind; the accessors below use indices 1
  // to 4 the same way.
  if (const auto* value = std::get_if<0>(&payload_)) return *value;
  return std::nullopt;
}

std::optional<Rgb> SettingValue::color() const {
  if (const auto* value = std::get_if<1>(&payload_)) return *value;
  return std::nullopt;
}

std::optional<core::TimeFormat> SettingValue::time_format() const {
  if (const auto* value = std::get_if<2>(&payload_)) return *value;
  return std::nullopt;
}

std::optional<std::int32_t> SettingValue::number() const {
  if (const auto* value = std::get_if<3>(&payload_)) return *value;
  return std::nullopt;
}

std::optional<std::string_view> SettingValue::choice() const {
  // Views the stored string, so the view dangles once this value is changed or destroyed.
  if (const auto* value = std::get_if<4>(&payload_)) return std::string_view(*value);
  return std::nullopt;
}

std::string debug_form(TimeFormat format) {
  switch (format) {
    case TimeFormat::Auto: return "Auto";
    case TimeFormat::Hours12: return "Hours12";
    case TimeFormat::Hours24: return "Hours24";
  }
  // Reached only for a value outside the three enumerators, such as one cast from an integer.
  return "?";
}

std::string debug_form(const SettingValue& value) {
  // kind() is the payload index, so each accessor called below holds its payload and the
  // dereference never meets none.
  switch (value.kind()) {
    case SettingValue::Kind::Boolean: return fmt::format("Boolean({})", *value.boolean());
    case SettingValue::Kind::Color: return fmt::format("Color({})", debug_form(*value.color()));
    case SettingValue::Kind::TimeFormat: return fmt::format("TimeFormat({})", debug_form(*value.time_format()));
    case SettingValue::Kind::Number: return fmt::format("Number({})", *value.number());
    case SettingValue::Kind::Choice: return fmt::format("Choice({})", debug_quoted(*value.choice()));
  }
  return "?";
}

std::ostream& operator<<(std::ostream& out, const SettingValue& value) { return out << debug_form(value); }
std::ostream& operator<<(std::ostream& out, TimeFormat format) { return out << debug_form(format); }

// ---- The map -------------------------------------------------------------------------

const SettingValue* Settings::find(std::string_view key) const {
  const auto found = values_.find(key);
  // A pointer into the map, letting the typed getters read one payload without copying the whole
  // value.
  return found == values_.end() ? nullptr : &found->second;
}

std::optional<SettingValue> Settings::get(std::string_view key) const {
  // Copies the value, a Choice's string included.
  if (const auto* value = find(key)) return *value;
  return std::nullopt;
}

void Settings::insert(std::string_view key, SettingValue value) {
  // The std::less<> comparator allows lookup by string_view, so a std::string key is built only
  // when the key is new.
  const auto found = values_.find(key);
  if (found == values_.end())
    values_.emplace(std::string(key), std::move(value));
  else
    found->second = std::move(value);
}

std::optional<bool> Settings::boolean(std::string_view key) const {
  const auto* value = find(key);
  // An absent key and a key holding another variant both give none, so the caller cannot tell them
  // apart here.
  return value ? value->boolean() : std::nullopt;
}

std::optional<Rgb> Settings::color(std::string_view key) const {
  const auto* value = find(key);
  return value ? value->color() : std::nullopt;
}

std::optional<TimeFormat> Settings::time_format(std::string_view key) const {
  const auto* value = find(key);
  return value ? value->time_format() : std::nullopt;
}

std::optional<std::int32_t> Settings::number(std::string_view key) const {
  const auto* value = find(key);
  return value ? value->number() : std::nullopt;
}

std::optional<std::string_view> Settings::choice(std::string_view key) const {
  const auto* value = find(key);
  return value ? value->choice() : std::nullopt;
}

// ---- Option descriptions ---------------------------------------------------------------

std::string OptionKind::describe() const {
  return std::visit(Overloaded{
                        [](const Boolean&) -> std::string { return "true or false"; },
                        [](const Color&) -> std::string { return "a color like #rrggbb"; },
                        [](const TimeFormat&) -> std::string { return "auto, 12 or 24"; },
                        [](const Number& number) -> std::string {
                          // With min 50 and max 100 this gives "a whole number from 50 to 100".
                          return fmt::format("a whole number from {} to {}", number.min, number.max);
                        },
                        [](const Choice& choice) -> std::string {
                          // Joins the stored values, not the labels, with ", ": choices on and off
                          // give "one of on, off"; an empty list gives "one of ".
                          std::string values;
                          for (const auto& item : choice.choices) {
                            if (!values.empty()) values += ", ";
                            values += item.value;
                          }
                          return "one of " + values;
                        },
                    },
                    variant);
}

SettingValue OptionKind::default_value() const {
  // Wraps each kind's default in the matching SettingValue variant; a Choice default is taken as
  // given, not checked against the listed choices.
  return std::visit(Overloaded{
                        [](const Boolean& kind) { return SettingValue::Boolean(kind.default_value); },
                        [](const Color& kind) { return SettingValue::Color(kind.default_value); },
                        [](const TimeFormat& kind) { return SettingValue::TimeFormat(kind.default_value); },
                        [](const Number& kind) { return SettingValue::Number(kind.default_value); },
                        [](const Choice& kind) { return SettingValue::Choice(kind.default_value); },
                    },
                    variant);
}

// ---- Text forms ----------------------------------------------------------------------------

std::optional<TimeFormat> parse_time_format(std::string_view text) {
  text = trim(text);
  // Compared after trimming but case-sensitively, so "Auto" gives none.
  if (text == "auto") return TimeFormat::Auto;
  if (text == "12") return TimeFormat::Hours12;
  if (text == "24") return TimeFormat::Hours24;
  return std::nullopt;
}

std::string_view format_time_format(TimeFormat format) {
  switch (format) {
    case TimeFormat::Auto: return "auto";
    case TimeFormat::Hours12: return "12";
    case TimeFormat::Hours24: return "24";
  }
  // Reached only for a value outside the enumerators.
  return "auto";
}

std::optional<std::int32_t> parse_whole_number(std::string_view text) {
  text = trim(text);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // A lone sign, or empty text after trimming, gives none; a sign after white space, as in "- 5",
  // leaves a space that the digit check rejects.
  if (text.empty()) return std::nullopt;
  // Accumulate the magnitude in 64 bits; it may reach 2^31 for the smallest number.
  constexpr std::int64_t limit = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
  std::int64_t magnitude = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    magnitude = magnitude * 10 + (c - '0');
    // Stopping as soon as the magnitude passes 2^31 keeps an arbitrarily long digit string from
    // overflowing the 64-bit accumulator.
    if (magnitude > limit) return std::nullopt;
  }
  const std::int64_t value = negative ? -magnitude : magnitude;
  // Only the negative side may reach 2^31: "-2147483648" is kept, while "2147483648" passes the
  // loop but fails here.
  if (value > std::numeric_limits<std::int32_t>::max()) return std::nullopt;
  return static_cast<std::int32_t>(value);
}

std::optional<SettingValue> parse_word(std::string_view text) {
  text = trim(text);
  if (text.empty()) return std::nullopt;
  for (const char c : text) {
    // ASCII lower-case letters, digits and '_' only; an upper-case letter or '-' gives none.
    const bool allowed = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || c == '_';
    if (!allowed) return std::nullopt;
  }
  return SettingValue::Choice(std::string(text));
}

std::optional<SettingValue> parse_setting_value(const OptionKind& kind, std::string_view text) {
  return std::visit(Overloaded{
                        [&](const OptionKind::Boolean&) -> std::optional<SettingValue> {
                          // Deliberately exact: a truth value is not trimmed and not case-folded.
                          if (text == "true") return SettingValue::Boolean(true);
                          if (text == "false") return SettingValue::Boolean(false);
                          return std::nullopt;
                        },
                        [&](const OptionKind::Color&) -> std::optional<SettingValue> {
                          // The colour, time-format, number and choice branches all work on
                          // trimmed text; only the truth value sees the text as given.
                          if (const auto color = parse_color(text)) return SettingValue::Color(*color);
                          return std::nullopt;
                        },
                        [&](const OptionKind::TimeFormat&) -> std::optional<SettingValue> {
                          if (const auto format = parse_time_format(text)) return SettingValue::TimeFormat(*format);
                          return std::nullopt;
                        },
                        [&](const OptionKind::Number& number) -> std::optional<SettingValue> {
                          const auto value = parse_whole_number(text);
                          // Both ends included: with min 50 and max 100, "100" is kept while "49"
                          // and "101" give none.
                          if (!value || *value < number.min || *value > number.max) return std::nullopt;
                          return SettingValue::Number(*value);
                        },
                        [&](const OptionKind::Choice& choice) -> std::optional<SettingValue> {
                          const auto word = trim(text);
                          for (const auto& item : choice.choices)
                            if (item.value == word) return SettingValue::Choice(item.value);
                          return std::nullopt;
                        },
                    },
                    kind.variant);
}

// ---- Building the final map -------------------------------------------------------------------

Settings settings_from_args(std::span<const std::string> args, OptionTable table) {
  Settings settings;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    // Words that do not start with "--" are skipped one at a time, so stray values are ignored.
    if (arg.size() < 2 || !arg.starts_with("--")) continue;
    const std::string_view name = arg.substr(2);
    const OptionSpec* option = nullptr;
    // Linear scan in table order; if two entries share a name, the first one wins.
    for (const auto& entry : table) {
      if (entry.name == name) {
        option = &entry;
        break;
      }
    }
    // An unknown option does not consume the following word, so that word is examined next as a
    // possible option itself.
    if (!option) continue;

    // The next argument is this option's value, used or not.
    std::optional<SettingValue> value;
    // Example with boolean options a and b: "--a --b true" takes "--b" as a's value, warns, then
    // skips "true" as a non-option.
    if (i + 1 < args.size()) {
      ++i;
      value = parse_setting_value(option->kind, args[i]);
    }
    // A repeated option replaces its earlier value, since insert overwrites; the last valid one
    // wins.
    if (value)
      settings.insert(option->name, std::move(*value));
    else
      log::warn(kLogTarget, "{} needs {}", arg, option->kind.describe());
  }
  return settings;
}

// Takes and returns the map by value, so the host can chain the three steps with moves.
Settings fill_option_defaults(Settings settings, OptionTable table) {
  for (const auto& entry : table)
    if (!settings.get(entry.name)) settings.insert(entry.name, entry.kind.default_value());
  return settings;
}

Settings resolve_auto_time_formats(Settings settings) {
  return resolve_auto_time_formats(std::move(settings), [] { return settings::system_time_format(); });
}

Settings resolve_auto_time_formats(Settings settings, const std::function<TimeFormat()>& probe) {
  // Keys are gathered before any insert, so the map is not changed while it is being walked.
  std::vector<std::string> auto_keys;
  for (const auto& [key, value] : settings)
    if (value.time_format() == TimeFormat::Auto) auto_keys.push_back(key);
  // The probe runs once per Auto key, never when there is none, and each key stores whatever that
  // call returned.
  for (const auto& key : auto_keys) settings.insert(key, SettingValue::TimeFormat(probe()));
  return settings;
}

}  // namespace quillmere::core

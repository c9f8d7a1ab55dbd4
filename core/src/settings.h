#pragma once
// The user's settings as one value map, the option descriptions that option
// tables are made of, and the one text form of every setting value (the
// command line, the registry store and the settings dialog all read and write
// values through the parsers and writers below).
//
// The host builds the final map in three steps: the registry values, extended
// by `settings_from_args` (the command line wins), then
// `fill_option_defaults`, then `resolve_auto_time_formats`.
//
// Messages go to the log target "quillmere_core::settings".

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "rgb.h"

namespace quillmere::core {

// ---- Values -------------------------------------------------------------------

// A 12/24-hour preference; `Auto` follows the system. Text forms "auto", "12", "24".
enum class TimeFormat { Auto, Hours12, Hours24 };

// A setting's value: one of five variants, in this order. Build one with the
// named constructors (`SettingValue::Number(5)`), ask for a payload with the
// lower-case accessors (`value.number()`), which answer none for another variant.
class SettingValue {
 public:
  enum class Kind { Boolean, Color, TimeFormat, Number, Choice };

  static SettingValue Boolean(bool value) { return SettingValue(Payload(std::in_place_index<0>, value)); }
  static SettingValue Color(Rgb value) { return SettingValue(Payload(std::in_place_index<1>, value)); }
  static SettingValue TimeFormat(core::TimeFormat value) {
    return SettingValue(Payload(std::in_place_index<2>, value));
  }
  static SettingValue Number(std::int32_t value) { return SettingValue(Payload(std::in_place_index<3>, value)); }
  // A word: normally one of an option's choice values or of a face's option element.
  static SettingValue Choice(std::string text) {
    return SettingValue(Payload(std::in_place_index<4>, std::move(text)));
  }

  Kind kind() const { return static_cast<Kind>(payload_.index()); }

  std::optional<bool> boolean() const;
  std::optional<Rgb> color() const;
  std::optional<core::TimeFormat> time_format() const;
  std::optional<std::int32_t> number() const;
  // A view of the text, valid while this value lives unchanged.
  std::optional<std::string_view> choice() const;

  // Same variant and equal payloads (texts byte by byte).
  friend bool operator==(const SettingValue&, const SettingValue&) = default;

 private:
  using Payload = std::variant<bool, Rgb, core::TimeFormat, std::int32_t, std::string>;
  explicit SettingValue(Payload payload) : payload_(std::move(payload)) {}
  Payload payload_;
};

// Debug forms, as messages print values (a colour's, (32, 32, 32), is beside
// Rgb): Hours12 for a time format, and for a setting value the variant name
// with the payload in parentheses: Boolean(true), Color((32, 32, 32)),
// TimeFormat(Auto), Number(-5), Choice("on") (the text quoted with escapes).
std::string debug_form(TimeFormat format);
std::string debug_form(const SettingValue& value);

// Prints the debug form (test failure messages read better with it).
std::ostream& operator<<(std::ostream& out, const SettingValue& value);
std::ostream& operator<<(std::ostream& out, TimeFormat format);

// ---- The map --------------------------------------------------------------------

// Setting key -> value, keys unique and ordered byte by byte (a key that is a
// prefix of a longer one comes first). Any key is accepted.
class Settings {
 public:
  using Map = std::map<std::string, SettingValue, std::less<>>;

  Settings() = default;

  // A copy of the value under `key`, or none.
  std::optional<SettingValue> get(std::string_view key) const;
  // Inserts, or replaces the value of an existing key.
  void insert(std::string_view key, SettingValue value);

  // The payload when `key` holds that variant; none when it is absent or holds another.
  std::optional<bool> boolean(std::string_view key) const;
  std::optional<Rgb> color(std::string_view key) const;
  std::optional<TimeFormat> time_format(std::string_view key) const;
  std::optional<std::int32_t> number(std::string_view key) const;
  // A view of the Choice text, valid while the map is unchanged.
  std::optional<std::string_view> choice(std::string_view key) const;

  bool empty() const { return values_.empty(); }
  std::size_t size() const { return values_.size(); }
  // Entries in key order.
  Map::const_iterator begin() const { return values_.begin(); }
  Map::const_iterator end() const { return values_.end(); }

  friend bool operator==(const Settings&, const Settings&) = default;

 private:
  const SettingValue* find(std::string_view key) const;
  Map values_;
};

// ---- Option descriptions ----------------------------------------------------------

// The kind of an option with its default and limits; the kinds come in this order.
struct OptionKind {
  struct Boolean {
    bool default_value = false;
  };
  struct Color {
    Rgb default_value;
  };
  struct TimeFormat {
    core::TimeFormat default_value = core::TimeFormat::Auto;
  };
  // Allowed range min..max, both included.
  struct Number {
    std::int32_t default_value = 0;
    std::int32_t min = 0;
    std::int32_t max = 0;
  };
  // `value` is what is stored; `label` is what the settings dialog shows.
  struct ChoiceItem {
    std::string value;
    std::string label;
  };
  struct Choice {
    std::string default_value;
    std::vector<ChoiceItem> choices;
  };

  using Variant = std::variant<Boolean, Color, TimeFormat, Number, Choice>;

  OptionKind(Boolean kind) : variant(std::move(kind)) {}
  OptionKind(Color kind) : variant(std::move(kind)) {}
  OptionKind(TimeFormat kind) : variant(std::move(kind)) {}
  OptionKind(Number kind) : variant(std::move(kind)) {}
  OptionKind(Choice kind) : variant(std::move(kind)) {}

  // The text that names the accepted values in messages, such as
  // "a whole number from 50 to 100" or "one of on, schedule, off".
  std::string describe() const;

  // The default as a setting value.
  SettingValue default_value() const;

  Variant variant;
};

// One entry of an option table. `name` is the setting key, the registry value
// name and the command-line word after "--"; `label` is shown by the dialog.
struct OptionSpec {
  OptionKind kind;
  std::string name;
  std::string label;
};

// Option tables are passed as a list of entries in table order.
using OptionTable = std::span<const OptionSpec>;

// ---- Text forms --------------------------------------------------------------------
// Parsers never complain: an unusable text gives none and the caller decides.
// Every parser but the truth value trims Unicode white space first.

// The colour's text forms, parse_color and format_color, are beside Rgb.

// Exactly "auto", "12" or "24".
std::optional<TimeFormat> parse_time_format(std::string_view text);
// "auto", "12" or "24".
std::string_view format_time_format(TimeFormat format);

// An optional sign and decimal digits that fit in 32 signed bits.
std::optional<std::int32_t> parse_whole_number(std::string_view text);

// A non-empty word of '0'-'9', '_' and 'a'-'z' -> a Choice with the trimmed text.
std::optional<SettingValue> parse_word(std::string_view text);

// The text as a value of the option's kind: a truth value must be exactly
// "true" or "false" (not trimmed), a number must lie within the kind's range,
// a choice must be one of the listed values.
std::optional<SettingValue> parse_setting_value(const OptionKind& kind, std::string_view text);

// ---- Building the final map -----------------------------------------------------------

// The values given on the command line as "--name value" pairs for the names of
// `table`; a missing or invalid value is warned "{} needs {}" and skipped.
Settings settings_from_args(std::span<const std::string> args, OptionTable table);

// `settings` with the default of every option of `table` that has no value yet;
// existing values stay, whatever their variant.
Settings fill_option_defaults(Settings settings, OptionTable table);

// `settings` with every TimeFormat Auto replaced by the system's choice
// (`settings::system_time_format`, asked once per Auto value).
Settings resolve_auto_time_formats(Settings settings);
// The same with another source of the system's choice.
Settings resolve_auto_time_formats(Settings settings, const std::function<TimeFormat()>& probe);

}  // namespace quillmere::core

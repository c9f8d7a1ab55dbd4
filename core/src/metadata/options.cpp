/*
 * Reads a face's <option> declarations, lays the user's settings over them and flattens the result
 * into the table that formulas are compiled against. parse_options reads each option of the
 * metadata and gathers every failure's message rather than stopping at the first.
 * apply_settings_to_options then replaces a declared value with the setting of the same name where
 * fits allows it, warning where it does not. build_option_values turns the list into OptionValues,
 * so it runs last.
 */
#include "metadata/options.h"

#include <fmt/format.h>

#include "log.h"
#include "metadata/parser.h"
#include "text.h"

namespace quillmere::core::metadata {

namespace {

// The tries go in a fixed order: exactly "false" or "true", then a "#" colour, then a whole
// number, then a word; "#" text that is not a colour falls through to the later tries.
std::optional<SettingValue> read_declared_value(std::string_view written) {
  const std::string_view text = trim(written);
  if (text == "false") return SettingValue::Boolean(false);
  if (text == "true") return SettingValue::Boolean(true);
  if (text.starts_with('#'))
    if (const auto color = parse_color(text)) return SettingValue::Color(*color);
  if (const auto number = parse_whole_number(text)) return SettingValue::Number(*number);
  // None when parse_word also refuses, which parse_option_element reports as a bad value.
  return parse_word(text);
}

// Whether a user's setting may stand in for a declared value (Auto is never
// asked: the host resolves it before the face is read).
bool fits(const SettingValue& user, const SettingValue& declared) {
  using Kind = SettingValue::Kind;
  // A Choice fits any declared kind; a TimeFormat fits a declared Number or TimeFormat; every
  // other kind must match the declared kind exactly.
  switch (user.kind()) {
    case Kind::Choice: return true;
    case Kind::TimeFormat: return declared.kind() == Kind::Number || declared.kind() == Kind::TimeFormat;
    default: return user.kind() == declared.kind();
  }
}

}  // namespace

Result<ClockOption> parse_option_element(const MetadataElement& element) {
  const auto name = element.attribute("name");
  if (!name) return error("<option> has no name");
  const auto value = element.attribute("value");
  if (!value) return error("<option name=\"{}\"> has no value", *name);
  // A value that is present but empty still goes through the tries.
  auto declared = read_declared_value(*value);
  if (!declared)
    return error("<option name=\"{}\">: value {} must be true, false, #rrggbb, a whole number or a word", *name,
                 debug_quoted(*value));
  return ClockOption{std::string(*name), std::move(*declared)};
}

Result<std::vector<ClockOption>> parse_options(const svg::XmlDocument& document) {
  std::vector<ClockOption> options;
  std::string messages;
  for (const MetadataElement& element : metadata_elements(document)) {
    // Other metadata elements are read elsewhere; only options are looked at here.
    if (element.tag() != "option") continue;
    auto option = parse_option_element(element);
    if (option) {
      options.push_back(std::move(*option));
    } else {
      // Each message starts a new line, so the heading stands alone on the first.
      messages += '\n';
      messages += option.message();
    }
  }
  if (!messages.empty()) return error("Errors in the clock metadata:{}", messages);
  return options;
}

std::vector<ClockOption> apply_settings_to_options(std::vector<ClockOption> options, const Settings& settings) {
  for (ClockOption& option : options) {
    auto user = settings.get(option.name);
    // Options the user has not set keep their declared values.
    if (!user) continue;
    // Auto is warned about and skipped before fits is asked, so the declared value stays.
    if (user->time_format() == TimeFormat::Auto) {
      log::warn(kParserLogTarget,
                "Setting {} = auto ignored: the settings give the time format of the system in its place", option.name);
    } else if (fits(*user, option.value)) {
      option.value = std::move(*user);
    } else {
      log::warn(kParserLogTarget, "Setting {} = {} ignored: the clock declares it as {}", option.name,
                debug_form(*user), debug_form(option.value));
    }
  }
  return options;
}

OptionValues build_option_values(const std::vector<ClockOption>& options) {
  OptionValues values;
  for (const ClockOption& option : options) values.insert(option.name, option.value);
  return values;
}

// A thin lookup kept alongside the other option helpers.
std::optional<SettingValue> option_value(const OptionValues& values, std::string_view name) { return values.get(name); }

}  // namespace quillmere::core::metadata

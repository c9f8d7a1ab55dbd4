#pragma once
// The options a face declares (<option name="seconds" value="true"/>) and
// the user's settings laid over them. The result, the option values, is what
// every formula of the face is compiled against: $seconds reads it.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "metadata/document.h"
#include "metadata/formula/formula.h"
#include "result.h"
#include "settings.h"
#include "svg/xml.h"

namespace quillmere::core::metadata {

using formula::OptionValues;

struct ClockOption {
  std::string name;    // as written
  SettingValue value;  // the declared value; after apply_settings_to_options, what formulas see
  friend bool operator==(const ClockOption&, const ClockOption&) = default;
};

// Every <option> child of every `quillmere` element, in document order. Any
// faulty one makes the result "Errors in the clock metadata:" with every
// option message on its own line.
Result<std::vector<ClockOption>> parse_options(const svg::XmlDocument& document);

// One option; the declared value is the first of false, true, a "#" colour,
// a whole number and a word that accepts the trimmed text.
Result<ClockOption> parse_option_element(const MetadataElement& element);

// The options with the user's setting of the same name in place of the
// declared value where the kinds fit (a word always fits); a setting that
// does not fit is warned about and the declared value stays.
std::vector<ClockOption> apply_settings_to_options(std::vector<ClockOption> options, const Settings& settings);

// Name -> value; of two options with one name the later wins.
OptionValues build_option_values(const std::vector<ClockOption>& options);

// A copy of the value under exactly `name`, or none.
std::optional<SettingValue> option_value(const OptionValues& values, std::string_view name);

}  // namespace quillmere::core::metadata

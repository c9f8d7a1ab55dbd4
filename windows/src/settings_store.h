#pragma once
// The user's settings between runs: one registry value per option of an
// option table, under HKEY_CURRENT_USER\Software\Quillmere\<product name>.
//
//   backgroundcolor  REG_SZ     "#202020"          (colours, time formats, choices)
//   seconds          REG_DWORD  1                  (truth values and numbers)
//
// Values are read by the option's kind, whatever type they were stored with;
// anything that does not fit is left out, so that the option's default applies.
// No state is kept between calls. A load reads the registry file once, a save
// reads it once and replaces it once, whole.

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "settings.h"
#include "win32/registry.h"

namespace quillmere::windows {

// The settings stored for `product_name`, one for each option of `options`
// that holds a usable value. Never fails: without the key the map is empty.
core::Settings load_settings(std::string_view product_name, core::OptionTable options);

// Writes the value of every option of `options` that `settings` holds and
// deletes the stored value of every option it lacks. Other keys of `settings`
// and other values under the key are left alone. Answers ERROR_SUCCESS or the
// first system error code met; the values written before it stay written.
win32::LSTATUS save_settings(std::string_view product_name, core::OptionTable options, const core::Settings& settings);

// The option's value under the open `key`, paired with the option's name;
// none when it is missing or does not fit the option's kind and limits.
std::optional<std::pair<std::string, core::SettingValue>> read_registry_setting(win32::HKEY key,
                                                                                const core::OptionSpec& option);

}  // namespace quillmere::windows

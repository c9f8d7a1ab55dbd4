#include "settings_store.h"

#include <algorithm>
#include <vector>

#include <fmt/format.h>

#include "text.h"

namespace quillmere::windows {
namespace {

using namespace win32;
using Bytes = std::vector<BYTE>;

// Names and texts go to the registry as UTF-16 (a byte that is not UTF-8
// becomes the replacement character).
using core::utf16_from_utf8_lossy;

// The first read's buffer; longer data is read again with the size the
// registry reports.
constexpr std::size_t first_buffer_size = 2048;

std::u16string key_path(std::string_view product_name) {
  return utf16_from_utf8_lossy(fmt::format("{}\\{}", "Software\\Quillmere", product_name));
}

// String data as stored: UTF-16 little-endian with one terminating null.
Bytes string_data(std::string_view text) {
  Bytes out;
  for (char16_t unit : utf16_from_utf8_lossy(text)) {
    out.push_back(static_cast<BYTE>(unit & 0xFF));
    out.push_back(static_cast<BYTE>(unit >> 8));
  }
  out.insert(out.end(), {0, 0});
  return out;
}

Bytes dword_data(std::uint32_t number) {
  return {static_cast<BYTE>(number), static_cast<BYTE>(number >> 8), static_cast<BYTE>(number >> 16),
          static_cast<BYTE>(number >> 24)};
}

// The text of string data: an odd last byte is dropped, an unpaired surrogate
// becomes the replacement character, trailing nulls go, and the nulls between
// the strings of a list become line feeds. Variables are not expanded.
std::string string_text(const Bytes& data, DWORD type) {
  std::u16string units(data.size() / 2, u'\0');
  for (std::size_t i = 0; i < units.size(); ++i) units[i] = static_cast<char16_t>(data[2 * i] | data[2 * i + 1] << 8);
  while (!units.empty() && units.back() == u'\0') units.pop_back();
  if (type == REG_MULTI_SZ) std::replace(units.begin(), units.end(), u'\0', u'\n');
  return core::utf8_from_utf16_lossy(units);
}

bool is_string_type(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ; }

// The four bytes of a DWORD in the order its type says, as a signed number.
std::optional<std::int32_t> dword_number(const Bytes& data, DWORD type) {
  if ((type != REG_DWORD && type != REG_DWORD_BIG_ENDIAN) || data.size() != 4) return std::nullopt;
  const std::uint32_t little = data[0] | data[1] << 8 | data[2] << 16 | static_cast<std::uint32_t>(data[3]) << 24;
  const std::uint32_t big = data[3] | data[2] << 8 | data[1] << 16 | static_cast<std::uint32_t>(data[0]) << 24;
  return static_cast<std::int32_t>(type == REG_DWORD ? little : big);
}

// The whole data of a value, however long.
std::optional<std::pair<DWORD, Bytes>> query_value(HKEY key, const std::u16string& name) {
  Bytes buffer(first_buffer_size);
  DWORD type = REG_NONE;
  for (;;) {
    auto size = static_cast<DWORD>(buffer.size());
    const auto status = RegQueryValueExW(key, name.c_str(), nullptr, &type, buffer.data(), &size);
    if (status == ERROR_SUCCESS) {
      buffer.resize(size);
      return std::pair{type, std::move(buffer)};
    }
    // A reported size that is no larger would ask the same question again.
    if (status != ERROR_MORE_DATA || size <= buffer.size()) return std::nullopt;
    buffer.resize(size);
  }
}

std::optional<core::SettingValue> convert(const core::OptionKind& kind, DWORD type, const Bytes& data) {
  return std::visit(
      [&](const auto& limits) -> std::optional<core::SettingValue> {
        using Kind = std::decay_t<decltype(limits)>;
        if constexpr (std::is_same_v<Kind, core::OptionKind::Boolean>) {
          const auto number = dword_number(data, type);
          if (!number) return std::nullopt;
          return core::SettingValue::Boolean(*number != 0);
        } else if constexpr (std::is_same_v<Kind, core::OptionKind::Number>) {
          const auto number = dword_number(data, type);
          if (!number || *number < limits.min || *number > limits.max) return std::nullopt;
          return core::SettingValue::Number(*number);
        } else {
          // Colours, time formats and choices: a string of any of the three types.
          if (!is_string_type(type)) return std::nullopt;
          return core::parse_setting_value(kind, string_text(data, type));
        }
      },
      kind.variant);
}

struct Written {
  DWORD type;
  Bytes data;
};

// How a value is stored: by its own variant, not by the option's kind.
Written stored_form(const core::SettingValue& value) {
  switch (value.kind()) {
    case core::SettingValue::Kind::Boolean: return {REG_DWORD, dword_data(*value.boolean() ? 1 : 0)};
    case core::SettingValue::Kind::Color: return {REG_SZ, string_data(core::format_color(*value.color()))};
    case core::SettingValue::Kind::TimeFormat:
      return {REG_SZ, string_data(core::format_time_format(*value.time_format()))};
    case core::SettingValue::Kind::Number: return {REG_DWORD, dword_data(static_cast<std::uint32_t>(*value.number()))};
    case core::SettingValue::Kind::Choice: return {REG_SZ, string_data(*value.choice())};
  }
  return {REG_NONE, {}};
}

// Deleting a value that is not there has nothing left to do.
bool deletion_done(LSTATUS status) {
  switch (status) {
    case ERROR_SUCCESS:
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME: return true;
    default: return false;
  }
}

}  // namespace

std::optional<std::pair<std::string, core::SettingValue>> read_registry_setting(HKEY key,
                                                                                const core::OptionSpec& option) {
  const auto stored = query_value(key, utf16_from_utf8_lossy(option.name));
  if (!stored) return std::nullopt;
  auto value = convert(option.kind, stored->first, stored->second);
  if (!value) return std::nullopt;
  return std::pair{option.name, std::move(*value)};
}

core::Settings load_settings(std::string_view product_name, core::OptionTable options) {
  core::Settings settings;
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, key_path(product_name).c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
    return settings;
  for (const auto& option : options) {
    if (auto setting = read_registry_setting(key, option)) settings.insert(setting->first, std::move(setting->second));
  }
  RegCloseKey(key);
  return settings;
}

LSTATUS save_settings(std::string_view product_name, core::OptionTable options, const core::Settings& settings) {
  HKEY key = nullptr;
  if (auto status = RegCreateKeyExW(HKEY_CURRENT_USER, key_path(product_name).c_str(), 0, nullptr,
                                    REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key, nullptr);
      status != ERROR_SUCCESS)
    return status;
  // The registry keeps the writes of an open key together and replaces its
  // file once, at the flush: a screensaver starting meanwhile, or a save cut
  // short, finds either the settings before the save or those after it.
  LSTATUS status = ERROR_SUCCESS;
  for (const auto& option : options) {
    const auto name = utf16_from_utf8_lossy(option.name);
    const auto value = settings.get(option.name);
    if (!value) {
      status = RegDeleteValueW(key, name.c_str());
      if (deletion_done(status)) status = ERROR_SUCCESS;
    } else {
      const auto written = stored_form(*value);
      status = RegSetValueExW(key, name.c_str(), 0, written.type, written.data.data(),
                              static_cast<DWORD>(written.data.size()));
    }
    if (status != ERROR_SUCCESS) break;
  }
  // What was written before a failure stays written.
  const auto flushed = RegFlushKey(key);
  RegCloseKey(key);
  return status != ERROR_SUCCESS ? status : flushed;
}

}  // namespace quillmere::windows

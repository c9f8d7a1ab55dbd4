/*
 * Turns the settings map into NightSettings, keeping each field's struct default when its value is
 * missing or out of range, and answers per hour whether the clock dims. A 12/24-hour format stored
 * under a numeric key is read as the number 12 or 24.
 */
#include "night.h"

#include <algorithm>

#include "log.h"
#include "text.h"

namespace quillmere::core {

namespace {

constexpr std::string_view kLogTarget = "quillmere_core::night";

// A missing choice gives Off quietly. Unknown text also gives Off, but is logged.
NightMode read_mode(const Settings& settings) {
  const auto text = settings.choice("nightmode");
  if (!text) return NightMode::Off;
  if (*text == "on") return NightMode::On;
  if (*text == "schedule") return NightMode::Schedule;
  if (*text == "off") return NightMode::Off;
  log::warn(kLogTarget, "Night mode {} is unknown, the clock does not dim", debug_quoted(*text));
  return NightMode::Off;
}

// A number from the map, where a 12/24-hour format counts as the number 12 or
// 24 (the settings model stores "12" and "24" as formats) and Auto as none.
std::optional<std::int64_t> read_number(const Settings& settings, std::string_view key) {
  if (const auto number = settings.number(key)) return *number;
  if (const auto format = settings.time_format(key)) {
    if (*format == TimeFormat::Hours12) return 12;
    if (*format == TimeFormat::Hours24) return 24;
  }
  return std::nullopt;
}

std::uint32_t read_hour(const Settings& settings, std::string_view key, std::uint32_t fallback) {
  const auto hour = read_number(settings, key);
  // Out-of-range values keep the default: a key stored as the 24-hour format reads as 24 and falls
  // back.
  if (!hour || *hour < 0 || *hour > 23) return fallback;
  return static_cast<std::uint32_t>(*hour);
}

}  // namespace

NightSettings NightSettings::from_settings(const Settings& settings) {
  NightSettings night;
  night.mode = read_mode(settings);
  night.start_hour = read_hour(settings, "nightstart", night.start_hour);
  night.end_hour = read_hour(settings, "nightend", night.end_hour);
  // A percent such as 45 becomes 0.45. The clamp then holds 150 at 1.0 and -10 at 0.0.
  if (const auto percent = read_number(settings, "nightbrightness"))
    night.brightness = static_cast<float>(static_cast<double>(*percent) / 100.0);
  night.brightness = std::clamp(night.brightness, 0.0f, 1.0f);
  return night;
}

bool NightSettings::is_night(std::uint32_t hour) const {
  switch (mode) {
    case NightMode::Off: return false;
    case NightMode::On: return true;
    case NightMode::Schedule:
      // With equal hours this range is empty, so there is no night. For start 21 and end 7 the
      // next line wraps midnight: 23 and 3 are night, 7 and 12 are not.
      if (end_hour >= start_hour) return start_hour <= hour && hour < end_hour;
      return hour >= start_hour || hour < end_hour;
  }
  // Reached only for a mode value outside the enum.
  return false;
}

float NightSettings::target_brightness(std::uint32_t hour) const { return is_night(hour) ? brightness : 1.0f; }

}  // namespace quillmere::core

#pragma once
// Whether and when the clock dims at night. Read once from the settings when
// the view is made; the view applies them on every drawn frame. Messages go to
// the log target "quillmere_core::night".

#include <cstdint>

#include "settings.h"

namespace quillmere::core {

// Setting texts "off", "schedule" and "on".
enum class NightMode { Off = 0, Schedule = 1, On = 2 };

struct NightSettings {
  std::uint32_t start_hour = 21;  // first night hour
  std::uint32_t end_hour = 7;     // first hour after the night
  float brightness = 0.3f;        // 0..1, the brightness at night
  NightMode mode = NightMode::Off;

  // Reads "nightmode", "nightstart", "nightend" and "nightbrightness"; a value
  // that does not fit gives that field's default. Never fails.
  static NightSettings from_settings(const Settings& settings);

  // Whether `hour` (0-23) is a night hour. In Schedule mode the night runs
  // from start_hour up to end_hour, across midnight when end_hour is the
  // smaller; equal hours make no night.
  bool is_night(std::uint32_t hour) const;

  // The brightness the clock moves to at `hour`: `brightness` at night, else 1.
  float target_brightness(std::uint32_t hour) const;

  friend bool operator==(const NightSettings&, const NightSettings&) = default;
};

}  // namespace quillmere::core

/*
 * Tests how NightSettings reads the keys nightmode, nightstart, nightend and nightbrightness into
 * a mode, an hour span and a brightness, and falls back to defaults when a key is absent or its
 * value is unusable. The read helper isolates one key per case, and LogCapture checks which values
 * warn. The last tests set the fields directly to check that is_night and target_brightness follow
 * the mode, and then read all four keys at once.
 */
#include "night.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/log_capture.h"

namespace quillmere::core {
namespace {

using testing::LogCapture;

// Settings holding only the one key, so each case changes a single field and every other field
// keeps its default.
NightSettings read(std::string_view key, SettingValue value) {
  Settings settings;
  settings.insert(key, std::move(value));
  return NightSettings::from_settings(settings);
}

// An empty Settings gives Off, hours 21 to 7 and brightness 0.3. It also writes no log records, so
// a missing key never warns.
TEST(NightSettings, EmptySettingsGiveTheDefaults) {
  LogCapture capture;
  const auto night = NightSettings::from_settings(Settings{});
  EXPECT_EQ(night.mode, NightMode::Off);
  EXPECT_EQ(night.start_hour, 21u);
  EXPECT_EQ(night.end_hour, 7u);
  EXPECT_FLOAT_EQ(night.brightness, 0.3f);
  EXPECT_TRUE(capture.records().empty());
}

// Only the exact lowercase words are accepted: "On" warns and falls back to Off. A boolean or
// number value falls back to Off without a warning. The warning shows the word with its quotes and
// newline escaped, so dim "me" plus a newline appears as dim \"me\"\n.
TEST(NightSettings, ModeIsReadFromItsExactWord) {
  struct Case {
    SettingValue value;
    NightMode expected;
    std::vector<std::string> warnings;
  };
  const Case cases[] = {
      {SettingValue::Choice("on"), NightMode::On, {}},
      {SettingValue::Choice("schedule"), NightMode::Schedule, {}},
      {SettingValue::Choice("off"), NightMode::Off, {}},
      {SettingValue::Choice("On"), NightMode::Off, {"Night mode \"On\" is unknown, the clock does not dim"}},
      {SettingValue::Choice("dim \"me\"\n"),
       NightMode::Off,
       {"Night mode \"dim \\\"me\\\"\\n\" is unknown, the clock does not dim"}},
      {SettingValue::Boolean(true), NightMode::Off, {}},
      {SettingValue::Number(2), NightMode::Off, {}},
  };
  // A fresh capture in each iteration, so each case's warnings are compared on their own.
  for (const auto& c : cases) {
    LogCapture capture;
    EXPECT_EQ(read("nightmode", c.value).mode, c.expected) << c.value;
    // Only Warn records from the night target are compared; an empty vector means the case must
    // not warn.
    EXPECT_EQ(capture.messages(log::Level::Warn, "quillmere_core::night"), c.warnings) << c.value;
  }
}

// Hours 0 to 23 are taken as they are; 24, negatives and the smallest 32-bit value fall back to
// each key's own default (21 for start, 7 for end). Hours12 reads as the hour 12, while Hours24,
// Auto, a number written as text and a boolean all give the defaults.
TEST(NightSettings, HoursOutsideTheDayGiveTheDefault) {
  struct Case {
    SettingValue value;
    std::uint32_t start;  // as nightstart
    std::uint32_t end;    // as nightend
  };
  const Case cases[] = {
      {SettingValue::Number(0), 0, 0},
      {SettingValue::Number(23), 23, 23},
      {SettingValue::Number(22), 22, 22},
      {SettingValue::Number(24), 21, 7},
      {SettingValue::Number(-1), 21, 7},
      {SettingValue::Number(-2147483647 - 1), 21, 7},
      {SettingValue::TimeFormat(TimeFormat::Hours12), 12, 12},
      {SettingValue::TimeFormat(TimeFormat::Hours24), 21, 7},
      {SettingValue::TimeFormat(TimeFormat::Auto), 21, 7},
      {SettingValue::Choice("5"), 21, 7},
      {SettingValue::Boolean(true), 21, 7},
  };
  // Each value is read once under each key because the two keys have different defaults.
  for (const auto& c : cases) {
    EXPECT_EQ(read("nightstart", c.value).start_hour, c.start) << c.value;
    EXPECT_EQ(read("nightend", c.value).end_hour, c.end) << c.value;
  }
}

// A number is taken as a percent and clamped into 0..1: 45 gives 0.45, 150 and the largest int
// give 1.0, and -20 gives 0.0. Hours12 and Hours24 count as 12 and 24 percent, even though 24 is
// refused as an hour. Auto and a colour keep the default 0.3.
TEST(NightSettings, BrightnessIsAPercentClampedToOne) {
  struct Case {
    SettingValue value;
    float expected;
  };
  const Case cases[] = {
      {SettingValue::Number(45), 0.45f},
      {SettingValue::Number(150), 1.0f},
      {SettingValue::Number(-20), 0.0f},
      {SettingValue::Number(0), 0.0f},
      {SettingValue::Number(100), 1.0f},
      {SettingValue::Number(2147483647), 1.0f},
      {SettingValue::TimeFormat(TimeFormat::Hours12), 0.12f},
      {SettingValue::TimeFormat(TimeFormat::Hours24), 0.24f},
      {SettingValue::TimeFormat(TimeFormat::Auto), 0.3f},
      {SettingValue::Color(Rgb{255, 255, 255}), 0.3f},
  };
  for (const auto& c : cases) EXPECT_FLOAT_EQ(read("nightbrightness", c.value).brightness, c.expected) << c.value;
}

// Schedule marks hours from start up to but not including end, wrapping past midnight: 21..7 gives
// 21, 22, 23 and 0 to 6. Equal start and end give no night hours, 23..0 gives only 23, On gives
// all 24 hours whatever the span, and Off gives none.
TEST(NightSettings, NightHoursFollowTheMode) {
  struct Case {
    NightMode mode;
    std::uint32_t start;
    std::uint32_t end;
    std::vector<std::uint32_t> night_hours;
  };
  const Case cases[] = {
      {NightMode::Schedule, 21, 7, {0, 1, 2, 3, 4, 5, 6, 21, 22, 23}},
      {NightMode::Schedule, 8, 18, {8, 9, 10, 11, 12, 13, 14, 15, 16, 17}},
      {NightMode::Schedule, 9, 9, {}},
      {NightMode::Schedule, 0, 0, {}},
      {NightMode::Schedule, 23, 0, {23}},
      {NightMode::Schedule, 0, 1, {0}},
      {NightMode::On, 9, 9, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23}},
      {NightMode::Off, 21, 7, {}},
  };
  for (const auto& c : cases) {
    // The fields are set directly, skipping from_settings, so the spans need not pass its range
    // rules.
    NightSettings night;
    night.mode = c.mode;
    night.start_hour = c.start;
    night.end_hour = c.end;
    night.brightness = 0.25f;
    std::vector<std::uint32_t> night_hours;
    for (std::uint32_t hour = 0; hour < 24; ++hour) {
      if (night.is_night(hour)) night_hours.push_back(hour);
      // At a night hour the target is the set brightness; at any other hour it is full brightness,
      // 1.0.
      EXPECT_FLOAT_EQ(night.target_brightness(hour), night.is_night(hour) ? 0.25f : 1.0f);
    }
    // The mode is cast to int only so the failure message can print it.
    EXPECT_EQ(night_hours, c.night_hours) << static_cast<int>(c.mode) << " " << c.start << ".." << c.end;
  }
}

TEST(NightSettings, AllFourKeysReadTogether) {
  Settings settings;
  settings.insert("nightmode", SettingValue::Choice("schedule"));
  settings.insert("nightstart", SettingValue::Number(22));
  settings.insert("nightend", SettingValue::Number(0));
  settings.insert("nightbrightness", SettingValue::Number(45));
  // Aggregate order is start, end, brightness, mode. It also shows that an end hour of 0 is
  // accepted.
  const NightSettings expected{22, 0, 0.45f, NightMode::Schedule};
  EXPECT_EQ(NightSettings::from_settings(settings), expected);
}

}  // namespace
}  // namespace quillmere::core

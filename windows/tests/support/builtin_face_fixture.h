#pragma once
// What the tests of the built-in face share: the face read with a user's
// settings as the host reads it, the values and visibility of its parts at a
// time, and the names of groups of its parts.

#include <chrono>
#include <cmath>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include "builtin_face.h"
#include "log.h"
#include "metadata/parser.h"
#include "options.h"
#include "settings.h"
#include "support/log_capture.h"
#include "timing.h"

namespace quillmere::windows::testing_support {

using namespace std::chrono;
using core::SettingValue;
using core::Settings;
using core::TimeFormat;
using core::TimeSnapshot;
using core::metadata::ClockMetadata;
using core::metadata::ElementDescription;
using core::metadata::FormulaValue;
using core::metadata::ValueExpression;
using testing::LogCapture;

// ---- The face with a user's settings ---------------------------------------------------------

// What a user changed, and what the system's 12/24-hour preference says.
struct Config {
  TimeFormat system_format = TimeFormat::Hours24;
  std::vector<std::pair<std::string, SettingValue>> user;
};

// The host's settings chain: the user's values, the option table's defaults
// for everything else, and the time format `Auto` resolved through the probe.
inline Settings completed(const Config& config) {
  Settings settings;
  for (const auto& [key, value] : config.user) settings.insert(key, value);
  settings = core::fill_option_defaults(std::move(settings), OPTIONS);
  return core::resolve_auto_time_formats(std::move(settings), [&] { return config.system_format; });
}

inline Config with_wave() { return {TimeFormat::Hours24, {{"wave", SettingValue::Boolean(true)}}}; }
inline Config twelve_hours() { return {TimeFormat::Hours12, {}}; }
inline Config option_off(std::string key) {
  return {TimeFormat::Hours24, {{std::move(key), SettingValue::Boolean(false)}}};
}

// The face as parsed with these settings. A metadata error or any warning is
// a fault of the face under this configuration.
inline ClockMetadata parse_face(const Config& config) {
  LogCapture capture;
  auto face = core::metadata::parse_metadata(builtin_face(), completed(config));
  EXPECT_TRUE(face.ok()) << face.message();
  EXPECT_EQ(capture.messages(log::Level::Warn), std::vector<std::string>{});
  EXPECT_EQ(capture.messages(log::Level::Error), std::vector<std::string>{});
  if (!face.ok()) return {};
  return std::move(*face);
}

inline TimeSnapshot at(year_month_day date, std::uint32_t hour, std::uint32_t minute, std::uint32_t second,
                       std::uint32_t millisecond) {
  return TimeSnapshot{date, hour, minute, second, millisecond};
}

inline std::string date_text(year_month_day date) {
  return fmt::format("{}-{:02}-{:02}", static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                     static_cast<unsigned>(date.day()));
}

// Any ordinary day: these cases do not read the date.
inline constexpr year_month_day kDay = year{2025} / March / 3;

inline TimeSnapshot at(std::uint32_t hour, std::uint32_t minute, std::uint32_t second, std::uint32_t millisecond) {
  return at(kDay, hour, minute, second, millisecond);
}

inline const ElementDescription* find_element(const ClockMetadata& face, std::string_view id) {
  for (const auto& element : face.elements) {
    if (element.id == id) return &element;
  }
  return nullptr;
}

// The frame of a sprite or the angle of a rotation.
inline const ValueExpression* formula_of(const ClockMetadata& face, std::string_view id) {
  const ElementDescription* element = find_element(face, id);
  if (element == nullptr) return nullptr;
  if (const auto* sprite = element->sprite()) return &sprite->value_expr;
  return &element->rotate()->angle_expr;
}

// The value as the element renderers take it, after making sure that the
// formula really gave a number: number_at turns a failure into 0, which
// would pass for frame 0.
inline ::testing::AssertionResult number_of(const ClockMetadata& face, std::string_view id, const TimeSnapshot& time,
                                            float& out) {
  const ValueExpression* formula = formula_of(face, id);
  if (formula == nullptr) return ::testing::AssertionFailure() << "no element " << id;
  const auto value = formula->evaluate(time);
  if (!value.ok()) return ::testing::AssertionFailure() << value.message();
  if (value->kind() != FormulaValue::Kind::Number) {
    return ::testing::AssertionFailure() << id << " gives " << value->kind_word();
  }
  out = formula->number_at(time);
  return ::testing::AssertionSuccess();
}

// The ids that the show effects hide at this time. A show without a value
// at some time is itself a fault.
inline std::set<std::string> hidden_ids(const ClockMetadata& face, const TimeSnapshot& time) {
  std::set<std::string> hidden;
  for (const auto& effect : face.effects) {
    if (!effect.kind.is_show()) continue;
    const auto value = effect.value_at(&time);
    if (!value) {
      ADD_FAILURE() << "show " << fmt::format("{}", fmt::join(effect.ids, " ")) << " has no value";
      continue;
    }
    if (!*value->boolean()) hidden.insert(effect.ids.begin(), effect.ids.end());
  }
  return hidden;
}

inline std::vector<std::string> numbered(std::string_view prefix, int count) {
  std::vector<std::string> ids;
  for (int i = 0; i < count; ++i) ids.push_back(fmt::format("{}{}", prefix, i));
  return ids;
}

inline std::vector<std::string> concat(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

inline const std::vector<std::string> kSecondsParts = {"second_tens_upper", "second_ones_upper", "second_tens_lower",
                                                       "second_ones_lower", "second_flap",       "second_tens_flap",
                                                       "second_ones_flap",  "second_base"};
inline const std::vector<std::string> kSnowLayers = concat({numbered("snow_distant", 3), numbered("snow_far", 3),
                                                            numbered("snow_mid", 3), numbered("snow_near", 3),
                                                            numbered("snow_close", 3)});

// Parsed once per distinct configuration: the marker lookup renders the
// whole drawing, which is the slow part of a parse.
inline const ClockMetadata& face_for(const Config& config) {
  static std::map<std::string, ClockMetadata> faces;
  std::string key = core::debug_form(config.system_format);
  for (const auto& [name, value] : config.user) key += fmt::format(" {}={}", name, core::debug_form(value));
  auto found = faces.find(key);
  if (found == faces.end()) found = faces.emplace(key, parse_face(config)).first;
  return found->second;
}

}  // namespace quillmere::windows::testing_support

// The built-in face read the way the clock reads it: the host's option table
// completes the settings, `parse_metadata` compiles the formulas against
// them, and the cards, the countdown, the lights and the snow are asked for
// their values at chosen times.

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

namespace quillmere::windows {
namespace {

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
Settings completed(const Config& config) {
  Settings settings;
  for (const auto& [key, value] : config.user) settings.insert(key, value);
  settings = core::fill_option_defaults(std::move(settings), OPTIONS);
  return core::resolve_auto_time_formats(std::move(settings), [&] { return config.system_format; });
}

Config with_wave() { return {TimeFormat::Hours24, {{"wave", SettingValue::Boolean(true)}}}; }
Config twelve_hours() { return {TimeFormat::Hours12, {}}; }
Config option_off(std::string key) { return {TimeFormat::Hours24, {{std::move(key), SettingValue::Boolean(false)}}}; }

// The face as parsed with these settings. A metadata error or any warning is
// a fault of the face under this configuration.
ClockMetadata parse_face(const Config& config) {
  LogCapture capture;
  auto face = core::metadata::parse_metadata(builtin_face(), completed(config));
  EXPECT_TRUE(face.ok()) << face.message();
  EXPECT_EQ(capture.messages(log::Level::Warn), std::vector<std::string>{});
  EXPECT_EQ(capture.messages(log::Level::Error), std::vector<std::string>{});
  if (!face.ok()) return {};
  return std::move(*face);
}

TimeSnapshot at(year_month_day date, std::uint32_t hour, std::uint32_t minute, std::uint32_t second,
                std::uint32_t millisecond) {
  return TimeSnapshot{date, hour, minute, second, millisecond};
}

std::string date_text(year_month_day date) {
  return fmt::format("{}-{:02}-{:02}", static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                     static_cast<unsigned>(date.day()));
}

// Any ordinary day: these cases do not read the date.
constexpr year_month_day kDay = year{2025} / March / 3;

TimeSnapshot at(std::uint32_t hour, std::uint32_t minute, std::uint32_t second, std::uint32_t millisecond) {
  return at(kDay, hour, minute, second, millisecond);
}

const ElementDescription* find_element(const ClockMetadata& face, std::string_view id) {
  for (const auto& element : face.elements) {
    if (element.id == id) return &element;
  }
  return nullptr;
}

// The frame of a sprite or the angle of a rotation.
const ValueExpression* formula_of(const ClockMetadata& face, std::string_view id) {
  const ElementDescription* element = find_element(face, id);
  if (element == nullptr) return nullptr;
  if (const auto* sprite = element->sprite()) return &sprite->value_expr;
  return &element->rotate()->angle_expr;
}

// The value as the element renderers take it, after making sure that the
// formula really gave a number: number_at turns a failure into 0, which
// would pass for frame 0.
::testing::AssertionResult number_of(const ClockMetadata& face, std::string_view id, const TimeSnapshot& time,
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
std::set<std::string> hidden_ids(const ClockMetadata& face, const TimeSnapshot& time) {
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

std::vector<std::string> numbered(std::string_view prefix, int count) {
  std::vector<std::string> ids;
  for (int i = 0; i < count; ++i) ids.push_back(fmt::format("{}{}", prefix, i));
  return ids;
}

std::vector<std::string> concat(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

const std::vector<std::string> kSecondsParts = {"second_tens_upper", "second_ones_upper", "second_tens_lower",
                                                "second_ones_lower", "second_flap",       "second_tens_flap",
                                                "second_ones_flap",  "second_base"};
const std::vector<std::string> kSnowLayers = concat({numbered("snow_distant", 3), numbered("snow_far", 3),
                                                     numbered("snow_mid", 3), numbered("snow_near", 3),
                                                     numbered("snow_close", 3)});

// ---- Reading the face with the host's defaults ---------------------------------------------

class BuiltinFaceDefaults : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { face_ = new ClockMetadata(parse_face(Config{})); }
  static void TearDownTestSuite() {
    delete face_;
    face_ = nullptr;
  }
  static const ClockMetadata& face() { return *face_; }

 private:
  static inline ClockMetadata* face_ = nullptr;
};

TEST_F(BuiltinFaceDefaults, DrawsItsMovingPartsBackToFront) {
  std::vector<std::string> ids;
  for (const auto& element : face().elements) ids.push_back(element.id);
  const std::vector<std::string> expected = concat({
      // behind the case
      numbered("snow_distant", 3),
      numbered("snow_far", 3),
      // the cards, by their markers; upper half, lower half, flap at each
      {"hour_flap"},
      {"hour_single_upper", "hour_single_lower", "hour_single_flap"},
      {"hour_tens_upper", "hour_tens_lower", "hour_tens_flap"},
      {"hour_ones_upper", "hour_ones_lower", "hour_ones_flap"},
      {"ampm_upper", "ampm_lower", "ampm_flap"},
      {"minute_flap"},
      {"minute_tens_upper", "minute_tens_lower", "minute_tens_flap"},
      {"minute_ones_upper", "minute_ones_lower", "minute_ones_flap"},
      {"second_flap"},
      {"second_tens_upper", "second_tens_lower", "second_tens_flap"},
      {"second_ones_upper", "second_ones_lower", "second_ones_flap"},
      // the countdown, the lights, then the snow in front of everything
      {"n1_0", "n2_0", "n2_1", "n3_0", "n3_1", "n3_2"},
      numbered("bulb", 18),
      numbered("snow_mid", 3),
      numbered("snow_near", 3),
      numbered("snow_close", 3),
  });
  ASSERT_EQ(expected.size(), 66u);
  EXPECT_EQ(ids, expected);
}

TEST_F(BuiltinFaceDefaults, EveryFormulaGivesItsKindAtTheTestTime) {
  const TimeSnapshot midnight = core::metadata::formula::test_time();
  for (const auto& element : face().elements) {
    float value = -1;
    EXPECT_TRUE(number_of(face(), element.id, midnight, value));
  }
  for (const auto& effect : face().effects) {
    const auto value = effect.value.evaluate(midnight);
    ASSERT_TRUE(value.ok()) << value.message();
    EXPECT_EQ(value->kind(), FormulaValue::Kind::Boolean) << effect.value.source();
  }
  ASSERT_TRUE(face().size.has_value());
  EXPECT_EQ(face().size_at(&midnight), 0.9f);
  EXPECT_EQ(face().background, (core::Rgb{0, 0, 0}));
  EXPECT_EQ(face().bounds, std::nullopt);
}

TEST_F(BuiltinFaceDefaults, SnowTurnsAboutAPointFarToTheLeft) {
  for (const auto& id : kSnowLayers) {
    SCOPED_TRACE(id);
    const ElementDescription* element = find_element(face(), id);
    ASSERT_NE(element, nullptr);
    const auto* rotate = element->rotate();
    ASSERT_NE(rotate, nullptr);
    EXPECT_EQ(rotate->center, (core::Point{-20000, 298}));
    EXPECT_EQ(rotate->pivot, std::nullopt);
    EXPECT_FALSE(rotate->orbit.has_value());
    EXPECT_TRUE(rotate->angle_expr.uses_variable("millisecond"));
  }
}

// Where each sprite's frames come from and where they are drawn.
TEST_F(BuiltinFaceDefaults, SpritesTakeTheirFramesAndMarkers) {
  struct Row {
    std::vector<std::string> ids;
    std::string prefix;
    std::string marker;
    float x, y;
  };
  const std::vector<Row> rows = {
      {{"hour_flap"}, "plate", "hour_at", 255.5f, 268},
      {{"hour_single_upper", "hour_single_lower", "hour_single_flap"}, "digit", "hour_single_at", 255.5f, 268},
      {{"hour_tens_upper", "hour_tens_lower", "hour_tens_flap"}, "digit", "hour_tens_at", 180.75f, 268},
      {{"hour_ones_upper", "hour_ones_lower", "hour_ones_flap"}, "digit", "hour_ones_at", 330.25f, 268},
      {{"ampm_upper", "ampm_lower", "ampm_flap"}, "ampm", "ampm_at", 129.05f, 268},
      {{"minute_flap"}, "plate", "minute_at", 632.5f, 268},
      {{"minute_tens_upper", "minute_tens_lower", "minute_tens_flap"}, "digit", "minute_tens_at", 557.75f, 268},
      {{"minute_ones_upper", "minute_ones_lower", "minute_ones_flap"}, "digit", "minute_ones_at", 707.25f, 268},
      {{"second_flap"}, "small_plate", "second_at", 919.81f, 344.68f},
      {{"second_tens_upper", "second_tens_lower", "second_tens_flap"},
       "small_digit",
       "second_tens_at",
       885.42f,
       344.68f},
      {{"second_ones_upper", "second_ones_lower", "second_ones_flap"},
       "small_digit",
       "second_ones_at",
       954.19f,
       344.68f},
      {{"n1_0"}, "day_digit", "n1_0_at", 919.81f, 174.6f},
      {{"n2_0"}, "day_digit", "n2_0_at", 901.18f, 174.6f},
      {{"n2_1"}, "day_digit", "n2_1_at", 938.43f, 174.6f},
      {{"n3_0"}, "day_digit", "n3_0_at", 882.56f, 174.6f},
      {{"n3_1"}, "day_digit", "n3_1_at", 919.81f, 174.6f},
      {{"n3_2"}, "day_digit", "n3_2_at", 957.06f, 174.6f},
  };
  for (const auto& row : rows) {
    for (const auto& id : row.ids) {
      SCOPED_TRACE(id);
      const ElementDescription* element = find_element(face(), id);
      ASSERT_NE(element, nullptr);
      ASSERT_NE(element->sprite(), nullptr);
      const auto& glyphs = element->sprite()->glyphs;
      ASSERT_TRUE(glyphs.has_value());
      EXPECT_EQ(element->sprite()->frames, row.prefix);
      EXPECT_EQ(glyphs->prefix, row.prefix);
      EXPECT_EQ(glyphs->marker, row.marker);
      ASSERT_TRUE(glyphs->position.has_value());
      EXPECT_NEAR(glyphs->position->x, row.x, 0.01);
      EXPECT_NEAR(glyphs->position->y, row.y, 0.01);
      // The cards turn in steps of 24 ms; a fade would smear them.
      const bool countdown = row.prefix == "day_digit";
      EXPECT_EQ(glyphs->fade, countdown ? std::optional(milliseconds(800)) : std::nullopt);
    }
  }

  // The bulbs hang along the wire from left to right, every third one lower.
  float last_x = 0;
  for (int k = 0; k < 18; ++k) {
    SCOPED_TRACE(k);
    const ElementDescription* bulb = find_element(face(), fmt::format("bulb{}", k));
    ASSERT_NE(bulb, nullptr);
    ASSERT_NE(bulb->sprite(), nullptr);
    const auto& glyphs = bulb->sprite()->glyphs;
    ASSERT_TRUE(glyphs.has_value());
    EXPECT_EQ(glyphs->prefix, "bulb");
    EXPECT_EQ(glyphs->marker, fmt::format("bulb{}_at", k));
    EXPECT_EQ(glyphs->fade, milliseconds(900));
    ASSERT_TRUE(glyphs->position.has_value());
    EXPECT_GT(glyphs->position->x, last_x);
    last_x = glyphs->position->x;
    if (k % 3 == 1) {
      EXPECT_GT(glyphs->position->y, 515);
    } else {
      EXPECT_LT(glyphs->position->y, 512);
    }
  }
  const auto first = find_element(face(), "bulb0")->sprite()->glyphs->position;
  const auto last = find_element(face(), "bulb17")->sprite()->glyphs->position;
  EXPECT_NEAR(first->x, 105.56, 0.01);
  EXPECT_NEAR(first->y, 506.87, 0.01);
  EXPECT_NEAR(last->x, 972.22, 0.01);
  EXPECT_NEAR(last->y, 506.39, 0.01);
}

// A few formulas are written exactly so; the others are built the same way.
TEST_F(BuiltinFaceDefaults, HoldsTheRepresentativeFormulasAsWritten) {
  const std::vector<std::pair<std::string, std::string>> formulas = {
      {"second_tens_upper", "((($second) / 10))"},
      {"second_tens_lower",
       "if(((($second + 59) % 60) != $second and $millisecond lt 192), (11 + ((((($second + 59) % 60)) / 10))), "
       "(11 + ((($second) / 10))))"},
      {"second_flap",
       "if(((($second + 59) % 60) != $second and $millisecond lt 192), if(($millisecond / 24) lt 4, (2 + (0) * 4 + "
       "($millisecond / 24)), if(($millisecond / 24) lt 8, (6 + (0) * 4 + ($millisecond / 24) - 4), (10 + (0)))), "
       "(10 + (0)))"},
      {"second_tens_flap",
       "if(((($second + 59) % 60) != $second and $millisecond lt 192), if(($millisecond / 24) lt 4, (22 + ((((($second "
       "+ 59) % 60)) / 10)) * 4 + ($millisecond / 24)), if(($millisecond / 24) lt 8, (66 + ((($second) / 10)) * 4 + "
       "($millisecond / 24) - 4), (110 + ((($second) / 10))))), (110 + ((($second) / 10))))"},
      {"minute_tens_upper",
       "if($wave and $second lt 3, if(($second * 1000 + $millisecond - 220) lt 0, (((($minute + 59) % 60)) / 10), "
       "if(($second * 1000 + $millisecond - 220) lt 792, ((((((($minute + 59) % 60)) + ((($second * 1000 + "
       "$millisecond - 220) / 88) + 1) * 11) % 60)) / 10), (($minute) / 10))), ((($minute) / 10)))"},
      {"n2_0",
       "(if($month == 12 and $day gt 25, 31 - $day + if((($year + 1) % 4 == 0 and ($year + 1) % 100 != 0 or ($year + "
       "1) % 400 == 0), 360, 359), if(($year % 4 == 0 and $year % 100 != 0 or $year % 400 == 0), 360, 359) - "
       "$yearday)) / 10"},
      {"bulb0", "0 + if((($second / 1 + 2) % 4) == 3, 1, (($second / 1 + 2) % 4))"},
      {"snow_distant0", "-1.296830 + (($minute * 60 + $second) * 1000 + $millisecond + 0) % 64000 * 0.0000405259"},
  };
  for (const auto& [id, source] : formulas) {
    const ValueExpression* formula = formula_of(face(), id);
    ASSERT_NE(formula, nullptr) << id;
    EXPECT_EQ(formula->source(), source) << id;
  }
}

// ---- Values at chosen times ------------------------------------------------------------------

struct ValueCase {
  std::string name;
  Config config;
  TimeSnapshot time;
  std::vector<std::pair<std::string, float>> values;  // element id, frame or angle
};

void PrintTo(const ValueCase& c, std::ostream* out) { *out << c.name; }

// Parsed once per distinct configuration: the marker lookup renders the
// whole drawing, which is the slow part of a parse.
const ClockMetadata& face_for(const Config& config) {
  static std::map<std::string, ClockMetadata> faces;
  std::string key = core::debug_form(config.system_format);
  for (const auto& [name, value] : config.user) key += fmt::format(" {}={}", name, core::debug_form(value));
  auto found = faces.find(key);
  if (found == faces.end()) found = faces.emplace(key, parse_face(config)).first;
  return found->second;
}

class BuiltinFaceValues : public ::testing::TestWithParam<ValueCase> {};

TEST_P(BuiltinFaceValues, ShowTheExpectedFrames) {
  const ValueCase& c = GetParam();
  const ClockMetadata& face = face_for(c.config);
  for (const auto& [id, expected] : c.values) {
    SCOPED_TRACE(id);
    float value = -1;
    ASSERT_TRUE(number_of(face, id, c.time, value));
    // Frames are whole numbers; snow angles are compared as the float they are.
    EXPECT_NEAR(value, expected, 1e-5);
  }
}

const ValueCase kValueCases[] = {
    // The seconds card turns from 6 to 7 (q = 4: the flap just past the hinge);
    // the single-digit hour rests centred, the two-digit slots blank.
    {"SecondsTurnAtNineOhFive",
     {},
     at(9, 5, 7, 100),
     {{"hour_single_upper", 9},
      {"hour_tens_upper", 10},
      {"hour_ones_upper", 10},
      {"ampm_upper", 2},
      {"hour_single_flap", 119},
      {"second_ones_upper", 7},
      {"second_ones_lower", 17},
      {"second_flap", 6},
      {"second_tens_flap", 66},
      {"second_ones_flap", 94}}},
    // The turn is over after 192 ms.
    {"SecondsRestAfterTheTurn",
     {},
     at(9, 5, 7, 192),
     {{"second_ones_upper", 7}, {"second_ones_lower", 18}, {"second_flap", 10}, {"second_ones_flap", 117}}},
    // Noon on a 12-hour clock: the card turns from 11 AM to 12 PM.
    {"NoonOnATwelveHourClock",
     twelve_hours(),
     at(12, 0, 0, 50),
     {{"hour_single_upper", 10},
      {"hour_tens_upper", 1},
      {"hour_ones_upper", 2},
      {"hour_tens_lower", 12},
      {"hour_ones_lower", 12},
      {"hour_flap", 4},
      {"hour_tens_flap", 28},
      {"hour_ones_flap", 28},
      {"ampm_upper", 1},
      {"ampm_lower", 3},
      {"ampm_flap", 8},
      {"minute_tens_flap", 44}}},
    // The hour after midnight reads 12 on a 12-hour clock, AM at rest.
    {"HalfPastMidnightOnATwelveHourClock",
     twelve_hours(),
     at(0, 30, 0, 500),
     {{"hour_single_upper", 10},
      {"hour_tens_upper", 1},
      {"hour_ones_upper", 2},
      {"hour_tens_flap", 111},
      {"hour_ones_flap", 112},
      {"ampm_upper", 0},
      {"ampm_flap", 30}}},
    {"AfternoonOnATwelveHourClock",
     twelve_hours(),
     at(13, 5, 30, 500),
     {{"hour_single_upper", 1},
      {"hour_single_flap", 111},
      {"hour_tens_flap", 120},
      {"ampm_upper", 1},
      {"ampm_flap", 31}}},
    // Midnight on a 24-hour clock: 23 turns to 0; the blank AM/PM slot turns
    // with its plate though its own picture stays blank.
    {"MidnightOnATwentyFourHourClock",
     {},
     at(0, 0, 0, 30),
     {{"hour_flap", 3},
      {"hour_single_upper", 0},
      {"hour_single_lower", 21},
      {"hour_single_flap", 63},
      {"hour_tens_upper", 10},
      {"hour_tens_lower", 13},
      {"hour_tens_flap", 31},
      {"ampm_upper", 2},
      {"ampm_lower", 5},
      {"ampm_flap", 15}}},
    // At 12:31:00 the minute tens turn over showing 3 as the ones go 0 to 1.
    {"EverySlotTurnsWithItsCard",
     {},
     at(12, 31, 0, 100),
     {{"minute_flap", 6},
      {"minute_tens_upper", 3},
      {"minute_tens_lower", 14},
      {"minute_tens_flap", 78},
      {"minute_ones_flap", 70},
      {"hour_flap", 10},
      {"hour_ones_flap", 112}}},
    // Without the wave the test time is an ordinary turn of 23:59 to 0:00.
    {"TestTimeWithoutTheWave",
     {},
     core::metadata::formula::test_time(),
     {{"minute_tens_upper", 0}, {"minute_tens_lower", 16}, {"minute_tens_flap", 42}, {"hour_tens_lower", 13}}},
    // With the wave the test time takes the wave: the hour card spins from 23
    // on, the minute card still rests on 59 for its first 220 ms.
    {"TestTimeWithTheWave",
     with_wave(),
     core::metadata::formula::test_time(),
     {{"hour_single_upper", 0},
      {"hour_tens_upper", 10},
      {"hour_tens_lower", 13},
      {"hour_ones_lower", 14},
      {"hour_tens_flap", 31},
      {"hour_flap", 3},
      {"minute_tens_upper", 5},
      {"minute_tens_flap", 115},
      {"minute_ones_flap", 119},
      {"minute_flap", 10}}},
    // The hour card's last turn, from 19 to 10, begins; the minute card spins
    // (step 6, from 30 to 41, past the hinge).
    {"WaveHourCardLastTurn",
     with_wave(),
     at(10, 25, 0, 800),
     {{"hour_ones_upper", 0},
      {"hour_ones_lower", 20},
      {"hour_ones_flap", 58},
      {"minute_flap", 6},
      {"minute_tens_upper", 4},
      {"minute_tens_lower", 14},
      {"minute_tens_flap", 82},
      {"minute_ones_flap", 70}}},
    // The minute card's last turn, from 03 to 25, begins.
    {"WaveMinuteCardLastTurn",
     with_wave(),
     at(10, 25, 1, 30),
     {{"minute_tens_upper", 2},
      {"minute_ones_upper", 5},
      {"minute_tens_lower", 11},
      {"minute_ones_lower", 14},
      {"minute_tens_flap", 22},
      {"minute_ones_flap", 34},
      {"hour_ones_flap", 110}}},
    {"WaveMinuteCardRests",
     with_wave(),
     at(10, 25, 1, 204),
     {{"minute_tens_flap", 112}, {"minute_ones_flap", 115}, {"minute_flap", 10}}},
    // At the full hour the hour card spins from the hour before.
    {"WaveAtTheFullHour",
     with_wave(),
     at(10, 0, 0, 100),
     {{"hour_tens_upper", 1},
      {"hour_ones_upper", 1},
      {"hour_tens_lower", 12},
      {"hour_ones_lower", 11},
      {"hour_tens_flap", 27},
      {"hour_ones_flap", 23},
      {"hour_single_flap", 63},
      {"hour_flap", 3},
      {"minute_tens_upper", 5},
      {"minute_ones_flap", 119}}},
    // The wave's hours go round past 23 to 0, 1, 2, ...
    {"WaveHoursWrapPastMidnight",
     with_wave(),
     at(23, 30, 0, 300),
     {{"hour_single_upper", 3},
      {"hour_tens_upper", 10},
      {"hour_single_lower", 13},
      {"hour_single_flap", 33},
      {"hour_flap", 5}}},
    // Each wave step is shown as the 12-hour clock shows it: 11 AM below, 12 PM above.
    {"WaveOnATwelveHourClock",
     {TimeFormat::Hours12, {{"wave", SettingValue::Boolean(true)}}},
     at(10, 25, 0, 100),
     {{"hour_single_upper", 10},
      {"hour_tens_upper", 1},
      {"hour_ones_upper", 2},
      {"ampm_upper", 1},
      {"hour_single_lower", 21},
      {"hour_tens_lower", 12},
      {"hour_ones_lower", 12},
      {"ampm_lower", 3},
      {"ampm_flap", 7},
      {"hour_ones_flap", 27}}},
    // From the third second on the cards turn as without the wave.
    {"WaveIsOverAtTheThirdSecond",
     with_wave(),
     at(10, 25, 3, 50),
     {{"minute_tens_flap", 112}, {"hour_ones_flap", 110}, {"second_ones_flap", 32}}},
    // Colour 3K % 4 at the brightness of (S / r + p) % 4, the fourth step half.
    {"LightsAtSecondZero",
     {},
     at(9, 0, 0, 0),
     {{"bulb0", 2}, {"bulb8", 1}, {"bulb11", 11}, {"bulb15", 10}, {"bulb16", 1}, {"bulb17", 3}}},
    {"LightsAtSecondFive",
     {},
     at(9, 0, 5, 0),
     {{"bulb0", 1}, {"bulb6", 7}, {"bulb11", 9}, {"bulb12", 0}, {"bulb15", 10}, {"bulb16", 1}}},
    // The snow sweeps from -1.29683 to +1.29683 degrees over its period.
    {"SnowAtTheStartOfItsPeriod",
     {},
     at(9, 0, 0, 0),
     {{"snow_distant0", -1.29683f}, {"snow_far0", -1.29683f}, {"snow_close0", -1.29683f}}},
    {"SnowHalfWay",
     {},
     at(9, 0, 32, 0),
     {{"snow_distant0", -0.0000012f}, {"snow_close1", 0.0863689f}, {"snow_near2", 0.4321681f}}},
    {"SnowStartsAgainAfterItsPeriod",
     {},
     at(9, 1, 4, 0),
     {{"snow_distant0", -1.29683f}, {"snow_far1", 0.9263068f}, {"snow_close0", -0.259366f}}},
};

INSTANTIATE_TEST_SUITE_P(BuiltinFace, BuiltinFaceValues, ::testing::ValuesIn(kValueCases),
                         [](const auto& info) { return info.param.name; });

// Every frame a sprite asks for exists in its frame set, whatever the time
// and configuration.
TEST(BuiltinFaceFrames, EverySpriteStaysInsideItsFrameSet) {
  const std::string svg = builtin_face();
  std::map<std::string, int> frame_counts;
  const auto frame_count = [&](const std::string& prefix) {
    auto [entry, added] = frame_counts.try_emplace(prefix, 0);
    if (added) {
      while (svg.find(fmt::format("id=\"{}_{}\"", prefix, entry->second)) != std::string::npos) ++entry->second;
    }
    return entry->second;
  };
  EXPECT_EQ(frame_count("digit"), 121);
  EXPECT_EQ(frame_count("ampm"), 33);
  EXPECT_EQ(frame_count("plate"), 11);

  const Config configs[] = {
      {}, twelve_hours(), with_wave(), {TimeFormat::Hours12, {{"wave", SettingValue::Boolean(true)}}}};
  for (const Config& config : configs) {
    const ClockMetadata& face = face_for(config);
    for (std::uint32_t hour = 0; hour < 24; ++hour) {
      for (std::uint32_t minute : {0u, 59u}) {
        for (std::uint32_t second : {0u, 1u, 2u, 59u}) {
          for (std::uint32_t millisecond : {10u, 120u, 500u, 900u}) {
            const TimeSnapshot time = at(year{2024} / December / 24, hour, minute, second, millisecond);
            for (const auto& element : face.elements) {
              const auto* sprite = element.sprite();
              if (sprite == nullptr) continue;
              float frame = -1;
              ASSERT_TRUE(number_of(face, element.id, time, frame));
              const int count = frame_count(sprite->frames);
              if (frame < 0 || frame >= static_cast<float>(count) || frame != std::floor(frame)) {
                FAIL() << element.id << " asks for frame " << frame << " of " << count << " at "
                       << fmt::format("{:02}:{:02}:{:02}.{:03}", hour, minute, second, millisecond);
              }
            }
          }
        }
      }
    }
  }
}

// ---- The countdown -------------------------------------------------------------------------

// What the medallion shows: each shown digit with its value, then the words.
std::string medallion(const ClockMetadata& face, const TimeSnapshot& time) {
  const auto hidden = hidden_ids(face, time);
  std::vector<std::string> shown;
  for (const char* id : {"n3_0", "n3_1", "n3_2", "n2_0", "n2_1", "n1_0"}) {
    if (hidden.contains(id)) continue;
    float digit = -1;
    EXPECT_TRUE(number_of(face, id, time, digit));
    shown.push_back(fmt::format("{} {}", id, digit));
  }
  for (const char* id : {"label_days", "label_day", "greeting", "emblem_medallion"}) {
    if (!hidden.contains(id)) shown.push_back(id);
  }
  return fmt::format("{}", fmt::join(shown, ", "));
}

TEST(BuiltinFaceCountdown, ShowsTheDaysUntilChristmas) {
  const struct {
    year_month_day date;
    std::string shown;
  } cases[] = {
      {year{2025} / December / 24, "n1_0 1, label_day"},
      {year{2025} / December / 25, "greeting"},
      {year{2024} / December / 26, "n3_0 3, n3_1 6, n3_2 4, label_days"},
      {year{2024} / February / 29, "n3_0 3, n3_1 0, n3_2 0, label_days"},
      {year{2026} / September / 16, "n3_0 1, n3_1 0, n3_2 0, label_days"},
      {year{2026} / September / 17, "n2_0 9, n2_1 9, label_days"},
      {year{2026} / December / 16, "n1_0 9, label_days"},
      {year{2026} / December / 15, "n2_0 1, n2_1 0, label_days"},
      {year{2026} / December / 23, "n1_0 2, label_days"},
      {year{2000} / January / 1, "n3_0 3, n3_1 5, n3_2 9, label_days"},
  };
  const ClockMetadata& face = face_for({});
  for (const auto& c : cases) {
    EXPECT_EQ(medallion(face, at(c.date, 12, 0, 0, 0)), c.shown) << date_text(c.date);
  }
}

// Day by day over a leap year and the years around it, the digits shown
// spell the number of days to the next 25 December, with the right word.
TEST(BuiltinFaceCountdown, CountsEveryDayOfTheYear) {
  const ClockMetadata& face = face_for({});
  const sys_days last = sys_days{year{2025} / December / 31};
  for (sys_days day = sys_days{year{2023} / January / 1}; day <= last; day += days{1}) {
    const year_month_day date{day};
    year_month_day christmas = date.year() / December / 25;
    if (sys_days{christmas} < day) christmas = (date.year() + years{1}) / December / 25;
    const auto until = (sys_days{christmas} - day).count();

    const TimeSnapshot time = at(date, 8, 30, 0, 0);
    const auto hidden = hidden_ids(face, time);
    std::string digits;
    for (const char* id : {"n3_0", "n3_1", "n3_2", "n2_0", "n2_1", "n1_0"}) {
      if (hidden.contains(id)) continue;
      float digit = -1;
      ASSERT_TRUE(number_of(face, id, time, digit));
      digits += fmt::format("{}", digit);
    }
    const std::string word = until == 0 ? "greeting" : until == 1 ? "label_day" : "label_days";
    std::vector<std::string> words;
    for (const char* id : {"label_days", "label_day", "greeting"}) {
      if (!hidden.contains(id)) words.push_back(id);
    }
    ASSERT_EQ(digits, until == 0 ? "" : std::to_string(until)) << date_text(date);
    ASSERT_EQ(words, std::vector<std::string>{word}) << date_text(date);
  }
}

// ---- What each option hides ------------------------------------------------------------------

struct ShowCase {
  std::string name;
  Config config;
  std::vector<std::string> hidden;  // on a day 100 days before Christmas
};

void PrintTo(const ShowCase& c, std::ostream* out) { *out << c.name; }

class BuiltinFaceShows : public ::testing::TestWithParam<ShowCase> {};

TEST_P(BuiltinFaceShows, HideExactlyTheirParts) {
  const ShowCase& c = GetParam();
  const ClockMetadata& face = face_for(c.config);
  const TimeSnapshot time = at(year{2026} / September / 16, 9, 5, 7, 100);
  const std::set<std::string> expected(c.hidden.begin(), c.hidden.end());
  EXPECT_EQ(hidden_ids(face, time), expected);
}

// With three digits showing, the two- and one-digit places and the other
// words are hidden whatever the options.
const std::vector<std::string> kOtherCountdownPlaces = {"n2_0", "n2_1", "n1_0", "label_day", "greeting"};

const ShowCase kShowCases[] = {
    {"EverythingOn", {}, concat({{"emblem_second", "emblem_medallion"}, kOtherCountdownPlaces})},
    {"SecondsOff", option_off("seconds"), concat({kSecondsParts, {"emblem_medallion"}, kOtherCountdownPlaces})},
    {"CountdownOff",
     option_off("countdown"),
     {"emblem_second", "n3_0", "n3_1", "n3_2", "n2_0", "n2_1", "n1_0", "label_days", "label_day", "greeting"}},
    {"LightsOff", option_off("lights"),
     concat({{"emblem_second", "emblem_medallion", "wire"}, numbered("bulb", 18), kOtherCountdownPlaces})},
    {"SnowOff", option_off("snow"),
     concat({{"emblem_second", "emblem_medallion"}, kSnowLayers, kOtherCountdownPlaces})},
};

INSTANTIATE_TEST_SUITE_P(BuiltinFace, BuiltinFaceShows, ::testing::ValuesIn(kShowCases),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace quillmere::windows

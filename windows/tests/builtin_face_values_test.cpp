// The built-in face's cards, lights and snow asked for their values at chosen
// times and with chosen settings.

#include <gtest/gtest.h>

#include "support/builtin_face_fixture.h"

namespace quillmere::windows {
namespace {

// The fixture's names: its settings, times and the face model's types.
using namespace testing_support;

// ---- Values at chosen times ------------------------------------------------------------------

struct ValueCase {
  std::string name;
  Config config;
  TimeSnapshot time;
  std::vector<std::pair<std::string, float>> values;  // element id, frame or angle
};

void PrintTo(const ValueCase& c, std::ostream* out) { *out << c.name; }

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

}  // namespace
}  // namespace quillmere::windows

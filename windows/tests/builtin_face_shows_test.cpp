// The built-in face's count of the days until Christmas, and what each of its
// options hides.

#include <gtest/gtest.h>

#include "support/builtin_face_fixture.h"

namespace quillmere::windows {
namespace {

// The fixture's names: its settings, times and the face model's types.
using namespace testing_support;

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

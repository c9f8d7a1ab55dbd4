/*
 * Checks the timing helpers: local_time_at and local_now, which break a system instant into a
 * TimeSnapshot by the zone in TZ, format_duration, and StageTimer, which logs the time of each
 * named stage and a total. ScopedTimeZone sets TZ around each case and restores it afterwards. utc
 * builds instants from UTC fields, snapshot builds expected values, and describe prints them when
 * a comparison fails. The log tests read records through LogCapture, filtered by level and target.
 */
#include "timing.h"

#include <cstdlib>
#include <ctime>
#include <limits>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "support/log_capture.h"

namespace quillmere::core {
namespace {

using namespace std::chrono;
using testing::LogCapture;

// Sets TZ for one test and puts the old value back afterwards.
class ScopedTimeZone {
 public:
  // The old value is copied before setenv, which may overwrite the storage getenv returned; tzset
  // then makes later conversions read the new TZ.
  explicit ScopedTimeZone(const char* zone) {
    if (const char* old = std::getenv("TZ")) old_ = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  // A TZ that was unset before is unset again rather than set to some value, so the system default
  // zone applies as before.
  ~ScopedTimeZone() {
    if (old_)
      setenv("TZ", old_->c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

 private:
  std::optional<std::string> old_;
};

// Works on the proleptic calendar with no zone, so utc(1969, 12, 31, 23, 59, 59, 500) is 500 ms
// before the epoch.
sys_time<milliseconds> utc(int y, unsigned mo, unsigned d, int h, int mi, int s, int ms) {
  return sys_days{year{y} / mo / d} + hours{h} + minutes{mi} + seconds{s} + milliseconds{ms};
}

TimeSnapshot snapshot(int y, unsigned mo, unsigned d, std::uint32_t h, std::uint32_t mi, std::uint32_t s,
                      std::uint32_t ms) {
  return TimeSnapshot{year{y} / mo / d, h, mi, s, ms};
}

// Zero-padded, so failure output reads like 2024-03-31 01:59:59.999.
std::string describe(const TimeSnapshot& t) {
  return fmt::format("{}-{:02}-{:02} {:02}:{:02}:{:02}.{:03}", static_cast<int>(t.date.year()),
                     static_cast<unsigned>(t.date.month()), static_cast<unsigned>(t.date.day()), t.hour, t.minute,
                     t.second, t.millisecond);
}

// Kolkata adds 5:30, carrying 20:00 UTC to 01:30 the next day; New York in January subtracts five
// hours, taking 03:00 UTC back into the previous year.
TEST(LocalTime, FollowsTheLocalClockOfTheTimeZone) {
  struct Case {
    const char* zone;
    sys_time<milliseconds> instant;
    TimeSnapshot expected;
  };
  const Case cases[] = {
      {"UTC", utc(2024, 12, 31, 23, 59, 59, 999), snapshot(2024, 12, 31, 23, 59, 59, 999)},
      {"UTC", utc(2000, 1, 1, 0, 0, 0, 0), snapshot(2000, 1, 1, 0, 0, 0, 0)},
      {"UTC", utc(2024, 2, 29, 12, 30, 15, 250), snapshot(2024, 2, 29, 12, 30, 15, 250)},
      // Before the epoch the fraction still counts forward within its second.
      {"UTC", utc(1969, 12, 31, 23, 59, 59, 500), snapshot(1969, 12, 31, 23, 59, 59, 500)},
      {"Asia/Kolkata", utc(2024, 6, 1, 20, 0, 0, 0), snapshot(2024, 6, 2, 1, 30, 0, 0)},
      {"America/New_York", utc(2024, 1, 1, 3, 0, 0, 0), snapshot(2023, 12, 31, 22, 0, 0, 0)},
      // Berlin springs forward at 02:00 local on 2024-03-31: 01:59:59 is followed by 03:00:00.
      {"Europe/Berlin", utc(2024, 3, 31, 0, 59, 59, 999), snapshot(2024, 3, 31, 1, 59, 59, 999)},
      {"Europe/Berlin", utc(2024, 3, 31, 1, 0, 0, 0), snapshot(2024, 3, 31, 3, 0, 0, 0)},
      // ... and falls back at 03:00 local on 2024-10-27: the hour from 02:00 comes twice.
      {"Europe/Berlin", utc(2024, 10, 27, 0, 30, 0, 0), snapshot(2024, 10, 27, 2, 30, 0, 0)},
      {"Europe/Berlin", utc(2024, 10, 27, 1, 30, 0, 0), snapshot(2024, 10, 27, 2, 30, 0, 0)},
      {"Europe/Berlin", utc(2024, 10, 27, 2, 30, 0, 0), snapshot(2024, 10, 27, 3, 30, 0, 0)},
  };
  for (const auto& c : cases) {
    // Each row gets its own zone, restored when the iteration ends.
    ScopedTimeZone zone(c.zone);
    const auto actual = local_time_at(c.instant);
    EXPECT_EQ(actual, c.expected) << c.zone << ": got " << describe(actual) << ", expected " << describe(c.expected);
  }
}

TEST(LocalTime, SubMillisecondFractionsAreCutNotRounded) {
  ScopedTimeZone zone("UTC");
  // 23:59:59.999999 on New Year's Eve would round into 2025-01-01 00:00:00.000, so expecting 999
  // ms shows the microseconds are dropped.
  const auto instant = system_clock::time_point{utc(2024, 12, 31, 23, 59, 59, 999)} + microseconds{999};
  EXPECT_EQ(local_time_at(instant), snapshot(2024, 12, 31, 23, 59, 59, 999));
}

TEST(LocalTime, ALeapSecondStaysAtTheEndOfItsMinute) {
  // Zones under right/ count leap seconds, so localtime shows second 60 there.
  ScopedTimeZone zone("right/UTC");
  std::optional<std::time_t> leap;
  const std::time_t around = 1483228800;  // 2017-01-01, just after the leap second of 2016
  // Scans the minute after that instant for the time_t whose local second reads 60.
  for (std::time_t t = around; t < around + 60 && !leap; ++t) {
    std::tm local{};
    if (localtime_r(&t, &local) && local.tm_sec == 60) leap = t;
  }
  if (!leap) GTEST_SKIP() << "no time zone data with leap seconds";
  const auto instant = system_clock::from_time_t(*leap) + milliseconds{500};
  // Half a second into the leap second is held at 23:59:59.999, rather than shown as second 60 or
  // rolled into the next minute.
  EXPECT_EQ(local_time_at(instant), snapshot(2016, 12, 31, 23, 59, 59, 999));
}

TEST(LocalTime, NowLiesBetweenTheInstantsAroundIt) {
  ScopedTimeZone zone("Pacific/Kiritimati");  // UTC+14, no daylight saving, so local time only grows
  // Tuples compare field by field from the date down, which gives chronological order.
  const auto order = [](const TimeSnapshot& t) {
    return std::tuple(t.date, t.hour, t.minute, t.second, t.millisecond);
  };
  const auto before = local_time_at(system_clock::now());
  const auto now = local_now();
  const auto after = local_time_at(system_clock::now());
  EXPECT_LE(order(before), order(now));
  EXPECT_LE(order(now), order(after));
}

// 2 h gives 7200s because seconds is the largest unit; for the lowest int64 the expected text is
// exact to the nanosecond, a magnitude one more than the largest positive int64.
TEST(FormatDuration, UsesTheLargestUnitThatReachesOne) {
  struct Case {
    nanoseconds elapsed;
    std::string_view expected;
  };
  const Case cases[] = {
      {nanoseconds{0}, "0ns"},
      {nanoseconds{1}, "1ns"},
      {nanoseconds{800}, "800ns"},
      {nanoseconds{999}, "999ns"},
      {nanoseconds{1'000}, "1\u00b5s"},
      {nanoseconds{12'500}, "12.5\u00b5s"},
      {nanoseconds{999'999}, "999.999\u00b5s"},
      {milliseconds{340}, "340ms"},
      {nanoseconds{1'000'001}, "1.000001ms"},
      {nanoseconds{999'999'999}, "999.999999ms"},
      {milliseconds{1'250}, "1.25s"},
      {nanoseconds{1'234'567'891}, "1.234567891s"},
      {seconds{90}, "90s"},
      {hours{2}, "7200s"},
      {nanoseconds{-1'500}, "-1.5\u00b5s"},
      {nanoseconds{std::numeric_limits<std::int64_t>::min()}, "-9223372036.854775808s"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_duration(c.elapsed), c.expected) << c.elapsed.count() << "ns";
}

TEST(StageTimer, LogsEachStageSinceThePreviousOneAndTheTotal) {
  // A clock that moves only when the test says so.
  steady_clock::time_point now{seconds{100}};
  LogCapture capture;
  // The clock lambda reads now by reference, so each stage sees the test's latest advance.
  StageTimer timer("Startup", [&] { return now; });
  now += milliseconds{12} + microseconds{500};
  timer.stage("Window");
  now += nanoseconds{800};
  timer.stage("Device");
  timer.stage("Nothing");
  now += milliseconds{1'237} + microseconds{500};
  // The total runs from construction: 12.5 ms + 800 ns + 0 + 1237.5 ms = 1.2500008 s, and the time
  // after the last stage appears only there.
  timer.finish();

  EXPECT_EQ(capture.messages(log::Level::Info, "quillmere_core::timing"),
            (std::vector<std::string>{"Startup: Window took 12.5ms", "Startup: Device took 800ns",
                                      "Startup: Nothing took 0ns", "Startup: total 1.2500008s"}));
}

TEST(StageTimer, WritesNothingBelowInfo) {
  // Raises the threshold for the timing target to warn, so this timer's Info lines are dropped.
  LogCapture capture("quillmere_core::timing=warn");
  StageTimer timer("Resize");
  timer.stage("Layers");
  timer.finish();
  EXPECT_TRUE(capture.records().empty());
}

}  // namespace
}  // namespace quillmere::core

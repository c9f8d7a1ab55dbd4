/*
 * Turns clock instants into local calendar fields for drawing, turns elapsed times into short log
 * text, and times the named stages of a phase. local_now reads the system clock and passes it to
 * local_time_at, which splits whole seconds from milliseconds and asks the C library for the local
 * breakdown. StageTimer reads its injected clock once for the phase's start and keeps a second
 * mark for the previous stage's end. Each stage logs and then moves that mark, while finish
 * measures from the start.
 */
#include "timing.h"

#include <ctime>

#include <fmt/format.h>

#include "log.h"

namespace quillmere::core {

namespace {
constexpr std::string_view kLogTarget = "quillmere_core::timing";
}  // namespace

TimeSnapshot local_now() { return local_time_at(std::chrono::system_clock::now()); }

TimeSnapshot local_time_at(std::chrono::system_clock::time_point instant) {
  using namespace std::chrono;
  const auto whole_seconds = floor<seconds>(instant);
  // Floor, not truncation, so an instant before the epoch still gets milliseconds in 0-999: -0.3 s
  // floors to -1 s and leaves 700 ms.
  auto millis = static_cast<std::uint32_t>(duration_cast<milliseconds>(instant - whole_seconds).count());

  const std::time_t time = static_cast<std::time_t>(whole_seconds.time_since_epoch().count());
  std::tm local{};
  if (localtime_r(&time, &local) == nullptr) {
    // Out of the system's range: fall back to the calendar arithmetic of UTC.
    const auto day = floor<days>(whole_seconds);
    const hh_mm_ss clock{whole_seconds - day};
    return TimeSnapshot{year_month_day{day}, static_cast<std::uint32_t>(clock.hours().count()),
                        static_cast<std::uint32_t>(clock.minutes().count()),
                        static_cast<std::uint32_t>(clock.seconds().count()), millis};
  }

  auto second = static_cast<std::uint32_t>(local.tm_sec);
  if (second > 59) {
    // A leap second belongs to the minute it closes; the frame stays at its end.
    second = 59;
    millis = 999;
  }
  // tm counts years from 1900 and months from 0, hence the two offsets.
  const year_month_day date{year{local.tm_year + 1900}, month{static_cast<unsigned>(local.tm_mon + 1)},
                            day{static_cast<unsigned>(local.tm_mday)}};
  return TimeSnapshot{date, static_cast<std::uint32_t>(local.tm_hour), static_cast<std::uint32_t>(local.tm_min), second,
                      millis};
}

std::string format_duration(std::chrono::nanoseconds elapsed) {
  const auto count = elapsed.count();
  // The magnitude as unsigned, so that the most negative count has one too.
  const std::uint64_t magnitude = count < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(count)
                                            : static_cast<std::uint64_t>(count);

  struct Unit {
    std::uint64_t nanos;
    int digits;  // fractional digits below one unit
    std::string_view name;
  };
  constexpr Unit units[] = {{1'000'000'000, 9, "s"}, {1'000'000, 6, "ms"}, {1'000, 3, "\u00b5s"}, {1, 0, "ns"}};
  // The default for a zero count, which no unit reaches, so 0 prints as "0ns".
  Unit unit = units[3];
  // Units run largest first, so the first one reached wins: 1'250'000'000 ns picks s, giving 1 and
  // remainder 250000000, trimmed to "25", hence "1.25s".
  for (const auto& candidate : units) {
    if (magnitude >= candidate.nanos) {
      unit = candidate;
      break;
    }
  }

  std::string text = count < 0 ? "-" : "";
  text += fmt::format("{}", magnitude / unit.nanos);
  if (unit.digits > 0) {
    // The remainder is zero-padded to the unit's digits before trimming, so inner zeros stay:
    // 1'005'000 ns in ms gives 1 and "005000", hence "1.005ms".
    std::string fraction = fmt::format("{:0{}}", magnitude % unit.nanos, unit.digits);
    while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
    if (!fraction.empty()) text += "." + fraction;
  }
  text += unit.name;
  return text;
}

StageTimer::StageTimer(std::string phase, Clock clock)
    : phase_(std::move(phase)), clock_(std::move(clock)), start_(clock_()), last_stage_(start_) {}

void StageTimer::stage(std::string_view stage) {
  const auto now = clock_();
  log::info(kLogTarget, "{}: {} took {}", phase_, stage, format_duration(now - last_stage_));
  last_stage_ = now;
}

void StageTimer::stage(std::string_view stage, std::chrono::steady_clock::duration took) {
  log::info(kLogTarget, "{}: {} took {}", phase_, stage, format_duration(took));
  // The mark moves to the clock's present reading, so the next stage is measured from here
  // whatever `took` was.
  last_stage_ = clock_();
}

// Measured from the start, not from the last stage, and const, so it can be logged more than once.
void StageTimer::finish() const { log::info(kLogTarget, "{}: total {}", phase_, format_duration(clock_() - start_)); }

}  // namespace quillmere::core

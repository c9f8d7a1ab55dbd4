#pragma once
// Time as the clock sees it: the local date and time of the frame being drawn,
// and the stage timer whose lines show where start-up, resume and resize
// spend their time (info level, log target "quillmere_core::timing").

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace quillmere::core {

// The local date and time of one frame; every formula is evaluated for one.
struct TimeSnapshot {
  std::chrono::year_month_day date{};  // proleptic Gregorian
  std::uint32_t hour = 0;              // 0-23
  std::uint32_t minute = 0;            // 0-59
  std::uint32_t second = 0;            // 0-59
  std::uint32_t millisecond = 0;       // 0-999, never more

  friend bool operator==(const TimeSnapshot&, const TimeSnapshot&) = default;
};

// Now, in the system's time zone (TZ when set), daylight saving included.
TimeSnapshot local_now();

// `instant` in the system's time zone. A leap second (shown by time zones that
// count them) reads as 59 seconds and 999 milliseconds.
TimeSnapshot local_time_at(std::chrono::system_clock::time_point instant);

// An elapsed time in the largest of the units s, ms, µs and ns in which it is
// at least 1, as the exact decimal value (all nine fractional digits of the
// nanosecond count at most) without trailing zeros, directly followed by the
// unit: "1.25s", "340ms", "12.5µs", "800ns", "0ns". A negative time gets a '-'.
std::string format_duration(std::chrono::nanoseconds elapsed);

// Times the stages of one phase ("Startup", "Resume", "Resize"):
//   StageTimer timer("Startup");
//   ... timer.stage("Window");   // "Startup: Window took 12.5ms"
//   ... timer.finish();          // "Startup: total 40ms"
class StageTimer {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  // The phase begins now, by `clock`.
  explicit StageTimer(std::string phase, Clock clock = std::chrono::steady_clock::now);

  // Logs "{phase}: {stage} took {time}" with the time since the previous stage
  // (or since the phase began, for the first), and starts the next stage.
  void stage(std::string_view stage);
  // Logs "{phase}: {stage} took {time}" with `took`, the stage's own time,
  // for a stage whose work ran beside others; the next stage starts now.
  void stage(std::string_view stage, std::chrono::steady_clock::duration took);

  // Logs "{phase}: total {time}" with the time since the phase began.
  void finish() const;

 private:
  std::string phase_;
  Clock clock_;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point last_stage_;
};

}  // namespace quillmere::core

/*
 * Checks the logger through its public calls: how one record is formatted into a line, which
 * records the target filter lets through, that a message is formatted only once it passes the
 * filter, and how the logger copes with a file it cannot write. Tests that change the process-wide
 * filter or output put them back afterwards, so later tests see the defaults.
 */
#include "log.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/log_capture.h"

namespace {
// Counts each time a Probe is formatted, so a test can tell whether the logger formatted its
// arguments at all.
int formatted_probes = 0;
struct Probe {};
}  // namespace

template <>
struct fmt::formatter<Probe> : fmt::formatter<std::string_view> {
  // Writes the fixed text "probe" through the plain string formatter and bumps the counter on each
  // call.
  auto format(Probe, format_context& ctx) const {
    ++formatted_probes;
    return fmt::formatter<std::string_view>::format("probe", ctx);
  }
};

namespace quillmere::log {
namespace {

TEST(LogLine, FormatsTimestampLevelTargetAndIndentsContinuationLines) {
  // 2025-12-14T09:30:05.120Z
  const std::int64_t millis = 1765704605120;
  // Level names are padded to five characters, so INFO and WARN keep a trailing space before the
  // target.
  EXPECT_EQ(format_line(millis, Level::Info, "quillmere_windows", "hello", false),
            "[2025-12-14T09:30:05.120Z INFO  quillmere_windows] hello\n");
  // Every line after the first is indented by four spaces under the bracketed header.
  EXPECT_EQ(format_line(millis, Level::Error, "quillmere_core::view", "a\nb\nc", false),
            "[2025-12-14T09:30:05.120Z ERROR quillmere_core::view] a\n    b\n    c\n");
  // An empty message still gives the header, one space and the newline.
  EXPECT_EQ(format_line(millis, Level::Warn, "t", "", false), "[2025-12-14T09:30:05.120Z WARN  t] \n");
}

TEST(LogLine, ColoursTheLevelAndDimsTheBrackets) {
  const std::string line = format_line(0, Level::Error, "t", "m", true);
  // With colour on, ESC[2m dims each bracket, ESC[1;31m makes ERROR bold red, and ESC[0m resets
  // after each part.
  EXPECT_EQ(line, "\x1b[2m[\x1b[0m1970-01-01T00:00:00.000Z \x1b[1;31mERROR\x1b[0m t\x1b[2m]\x1b[0m m\n");
}

struct FilterCase {
  std::string_view filter;
  Level level;
  std::string_view target;
  bool enabled;
};

class LogFilter : public ::testing::TestWithParam<FilterCase> {
 protected:
  // The filter is shared by the whole process, so each case restores the empty filter and later
  // tests do not inherit it.
  void TearDown() override { set_filter(""); }
};

TEST_P(LogFilter, DecidesByTheLongestMatchingTarget) {
  const auto& c = GetParam();
  set_filter(c.filter);
  EXPECT_EQ(enabled(c.level, c.target), c.enabled) << c.filter << " " << c.target;
}

// An empty filter passes errors only, and a bare level sets the default for all targets. In
// "bogus,=info,x=nope" each entry is skipped (unknown level, empty target, unknown level), so the
// error-only default remains.
INSTANTIATE_TEST_SUITE_P(
    Cases, LogFilter,
    ::testing::Values(
        FilterCase{"", Level::Error, "quillmere_windows", true},
        FilterCase{"", Level::Warn, "quillmere_windows", false},
        FilterCase{"warn", Level::Warn, "quillmere_core::view", true},
        FilterCase{"warn", Level::Info, "quillmere_core::view", false},
        FilterCase{"quillmere_core::view=debug,info", Level::Debug, "quillmere_core::view", true},
        FilterCase{"quillmere_core::view=debug,info", Level::Debug, "quillmere_core::app", false},
        FilterCase{"quillmere_core::view=debug,info", Level::Info, "quillmere_core::app", true},
        FilterCase{"quillmere_core=trace,quillmere_core::view=error", Level::Warn, "quillmere_core::view", false},
        FilterCase{"quillmere_core=trace,quillmere_core::view=error", Level::Trace, "quillmere_core::timing", true},
        // A prefix must end at a module boundary.
        FilterCase{"quillmere_core::view=trace", Level::Trace, "quillmere_core::viewer", false},
        FilterCase{"off", Level::Error, "quillmere_windows", false},
        FilterCase{"bogus,=info,x=nope", Level::Error, "t", true},
        FilterCase{"bogus,=info,x=nope", Level::Warn, "t", false}));

TEST(LogRecords, AreFormattedOnlyWhenTheFilterLetsThemThrough) {
  testing::LogCapture capture("warn");
  // Reset here, since earlier tests in the same process may already have formatted probes.
  formatted_probes = 0;
  info("t", "{}", Probe{});
  EXPECT_EQ(formatted_probes, 0);
  EXPECT_TRUE(capture.records().empty());
  warn("t", "shown {}", Probe{});
  EXPECT_EQ(formatted_probes, 1);
  EXPECT_EQ(capture.messages(Level::Warn, "t"), std::vector<std::string>{"shown probe"});
}

// A log file that cannot take another byte (a full disk) must not end the
// program: it is given up once, said so, and the records go on to the error
// stream.
TEST(LogFile, AFileThatCannotBeWrittenGivesWayToTheErrorStreamOnce) {
  ASSERT_TRUE(use_file("/dev/full", ColorStyle::Never));
  ::testing::internal::CaptureStderr();
  // /dev/full opens without trouble but fails every write with "No space left on device".
  write(Level::Error, "t", "first");
  write(Level::Info, "t", "second");
  const std::string errors = ::testing::internal::GetCapturedStderr();
  // Returns the logger to the error stream so no later test writes to /dev/full.
  use_error_stream(ColorStyle::Never);

  std::vector<std::string> lines;
  // Splits the captured text at each newline; a final newline ends the loop without adding an
  // empty last entry.
  for (std::size_t start = 0; start < errors.size();) {
    const std::size_t end = errors.find('\n', start);
    lines.push_back(errors.substr(start, end - start));
    start = end == std::string::npos ? errors.size() : end + 1;
  }
  ASSERT_EQ(lines.size(), 3u) << errors;
  EXPECT_EQ(lines[0], "Cannot write log file /dev/full: No space left on device");
  EXPECT_TRUE(lines[1].ends_with(" ERROR t] first")) << lines[1];
  EXPECT_TRUE(lines[2].ends_with(" INFO  t] second")) << lines[2];
}

}  // namespace
}  // namespace quillmere::log

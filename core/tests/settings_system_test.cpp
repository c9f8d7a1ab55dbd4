#include "settings/system.h"

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/locale.h"
#include "support/log_capture.h"

namespace quillmere::core {
namespace {

using testing::LogCapture;

// A query that answers like the system: the pattern with its null, the count
// including the null. `count` overrides the count reported.
settings::TimePatternQuery answering(std::u16string pattern, std::optional<int> count = std::nullopt) {
  return [pattern, count](std::span<char16_t> buffer) {
    const auto units = std::min(pattern.size(), buffer.size() - 1);
    std::copy_n(pattern.begin(), units, buffer.begin());
    buffer[units] = u'\0';
    return count.value_or(static_cast<int>(units) + 1);
  };
}

TEST(SystemTimeFormat, TwelveHoursWhenThePatternHoldsALowerCaseT) {
  struct Case {
    settings::TimePatternQuery query;
    TimeFormat expected;
    std::string_view line;
  };
  const Case cases[] = {
      {answering(u"h:mm:ss tt"), TimeFormat::Hours12, "System time format: 12 hours"},
      {answering(u"tt hh:mm"), TimeFormat::Hours12, "System time format: 12 hours"},
      {answering(u"HH:mm:ss"), TimeFormat::Hours24, "System time format: 24 hours"},
      {answering(u"HH:mm:ss T"), TimeFormat::Hours24, "System time format: 24 hours"},
      // A quoted literal counts as well: the system reads the letter, not its meaning.
      {answering(u"HH 'Uhr' mm 'tot'"), TimeFormat::Hours12, "System time format: 12 hours"},
      {answering(u""), TimeFormat::Hours24, "System time format: 24 hours"},
      // An unpaired surrogate is just another unit.
      {answering(std::u16string{u'\xd800', u'H', u't'}), TimeFormat::Hours12, "System time format: 12 hours"},
      {answering(std::u16string{u'H', u'\xdc00'}), TimeFormat::Hours24, "System time format: 24 hours"},
      // Only the units before the reported null are the pattern.
      {answering(u"HH:tt", 3), TimeFormat::Hours24, "System time format: 24 hours"},
      // A count beyond the buffer reads the whole buffer and no further.
      {answering(u"HH tt", 1000), TimeFormat::Hours12, "System time format: 12 hours"},
      // Failures give 24 hours and are logged like an answer.
      {answering(u"h tt", 0), TimeFormat::Hours24, "System time format: 24 hours"},
      {answering(u"h tt", -1), TimeFormat::Hours24, "System time format: 24 hours"},
  };
  for (const auto& c : cases) {
    LogCapture capture;
    EXPECT_EQ(settings::system_time_format(c.query), c.expected) << c.line;
    EXPECT_EQ(capture.messages(log::Level::Info, "quillmere_core::settings::system"),
              std::vector<std::string>{std::string(c.line)});
  }
}

TEST(SystemTimeFormat, AsksWithABufferOf80Units) {
  std::size_t size = 0;
  (void)settings::system_time_format([&](std::span<char16_t> buffer) {
    size = buffer.size();
    return 0;
  });
  EXPECT_EQ(size, 80u);
}

TEST(SystemTimeFormat, LogsOnlyWhenInfoIsLetThrough) {
  LogCapture capture("warn");
  EXPECT_EQ(settings::system_time_format(answering(u"h:mm tt")), TimeFormat::Hours12);
  EXPECT_TRUE(capture.records().empty());
}

TEST(TimePattern, TwelveHourFormatsAreTranslatedAndShowTheDesignator) {
  struct Case {
    std::string_view strftime;
    std::string_view expected;
  };
  const Case cases[] = {
      {"%r", "hh:mm:ss tt"},
      {"%I:%M:%S %p", "hh:mm:ss tt"},
      {"%l:%M:%S %P", "h:mm:ss tt"},
      {"%-I:%M %p", "h:mm tt"},
      {"%OI:%EM %p", "hh:mm tt"},
      {"%I:%M:%S", "hh:mm:ss tt"},     // no designator of its own: one is added
      {"%l uur %M", "h 'uur' mm tt"},  // literal letters are quoted
      {"%p %I\u6642%M\u5206", "tt hh\u6642mm\u5206"},
      {"%I o'clock %p", "hh 'o''clock' tt"},
      {"%I%%%p", "hh%tt"},
      {"%I %", "hh % tt"},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::time_pattern_from_strftime(c.strftime), c.expected) << c.strftime;
}

TEST(TimePattern, AnyOtherFormatIsTheTwentyFourHourClock) {
  for (const std::string_view format : {"%H:%M:%S", "%T", "%H.%M.%S", "%k:%M", "%R", "%Hh%M", "", "%"})
    EXPECT_EQ(platform::time_pattern_from_strftime(format), "HH:mm:ss") << format;
}

// Sets LC_ALL for one test and puts the old value back afterwards.
class ScopedLocale {
 public:
  explicit ScopedLocale(const char* name) {
    if (const char* old = std::getenv("LC_ALL")) old_ = old;
    setenv("LC_ALL", name, 1);
  }
  ~ScopedLocale() {
    if (old_)
      setenv("LC_ALL", old_->c_str(), 1);
    else
      unsetenv("LC_ALL");
  }

 private:
  std::optional<std::string> old_;
};

TEST(UserTimeFormat, ReadsThePatternOfTheEnvironmentLocale) {
  ScopedLocale locale("C");
  std::vector<char16_t> buffer(80, u'x');
  ASSERT_EQ(platform::user_time_format(buffer), 9);
  EXPECT_EQ(std::u16string(buffer.data()), u"HH:mm:ss");

  LogCapture capture;
  EXPECT_EQ(settings::system_time_format(), TimeFormat::Hours24);
  EXPECT_EQ(capture.messages(log::Level::Info, "quillmere_core::settings::system"),
            std::vector<std::string>{"System time format: 24 hours"});
}

TEST(UserTimeFormat, FailsForAnUnknownLocaleOrASmallBuffer) {
  {
    ScopedLocale locale("xx_NOWHERE.UTF-8");
    std::vector<char16_t> buffer(80);
    EXPECT_EQ(platform::user_time_format(buffer), 0);
    EXPECT_EQ(settings::system_time_format(), TimeFormat::Hours24);
  }
  ScopedLocale locale("C");
  std::vector<char16_t> exact(9);
  EXPECT_EQ(platform::user_time_format(exact), 9);
  std::vector<char16_t> small(8);
  EXPECT_EQ(platform::user_time_format(small), 0);
  EXPECT_EQ(platform::user_time_format({}), 0);
}

}  // namespace
}  // namespace quillmere::core

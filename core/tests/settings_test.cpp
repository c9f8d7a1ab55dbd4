/*
 * Tests the settings layer from text to the final map: parsers turn option text into typed values,
 * SettingValue holds one typed value, and Settings is a map ordered by key bytes.
 * settings_from_args reads each known --name with the argument after it and warns on values its
 * kind rejects. fill_option_defaults then adds only the keys that are absent, and
 * resolve_auto_time_formats replaces each Auto time format with a probe's answer.
 */
#include "settings.h"

#include <limits>
#include <string>
#include <vector>

#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include "support/log_capture.h"
#include "text.h"

namespace quillmere::core {
namespace {

using testing::LogCapture;

// ---- Parsers ------------------------------------------------------------------------

TEST(ParseColor, AcceptsSixHexDigitsAfterAnyNumberOfHashes) {
  struct Case {
    std::string_view text;
    std::optional<Rgb> expected;
  };
  // Surrounding whitespace is dropped, including the ideographic space U+3000, but nothing may
  // stand between the hashes and the digits. Exactly six hex digits must follow, so #2020 and
  // #2020200 fail. Case is ignored: A0b0C0 gives 160, 176, 192.
  const Case cases[] = {
      {"#202020", Rgb{32, 32, 32}},
      {"202020", Rgb{32, 32, 32}},
      {"##202020", Rgb{32, 32, 32}},
      {" \t#A0b0C0\u3000", Rgb{0xa0, 0xb0, 0xc0}},
      {"#FFFFFF", Rgb{255, 255, 255}},
      {"ff8800", Rgb{255, 136, 0}},
      {"", std::nullopt},
      {"#", std::nullopt},
      {"##", std::nullopt},
      {"#2020", std::nullopt},
      {"#20202g", std::nullopt},
      {"#2020200", std::nullopt},
      {"# 202020", std::nullopt},
      {"#20 2020", std::nullopt},
      {"20#2020", std::nullopt},
      {"+12345", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_color(c.text), c.expected) << debug_quoted(c.text);
}

// Each channel is written as two lower-case hex digits, so 10 becomes 0a. An upper-case input
// comes back lower-case after parsing.
TEST(FormatColor, WritesLowerCaseHexWithLeadingZeros) {
  EXPECT_EQ(format_color(Rgb{10, 188, 222}), "#0abcde");
  EXPECT_EQ(format_color(Rgb{0, 0, 0}), "#000000");
  EXPECT_EQ(format_color(*parse_color("#FFFFFF")), "#ffffff");
}

TEST(ParseTimeFormat, AcceptsExactlyTheThreeWords) {
  struct Case {
    std::string_view text;
    std::optional<TimeFormat> expected;
  };
  // Whitespace is trimmed, but the word must then match exactly. Case, suffixes, leading zeros and
  // inner spaces all fail.
  const Case cases[] = {
      {"auto", TimeFormat::Auto},      {"12", TimeFormat::Hours12}, {" 12 ", TimeFormat::Hours12},
      {"\t24\n", TimeFormat::Hours24}, {"Auto", std::nullopt},      {"12h", std::nullopt},
      {"012", std::nullopt},           {"", std::nullopt},          {"1 2", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_time_format(c.text), c.expected) << debug_quoted(c.text);
  // Each format as written reads back as itself, so the writer and the parser must change
  // together.
  for (const auto format : {TimeFormat::Auto, TimeFormat::Hours12, TimeFormat::Hours24})
    EXPECT_EQ(parse_time_format(format_time_format(format)), format);
}

TEST(ParseWholeNumber, AcceptsASignedDecimalThatFitsIn32Bits) {
  struct Case {
    std::string_view text;
    std::optional<std::int32_t> expected;
  };
  // An optional single sign is followed by ASCII digits only. Leading zeros do not count against
  // the range, so a 24-character text can still give INT32_MAX. One past either end, or any longer
  // number, fails rather than wrapping. Outer whitespace is trimmed, but no space is allowed after
  // the sign.
  const Case cases[] = {
      {"0", 0},
      {"+0050", 50},
      {"-7", -7},
      {" 75 ", 75},
      {"2147483647", std::numeric_limits<std::int32_t>::max()},
      {"-2147483648", std::numeric_limits<std::int32_t>::min()},
      {"000000000000002147483647", std::numeric_limits<std::int32_t>::max()},
      {"2147483648", std::nullopt},
      {"-2147483649", std::nullopt},
      {"99999999999999999999999", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"+-5", std::nullopt},
      {"--5", std::nullopt},
      {"5-", std::nullopt},
      {"1.0", std::nullopt},
      {"1e3", std::nullopt},
      {"0x10", std::nullopt},
      {"- 5", std::nullopt},
      {"\xd9\xa3", std::nullopt},  // an Arabic-Indic digit is not a decimal digit here
  };
  for (const auto& c : cases) EXPECT_EQ(parse_whole_number(c.text), c.expected) << debug_quoted(c.text);
}

TEST(ParseWord, AcceptsLowerCaseAsciiDigitsAndUnderscore) {
  struct Case {
    std::string_view text;
    std::optional<std::string_view> expected;
  };
  // After trimming, a word must be non-empty and made only of a to z, 0 to 9 and underscore.
  const Case cases[] = {
      {"on", "on"}, {" snow_2 ", "snow_2"}, {"_", "_"},  {"007", "007"},    {"", {}},        {"   ", {}},
      {"On", {}},   {"two words", {}},      {"a-b", {}}, {"caf\u00e9", {}}, {"#202020", {}},
  };
  for (const auto& c : cases) {
    const auto word = parse_word(c.text);
    // parse_word returns a Choice value rather than a string, so the expected text is wrapped the
    // same way.
    if (c.expected)
      EXPECT_EQ(word, SettingValue::Choice(std::string(*c.expected))) << debug_quoted(c.text);
    else
      EXPECT_EQ(word, std::nullopt) << debug_quoted(c.text);
  }
}

TEST(ParseSettingValue, ReadsTheTextByTheOptionKind) {
  const OptionKind boolean = OptionKind::Boolean{true};
  const OptionKind color = OptionKind::Color{Rgb{1, 2, 3}};
  const OptionKind time_format = OptionKind::TimeFormat{TimeFormat::Auto};
  // Default 90, bounds 50 and 100, judging by the description and the cases below.
  const OptionKind size = OptionKind::Number{90, 50, 100};
  const OptionKind mode = OptionKind::Choice{"off", {{"on", "On"}, {"schedule", "Schedule"}, {"off", "Off"}}};
  const OptionKind no_choices = OptionKind::Choice{"x", {}};
  struct Case {
    const OptionKind* kind;
    std::string_view text;
    std::optional<SettingValue> expected;
  };
  // Each kind uses its own parser. Booleans take only the exact lower-case words, with no
  // trimming. Numbers must also fall within the inclusive bounds: 50 and 100 pass, while 49 and
  // 101 fail. Choices must equal a value, not a label, after trimming. A choice kind with no
  // entries accepts nothing, not even its default.
  const Case cases[] = {
      {&boolean, "true", SettingValue::Boolean(true)},
      {&boolean, "false", SettingValue::Boolean(false)},
      {&boolean, "TRUE", std::nullopt},
      {&boolean, "True", std::nullopt},
      {&boolean, " true", std::nullopt},
      {&boolean, "1", std::nullopt},
      {&color, " #A0b0C0 ", SettingValue::Color(Rgb{0xa0, 0xb0, 0xc0})},
      {&color, "#2020", std::nullopt},
      {&time_format, " 24 ", SettingValue::TimeFormat(TimeFormat::Hours24)},
      {&time_format, "AUTO", std::nullopt},
      {&size, " 75 ", SettingValue::Number(75)},
      {&size, "50", SettingValue::Number(50)},
      {&size, "100", SettingValue::Number(100)},
      {&size, "49", std::nullopt},
      {&size, "101", std::nullopt},
      {&size, "seventy", std::nullopt},
      {&mode, "schedule", SettingValue::Choice("schedule")},
      {&mode, "\ton ", SettingValue::Choice("on")},
      {&mode, "On", std::nullopt},  // labels and other cases are not values
      {&mode, "Schedule", std::nullopt},
      {&mode, "", std::nullopt},
      {&no_choices, "x", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(parse_setting_value(*c.kind, c.text), c.expected) << c.kind->describe() << " / " << debug_quoted(c.text);
}

TEST(OptionKind, DescribesTheAcceptedValues) {
  struct Case {
    OptionKind kind;
    std::string_view expected;
  };
  const Case cases[] = {
      {OptionKind::Boolean{}, "true or false"},
      {OptionKind::Color{}, "a color like #rrggbb"},
      {OptionKind::TimeFormat{}, "auto, 12 or 24"},
      {OptionKind::Number{0, 50, 100}, "a whole number from 50 to 100"},
      {OptionKind::Number{0, -2147483647 - 1, 2147483647}, "a whole number from -2147483648 to 2147483647"},
      {OptionKind::Choice{"off", {{"on", "On"}, {"schedule", "By the clock"}, {"off", "Off"}}},
       "one of on, schedule, off"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.kind.describe(), c.expected);
}

// ---- Values and the map ------------------------------------------------------------------

TEST(SettingValue, DebugFormNamesTheVariantAndItsPayload) {
  struct Case {
    SettingValue value;
    std::string_view expected;
  };
  // Colors print their channels as a decimal tuple. Choice text is quoted, with quote, backslash
  // and newline escaped.
  const Case cases[] = {
      {SettingValue::Boolean(true), "Boolean(true)"},
      {SettingValue::Boolean(false), "Boolean(false)"},
      {SettingValue::Color(Rgb{32, 32, 32}), "Color((32, 32, 32))"},
      {SettingValue::Color(Rgb{255, 0, 7}), "Color((255, 0, 7))"},
      {SettingValue::TimeFormat(TimeFormat::Auto), "TimeFormat(Auto)"},
      {SettingValue::TimeFormat(TimeFormat::Hours12), "TimeFormat(Hours12)"},
      {SettingValue::TimeFormat(TimeFormat::Hours24), "TimeFormat(Hours24)"},
      {SettingValue::Number(-5), "Number(-5)"},
      {SettingValue::Choice("on"), "Choice(\"on\")"},
      {SettingValue::Choice("a\"b\\c\nd"), "Choice(\"a\\\"b\\\\c\\nd\")"},
  };
  for (const auto& c : cases) EXPECT_EQ(debug_form(c.value), c.expected);
}

TEST(SettingValue, EqualOnlyWithTheSameVariantAndPayload) {
  EXPECT_EQ(SettingValue::Choice("on"), SettingValue::Choice("on"));
  EXPECT_NE(SettingValue::Choice("on"), SettingValue::Choice("On"));
  // Equality compares the variant first, so equal-looking payloads of different variants differ.
  EXPECT_NE(SettingValue::Number(1), SettingValue::Boolean(true));
  EXPECT_NE(SettingValue::Number(12), SettingValue::TimeFormat(TimeFormat::Hours12));
  EXPECT_NE(SettingValue::Number(0), SettingValue::Boolean(false));
  EXPECT_EQ(SettingValue::Color(Rgb{1, 2, 3}), SettingValue::Color(Rgb{1, 2, 3}));
  EXPECT_NE(SettingValue::Color(Rgb{1, 2, 3}), SettingValue::Color(Rgb{1, 2, 4}));
}

// Each typed accessor returns nullopt both for a missing key and for a value of another variant,
// while get returns the whole value.
TEST(Settings, TypedAccessorsAnswerOnlyForTheirVariant) {
  Settings settings;
  settings.insert("flag", SettingValue::Boolean(true));
  settings.insert("color", SettingValue::Color(Rgb{1, 2, 3}));
  settings.insert("format", SettingValue::TimeFormat(TimeFormat::Hours12));
  settings.insert("size", SettingValue::Number(75));
  settings.insert("mode", SettingValue::Choice("on"));

  EXPECT_EQ(settings.boolean("flag"), true);
  EXPECT_EQ(settings.color("color"), (Rgb{1, 2, 3}));
  EXPECT_EQ(settings.time_format("format"), TimeFormat::Hours12);
  EXPECT_EQ(settings.number("size"), 75);
  EXPECT_EQ(settings.choice("mode"), "on");

  EXPECT_EQ(settings.number("format"), std::nullopt);  // a 12-hour format is not the number 12
  EXPECT_EQ(settings.boolean("size"), std::nullopt);
  EXPECT_EQ(settings.choice("flag"), std::nullopt);
  EXPECT_EQ(settings.color("mode"), std::nullopt);
  EXPECT_EQ(settings.time_format("missing"), std::nullopt);
  EXPECT_EQ(settings.get("missing"), std::nullopt);
  EXPECT_EQ(settings.get("size"), SettingValue::Number(75));
}

// Inserting an existing key replaces its value, even with another variant, so the size stays 5.
// Iteration goes by raw key bytes: S (0x53) before s, a prefix before its extensions, and the lead
// byte 0xC3 of é after all ASCII.
TEST(Settings, InsertReplacesAndKeysStayInByteOrder) {
  Settings settings;
  settings.insert("size", SettingValue::Number(1));
  settings.insert("Size", SettingValue::Number(2));
  settings.insert("sizes", SettingValue::Number(3));
  settings.insert("siz", SettingValue::Number(4));
  settings.insert("\xc3\xa9", SettingValue::Number(5));  // bytes above 0x7f sort after ASCII
  settings.insert("size", SettingValue::Choice("big"));

  std::vector<std::string> keys;
  for (const auto& [key, value] : settings) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"Size", "siz", "size", "sizes", "\xc3\xa9"}));
  EXPECT_EQ(settings.get("size"), SettingValue::Choice("big"));
  EXPECT_EQ(settings.size(), 5u);
}

// ---- Building the final map --------------------------------------------------------------------

class SettingsChain : public ::testing::Test {
 protected:
  // Lookup by name stops at the first matching entry. Warnings for size quote 50 to 100, never 0
  // to 10.
  const std::vector<OptionSpec> table_ = {
      {OptionKind::Boolean{true}, "seconds", "Show seconds"},
      {OptionKind::Number{90, 50, 100}, "size", "Size"},
      {OptionKind::Color{Rgb{32, 32, 32}}, "backgroundcolor", "Background"},
      {OptionKind::TimeFormat{TimeFormat::Auto}, "timeformat", "Time format"},
      {OptionKind::Choice{"off", {{"on", "On"}, {"off", "Off"}}}, "snow", "Snow"},
      {OptionKind::Number{0, 0, 10}, "size", "A second entry of the same name is never reached"},
  };

  Settings from_args(std::vector<std::string> args) { return settings_from_args(args, table_); }
};

TEST_F(SettingsChain, ArgsReadNamePairsAndWarnAboutBadValues) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::pair<std::string, SettingValue>> expected;
    std::vector<std::string> warnings;
  };
  // An option is written --name and matched case-sensitively. It takes the next argument as its
  // value, whatever that argument looks like. A rejected value logs one warning naming the option
  // and its description, and leaves the key unset or at an earlier good value. A later good value
  // replaces an earlier one. Arguments that are not a known --name, such as /s, --, -size or
  // --unknown, are skipped. A known option with nothing after it also warns.
  const Case cases[] = {
      {{"/s", "--size", "120", "--seconds", "false"},
       {{"seconds", SettingValue::Boolean(false)}},
       {"--size needs a whole number from 50 to 100"}},
      {{"--size"}, {}, {"--size needs a whole number from 50 to 100"}},
      {{"--SIZE", "60"}, {}, {}},
      {{"--backgroundcolor", "ff8800"}, {{"backgroundcolor", SettingValue::Color(Rgb{255, 136, 0})}}, {}},
      {{"--size", "60", "--size", "70"}, {{"size", SettingValue::Number(70)}}, {}},
      {{"--size", "60", "--size", "7"},
       {{"size", SettingValue::Number(60)}},
       {"--size needs a whole number from 50 to 100"}},
      // The value is consumed even when it looks like an option.
      {{"--seconds", "--size", "60"}, {}, {"--seconds needs true or false"}},
      {{"--timeformat", " 12 ", "--snow", "on"},
       {{"snow", SettingValue::Choice("on")}, {"timeformat", SettingValue::TimeFormat(TimeFormat::Hours12)}},
       {}},
      {{"--snow", "On"}, {}, {"--snow needs one of on, off"}},
      {{"--timeformat", "Auto"}, {}, {"--timeformat needs auto, 12 or 24"}},
      {{"--backgroundcolor", ""}, {}, {"--backgroundcolor needs a color like #rrggbb"}},
      {{"--", "60", "-size", "60", "size", "60", "--unknown", "true"}, {}, {}},
      {{"--seconds", "true", "/p", "--seconds"},
       {{"seconds", SettingValue::Boolean(true)}},
       {"--seconds needs true or false"}},
  };
  for (const auto& c : cases) {
    // A fresh capture for each case keeps each case's warnings apart.
    LogCapture capture;
    const Settings settings = from_args(c.args);
    Settings expected;
    for (const auto& [key, value] : c.expected) expected.insert(key, value);
    EXPECT_EQ(settings, expected) << fmt::format("{}", fmt::join(c.args, " "));
    EXPECT_EQ(capture.messages(log::Level::Warn, "quillmere_core::settings"), c.warnings)
        << fmt::format("{}", fmt::join(c.args, " "));
  }
}

TEST_F(SettingsChain, ArgsWarnOnlyWhenWarningsAreLetThrough) {
  // With only errors let through, the bad --size still yields an empty map but records nothing.
  LogCapture capture("error");
  EXPECT_TRUE(from_args({"--size"}).empty());
  EXPECT_TRUE(capture.records().empty());
}

TEST_F(SettingsChain, DefaultsFillOnlyMissingOptions) {
  Settings settings;
  settings.insert("size", SettingValue::Boolean(false));  // another variant than the table's stays
  settings.insert("extra", SettingValue::Number(3));
  // Defaults come from the table for absent keys only. The variant of an existing value is not
  // checked, and keys missing from the table are kept.
  settings = fill_option_defaults(std::move(settings), table_);

  Settings expected;
  expected.insert("seconds", SettingValue::Boolean(true));
  expected.insert("size", SettingValue::Boolean(false));
  expected.insert("backgroundcolor", SettingValue::Color(Rgb{32, 32, 32}));
  expected.insert("timeformat", SettingValue::TimeFormat(TimeFormat::Auto));
  expected.insert("snow", SettingValue::Choice("off"));
  expected.insert("extra", SettingValue::Number(3));
  EXPECT_EQ(settings, expected);
}

// Every Auto time format is replaced, whether or not its key names an option, and the probe runs
// once per Auto value, here twice. A Choice whose text is auto is left alone.
TEST(ResolveAutoTimeFormats, AsksTheProbeOncePerAutoValue) {
  Settings settings;
  settings.insert("timeformat", SettingValue::TimeFormat(TimeFormat::Auto));
  settings.insert("not_an_option", SettingValue::TimeFormat(TimeFormat::Auto));
  settings.insert("fixed", SettingValue::TimeFormat(TimeFormat::Hours24));
  settings.insert("size", SettingValue::Number(12));
  settings.insert("mode", SettingValue::Choice("auto"));

  int calls = 0;
  settings = resolve_auto_time_formats(std::move(settings), [&] {
    ++calls;
    return TimeFormat::Hours12;
  });

  EXPECT_EQ(calls, 2);
  EXPECT_EQ(settings.time_format("timeformat"), TimeFormat::Hours12);
  EXPECT_EQ(settings.time_format("not_an_option"), TimeFormat::Hours12);
  EXPECT_EQ(settings.time_format("fixed"), TimeFormat::Hours24);
  EXPECT_EQ(settings.number("size"), 12);
  EXPECT_EQ(settings.choice("mode"), "auto");
}

TEST(ResolveAutoTimeFormats, WithoutAutoNeitherProbesNorLogs) {
  Settings settings;
  settings.insert("timeformat", SettingValue::TimeFormat(TimeFormat::Hours24));
  // The copy is kept so the result can be compared with the untouched map.
  const Settings before = settings;

  LogCapture capture;
  int calls = 0;
  settings = resolve_auto_time_formats(std::move(settings), [&] {
    ++calls;
    return TimeFormat::Hours12;
  });
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(settings, before);
  // The system probe logs each answer, so no line also shows it was not asked.
  EXPECT_EQ(resolve_auto_time_formats(before), before);
  EXPECT_TRUE(capture.records().empty());
}

}  // namespace
}  // namespace quillmere::core

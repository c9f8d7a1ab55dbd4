/*
 * Tests the parsing of option elements in clock metadata: their value kinds, how user settings are
 * merged over declared options, and the lookup table built from the result. face_with wraps
 * metadata text in an SVG document. read_one passes the first metadata element found there to
 * parse_option_element, so the single-option cases share one path. parse_options is tested across
 * several roots at once. Warnings are checked through LogCapture under the parser's log target.
 */
#include "metadata/options.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "log.h"
#include "support/log_capture.h"
#include "svg/xml.h"

namespace quillmere::core::metadata {
namespace {

using testing::LogCapture;

// The log target the option warnings are expected under. Filtering on it confirms the warnings
// come from the metadata parser.
constexpr std::string_view kTarget = "quillmere_core::metadata::parser";

svg::XmlDocument face_with(std::string_view metadata) {
  auto document = svg::XmlDocument::parse(
      fmt::format("<svg xmlns='http://www.w3.org/2000/svg'><metadata>{}</metadata></svg>", metadata));
  // This is EXPECT rather than ASSERT because the helper returns a value. The message shows why
  // the XML was refused.
  EXPECT_TRUE(document.ok()) << document.message();
  return std::move(*document);
}

Result<ClockOption> read_one(std::string_view option_tag) {
  const auto document = face_with(fmt::format("<quillmere>{}</quillmere>", option_tag));
  // Takes the first element metadata_elements finds in the lone quillmere root. Each case holds
  // exactly one tag, so that element is the option.
  return parse_option_element(metadata_elements(document).front());
}

TEST(ParseOptionElement, ReadsTheFirstKindThatAcceptsTheTrimmedValue) {
  struct Case {
    std::string_view value;
    SettingValue expected;
  };
  // Kinds are tried in the order boolean, colour, number, word, after whitespace is trimmed.
  // Numbers must fit a signed 32-bit range and may carry a sign and leading zeros, so 2147483648
  // falls through to a word. "##102030" is still read as the colour 16, 32, 48.
  const Case cases[] = {
      {"false", SettingValue::Boolean(false)},
      {"true", SettingValue::Boolean(true)},
      {"  true\t", SettingValue::Boolean(true)},
      {"#FF8800", SettingValue::Color(Rgb{255, 136, 0})},
      {"##102030", SettingValue::Color(Rgb{16, 32, 48})},
      {"12", SettingValue::Number(12)},
      {"007", SettingValue::Number(7)},
      {"-5", SettingValue::Number(-5)},
      {"+5", SettingValue::Number(5)},
      {"2147483647", SettingValue::Number(2147483647)},
      {"-2147483648", SettingValue::Number(-2147483647 - 1)},
      // Too large for a number, but made of word characters.
      {"2147483648", SettingValue::Choice("2147483648")},
      {"big_size2", SettingValue::Choice("big_size2")},
      // Six hex digits without the hash sign are a word, not a colour.
      {"ff8800", SettingValue::Choice("ff8800")},
  };
  for (const auto& c : cases) {
    const auto option = read_one(fmt::format("<option name='n' value='{}'/>", c.value));
    ASSERT_TRUE(option.ok()) << c.value << ": " << option.message();
    EXPECT_EQ(option->name, "n");
    EXPECT_EQ(option->value, c.expected) << c.value;
  }
}

TEST(ParseOptionElement, RefusesValuesOfNoKindShowingThemAsWritten) {
  struct Case {
    std::string_view value;  // as the attribute holds it after XML
    std::string_view shown;
  };
  // Booleans are case-sensitive, colours need six hex digits, and decimals and the empty string
  // fit no kind. A value with an inner space is not a word. The message quotes the value
  // untrimmed, escapes quote and backslash, and shows tab and newline as \t and \n.
  const Case cases[] = {
      {"True", "\"True\""},
      {"TRUE", "\"TRUE\""},
      {"#abc", "\"#abc\""},
      {"1.5", "\"1.5\""},
      {"", "\"\""},
      {" big size ", "\" big size \""},
      {"a&quot;b\\", "\"a\\\"b\\\\\""},
      {"&#9;x y&#10;", "\"\\tx y\\n\""},
  };
  for (const auto& c : cases) {
    const auto option = read_one(fmt::format("<option name='seconds' value='{}'/>", c.value));
    ASSERT_FALSE(option.ok()) << c.value;
    EXPECT_EQ(option.message(), fmt::format("<option name=\"seconds\">: value {} must be true, false, #rrggbb, a "
                                            "whole number or a word",
                                            c.shown));
  }
}

TEST(ParseOptionElement, NeedsNameThenValue) {
  // The name is checked before the value, so an option with neither reports only the missing name.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"<option value='true'/>", "<option> has no name"},
      {"<option/>", "<option> has no name"},
      {"<option name='wave'/>", "<option name=\"wave\"> has no value"},
      // A prefixed attribute is not the attribute.
      {"<option xmlns:q='urn:q' q:name='wave' value='1'/>", "<option> has no name"},
  };
  for (const auto& [tag, message] : cases) {
    const auto option = read_one(tag);
    ASSERT_FALSE(option.ok()) << tag;
    EXPECT_EQ(option.message(), message);
  }
}

TEST(ParseOptions, CollectsAllOptionsOfAllRootsOrAllTheirFaults) {
  // Options come from every quillmere root in document order. Other tags such as <show/> are
  // skipped here, and q:option still counts as an option by its local name.
  const auto good = face_with(
      "<quillmere><option name='a' value='1'/><show/><q:option xmlns:q='urn:q' name='b' value='x'/></quillmere>"
      "<quillmere><option name='c' value='true'/></quillmere>");
  const auto options = parse_options(good);
  ASSERT_TRUE(options.ok()) << options.message();
  EXPECT_EQ(*options,
            (std::vector<ClockOption>{
                {"a", SettingValue::Number(1)}, {"b", SettingValue::Choice("x")}, {"c", SettingValue::Boolean(true)}}));

  const auto bad = face_with(
      "<quillmere><option value='1'/><option name='ok' value='1'/></quillmere>"
      "<quillmere><option name='x' value='1.5'/></quillmere>");
  // When any option is faulty, the faults of all roots are joined under one heading, one per line.
  // Nothing is returned for the valid option 'ok'.
  const auto faults = parse_options(bad);
  ASSERT_FALSE(faults.ok());
  EXPECT_EQ(faults.message(),
            "Errors in the clock metadata:\n<option> has no name\n<option name=\"x\">: value \"1.5\" must be true, "
            "false, #rrggbb, a whole number or a word");
}

TEST(ApplySettingsToOptions, ReplacesWhereTheKindsFitAndWarnsOtherwise) {
  const auto boolean = SettingValue::Boolean(true);
  const auto color = SettingValue::Color(Rgb{1, 2, 3});
  const auto number = SettingValue::Number(24);
  const auto choice = SettingValue::Choice("big");
  const std::string a_template = "Setting o = {} ignored: the clock declares it as {}";
  struct Case {
    SettingValue user;
    SettingValue declared;
    bool replaced;
  };
  // A user value replaces the declared one only when the kinds match, with two exceptions: a fixed
  // 12 or 24 hour time format fits a number, and a word fits every kind. Every other pair keeps
  // the declared value and logs exactly one warning naming both values in debug form.
  const Case cases[] = {
      {SettingValue::Boolean(false), boolean, true},
      {SettingValue::Boolean(false), color, false},
      {SettingValue::Boolean(false), number, false},
      {SettingValue::Boolean(false), choice, false},
      {SettingValue::Color(Rgb{9, 9, 9}), color, true},
      {SettingValue::Color(Rgb{9, 9, 9}), boolean, false},
      {SettingValue::Color(Rgb{9, 9, 9}), number, false},
      {SettingValue::Color(Rgb{9, 9, 9}), choice, false},
      {SettingValue::TimeFormat(TimeFormat::Hours12), number, true},
      {SettingValue::TimeFormat(TimeFormat::Hours24), number, true},
      {SettingValue::TimeFormat(TimeFormat::Hours12), boolean, false},
      {SettingValue::TimeFormat(TimeFormat::Hours12), color, false},
      {SettingValue::TimeFormat(TimeFormat::Hours12), choice, false},
      {SettingValue::Number(5), number, true},
      {SettingValue::Number(5), boolean, false},
      {SettingValue::Number(5), color, false},
      {SettingValue::Number(5), choice, false},
      {SettingValue::Choice("on"), boolean, true},
      {SettingValue::Choice("on"), color, true},
      {SettingValue::Choice("on"), number, true},
      {SettingValue::Choice("on"), choice, true},
  };
  for (const auto& c : cases) {
    // The capture and settings are fresh for each case, so each case's warnings are counted alone.
    LogCapture capture;
    Settings settings;
    settings.insert("o", c.user);
    const auto result = apply_settings_to_options({{"o", c.declared}}, settings);
    ASSERT_EQ(result.size(), 1u);
    // This text is shown on failure to tell the cases apart.
    const std::string what = debug_form(c.user) + " over " + debug_form(c.declared);
    if (c.replaced) {
      EXPECT_EQ(result[0].value, c.user) << what;
      EXPECT_TRUE(capture.messages(log::Level::Warn).empty()) << what;
    } else {
      EXPECT_EQ(result[0].value, c.declared) << what;
      EXPECT_EQ(
          capture.messages(log::Level::Warn, kTarget),
          std::vector<std::string>{fmt::format(fmt::runtime(a_template), debug_form(c.user), debug_form(c.declared))})
          << what;
    }
  }
}

TEST(ApplySettingsToOptions, AutoTimeFormatIsWarnedOverEveryKind) {
  // The auto time format is refused over every declared kind, with a message of its own rather
  // than the mismatch template.
  for (const auto& declared :
       {SettingValue::Boolean(true), SettingValue::Color(Rgb{}), SettingValue::Number(24), SettingValue::Choice("x")}) {
    LogCapture capture;
    Settings settings;
    settings.insert("timeformat", SettingValue::TimeFormat(TimeFormat::Auto));
    const auto result = apply_settings_to_options({{"timeformat", declared}}, settings);
    EXPECT_EQ(result[0].value, declared);
    EXPECT_EQ(capture.messages(log::Level::Warn, kTarget),
              std::vector<std::string>{
                  "Setting timeformat = auto ignored: the settings give the time format of the system in its place"});
  }
}

TEST(ApplySettingsToOptions, WarnsWordForWordAndLeavesUndeclaredSettingsAlone) {
  LogCapture capture;
  Settings settings;
  settings.insert("seconds", SettingValue::Number(5));
  settings.insert("unrelated", SettingValue::Boolean(true));
  // Only declared options appear in the result, in declared order. The undeclared setting
  // "unrelated" is dropped, and the mismatched "seconds" keeps its declared Boolean(true).
  const auto result = apply_settings_to_options(
      {{"seconds", SettingValue::Boolean(true)}, {"size", SettingValue::Number(90)}}, settings);
  EXPECT_EQ(result,
            (std::vector<ClockOption>{{"seconds", SettingValue::Boolean(true)}, {"size", SettingValue::Number(90)}}));
  EXPECT_EQ(capture.messages(log::Level::Warn),
            std::vector<std::string>{"Setting seconds = Number(5) ignored: the clock declares it as Boolean(true)"});
  // The dropped setting is also absent from the value table built from the result.
  EXPECT_FALSE(build_option_values(result).get("unrelated"));
}

TEST(BuildOptionValues, LaterOptionOfTheSameNameWins) {
  // Worked: size 80 and then size 60 leave two names, size and wave, with size at 60.
  const auto values = build_option_values(
      {{"size", SettingValue::Number(80)}, {"wave", SettingValue::Boolean(true)}, {"size", SettingValue::Number(60)}});
  EXPECT_EQ(values.size(), 2u);
  EXPECT_EQ(option_value(values, "size"), SettingValue::Number(60));
  // Names are matched case-sensitively.
  EXPECT_EQ(option_value(values, "Size"), std::nullopt);
}

}  // namespace
}  // namespace quillmere::core::metadata

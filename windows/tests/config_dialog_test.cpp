// The settings dialog's logic on a test double of the dialog toolkit: what is
// built where, what OK collects and refuses, and what the buttons do. The real
// GTK widgets are driven in gui/config_dialog_test.cpp.
#include "config_dialog.h"

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "options.h"
#include "support/fake_dialog.h"

namespace quillmere::windows {
namespace {

using core::OptionKind;
using core::OptionSpec;
using core::Rgb;
using core::Settings;
using core::SettingValue;
using win32::Box;
using win32::ColorDialogState;
using win32::ControlId;
using win32::Event;
using fake_dialog::FakeToolkit;
using fake_dialog::Kind;
using fake_dialog::Screen;
using fake_dialog::Step;

// Settings as name -> debug form, so that a failure shows what differs.
std::map<std::string, std::string> entries(const Settings& settings) {
  std::map<std::string, std::string> result;
  // std::map keeps the names sorted, so comparisons do not depend on the order in which Settings
  // is iterated.
  for (const auto& [name, value] : settings) result[name] = core::debug_form(value);
  return result;
}

// Drives the dialog code through a FakeToolkit bound to screen, with a fixed footer line. The
// result is an error when the toolkit fails, nullopt when the dialog ends without an accepted OK,
// and the settings when it ends accepted.
Result<std::optional<Settings>> run(Screen& screen, core::OptionTable options, const Settings& settings = {},
                                    const SaveSettings& save = {}) {
  FakeToolkit toolkit(screen);
  return show_config_dialog(toolkit, PRODUCT_NAME, VERSION, "Line under the version", options, settings, save);
}

// Clicks the control whose text is OK, as opposed to sending Event::Ok, which other tests use.
Step press_ok() {
  return [](Screen& s) { s.click("OK"); };
}

// ---- Building -------------------------------------------------------------------------

TEST(ConfigDialogLayout, HostTableRowsFooterAndClientSize) {
  Screen screen;
  // A single Cancel step, so the dialog is built and closed at once and the test inspects only
  // what was built.
  screen.steps = {[](Screen& s) { s.send(Event::Cancel); }};
  ASSERT_TRUE(run(screen, OPTIONS).ok());

  ASSERT_TRUE(screen.spec);
  EXPECT_EQ(screen.spec->title, "Tindravel Settings");
  EXPECT_EQ(screen.spec->font.family, "Segoe UI");
  EXPECT_EQ(screen.spec->font.em_height, 12);
  // The spec's 380 × 300 is the starting size. The dialog then resizes to fit its rows, as
  // client_sizes below shows.
  EXPECT_EQ(screen.spec->client_width, 380);
  EXPECT_EQ(screen.spec->client_height, 300);

  struct Expected {
    Kind kind;
    std::string text;
    Box box;
  };
  // Each row starts at x 24. A label is 15 high and its field follows 4 below (24 then 43), and a
  // check box row advances 24 (73 then 97). The buttons sit 7 apart: 24 + 100 + 7 = 131 and 131 +
  // 75 + 7 = 213. The footer starts 31 below the last field (261 + 23 + 31 = 315), and Cancel ends
  // at 356, 24 from the right edge.
  const std::vector<Expected> expected = {
      {Kind::Label, "Background color:", {24, 24, 332, 15}},
      {Kind::TextBox, "#000000", {24, 43, 100, 23}},
      {Kind::Button, "Choose...", {131, 43, 75, 23}},
      {Kind::Button, "Default", {213, 43, 75, 23}},
      {Kind::CheckBox, "Seconds", {24, 73, 332, 17}},
      {Kind::Label, "Time format:", {24, 97, 332, 15}},
      {Kind::DropDownList, "", {24, 116, 160, 23}},
      {Kind::CheckBox, "Days until Christmas", {24, 146, 332, 17}},
      {Kind::CheckBox, "Lights", {24, 170, 332, 17}},
      {Kind::CheckBox, "Falling snow", {24, 194, 332, 17}},
      {Kind::CheckBox, "Wave every minute", {24, 218, 332, 17}},
      {Kind::Label, "Size, % (50 to 100):", {24, 242, 332, 15}},
      {Kind::TextBox, "90", {24, 261, 100, 23}},
      {Kind::Label, "Version 2.12.0-3", {24, 315, 168, 15}},
      {Kind::Label, "Line under the version", {24, 330, 168, 15}},
      {Kind::Button, "OK", {199, 315, 75, 23}},
      {Kind::Button, "Cancel", {281, 315, 75, 23}},
  };
  ASSERT_EQ(screen.controls.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const auto& c = screen.controls[i];
    EXPECT_EQ(c.kind, expected[i].kind) << "control " << i;
    EXPECT_EQ(c.text, expected[i].text) << "control " << i;
    EXPECT_EQ(c.box, expected[i].box) << "control " << i << " " << expected[i].text;
  }
  // Control 6 is the time-format drop-down, and its default is the first item.
  const auto& list = screen.controls[6];
  EXPECT_EQ(list.items, (std::vector<std::string>{"As in the system", "12-hour", "24-hour"}));
  EXPECT_EQ(list.selected, 0u);
  EXPECT_TRUE(screen.controls[4].checked);    // seconds: default true
  EXPECT_FALSE(screen.controls[10].checked);  // wave: default false
  // OK is the default button and Cancel is not.
  EXPECT_TRUE(screen.controls[15].is_default);
  EXPECT_FALSE(screen.controls[16].is_default);

  // The height is derived from the footer: the second footer label ends at 330 + 15 = 345, and a
  // 24 margin gives 369. Only one resize is recorded.
  EXPECT_EQ(screen.client_sizes, (std::vector<std::pair<int, int>>{{380, 369}}));
  EXPECT_EQ(screen.focused, ControlId{4});  // the seconds check box, though the colour row comes first
}

TEST(ConfigDialogLayout, EmptyTableShowsTheNoSettingsLineAndOkGivesEmptySettings) {
  Screen screen;
  // With no rows, focus starts on OK. Accepting gives empty Settings rather than nullopt.
  screen.steps = {[](Screen& s) {
    EXPECT_EQ(s.focused, s.find("OK"));
    s.send(Event::Ok);
  }};
  auto result = run(screen, {});
  ASSERT_TRUE(result.ok());
  ASSERT_TRUE(result->has_value());
  EXPECT_TRUE((*result)->empty());

  // The no-settings label, the two footer labels, OK and Cancel. The footer follows the single
  // 15-high label with the same 31 gap, and 85 + 15 + 24 = 124 gives the height.
  ASSERT_EQ(screen.controls.size(), 5u);
  EXPECT_EQ(screen.controls[0].text, "This clock has no settings.");
  EXPECT_EQ(screen.controls[0].box, (Box{24, 24, 332, 15}));
  EXPECT_EQ(screen.controls[1].box, (Box{24, 70, 168, 15}));
  EXPECT_EQ(screen.controls[2].box, (Box{24, 85, 168, 15}));
  EXPECT_EQ(screen.controls[3].box, (Box{199, 70, 75, 23}));
  EXPECT_EQ(screen.controls[4].box, (Box{281, 70, 75, 23}));
  EXPECT_EQ(screen.client_sizes.back(), (std::pair<int, int>{380, 124}));
}

// The first focus goes by kind, not by position: check box, then "Choose...",
// then drop-down list, then number text box, then OK.
TEST(ConfigDialogLayout, InitialFocusByKind) {
  const OptionSpec color{OptionKind::Color{}, "color", "Color"};
  const OptionSpec check{OptionKind::Boolean{}, "check", "Check"};
  const OptionSpec time{OptionKind::TimeFormat{}, "time", "Time"};
  const OptionSpec number{OptionKind::Number{5, 1, 9}, "number", "Number"};
  struct Case {
    std::vector<OptionSpec> table;
    std::string focused;  // the text of the focused control, or the label before it
    bool after_label;
  };
  // Each case removes the kind that won focus in the case before, so all four rules are tried in
  // turn. Focus goes to the text box or list for the last two cases, named through the label that
  // precedes it.
  const Case cases[] = {
      {{number, time, color, check}, "Check", false},
      {{number, time, color}, "Choose...", false},
      {{number, time}, "Time:", true},
      {{number}, "Number (1 to 9):", true},
  };
  for (const auto& c : cases) {
    Screen screen;
    screen.steps = {[](Screen& s) { s.send(Event::Cancel); }};
    ASSERT_TRUE(run(screen, c.table).ok());
    EXPECT_EQ(screen.focused, c.after_label ? screen.field(c.focused) : screen.find(c.focused)) << c.focused;
  }
}

TEST(ConfigDialogLayout, CurrentValuesComeFromTheSettingsWhenTheVariantFits) {
  Settings settings;
  settings.insert("backgroundcolor", SettingValue::Color(Rgb{255, 136, 0}));
  // The debug form and setting type are chosen so that each insert tests one rule: a value of the
  // wrong variant is ignored, and a value of the right variant is shown even when it is out of
  // range.
  settings.insert("seconds", SettingValue::Number(0));  // wrong variant: the default (checked) stays
  settings.insert("wave", SettingValue::Boolean(true));
  settings.insert("timeformat", SettingValue::TimeFormat(core::TimeFormat::Hours24));
  settings.insert("size", SettingValue::Number(-7));  // shown as it is; OK would refuse it
  Screen screen;
  screen.steps = {[](Screen& s) { s.send(Event::Cancel); }};
  ASSERT_TRUE(run(screen, OPTIONS, settings).ok());

  EXPECT_EQ(screen.control(screen.field("Background color:")).text, "#ff8800");
  EXPECT_TRUE(screen.control(screen.find("Seconds")).checked);
  EXPECT_TRUE(screen.control(screen.find("Wave every minute")).checked);
  // Index 2 is the 24-hour item of the three-item list.
  EXPECT_EQ(screen.control(screen.field("Time format:")).selected, 2u);
  EXPECT_EQ(screen.control(screen.field("Size, % (50 to 100):")).text, "-7");
}

TEST(ConfigDialogLayout, ChoiceRowListsLabelsAndSelectsTheCurrentValue) {
  // The first argument of Choice is the default value, followed by value and label pairs. The
  // labels keep the "&" as written.
  const std::vector<OptionSpec> table = {
      {OptionKind::Choice{"off", {{"on", "Always on"}, {"schedule", "On a schedule"}, {"off", "Off & away"}}},
       "nightmode", "Night mode"},
  };
  struct Case {
    Settings settings;
    std::optional<std::size_t> selected;
    std::map<std::string, std::string> result;
  };
  Settings schedule;
  schedule.insert("nightmode", SettingValue::Choice("schedule"));
  Settings unknown;
  unknown.insert("nightmode", SettingValue::Choice("sometimes"));
  // A stored value that matches no item selects nothing, and OK then stores nothing for that
  // option rather than falling back to the default.
  const Case cases[] = {
      {{}, 2u, {{"nightmode", "Choice(\"off\")"}}},
      {schedule, 1u, {{"nightmode", "Choice(\"schedule\")"}}},
      {unknown, std::nullopt, {}},  // nothing selected: the option is left out
  };
  for (const auto& c : cases) {
    Screen screen;
    screen.steps = {press_ok()};
    auto result = run(screen, table, c.settings);
    // Every case must end in accepted settings, even the one whose result is empty.
    ASSERT_TRUE(result.ok() && result->has_value());
    EXPECT_EQ(screen.controls[0].text, "Night mode:");
    EXPECT_EQ(screen.controls[1].items, (std::vector<std::string>{"Always on", "On a schedule", "Off & away"}));
    EXPECT_EQ(screen.controls[1].selected, c.selected);
    EXPECT_EQ(entries(**result), c.result);
    EXPECT_EQ(screen.focused, ControlId{1});
  }
}

// Three points of failure. An initialisation error arrives before any window exists, so no spec is
// recorded. A window error is returned as is. A failing control (the first label, the first
// "Choose...", the drop-down or Cancel) gives "Cannot create control" and leaves no window alive
// and no handler bound.
TEST(ConfigDialogBuild, ToolkitFailuresAreReturnedAndReleaseTheWindow) {
  {
    Screen screen;
    screen.initialise_error = "Cannot open display: :9";
    auto result = run(screen, OPTIONS);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.message(), "Cannot open display: :9");
    EXPECT_FALSE(screen.spec);
  }
  {
    Screen screen;
    screen.create_error = "Cannot create window";
    auto result = run(screen, OPTIONS);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.message(), "Cannot create window");
  }
  for (std::size_t failing : {0u, 2u, 6u, 16u}) {
    Screen screen;
    screen.failing_control = failing;
    auto result = run(screen, OPTIONS);
    ASSERT_FALSE(result.ok()) << failing;
    EXPECT_EQ(result.message(), "Cannot create control");
    EXPECT_FALSE(screen.window_alive);
    EXPECT_FALSE(screen.handler);
  }
}

// ---- OK ------------------------------------------------------------------------------------

TEST(ConfigDialogAccept, HostTableResultHoldsEveryCheckBoxChoiceAndNumber) {
  Screen screen;
  // The first step edits the controls and the second accepts, so the collected values are those
  // left on screen. Surrounding spaces are trimmed: " 75 " becomes 75 and "  #FF8800 " becomes
  // (255, 136, 0). List index 1 is 12-hour.
  screen.steps = {[](Screen& s) {
                    s.control(s.find("Seconds")).checked = false;
                    s.control(s.field("Time format:")).selected = 1;
                    s.type("Size, % (50 to 100):", " 75 ");
                    s.type("Background color:", "  #FF8800 ");
                  },
                  [](Screen& s) { s.send(Event::Ok); }};
  auto result = run(screen, OPTIONS);
  ASSERT_TRUE(result.ok() && result->has_value());
  // All eight host options are stored, the colour included, because it differs from its default.
  EXPECT_EQ(entries(**result), (std::map<std::string, std::string>{
                                   {"backgroundcolor", "Color((255, 136, 0))"},
                                   {"countdown", "Boolean(true)"},
                                   {"lights", "Boolean(true)"},
                                   {"seconds", "Boolean(false)"},
                                   {"size", "Number(75)"},
                                   {"snow", "Boolean(true)"},
                                   {"timeformat", "TimeFormat(Hours12)"},
                                   {"wave", "Boolean(false)"},
                               }));
  EXPECT_FALSE(screen.window_alive);
  EXPECT_FALSE(screen.handler);  // unbound after the loop
  EXPECT_TRUE(screen.message_boxes.empty());
}

// Blank text, including the ideographic space U+3000, and the default black store nothing. The "#"
// is optional, a doubled "#" is still read, and hex digits may be in either case: A0, B0, C0 give
// 160, 176, 192.
TEST(ConfigDialogAccept, ColourAtItsDefaultOrBlankIsLeftOut) {
  struct Case {
    std::string text;
    std::optional<std::string> stored;
  };
  const Case cases[] = {
      {"#000000", std::nullopt},   {"000000", std::nullopt},           {"", std::nullopt},
      {" \t\u3000", std::nullopt}, {"#202020", "Color((32, 32, 32))"}, {"##A0b0C0", "Color((160, 176, 192))"},
  };
  for (const auto& c : cases) {
    Screen screen;
    screen.steps = {[&](Screen& s) { s.type("Background color:", c.text); }, press_ok()};
    auto result = run(screen, OPTIONS);
    ASSERT_TRUE(result.ok() && result->has_value()) << c.text;
    const auto stored = entries(**result);
    const auto found = stored.find("backgroundcolor");
    EXPECT_EQ(found == stored.end() ? std::nullopt : std::optional(found->second), c.stored) << c.text;
    // The host table holds eight options, so a left-out colour leaves seven entries.
    EXPECT_EQ(stored.size(), c.stored ? 8u : 7u);
  }
}

// A refused OK shows one message box captioned with the faulty row's label,
// puts the focus into that row's text box and keeps the dialog open. Every
// colour row is checked before any number row.
TEST(ConfigDialogAccept, RefusedEntriesShowOneMessageAndKeepTheDialogOpen) {
  // Count comes first in the table, yet both colour rows are checked before either number row.
  const std::vector<OptionSpec> table = {
      {OptionKind::Number{5, 1, 9}, "count", "Count"},
      {OptionKind::Color{Rgb{32, 32, 32}}, "face", "Face colour"},
      {OptionKind::Color{Rgb{0, 0, 0}}, "rim", "Rim & edge"},
      {OptionKind::Number{90, 50, 100}, "size", "Size, %"},
  };
  struct Case {
    std::string count, face, rim, size;
    std::string message, caption, focused_label;
  };
  const std::string color_message = "Enter the color as #rrggbb, for example #202020.";
  // The order of the cases traces the order of the checks. A five-digit face colour is reported
  // before the rim. Once the face is valid, a seven-digit or non-hex rim is reported. Next comes a
  // count outside 1 to 9, even when size is valid, and last the size: blank, 101, 49 or 7.5.
  const Case cases[] = {
      {"0", "#12345", "#1234567", "101", color_message, "Face colour:", "Face colour:"},
      {"0", "#123456", "#1234567", "101", color_message, "Rim & edge:", "Rim & edge:"},
      {"0", "", "#20202g", "", color_message, "Rim & edge:", "Rim & edge:"},
      {"0", "", "", "", "Enter a whole number from 1 to 9.", "Count (1 to 9):", "Count (1 to 9):"},
      {"10", "", "", "75", "Enter a whole number from 1 to 9.", "Count (1 to 9):", "Count (1 to 9):"},
      {"9", "", "", "", "Enter a whole number from 50 to 100.", "Size, % (50 to 100):", "Size, % (50 to 100):"},
      {"9", "", "", "101", "Enter a whole number from 50 to 100.", "Size, % (50 to 100):", "Size, % (50 to 100):"},
      {"9", "", "", "49", "Enter a whole number from 50 to 100.", "Size, % (50 to 100):", "Size, % (50 to 100):"},
      {"9", "", "", "7.5", "Enter a whole number from 50 to 100.", "Size, % (50 to 100):", "Size, % (50 to 100):"},
  };
  for (const auto& c : cases) {
    Screen screen;
    std::optional<ControlId> focus_after;
    bool open_after = false;
    // Types all four rows, presses OK, then records focus and whether the loop is still running
    // before cancelling. The run therefore always ends with nullopt.
    screen.steps = {[&](Screen& s) {
                      s.type("Count (1 to 9):", c.count);
                      s.type("Face colour:", c.face);
                      s.type("Rim & edge:", c.rim);
                      s.type("Size, % (50 to 100):", c.size);
                    },
                    press_ok(),
                    [&](Screen& s) {
                      focus_after = s.focused;
                      open_after = !s.loop_ended;
                      s.click("Cancel");
                    }};
    auto result = run(screen, table);
    ASSERT_TRUE(result.ok());
    EXPECT_FALSE(result->has_value());
    EXPECT_TRUE(open_after);
    ASSERT_EQ(screen.message_boxes.size(), 1u) << c.message;
    EXPECT_EQ(screen.message_boxes[0], (Screen::MessageBox{c.message, c.caption}));
    EXPECT_EQ(focus_after, screen.field(c.focused_label)) << c.message;
  }
}

TEST(ConfigDialogAccept, NumberRangeLimitsAreIncludedAndNegativeRangesWork) {
  // Both limits are included. Leading zeros are read ("-0010" becomes -10), and a space after the
  // minus sign is refused.
  const std::vector<OptionSpec> table = {{OptionKind::Number{0, -20, -10}, "offset", "Offset"}};
  struct Case {
    std::string text;
    std::optional<std::string> stored;
  };
  const Case cases[] = {{"-20", "Number(-20)"}, {"-10", "Number(-10)"}, {"-0010", "Number(-10)"},
                        {"-21", std::nullopt},  {"-9", std::nullopt},   {"- 10", std::nullopt}};
  for (const auto& c : cases) {
    Screen screen;
    // A refused OK leaves the dialog open, and this Close then ends it with nullopt.
    screen.steps = {[&](Screen& s) { s.type("Offset (-20 to -10):", c.text); }, press_ok(),
                    [](Screen& s) { s.send(Event::Close); }};
    auto result = run(screen, table);
    ASSERT_TRUE(result.ok());
    if (c.stored) {
      ASSERT_TRUE(result->has_value()) << c.text;
      EXPECT_EQ(entries(**result).at("offset"), *c.stored);
    } else {
      EXPECT_FALSE(result->has_value()) << c.text;
      ASSERT_EQ(screen.message_boxes.size(), 1u);
      EXPECT_EQ(screen.message_boxes[0].message, "Enter a whole number from -20 to -10.");
    }
  }
}

TEST(ConfigDialogAccept, CorrectedEntriesAreAcceptedOnTheNextOk) {
  Screen screen;
  // The first OK refuses 101 and shows one message. The second accepts the corrected 100 with no
  // further message.
  screen.steps = {[](Screen& s) { s.type("Size, % (50 to 100):", "101"); }, press_ok(),
                  [](Screen& s) { s.type("Size, % (50 to 100):", "100"); }, press_ok()};
  auto result = run(screen, OPTIONS);
  ASSERT_TRUE(result.ok() && result->has_value());
  EXPECT_EQ(entries(**result).at("size"), "Number(100)");
  EXPECT_EQ(screen.message_boxes.size(), 1u);
}

// ---- Saving ---------------------------------------------------------------------------------

// The accepted settings are saved while the dialog is open. A save that fails
// is shown in an error box captioned with the dialog's title and the dialog
// stays open: OK tries again, Cancel leaves with nothing kept.
TEST(ConfigDialogSave, AFailedSaveIsShownAndKeepsTheDialogOpen) {
  // The failure text is returned as is by the save callback and shown word for word.
  const std::string failure = "Cannot save settings: The system cannot find the path specified. (os error 3)";
  struct Case {
    std::string name;
    Step after_failure;
    bool kept;
    std::size_t saves;
  };
  const Case cases[] = {
      {"cancel", [](Screen& s) { s.click("Cancel"); }, false, 1},
      {"close", [](Screen& s) { s.send(Event::Close); }, false, 1},
      {"ok again", press_ok(), true, 2},
  };
  for (const auto& c : cases) {
    Screen screen;
    std::vector<std::map<std::string, std::string>> saved;
    // Records every call and fails only the first, so a second OK succeeds.
    const SaveSettings save = [&](const Settings& settings) -> Result<void> {
      saved.push_back(entries(settings));
      if (saved.size() == 1) return error("{}", failure);
      return {};
    };
    bool open_after = false;
    // The third step records that the failed save left the dialog open. The fourth is the case's
    // way out.
    screen.steps = {[](Screen& s) { s.type("Size, % (50 to 100):", "75"); }, press_ok(),
                    [&](Screen& s) { open_after = !s.loop_ended; }, c.after_failure};
    auto result = run(screen, OPTIONS, {}, save);
    ASSERT_TRUE(result.ok()) << c.name;
    EXPECT_TRUE(open_after) << c.name;
    EXPECT_EQ(screen.message_boxes, (std::vector<Screen::MessageBox>{{failure, "Tindravel Settings"}})) << c.name;
    ASSERT_EQ(saved.size(), c.saves) << c.name;
    EXPECT_EQ(saved.front().at("size"), "Number(75)");
    EXPECT_EQ(result->has_value(), c.kept) << c.name;
    if (c.kept) {
      EXPECT_EQ(entries(**result), saved.back());
    }
  }
}

// A refused entry is never saved; a save that succeeds ends the dialog with
// what it saved.
TEST(ConfigDialogSave, OnlyValidEntriesAreSavedAndOnce) {
  Screen screen;
  std::vector<std::map<std::string, std::string>> saved;
  // Always succeeds, so a single accepted OK ends the dialog.
  const SaveSettings save = [&](const Settings& settings) -> Result<void> {
    saved.push_back(entries(settings));
    return {};
  };
  screen.steps = {[](Screen& s) { s.type("Size, % (50 to 100):", "101"); }, press_ok(),
                  [&](Screen& s) {
                    // The refused 101 never reached the save callback.
                    EXPECT_TRUE(saved.empty());
                    s.type("Size, % (50 to 100):", "100");
                  },
                  press_ok()};
  auto result = run(screen, OPTIONS, {}, save);
  ASSERT_TRUE(result.ok() && result->has_value());
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0], entries(**result));
  EXPECT_EQ(screen.message_boxes.size(), 1u);  // the refused size only
}

// ---- Cancel, close and the colour buttons ---------------------------------------------------

TEST(ConfigDialogEvents, CancelEscapeAndCloseGiveNoResult) {
  const std::vector<Step> endings = {
      [](Screen& s) { s.click("Cancel"); },
      [](Screen& s) { s.send(Event::Cancel); },
      [](Screen& s) { s.send(Event::Close); },
  };
  for (const auto& ending : endings) {
    Screen screen;
    // A refused OK first: closing afterwards still gives nothing.
    screen.steps = {[](Screen& s) { s.type("Size, % (50 to 100):", ""); }, press_ok(), ending};
    auto result = run(screen, OPTIONS);
    ASSERT_TRUE(result.ok());
    EXPECT_FALSE(result->has_value());
    EXPECT_FALSE(screen.window_alive);
  }
}

TEST(ConfigDialogEvents, DefaultWritesTheDefaultColourAndOkThenLeavesItOut) {
  Settings settings;
  settings.insert("backgroundcolor", SettingValue::Color(Rgb{1, 2, 3}));
  Screen screen;
  screen.steps = {[](Screen& s) {
                    EXPECT_EQ(s.control(s.field("Background color:")).text, "#010203");
                    // Default rewrites the text box to the default colour. On OK, that text equals
                    // the default and is therefore left out.
                    s.click("Default");
                    EXPECT_EQ(s.control(s.field("Background color:")).text, "#000000");
                  },
                  press_ok()};
  auto result = run(screen, OPTIONS, settings);
  ASSERT_TRUE(result.ok() && result->has_value());
  EXPECT_FALSE((*result)->get("backgroundcolor"));
}

// The colour dialog starts black with 16 black custom colours, and every later
// opening, from any row, starts where the last one ended; a cancelled one
// leaves the text box alone.
TEST(ConfigDialogEvents, ColourDialogKeepsItsColoursWhileTheDialogIsOpen) {
  const std::vector<OptionSpec> table = {
      {OptionKind::Color{Rgb{32, 32, 32}}, "face", "Face"},
      {OptionKind::Color{Rgb{0, 0, 0}}, "rim", "Rim"},
  };
  Screen screen;
  int opening = 0;
  // Stands in for the system colour picker. It edits the state in place and returns true when
  // confirmed, false when cancelled.
  screen.color_dialog = [&](ColorDialogState& state) {
    switch (opening++) {
      case 0:  // picks a colour and keeps it as custom colour 3
        state.current = Rgb{0x12, 0x34, 0xAB};
        state.custom[3] = Rgb{9, 9, 9};
        return true;
      case 1:  // changes the colour, then cancels
        state.current = Rgb{200, 0, 0};
        return false;
      default: state.custom[0] = Rgb{1, 1, 1}; return true;
    }
  };
  screen.steps = {[](Screen& s) { s.click("Choose..."); },
                  [](Screen& s) {
                    EXPECT_EQ(s.control(s.field("Face:")).text, "#1234ab");
                    s.send(Event::Click, ControlId{s.field("Rim:").index + 1});  // the rim's "Choose..."
                    EXPECT_EQ(s.control(s.field("Rim:")).text, "#000000");
                    // find("Choose...") picks the first match, the face row's button. That third
                    // opening changes only a custom colour and confirms, so the face receives the
                    // colour it started with.
                    s.click("Choose...");
                  },
                  press_ok()};
  auto result = run(screen, table);
  ASSERT_TRUE(result.ok() && result->has_value());

  ASSERT_EQ(screen.color_dialog_openings.size(), 3u);
  // A default-constructed state is the black start: black current colour and 16 black custom
  // colours.
  const ColorDialogState black{};
  EXPECT_EQ(screen.color_dialog_openings[0].current, black.current);
  EXPECT_EQ(screen.color_dialog_openings[0].custom, black.custom);
  EXPECT_EQ(screen.color_dialog_openings[1].current, (Rgb{0x12, 0x34, 0xAB}));
  EXPECT_EQ(screen.color_dialog_openings[1].custom[3], (Rgb{9, 9, 9}));
  // The cancelled opening's colour was not taken over; its custom colours were.
  EXPECT_EQ(screen.color_dialog_openings[2].current, (Rgb{0x12, 0x34, 0xAB}));
  EXPECT_EQ(screen.color_dialog_openings[2].custom[3], (Rgb{9, 9, 9}));
  // The third opening confirmed the colour it started with, into the face row.
  EXPECT_EQ(entries(**result), (std::map<std::string, std::string>{{"face", "Color((18, 52, 171))"}}));
}

TEST(ConfigDialogEvents, ColourDialogStartsBlackInEveryRun) {
  // The first run's picker leaves colours behind, yet the second run starts black again, so the
  // colour state lasts only for one run of the dialog.
  for (int run_number = 0; run_number < 2; ++run_number) {
    Screen screen;
    screen.color_dialog = [](ColorDialogState& state) {
      state.current = Rgb{5, 6, 7};
      state.custom.fill(Rgb{5, 6, 7});
      return true;
    };
    screen.steps = {[](Screen& s) { s.click("Choose..."); }, [](Screen& s) { s.click("Cancel"); }};
    ASSERT_TRUE(run(screen, OPTIONS).ok());
    ASSERT_EQ(screen.color_dialog_openings.size(), 1u);
    EXPECT_EQ(screen.color_dialog_openings[0].current, Rgb{});
    EXPECT_EQ(screen.color_dialog_openings[0].custom, ColorDialogState{}.custom);
  }
}

// ---- Pieces --------------------------------------------------------------------------

TEST(ChoiceItems, LabelsBecomeTextsAndValuesBecomeChoices) {
  const OptionKind::Choice kind{"b", {{"a", "First"}, {"b", "Second"}}};
  const auto items = choice_items(kind);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].text, "First");
  EXPECT_EQ(items[0].value, SettingValue::Choice("a"));
  EXPECT_EQ(items[1].text, "Second");
  EXPECT_EQ(items[1].value, SettingValue::Choice("b"));
  // A choice with no items yields no list entries, whatever its default.
  EXPECT_TRUE(choice_items(OptionKind::Choice{"x", {}}).empty());
}

// Without a display the toolkit reports it instead of ending the process.
TEST(NativeToolkit, WithoutADisplayTheErrorIsReturned) {
  // Removes both display variables from the process environment, not only from this test, and then
  // calls the real toolkit overload.
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  auto result = show_config_dialog(PRODUCT_NAME, VERSION, COPYRIGHT, OPTIONS, Settings{});
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.message(), "Cannot open display: DISPLAY is not set");
}

}  // namespace
}  // namespace quillmere::windows

// The settings dialog on the real GTK widgets, driven from inside its modal
// loop: values are set on the widgets, keys go through GTK's event dispatch,
// buttons are clicked, and the message boxes and the colour dialog are found
// among the top-level windows and answered.
//
// With QUILLMERE_SCREENSHOTS naming a folder, the screen is saved there as PNG
// at the interesting moments.
#include "config_dialog.h"

#include <gtk/gtk.h>

#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "options.h"
#include "support/gtk_dialog_driver.h"

namespace quillmere::windows {
namespace {

using core::Settings;
using gtk_driver::button_in;
using gtk_driver::click;
using gtk_driver::color_dialog;
using gtk_driver::controls;
using gtk_driver::descendants;
using gtk_driver::describe;
using gtk_driver::Driver;
using gtk_driver::field;
using gtk_driver::find_control;
using gtk_driver::focused_control;
using gtk_driver::message_box;
using gtk_driver::on_dialog;
using gtk_driver::press_key;
using gtk_driver::save_screenshot;
using gtk_driver::set_text;
using gtk_driver::settings_window;
using gtk_driver::Step;
using gtk_driver::title_of;
using gtk_driver::until_shown;

// Turns the settings into a name-to-text map using each value's debug form, so a whole result can
// be compared in one check, independent of the order the settings iterate in, and printed readably
// when it differs.
std::map<std::string, std::string> entries(const Settings& settings) {
  std::map<std::string, std::string> result;
  for (const auto& [name, value] : settings) result[name] = core::debug_form(value);
  return result;
}

// The driver is built before the dialog and destroyed only after show_config_dialog returns, so
// its steps stay in place for the whole modal loop. The dialog always starts from empty settings,
// so every expectation reflects the table's own defaults.
Result<std::optional<Settings>> show(core::OptionTable options, std::vector<Step> steps) {
  Driver driver(std::move(steps));
  return show_config_dialog(PRODUCT_NAME, VERSION, COPYRIGHT, options, Settings{});
}

class ConfigDialogGui : public ::testing::Test {
 protected:
  // Runs before each test, so every dialog is shown with the toolkit initialised. ASSERT ends the
  // test at once if initialisation fails, rather than opening windows on a broken toolkit.
  void SetUp() override {
    auto ready = win32::native_toolkit().initialise();
    ASSERT_TRUE(ready.ok()) << ready.message();
  }
};

// ---- Tests -----------------------------------------------------------------------------

// Every control sits at its box scaled by the screen's DPI, at its exact size:
// the theme's paddings must not push any of them out of their boxes.
TEST_F(ConfigDialogGui, ControlsSitInTheirBoxesAtTheScreenDpi) {
  // Each case gives a DPI and the dialog's client size expected there. 380 x 369 at 96 DPI becomes
  // 570 x 554 at 144 DPI, because 369 × 1.5 = 553.5 rounds up.
  struct Case {
    int dpi;
    int width, height;
  };
  const Case cases[] = {{96, 380, 369}, {144, 570, 554}};
  GtkSettings* gtk_settings = gtk_settings_get_default();
  for (const auto& c : cases) {
    // GTK reads gtk-xft-dpi in 1024ths of a dot per inch, so 144 DPI is set as 147456.
    g_object_set(gtk_settings, "gtk-xft-dpi", c.dpi * 1024, nullptr);
    const double scale = c.dpi / 96.0;
    // std::lround rounds halves away from zero, the same rule as to_pixels. For example, a 23-unit
    // height at 144 DPI is 34.5 and becomes 35.
    auto px = [scale](int units) { return static_cast<int>(std::lround(units * scale)); };
    auto result = show(OPTIONS, {
                                    until_shown(),
                                    on_dialog([&](GtkWindow* window) {
                                      // The window's only child is the fixed container that holds
                                      // every control, so its allocation is the dialog's client
                                      // size.
                                      GtkWidget* fixed = gtk_bin_get_child(GTK_BIN(window));
                                      EXPECT_EQ(gtk_widget_get_allocated_width(fixed), c.width);
                                      EXPECT_EQ(gtk_widget_get_allocated_height(fixed), c.height);
                                      struct Placed {
                                        std::string text;
                                        win32::Box box;
                                      };
                                      // Boxes are in 1/96 inch and listed in the order controls()
                                      // returns the widgets, so each index pairs one widget with
                                      // its box.
                                      const std::vector<Placed> expected = {
                                          {"Background color:", {24, 24, 332, 15}},
                                          {"entry #000000", {24, 43, 100, 23}},
                                          {"Choose...", {131, 43, 75, 23}},
                                          {"Default", {213, 43, 75, 23}},
                                          {"Seconds", {24, 73, 332, 17}},
                                          {"Time format:", {24, 97, 332, 15}},
                                          {"list", {24, 116, 160, 23}},
                                          {"Days until Christmas", {24, 146, 332, 17}},
                                          {"Lights", {24, 170, 332, 17}},
                                          {"Falling snow", {24, 194, 332, 17}},
                                          {"Wave every minute", {24, 218, 332, 17}},
                                          {"Size, % (50 to 100):", {24, 242, 332, 15}},
                                          {"entry 90", {24, 261, 100, 23}},
                                          {"Version 2.12.0-3", {24, 315, 168, 15}},
                                          {std::string(COPYRIGHT), {24, 330, 168, 15}},
                                          {"OK", {199, 315, 75, 23}},
                                          {"Cancel", {281, 315, 75, 23}},
                                      };
                                      const auto all = controls(window);
                                      // Stops before the loop indexes past the end of either list
                                      // when the counts differ.
                                      ASSERT_EQ(all.size(), expected.size());
                                      for (std::size_t i = 0; i < all.size(); ++i) {
                                        GtkAllocation at;
                                        gtk_widget_get_allocation(all[i], &at);
                                        const auto& box = expected[i].box;
                                        EXPECT_EQ(describe(all[i]), expected[i].text);
                                        // Comparing all four numbers as one vector reports the
                                        // whole misplaced box at once, not just its first wrong
                                        // coordinate.
                                        EXPECT_EQ(
                                            (std::vector<int>{at.x, at.y, at.width, at.height}),
                                            (std::vector<int>{px(box.x), px(box.y), px(box.width), px(box.height)}))
                                            << expected[i].text << " at " << c.dpi << " DPI";
                                      }
                                      // Focus starts on the Seconds check box, not on the colour
                                      // entry above it.
                                      EXPECT_EQ(describe(focused_control(window)), "Seconds");
                                      EXPECT_FALSE(gtk_window_get_resizable(window));
                                      save_screenshot("settings-dialog-" + std::to_string(c.dpi) + "dpi");
                                      // Escape cancels, so the result below is ok but holds no
                                      // settings.
                                      press_key(window, GDK_KEY_Escape);
                                    }),
                                });
    ASSERT_TRUE(result.ok()) << result.message();
    EXPECT_FALSE(result->has_value());
  }
  // Puts the DPI back to 96 so that later tests in the same process lay out at the default scale.
  g_object_set(gtk_settings, "gtk-xft-dpi", 96 * 1024, nullptr);
}

// Centred for its first 380 x 300 on the whole area of the monitor under the
// pointer, then grown downwards to its rows.
TEST_F(ConfigDialogGui, OpensCentredOnTheMonitorUnderThePointer) {
  // The pointer is moved to the bottom-right pixel of the last monitor, so the monitor under it is
  // the last one. On a single-monitor display that is the only monitor.
  GdkDisplay* display = gdk_display_get_default();
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
  GdkRectangle area;
  gdk_monitor_get_geometry(gdk_display_get_monitor(display, gdk_display_get_n_monitors(display) - 1), &area);
  gdk_device_warp(pointer, gdk_display_get_default_screen(display), area.x + area.width - 1, area.y + area.height - 1);
  // Waits until the display server has processed the warp, so the dialog sees the new pointer
  // position when it places itself.
  gdk_display_sync(display);
  auto result = show(OPTIONS, {
                                  until_shown(),
                                  on_dialog([&](GtkWindow* window) {
                                    gint x = 0, y = 0;
                                    gdk_window_get_origin(gtk_widget_get_window(GTK_WIDGET(window)), &x, &y);
                                    // Centring uses the first 380 x 300 and integer division. For
                                    // example, a 1920 x 1080 monitor at 0,0 gives x = 770 and y =
                                    // 390, even though the window later grows to 369 high.
                                    EXPECT_EQ(x, area.x + (area.width - 380) / 2);
                                    EXPECT_EQ(y, area.y + (area.height - 300) / 2);
                                    press_key(window, GDK_KEY_Escape);
                                  }),
                              });
  ASSERT_TRUE(result.ok()) << result.message();
}

TEST_F(ConfigDialogGui, EnterAcceptsTheEnteredValues) {
  auto result = show(OPTIONS, {
                                  until_shown(),
                                  on_dialog([](GtkWindow* window) {
                                    // The spaces around the text are accepted. FF 88 00 comes back
                                    // as Color((255, 136, 0)).
                                    set_text(field(window, "Background color:"), " #FF8800 ");
                                    click(find_control(window, "Seconds"));  // unchecks it
                                    // Index 2 of the time-format list comes back as
                                    // TimeFormat(Hours24).
                                    gtk_combo_box_set_active(GTK_COMBO_BOX(field(window, "Time format:")), 2);
                                    click(find_control(window, "Wave every minute"));
                                    set_text(field(window, "Size, % (50 to 100):"), "75");
                                    EXPECT_EQ(describe(focused_control(window)), "Seconds");
                                    press_key(window, GDK_KEY_Return);  // on a check box: the OK command
                                  }),
                              });
  ASSERT_TRUE(result.ok()) << result.message();
  ASSERT_TRUE(result->has_value());
  // Seconds was toggled to false and Wave to true, while countdown, lights and snow keep true. All
  // eight names are present, the colour included, because it was changed.
  EXPECT_EQ(entries(**result), (std::map<std::string, std::string>{
                                   {"backgroundcolor", "Color((255, 136, 0))"},
                                   {"countdown", "Boolean(true)"},
                                   {"lights", "Boolean(true)"},
                                   {"seconds", "Boolean(false)"},
                                   {"size", "Number(75)"},
                                   {"snow", "Boolean(true)"},
                                   {"timeformat", "TimeFormat(Hours24)"},
                                   {"wave", "Boolean(true)"},
                               }));
  // Once the call returns, the settings window no longer exists.
  EXPECT_EQ(settings_window(), nullptr);
}

// Enter presses a focused push button, and is the OK command anywhere else.
TEST_F(ConfigDialogGui, EnterPressesTheFocusedButton) {
  // Each case pairs a focus target with whether Return should accept the dialog (true) or cancel
  // it (false).
  struct Case {
    std::string focus;  // a control's text, or a row's label for its field
    bool field_of_label;
    bool accepted;
  };
  const Case cases[] = {
      {"Cancel", false, false},
      {"OK", false, true},
      {"Size, % (50 to 100):", true, true},
      {"Time format:", true, true},
  };
  for (const auto& c : cases) {
    auto result = show(
        OPTIONS, {
                     until_shown(),
                     on_dialog([&](GtkWindow* window) {
                       // For a row's label, focus goes to the field belonging to that label; the
                       // label itself cannot hold focus.
                       gtk_widget_grab_focus(c.field_of_label ? field(window, c.focus) : find_control(window, c.focus));
                       press_key(window, GDK_KEY_Return);
                     }),
                 });
    ASSERT_TRUE(result.ok()) << result.message();
    EXPECT_EQ(result->has_value(), c.accepted) << c.focus;
  }
}

TEST_F(ConfigDialogGui, TabFollowsTheOrderOfCreation) {
  std::vector<std::string> seen;
  auto result = show(OPTIONS, {
                                  until_shown(),
                                  on_dialog([&](GtkWindow* window) {
                                    seen.push_back(describe(focused_control(window)));
                                    for (int i = 0; i < 12; ++i) {
                                      press_key(window, GDK_KEY_Tab);
                                      seen.push_back(describe(focused_control(window)));
                                    }
                                    // GDK delivers Shift+Tab as ISO_Left_Tab with the Shift
                                    // modifier, so both are sent to match real input.
                                    press_key(window, GDK_KEY_ISO_Left_Tab, GDK_SHIFT_MASK);
                                    seen.push_back(describe(focused_control(window)));
                                    press_key(window, GDK_KEY_Escape);
                                  }),
                              });
  ASSERT_TRUE(result.ok());
  EXPECT_FALSE(result->has_value());
  EXPECT_EQ(seen, (std::vector<std::string>{"Seconds", "list", "Days until Christmas", "Lights", "Falling snow",
                                            "Wave every minute", "entry 90", "OK", "Cancel", "entry #000000",
                                            "Choose...", "Default", "Seconds", "Default"}));
}

// A message box with the error icon answers a refused OK, captioned with the
// row's label; once it is closed the focus is in that row's text box. The
// close box then ends the dialog without a result.
TEST_F(ConfigDialogGui, RefusedEntriesShowAnErrorBoxAndTheCloseBoxCancels) {
  // One record per message box: its caption, text and type, whether it is modal and owned by the
  // settings window, and whether it shows the error icon. The focus field is filled in later by
  // note_focus.
  struct Seen {
    std::string title, text, focus;
    GtkMessageType type;
    bool modal_over_dialog;
    bool error_icon;
  };
  // Looks for a visible image among the box's widgets whose icon name is dialog-error; hidden
  // images are ignored.
  auto shows_error_icon = [](GtkWidget* box) {
    for (GtkWidget* widget : descendants(box)) {
      if (!GTK_IS_IMAGE(widget) || !gtk_widget_get_visible(widget)) continue;
      const gchar* name = nullptr;
      gtk_image_get_icon_name(GTK_IMAGE(widget), &name, nullptr);
      if (name != nullptr && std::string_view(name) == "dialog-error") return true;
    }
    return false;
  };
  std::vector<Seen> seen;
  // Builds a step that is polled until it returns true. It waits until the box exists and is
  // mapped, then waits four more polls so that it is fully drawn. The count lives in a shared_ptr
  // so that every copy of the step shares it.
  auto answer_box = [&](const std::string& screenshot) -> Step {
    auto polls = std::make_shared<int>(0);
    return [&, screenshot, polls] {
      GtkMessageDialog* box = message_box();
      // Thanks to short-circuiting, the counter only advances once a mapped box is present. The
      // fifth such poll goes on to answer the box.
      if (box == nullptr || !gtk_widget_get_mapped(GTK_WIDGET(box)) || ++*polls < 5) return false;
      gchar* text = nullptr;
      GtkMessageType type = GTK_MESSAGE_OTHER;
      // g_object_get hands back its own copy of the text string, which is released with g_free
      // just after the record is made.
      g_object_get(box, "text", &text, "message-type", &type, nullptr);
      seen.push_back(
          {title_of(GTK_WINDOW(box)), text != nullptr ? text : "", "", type,
           gtk_window_get_modal(GTK_WINDOW(box)) && gtk_window_get_transient_for(GTK_WINDOW(box)) == settings_window(),
           shows_error_icon(GTK_WIDGET(box))});
      g_free(text);
      save_screenshot(screenshot);
      // The button's label carries the mnemonic underscore, so it is looked up as _OK.
      click(button_in(GTK_WIDGET(box), "_OK"));
      return true;
    };
  };
  // Writes into the most recent record, so it must run in the step after the one that answered the
  // box.
  auto note_focus = [&](GtkWindow* window) { seen.back().focus = describe(focused_control(window)); };
  auto result = show(OPTIONS, {
                                  until_shown(),
                                  on_dialog([](GtkWindow* window) {
                                    // Both rows are invalid: the colour has only five hex digits
                                    // and the size is above 100. Only the colour is reported
                                    // first, so checking stops at the first refused row.
                                    set_text(field(window, "Background color:"), "#12345");
                                    set_text(field(window, "Size, % (50 to 100):"), "101");
                                    click(find_control(window, "OK"));
                                  }),
                                  answer_box("settings-dialog-colour-error"),
                                  on_dialog([&](GtkWindow* window) {
                                    note_focus(window);
                                    // With the colour now valid, the size of 101 is refused next.
                                    set_text(field(window, "Background color:"), "#202020");
                                    click(find_control(window, "OK"));
                                  }),
                                  answer_box("settings-dialog-number-error"),
                                  on_dialog([&](GtkWindow* window) {
                                    note_focus(window);
                                    // Closing the window this way acts like the title bar's close
                                    // box and ends the dialog with no settings.
                                    gtk_window_close(window);  // the close box
                                  }),
                              });
  ASSERT_TRUE(result.ok());
  EXPECT_FALSE(result->has_value());
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].title, "Background color:");
  EXPECT_EQ(seen[0].text, "Enter the color as #rrggbb, for example #202020.");
  EXPECT_EQ(seen[0].focus, "entry #12345");
  EXPECT_EQ(seen[1].title, "Size, % (50 to 100):");
  EXPECT_EQ(seen[1].text, "Enter a whole number from 50 to 100.");
  EXPECT_EQ(seen[1].focus, "entry 101");
  for (const auto& box : seen) {
    EXPECT_EQ(box.type, GTK_MESSAGE_ERROR);
    EXPECT_TRUE(box.modal_over_dialog);
    EXPECT_TRUE(box.error_icon);
  }
}

// The colour dialog opens at the colour last chosen, with the custom colours
// added before; cancelling it leaves the text box alone; "Default" and OK then
// leave the colour out of the result.
TEST_F(ConfigDialogGui, ColourDialogRemembersItsColoursWhileTheDialogIsOpen) {
  // Collects the colour dialog's spin buttons in widget-tree order. set_channels requires exactly
  // three, and the values are read and written in that same order.
  auto spins = [](GtkDialog* dialog) {
    std::vector<GtkSpinButton*> result;
    for (GtkWidget* widget : descendants(GTK_WIDGET(dialog))) {
      if (GTK_IS_SPIN_BUTTON(widget)) result.push_back(GTK_SPIN_BUTTON(widget));
    }
    return result;
  };
  auto channels = [&](GtkDialog* dialog) {
    std::vector<int> values;
    for (GtkSpinButton* spin : spins(dialog)) values.push_back(gtk_spin_button_get_value_as_int(spin));
    return values;
  };
  auto set_channels = [&](GtkDialog* dialog, std::vector<int> values) {
    const auto all = spins(dialog);
    ASSERT_EQ(all.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) gtk_spin_button_set_value(all[i], values[i]);
  };
  // The swatches are the buttons around a drawing area: 48 basic, then 16 custom.
  auto swatches = [](GtkDialog* dialog) {
    std::vector<GtkWidget*> result;
    for (GtkWidget* widget : descendants(GTK_WIDGET(dialog))) {
      // A swatch is a button whose child is a drawing area, which tells swatches apart from the
      // dialog's labelled buttons.
      if (GTK_IS_BUTTON(widget) && GTK_IS_DRAWING_AREA(gtk_bin_get_child(GTK_BIN(widget)))) result.push_back(widget);
    }
    return result;
  };
  // Polls the colour dialog the same way answer_box polls message boxes: it must be mapped, then
  // seen five times, before the action runs.
  auto with_color_dialog = [](std::function<void(GtkDialog*)> action) -> Step {
    auto polls = std::make_shared<int>(0);
    return [action, polls] {
      GtkDialog* dialog = color_dialog();
      if (dialog == nullptr || !gtk_widget_get_mapped(GTK_WIDGET(dialog)) || ++*polls < 5) return false;
      action(dialog);
      return true;
    };
  };
  std::vector<std::vector<int>> opened_at;
  std::vector<std::string> texts;
  auto result = show(OPTIONS, {
                                  until_shown(),
                                  on_dialog([](GtkWindow* window) { click(find_control(window, "Choose...")); }),
                                  with_color_dialog([&](GtkDialog* dialog) {
                                    // The first opening starts at black, the colour in the entry
                                    // at the start.
                                    opened_at.push_back(channels(dialog));
                                    EXPECT_EQ(swatches(dialog).size(), 64u);
                                    EXPECT_TRUE(gtk_window_get_modal(GTK_WINDOW(dialog)));
                                    EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(dialog)), settings_window());
                                    // 0x12, 0x34 and 0x56 are both added to the custom colours and
                                    // chosen with OK, so the entry then reads #123456.
                                    set_channels(dialog, {0x12, 0x34, 0x56});
                                    click(button_in(GTK_WIDGET(dialog), "Add to Custom Colors"));
                                    save_screenshot("settings-dialog-colour-dialog");
                                    click(button_in(GTK_WIDGET(dialog), "OK"));
                                  }),
                                  on_dialog([&](GtkWindow* window) {
                                    texts.push_back(describe(field(window, "Background color:")));
                                    click(find_control(window, "Choose..."));
                                  }),
                                  with_color_dialog([&](GtkDialog* dialog) {
                                    // The second opening starts at the colour chosen last, not at
                                    // the one in the entry's original default.
                                    opened_at.push_back(channels(dialog));
                                    set_channels(dialog, {1, 2, 3});
                                    // Swatch 48 is the first custom colour, after the 48 basic
                                    // ones. Clicking it replaces the 1, 2, 3 just typed with the
                                    // colour added earlier.
                                    click(swatches(dialog).at(48));  // the first custom colour
                                    opened_at.push_back(channels(dialog));
                                    // Cancel leaves the entry at #123456, as the second text
                                    // shows.
                                    click(button_in(GTK_WIDGET(dialog), "Cancel"));
                                  }),
                                  on_dialog([&](GtkWindow* window) {
                                    texts.push_back(describe(field(window, "Background color:")));
                                    // Default puts #000000 back in the entry.
                                    click(find_control(window, "Default"));
                                    texts.push_back(describe(field(window, "Background color:")));
                                    press_key(window, GDK_KEY_Return);
                                  }),
                              });
  ASSERT_TRUE(result.ok());
  ASSERT_TRUE(result->has_value());
  EXPECT_EQ(opened_at, (std::vector<std::vector<int>>{{0, 0, 0}, {0x12, 0x34, 0x56}, {0x12, 0x34, 0x56}}));
  EXPECT_EQ(texts, (std::vector<std::string>{"entry #123456", "entry #123456", "entry #000000"}));
  // With the colour at its default there is no backgroundcolor entry, leaving the other seven
  // settings.
  EXPECT_FALSE((*result)->get("backgroundcolor"));
  EXPECT_EQ((*result)->size(), 7u);
}

// With no options, the dialog is 380 x 124 and shows one note and the buttons. OK holds focus, so
// Return accepts and the result is empty.
TEST_F(ConfigDialogGui, EmptyTableFocusesOkAndReturnsEmptySettings) {
  auto result = show({}, {
                             until_shown(),
                             on_dialog([](GtkWindow* window) {
                               GtkWidget* fixed = gtk_bin_get_child(GTK_BIN(window));
                               EXPECT_EQ(gtk_widget_get_allocated_width(fixed), 380);
                               EXPECT_EQ(gtk_widget_get_allocated_height(fixed), 124);
                               EXPECT_EQ(describe(controls(window).front()), "This clock has no settings.");
                               EXPECT_EQ(describe(focused_control(window)), "OK");
                               press_key(window, GDK_KEY_Return);
                             }),
                         });
  ASSERT_TRUE(result.ok());
  ASSERT_TRUE(result->has_value());
  EXPECT_TRUE((*result)->empty());
}

}  // namespace
}  // namespace quillmere::windows

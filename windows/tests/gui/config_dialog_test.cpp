// The settings dialog on the real GTK widgets, driven from inside its modal
// loop: values are set on the widgets, keys go through GTK's event dispatch,
// buttons are clicked, and the message boxes and the colour dialog are found
// among the top-level windows and answered.
//
// With QUILLMERE_SCREENSHOTS naming a folder, the screen is saved there as PNG
// at the interesting moments.
#include "config_dialog.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "options.h"

namespace quillmere::windows {
namespace {

using core::Settings;

// ---- Finding widgets ---------------------------------------------------------------

std::string title_of(GtkWindow* window) {
  const char* title = gtk_window_get_title(window);
  return title != nullptr ? title : "";
}

GtkWindow* find_toplevel(const std::function<bool(GtkWindow*)>& wanted) {
  GList* toplevels = gtk_window_list_toplevels();
  GtkWindow* found = nullptr;
  for (GList* item = toplevels; item != nullptr && found == nullptr; item = item->next) {
    auto* window = GTK_WINDOW(item->data);
    if (gtk_widget_get_visible(GTK_WIDGET(window)) && wanted(window)) found = window;
  }
  g_list_free(toplevels);
  return found;
}

GtkWindow* settings_window() {
  return find_toplevel([](GtkWindow* w) { return !GTK_IS_DIALOG(w) && title_of(w) == "Tindravel Settings"; });
}

GtkMessageDialog* message_box() {
  return GTK_MESSAGE_DIALOG(find_toplevel([](GtkWindow* w) { return GTK_IS_MESSAGE_DIALOG(w); }));
}

GtkDialog* color_dialog() {
  return GTK_DIALOG(find_toplevel([](GtkWindow* w) { return GTK_IS_DIALOG(w) && title_of(w) == "Color"; }));
}

void collect(GtkWidget* widget, std::vector<GtkWidget*>& out) {
  out.push_back(widget);
  if (!GTK_IS_CONTAINER(widget)) return;
  std::vector<GtkWidget*> children;
  GList* list = gtk_container_get_children(GTK_CONTAINER(widget));
  for (GList* item = list; item != nullptr; item = item->next) children.push_back(GTK_WIDGET(item->data));
  g_list_free(list);
  if (GTK_IS_GRID(widget)) {  // a grid lists its children newest first: take them row by row
    auto cell = [widget](GtkWidget* child) {
      gint top = 0, left = 0;
      gtk_container_child_get(GTK_CONTAINER(widget), child, "top-attach", &top, "left-attach", &left, nullptr);
      return std::pair{top, left};
    };
    std::stable_sort(children.begin(), children.end(), [&](GtkWidget* a, GtkWidget* b) { return cell(a) < cell(b); });
  }
  for (GtkWidget* child : children) collect(child, out);
}

// Every widget under `root`, depth first in child order (grids row by row).
std::vector<GtkWidget*> descendants(GtkWidget* root) {
  std::vector<GtkWidget*> all;
  collect(root, all);
  return all;
}

// The dialog's controls in creation order: the children of its fixed container.
std::vector<GtkWidget*> controls(GtkWindow* window) {
  std::vector<GtkWidget*> result;
  GList* children = gtk_container_get_children(GTK_CONTAINER(gtk_bin_get_child(GTK_BIN(window))));
  for (GList* item = children; item != nullptr; item = item->next) result.push_back(GTK_WIDGET(item->data));
  g_list_free(children);
  return result;
}

// What a control shows, for finding it and for naming it in failures.
std::string describe(GtkWidget* widget) {
  if (widget == nullptr) return "(nothing)";
  if (GTK_IS_LABEL(widget)) return gtk_label_get_text(GTK_LABEL(widget));
  if (GTK_IS_ENTRY(widget)) return std::string("entry ") + gtk_entry_get_text(GTK_ENTRY(widget));
  if (GTK_IS_COMBO_BOX(widget)) return "list";
  if (GTK_IS_BUTTON(widget) && gtk_button_get_label(GTK_BUTTON(widget)) != nullptr) {
    return gtk_button_get_label(GTK_BUTTON(widget));
  }
  return G_OBJECT_TYPE_NAME(widget);
}

GtkWidget* find_control(GtkWindow* window, std::string_view text) {
  for (GtkWidget* control : controls(window)) {
    if (describe(control) == text) return control;
  }
  ADD_FAILURE() << "no control shows " << text;
  return nullptr;
}

// The field of a row: the control right after the row's label.
GtkWidget* field(GtkWindow* window, std::string_view label) {
  const auto all = controls(window);
  for (std::size_t i = 0; i + 1 < all.size(); ++i) {
    if (describe(all[i]) == label) return all[i + 1];
  }
  ADD_FAILURE() << "no row labelled " << label;
  return nullptr;
}

GtkWidget* button_in(GtkWidget* root, std::string_view label) {
  for (GtkWidget* widget : descendants(root)) {
    if (GTK_IS_BUTTON(widget) && describe(widget) == label) return widget;
  }
  ADD_FAILURE() << "no button " << label;
  return nullptr;
}

// The control that holds the keyboard focus (a drop-down list holds it in its inner button).
GtkWidget* focused_control(GtkWindow* window) {
  GtkWidget* focus = gtk_window_get_focus(window);
  for (GtkWidget* control : controls(window)) {
    if (focus != nullptr && (focus == control || gtk_widget_is_ancestor(focus, control))) return control;
  }
  return focus;
}

// ---- Input ------------------------------------------------------------------------------

// A key press and release through GTK's own event dispatch, as from the keyboard.
void press_key(GtkWindow* window, guint keyval, guint state = 0) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
  GdkEvent* event = gdk_event_new(GDK_KEY_PRESS);
  event->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(GTK_WIDGET(window))));
  event->key.send_event = TRUE;
  event->key.time = GDK_CURRENT_TIME;
  event->key.state = state;
  event->key.keyval = keyval;
  GdkKeymapKey* keys = nullptr;
  gint count = 0;
  if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), keyval, &keys, &count) && count > 0) {
    event->key.hardware_keycode = static_cast<guint16>(keys[0].keycode);
    event->key.group = static_cast<guint8>(keys[0].group);
  }
  g_free(keys);
  gdk_event_set_device(event, gdk_seat_get_keyboard(gdk_display_get_default_seat(display)));
  gtk_main_do_event(event);
  event->type = GDK_KEY_RELEASE;
  gtk_main_do_event(event);
  gdk_event_free(event);
}

void click(GtkWidget* button) {
  ASSERT_NE(button, nullptr);
  gtk_button_clicked(GTK_BUTTON(button));
}

void set_text(GtkWidget* entry, const char* text) {
  ASSERT_NE(entry, nullptr);
  gtk_entry_set_text(GTK_ENTRY(entry), text);
}

void save_screenshot(const std::string& name) {
  const char* folder = std::getenv("QUILLMERE_SCREENSHOTS");
  if (folder == nullptr || *folder == '\0') return;
  GdkWindow* root = gdk_get_default_root_window();
  GdkPixbuf* shot = gdk_pixbuf_get_from_window(root, 0, 0, gdk_window_get_width(root), gdk_window_get_height(root));
  ASSERT_NE(shot, nullptr);
  const std::string path = std::string(folder) + "/" + name + ".png";
  EXPECT_TRUE(gdk_pixbuf_save(shot, path.c_str(), "png", nullptr, nullptr)) << path;
  g_object_unref(shot);
}

// ---- Driving the modal loop -------------------------------------------------------------

// Steps run one after the other from a timer inside the dialog's modal loop
// (and inside the loops of its message boxes and colour dialog). A step returns
// false while what it waits for has not appeared yet; it is then tried again.
using Step = std::function<bool()>;

class Driver {
 public:
  explicit Driver(std::vector<Step> steps) : steps_(steps.begin(), steps.end()) {
    GSource* source = g_timeout_source_new(10);
    g_source_set_callback(source, &Driver::poll, this, nullptr);
    g_source_set_can_recurse(source, TRUE);  // it must also fire inside the loops its steps start
    source_ = g_source_attach(source, nullptr);
    g_source_unref(source);
  }
  ~Driver() {
    if (source_ != 0) g_source_remove(source_);
    EXPECT_TRUE(steps_.empty()) << steps_.size() << " steps were not run";
  }
  Driver(const Driver&) = delete;
  Driver& operator=(const Driver&) = delete;

 private:
  // A step is taken off the list before it runs, so that the steps after it
  // can run while it waits in a nested loop (a message box, the colour dialog).
  static gboolean poll(gpointer data) {
    auto* self = static_cast<Driver*>(data);
    if (self->steps_.empty()) {
      self->source_ = 0;
      return G_SOURCE_REMOVE;
    }
    if (++self->tries_ > 2000) return self->give_up();
    Step step = std::move(self->steps_.front());
    self->steps_.pop_front();
    if (step()) {
      self->tries_ = 0;
    } else {
      self->steps_.push_front(std::move(step));
    }
    return G_SOURCE_CONTINUE;
  }

  // A step that never comes true must not hang the test: close everything.
  gboolean give_up() {
    ADD_FAILURE() << "a step waited in vain; closing the dialog";
    steps_.clear();
    source_ = 0;
    if (GtkWindow* box = find_toplevel([](GtkWindow* w) { return GTK_IS_DIALOG(w); })) {
      gtk_dialog_response(GTK_DIALOG(box), GTK_RESPONSE_CANCEL);
    }
    if (GtkWindow* window = settings_window()) gtk_window_close(window);
    return G_SOURCE_REMOVE;
  }

  std::deque<Step> steps_;
  guint source_ = 0;
  int tries_ = 0;
};

// Waits until the dialog is on the screen and laid out at its final size.
Step until_shown() {
  auto polls = std::make_shared<int>(0);
  return [polls] {
    GtkWindow* window = settings_window();
    if (window == nullptr || !gtk_widget_get_mapped(GTK_WIDGET(window))) return false;
    GtkWidget* fixed = gtk_bin_get_child(GTK_BIN(window));
    gint width = 0, height = 0;
    gtk_widget_get_size_request(fixed, &width, &height);
    if (gtk_widget_get_allocated_width(fixed) != width || gtk_widget_get_allocated_height(fixed) != height) {
      return false;
    }
    return ++*polls > 2;  // and drawn
  };
}

// A step that acts at once on the settings window.
Step on_dialog(std::function<void(GtkWindow*)> action) {
  return [action] {
    GtkWindow* window = settings_window();
    if (window == nullptr) return false;
    action(window);
    return true;
  };
}

std::map<std::string, std::string> entries(const Settings& settings) {
  std::map<std::string, std::string> result;
  for (const auto& [name, value] : settings) result[name] = core::debug_form(value);
  return result;
}

Result<std::optional<Settings>> show(core::OptionTable options, std::vector<Step> steps) {
  Driver driver(std::move(steps));
  return show_config_dialog(PRODUCT_NAME, VERSION, COPYRIGHT, options, Settings{});
}

class ConfigDialogGui : public ::testing::Test {
 protected:
  void SetUp() override {
    auto ready = win32::native_toolkit().initialise();
    ASSERT_TRUE(ready.ok()) << ready.message();
  }
};

// ---- Tests -----------------------------------------------------------------------------

// Every control sits at its box scaled by the screen's DPI, at its exact size:
// the theme's paddings must not push any of them out of their boxes.
TEST_F(ConfigDialogGui, ControlsSitInTheirBoxesAtTheScreenDpi) {
  struct Case {
    int dpi;
    int width, height;
  };
  const Case cases[] = {{96, 380, 369}, {144, 570, 554}};
  GtkSettings* gtk_settings = gtk_settings_get_default();
  for (const auto& c : cases) {
    g_object_set(gtk_settings, "gtk-xft-dpi", c.dpi * 1024, nullptr);
    const double scale = c.dpi / 96.0;
    auto px = [scale](int units) { return static_cast<int>(std::lround(units * scale)); };
    auto result = show(OPTIONS, {
                                    until_shown(),
                                    on_dialog([&](GtkWindow* window) {
                                      GtkWidget* fixed = gtk_bin_get_child(GTK_BIN(window));
                                      EXPECT_EQ(gtk_widget_get_allocated_width(fixed), c.width);
                                      EXPECT_EQ(gtk_widget_get_allocated_height(fixed), c.height);
                                      struct Placed {
                                        std::string text;
                                        win32::Box box;
                                      };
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
                                      ASSERT_EQ(all.size(), expected.size());
                                      for (std::size_t i = 0; i < all.size(); ++i) {
                                        GtkAllocation at;
                                        gtk_widget_get_allocation(all[i], &at);
                                        const auto& box = expected[i].box;
                                        EXPECT_EQ(describe(all[i]), expected[i].text);
                                        EXPECT_EQ(
                                            (std::vector<int>{at.x, at.y, at.width, at.height}),
                                            (std::vector<int>{px(box.x), px(box.y), px(box.width), px(box.height)}))
                                            << expected[i].text << " at " << c.dpi << " DPI";
                                      }
                                      EXPECT_EQ(describe(focused_control(window)), "Seconds");
                                      EXPECT_FALSE(gtk_window_get_resizable(window));
                                      save_screenshot("settings-dialog-" + std::to_string(c.dpi) + "dpi");
                                      press_key(window, GDK_KEY_Escape);
                                    }),
                                });
    ASSERT_TRUE(result.ok()) << result.message();
    EXPECT_FALSE(result->has_value());
  }
  g_object_set(gtk_settings, "gtk-xft-dpi", 96 * 1024, nullptr);
}

// Centred for its first 380 x 300 on the whole area of the monitor under the
// pointer, then grown downwards to its rows.
TEST_F(ConfigDialogGui, OpensCentredOnTheMonitorUnderThePointer) {
  GdkDisplay* display = gdk_display_get_default();
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
  GdkRectangle area;
  gdk_monitor_get_geometry(gdk_display_get_monitor(display, gdk_display_get_n_monitors(display) - 1), &area);
  gdk_device_warp(pointer, gdk_display_get_default_screen(display), area.x + area.width - 1, area.y + area.height - 1);
  gdk_display_sync(display);
  auto result = show(OPTIONS, {
                                  until_shown(),
                                  on_dialog([&](GtkWindow* window) {
                                    gint x = 0, y = 0;
                                    gdk_window_get_origin(gtk_widget_get_window(GTK_WIDGET(window)), &x, &y);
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
                                    set_text(field(window, "Background color:"), " #FF8800 ");
                                    click(find_control(window, "Seconds"));  // unchecks it
                                    gtk_combo_box_set_active(GTK_COMBO_BOX(field(window, "Time format:")), 2);
                                    click(find_control(window, "Wave every minute"));
                                    set_text(field(window, "Size, % (50 to 100):"), "75");
                                    EXPECT_EQ(describe(focused_control(window)), "Seconds");
                                    press_key(window, GDK_KEY_Return);  // on a check box: the OK command
                                  }),
                              });
  ASSERT_TRUE(result.ok()) << result.message();
  ASSERT_TRUE(result->has_value());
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
  EXPECT_EQ(settings_window(), nullptr);
}

// Enter presses a focused push button, and is the OK command anywhere else.
TEST_F(ConfigDialogGui, EnterPressesTheFocusedButton) {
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
  struct Seen {
    std::string title, text, focus;
    GtkMessageType type;
    bool modal_over_dialog;
    bool error_icon;
  };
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
  auto answer_box = [&](const std::string& screenshot) -> Step {
    auto polls = std::make_shared<int>(0);
    return [&, screenshot, polls] {
      GtkMessageDialog* box = message_box();
      if (box == nullptr || !gtk_widget_get_mapped(GTK_WIDGET(box)) || ++*polls < 5) return false;
      gchar* text = nullptr;
      GtkMessageType type = GTK_MESSAGE_OTHER;
      g_object_get(box, "text", &text, "message-type", &type, nullptr);
      seen.push_back(
          {title_of(GTK_WINDOW(box)), text != nullptr ? text : "", "", type,
           gtk_window_get_modal(GTK_WINDOW(box)) && gtk_window_get_transient_for(GTK_WINDOW(box)) == settings_window(),
           shows_error_icon(GTK_WIDGET(box))});
      g_free(text);
      save_screenshot(screenshot);
      click(button_in(GTK_WIDGET(box), "_OK"));
      return true;
    };
  };
  auto note_focus = [&](GtkWindow* window) { seen.back().focus = describe(focused_control(window)); };
  auto result = show(OPTIONS, {
                                  until_shown(),
                                  on_dialog([](GtkWindow* window) {
                                    set_text(field(window, "Background color:"), "#12345");
                                    set_text(field(window, "Size, % (50 to 100):"), "101");
                                    click(find_control(window, "OK"));
                                  }),
                                  answer_box("settings-dialog-colour-error"),
                                  on_dialog([&](GtkWindow* window) {
                                    note_focus(window);
                                    set_text(field(window, "Background color:"), "#202020");
                                    click(find_control(window, "OK"));
                                  }),
                                  answer_box("settings-dialog-number-error"),
                                  on_dialog([&](GtkWindow* window) {
                                    note_focus(window);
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
      if (GTK_IS_BUTTON(widget) && GTK_IS_DRAWING_AREA(gtk_bin_get_child(GTK_BIN(widget)))) result.push_back(widget);
    }
    return result;
  };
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
                                    opened_at.push_back(channels(dialog));
                                    EXPECT_EQ(swatches(dialog).size(), 64u);
                                    EXPECT_TRUE(gtk_window_get_modal(GTK_WINDOW(dialog)));
                                    EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(dialog)), settings_window());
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
                                    opened_at.push_back(channels(dialog));
                                    set_channels(dialog, {1, 2, 3});
                                    click(swatches(dialog).at(48));  // the first custom colour
                                    opened_at.push_back(channels(dialog));
                                    click(button_in(GTK_WIDGET(dialog), "Cancel"));
                                  }),
                                  on_dialog([&](GtkWindow* window) {
                                    texts.push_back(describe(field(window, "Background color:")));
                                    click(find_control(window, "Default"));
                                    texts.push_back(describe(field(window, "Background color:")));
                                    press_key(window, GDK_KEY_Return);
                                  }),
                              });
  ASSERT_TRUE(result.ok());
  ASSERT_TRUE(result->has_value());
  EXPECT_EQ(opened_at, (std::vector<std::vector<int>>{{0, 0, 0}, {0x12, 0x34, 0x56}, {0x12, 0x34, 0x56}}));
  EXPECT_EQ(texts, (std::vector<std::string>{"entry #123456", "entry #123456", "entry #000000"}));
  EXPECT_FALSE((*result)->get("backgroundcolor"));
  EXPECT_EQ((*result)->size(), 7u);
}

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

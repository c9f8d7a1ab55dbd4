/*
 * Implements the dialog toolkit on GTK 3. `GtkToolkit` initialises GTK once. For each window it
 * builds a CSS provider from the window's font and the screen DPI, adds it screen-wide and hands
 * it to the new `GtkDialogWindow`, which removes and releases it when destroyed. The window places
 * each control on a GtkFixed at scaled positions and records it in `controls_`, whose index is the
 * `ControlId`. Its own handlers turn clicks, closing, Escape, Enter and Tab into events for the
 * bound handler or into focus moves. `run_modal_loop` runs a nested main loop until
 * `end_modal_loop` is called.
 */
#include "win32/dialog.h"

#include <gtk/gtk.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "win32/color_dialog.h"

namespace quillmere::windows::win32 {

// Example: 23 units at 120 DPI is 23 × 120 / 96 = 28.75, so 29 pixels. At 96 DPI, units and pixels
// are equal.
int to_pixels(int units, double dpi) { return static_cast<int>(std::lround(units * dpi / 96.0)); }

namespace {

// The screen's logical DPI as GDK reports it (the desktop's font DPI setting);
// 96 when none is set.
double screen_dpi() {
  GdkScreen* screen = gdk_screen_get_default();
  const double dpi = screen != nullptr ? gdk_screen_get_resolution(screen) : -1.0;
  return dpi > 0 ? dpi : 96.0;
}

// The look of our windows' controls: the requested font, and themes' generous
// paddings and minimum heights taken out so that each control fits the box it
// is given (a 23-unit text box or button, a 17-unit check box), as the
// layouts are drawn for those sizes. Scoped to our windows by a style class.
constexpr const char* window_class = "quillmere-dialog";

// Escapes `"` and `\` in the family name so it stays a single CSS string; for example, A"B becomes
// A\"B.
std::string window_css(const FontSpec& font, double dpi) {
  std::string family;
  for (char c : font.family) {
    if (c == '"' || c == '\\') family += '\\';
    family += c;
  }
  const int font_px = to_pixels(font.em_height, dpi);
  const int pad = to_pixels(4, dpi);
  // Doubled braces are literal CSS braces. {0} is the style class, {1} the family, {2} the font
  // size in pixels and {3} the horizontal padding. Example: an em height of 12 at 96 DPI gives a
  // 12px font and 4px padding.
  return fmt::format(
      "window.{0}, window.{0} * {{ font-family: \"{1}\", sans-serif; font-size: {2}px;"
      " font-weight: normal; font-style: normal; }}\n"
      "window.{0} entry {{ min-height: 0; padding: 0 {3}px; }}\n"
      "window.{0} button {{ min-height: 0; min-width: 0; padding: 0 {3}px; }}\n"
      "window.{0} checkbutton {{ padding: 0; min-height: 0; }}\n"
      "window.{0} checkbutton check {{ margin: 0 {3}px 0 0; }}\n",
      window_class, family, font_px, pad);
}

// Which GTK widget stands behind a control, so that each accessor picks the matching GTK call.
enum class ControlKind { Label, TextBox, Button, CheckBox, DropDownList };

struct Control {
  ControlKind kind;
  GtkWidget* widget;
};

// The GtkLabel that a button created with a label holds as its child, or null when its child is
// something else.
GtkLabel* label_of(GtkWidget* button) {
  GtkWidget* child = gtk_bin_get_child(GTK_BIN(button));
  return child != nullptr && GTK_IS_LABEL(child) ? GTK_LABEL(child) : nullptr;
}

// Creates the GTK window and its widgets, which the destructor destroys. The signal handlers get
// `this` as their data.
class GtkDialogWindow final : public DialogWindow {
 public:
  GtkDialogWindow(const WindowSpec& spec, double dpi, GtkCssProvider* css) : dpi_(dpi), css_(css) {
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window_), spec.title.c_str());
    gtk_window_set_resizable(GTK_WINDOW(window_), FALSE);
    gtk_window_set_type_hint(GTK_WINDOW(window_), GDK_WINDOW_TYPE_HINT_DIALOG);
    gtk_style_context_add_class(gtk_widget_get_style_context(window_), window_class);

    fixed_ = gtk_fixed_new();
    gtk_container_add(GTK_CONTAINER(window_), fixed_);
    const int width = px(spec.client_width);
    const int height = px(spec.client_height);
    gtk_widget_set_size_request(fixed_, width, height);
    // Centred before it is shown, using the requested client size.
    centre_on_monitor(width, height);

    g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
    g_signal_connect(window_, "key-press-event", G_CALLBACK(on_key_press), this);
    // Shown at once, so each control added later must be shown by itself (see `add`).
    gtk_widget_show_all(window_);
  }

  ~GtkDialogWindow() override {
    if (loop_ != nullptr) g_main_loop_unref(loop_);
    gtk_widget_destroy(window_);
    // Undoes the screen-wide registration made in `create_window`, then drops the reference this
    // window was handed.
    gtk_style_context_remove_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(css_));
    g_object_unref(css_);
  }

  GtkDialogWindow(const GtkDialogWindow&) = delete;
  GtkDialogWindow& operator=(const GtkDialogWindow&) = delete;

  Result<ControlId> add_label(std::string_view text, Box box) override {
    GtkWidget* label = gtk_label_new(nullptr);
    gtk_label_set_text(GTK_LABEL(label), std::string(text).c_str());  // no markup, no mnemonics
    gtk_label_set_xalign(GTK_LABEL(label), 0.0f);
    gtk_label_set_yalign(GTK_LABEL(label), 0.5f);
    gtk_label_set_ellipsize(GTK_LABEL(label), PANGO_ELLIPSIZE_END);  // stays inside its box
    return add(ControlKind::Label, label, box);
  }

  Result<ControlId> add_text_box(std::string_view text, Box box) override {
    GtkWidget* entry = gtk_entry_new();
    gtk_entry_set_text(GTK_ENTRY(entry), std::string(text).c_str());
    gtk_entry_set_width_chars(GTK_ENTRY(entry), 0);  // the box decides the width
    return add(ControlKind::TextBox, entry, box);
  }

  Result<ControlId> add_button(std::string_view text, Box box, bool is_default) override {
    GtkWidget* button = gtk_button_new_with_label(std::string(text).c_str());
    if (GtkLabel* label = label_of(button)) gtk_label_set_ellipsize(label, PANGO_ELLIPSIZE_END);
    g_signal_connect(button, "clicked", G_CALLBACK(on_clicked), this);
    auto id = add(ControlKind::Button, button, box);
    if (is_default) {
      gtk_widget_set_can_default(button, TRUE);
      // `can_default` must be set first, or GTK does not accept the button as the default.
      gtk_window_set_default(GTK_WINDOW(window_), button);
    }
    return id;
  }

  Result<ControlId> add_check_box(std::string_view text, Box box, bool checked) override {
    GtkWidget* check = gtk_check_button_new_with_label(std::string(text).c_str());
    if (GtkLabel* label = label_of(check)) gtk_label_set_ellipsize(label, PANGO_ELLIPSIZE_END);
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(check), checked);
    return add(ControlKind::CheckBox, check, box);
  }

  Result<ControlId> add_drop_down_list(std::span<const std::string> items, std::optional<std::size_t> selected,
                                       Box box) override {
    GtkWidget* list = gtk_combo_box_text_new();  // without an entry: no typing
    for (const auto& item : items) gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(list), item.c_str());
    // An index past the end counts as no selection: -1 leaves the list showing nothing.
    const bool valid = selected.has_value() && *selected < items.size();
    gtk_combo_box_set_active(GTK_COMBO_BOX(list), valid ? static_cast<gint>(*selected) : -1);
    return add(ControlKind::DropDownList, list, box);
  }

  // `at` throws std::out_of_range for an id this window never returned. For a list the text is the
  // selected item, copied before GTK's string is freed. The other kinds return text the widget
  // owns, copied into the result.
  std::string text(ControlId control) const override {
    const Control& c = controls_.at(control.index);
    const char* text = nullptr;
    switch (c.kind) {
      case ControlKind::Label: text = gtk_label_get_text(GTK_LABEL(c.widget)); break;
      case ControlKind::TextBox: text = gtk_entry_get_text(GTK_ENTRY(c.widget)); break;
      case ControlKind::Button:
      case ControlKind::CheckBox: text = gtk_button_get_label(GTK_BUTTON(c.widget)); break;
      case ControlKind::DropDownList: {
        gchar* active = gtk_combo_box_text_get_active_text(GTK_COMBO_BOX_TEXT(c.widget));
        std::string result = active != nullptr ? active : "";
        g_free(active);
        return result;
      }
    }
    return text != nullptr ? text : "";
  }

  void set_text(ControlId control, std::string_view text) override {
    const Control& c = controls_.at(control.index);
    const std::string owned(text);
    switch (c.kind) {
      case ControlKind::Label: gtk_label_set_text(GTK_LABEL(c.widget), owned.c_str()); break;
      case ControlKind::TextBox: gtk_entry_set_text(GTK_ENTRY(c.widget), owned.c_str()); break;
      case ControlKind::Button:
      case ControlKind::CheckBox: gtk_button_set_label(GTK_BUTTON(c.widget), owned.c_str()); break;
      case ControlKind::DropDownList: break;  // its texts are its items
    }
  }

  // False for any control that is not a check box.
  bool checked(ControlId check_box) const override {
    const Control& c = controls_.at(check_box.index);
    return c.kind == ControlKind::CheckBox && gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(c.widget));
  }

  std::optional<std::size_t> selection(ControlId drop_down_list) const override {
    const Control& c = controls_.at(drop_down_list.index);
    if (c.kind != ControlKind::DropDownList) return std::nullopt;
    const gint active = gtk_combo_box_get_active(GTK_COMBO_BOX(c.widget));
    // GTK reports no active item as -1.
    if (active < 0) return std::nullopt;
    return static_cast<std::size_t>(active);
  }

  void focus(ControlId control) override { gtk_widget_grab_focus(controls_.at(control.index).widget); }

  // The size request on the fixed container sets the new minimum, and the resize lets the window
  // shrink to it.
  void set_client_size(int width, int height) override {
    gtk_widget_set_size_request(fixed_, px(width), px(height));
    gtk_window_resize(GTK_WINDOW(window_), px(width), px(height));
  }

  void set_event_handler(EventHandler handler) override { handler_ = std::move(handler); }

  // If `end_modal_loop` came first, this returns at once without running a loop. Either way the
  // flag is cleared so the next call waits again. The loop uses the default context, so GTK events
  // keep being dispatched.
  void run_modal_loop() override {
    if (!quit_posted_) {
      loop_ = g_main_loop_new(nullptr, FALSE);
      g_main_loop_run(loop_);
      g_main_loop_unref(loop_);
      loop_ = nullptr;
    }
    quit_posted_ = false;
  }

  // Called from a handler during the loop, it quits the loop. Otherwise it leaves a note for the
  // next `run_modal_loop`, and several notes count as one.
  void end_modal_loop() override {
    if (loop_ != nullptr && g_main_loop_is_running(loop_)) {
      g_main_loop_quit(loop_);
    } else {
      quit_posted_ = true;
    }
  }

  void show_error(std::string_view message, std::string_view caption) override {
    GtkWidget* box = gtk_message_dialog_new(
        GTK_WINDOW(window_), static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
        GTK_MESSAGE_ERROR, GTK_BUTTONS_OK, "%s", std::string(message).c_str());
    gtk_window_set_title(GTK_WINDOW(box), std::string(caption).c_str());
    // GTK 3 no longer draws the icon of the message type; an error box shows
    // the error icon beside its text, as users know it.
    GtkWidget* text_row = gtk_widget_get_parent(gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(box)));
    // The icon is left out when the message area's parent is not a box.
    if (GTK_IS_BOX(text_row)) {
      GtkWidget* icon = gtk_image_new_from_icon_name("dialog-error", GTK_ICON_SIZE_DIALOG);
      gtk_widget_set_valign(icon, GTK_ALIGN_START);
      gtk_box_pack_start(GTK_BOX(text_row), icon, FALSE, FALSE, 0);
      // Moved to the first place so the icon sits to the left of the text.
      gtk_box_reorder_child(GTK_BOX(text_row), icon, 0);
      gtk_widget_show(icon);
    }
    gtk_dialog_run(GTK_DIALOG(box));
    gtk_widget_destroy(box);
  }

  bool choose_color(ColorDialogState& state) override { return run_color_dialog(GTK_WINDOW(window_), state, dpi_); }

 private:
  int px(int units) const { return to_pixels(units, dpi_); }

  // Sizes and places the widget in scaled pixels; its index in `controls_` is its id. Ids run in
  // creation order and stay valid because controls are never removed. The show is needed because
  // the window is already visible.
  Result<ControlId> add(ControlKind kind, GtkWidget* widget, Box box) {
    gtk_widget_set_size_request(widget, px(box.width), px(box.height));
    gtk_fixed_put(GTK_FIXED(fixed_), widget, px(box.x), px(box.y));
    gtk_widget_show_all(widget);
    controls_.push_back({kind, widget});
    return ControlId{controls_.size() - 1};
  }

  // Centred on the whole area (not only the work area) of the monitor it
  // opens on: the one under the pointer, where new windows appear, or the
  // nearest one to it; without a pointer the primary monitor.
  void centre_on_monitor(int width, int height) {
    GdkDisplay* display = gdk_display_get_default();
    GdkMonitor* monitor = nullptr;
    GdkSeat* seat = gdk_display_get_default_seat(display);
    if (GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr) {
      int x = 0, y = 0;
      gdk_device_get_position(pointer, nullptr, &x, &y);
      monitor = gdk_display_get_monitor_at_point(display, x, y);
    }
    if (monitor == nullptr) monitor = gdk_display_get_primary_monitor(display);
    if (monitor == nullptr && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
    if (monitor == nullptr) return;
    GdkRectangle area;
    gdk_monitor_get_geometry(monitor, &area);
    // Example: a 1920×1080 monitor at x 0 and a 400-pixel-wide client area give x = (1920 − 400) /
    // 2 = 760.
    gtk_window_move(GTK_WINDOW(window_), area.x + (area.width - width) / 2, area.y + (area.height - height) / 2);
  }

  // The index of the control that is `widget` or contains it, so focus on an inner widget maps to
  // its control. The first match in creation order wins.
  std::optional<std::size_t> control_holding(GtkWidget* widget) const {
    if (widget == nullptr) return std::nullopt;
    for (std::size_t i = 0; i < controls_.size(); ++i) {
      GtkWidget* control = controls_[i].widget;
      if (widget == control || gtk_widget_is_ancestor(widget, control)) return i;
    }
    return std::nullopt;
  }

  // Tab and Shift+Tab go through the tab stops in creation order, wrapping
  // around, as a dialog's keyboard handling does (GTK would order them by
  // position).
  void move_focus(bool forward) {
    std::vector<std::size_t> stops;
    for (std::size_t i = 0; i < controls_.size(); ++i) {
      const Control& c = controls_[i];
      if (c.kind != ControlKind::Label && gtk_widget_is_visible(c.widget) && gtk_widget_is_sensitive(c.widget)) {
        stops.push_back(i);
      }
    }
    if (stops.empty()) return;
    const auto current = control_holding(gtk_window_get_focus(GTK_WINDOW(window_)));
    // Example: with tab stops at controls 1, 3 and 4 and control 3 focused, the position is 1, so
    // Tab goes to 4 and Shift+Tab goes to 1; from control 4, Tab wraps to 1.
    std::size_t position = forward ? stops.size() - 1 : 0;  // from nowhere: to the first or the last
    for (std::size_t i = 0; i < stops.size(); ++i) {
      if (current && stops[i] == *current) position = i;
    }
    // Adding `stops.size()` before subtracting keeps the unsigned backward step from going below
    // zero.
    const std::size_t next = forward ? (position + 1) % stops.size() : (position + stops.size() - 1) % stops.size();
    gtk_widget_grab_focus(controls_[stops[next]].widget);
  }

  // Passes the event on only if a handler is bound.
  void emit(Event event, std::optional<ControlId> control) {
    EventHandler handler = handler_;  // the handler may unbind itself
    if (handler) handler(event, control);
  }

  static void on_clicked(GtkButton* button, gpointer data) {
    auto* self = static_cast<GtkDialogWindow*>(data);
    // The clicked widget is looked up among the controls, so only registered buttons emit `Click`.
    if (auto index = self->control_holding(GTK_WIDGET(button))) self->emit(Event::Click, ControlId{*index});
  }

  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    auto* self = static_cast<GtkDialogWindow*>(data);
    gtk_widget_hide(self->window_);  // gone from the screen at once; destroyed with this object
    self->emit(Event::Close, std::nullopt);
    // TRUE stops GTK's default handling, which would destroy the window.
    return TRUE;
  }

  static gboolean on_key_press(GtkWidget*, GdkEventKey* key, gpointer data) {
    auto* self = static_cast<GtkDialogWindow*>(data);
    const guint modifiers = key->state & gtk_accelerator_get_default_mod_mask();
    // Key combinations with Ctrl or Alt are left to GTK, so accelerators and Alt+F4 keep working.
    // Shift alone passes, so Shift+Tab reaches the switch.
    if ((modifiers & (GDK_CONTROL_MASK | GDK_MOD1_MASK)) != 0) return FALSE;
    switch (key->keyval) {
      case GDK_KEY_Escape: self->emit(Event::Cancel, std::nullopt); return TRUE;
      case GDK_KEY_Return:
      case GDK_KEY_KP_Enter:
      case GDK_KEY_ISO_Enter: {
        const auto focused = self->control_holding(gtk_window_get_focus(GTK_WINDOW(self->window_)));
        if (focused && self->controls_[*focused].kind == ControlKind::Button) return FALSE;  // GTK presses it
        self->emit(Event::Ok, std::nullopt);
        return TRUE;
      }
      case GDK_KEY_Tab:
      // Returning TRUE keeps GTK from running its own position-based focus chain.
      case GDK_KEY_KP_Tab: self->move_focus((modifiers & GDK_SHIFT_MASK) == 0); return TRUE;
      // Shift+Tab commonly arrives as this keysym, without the plain Tab keysym.
      case GDK_KEY_ISO_Left_Tab: self->move_focus(false); return TRUE;
      default: return FALSE;
    }
  }

  double dpi_;
  GtkCssProvider* css_;
  GtkWidget* window_ = nullptr;
  GtkWidget* fixed_ = nullptr;
  std::vector<Control> controls_;
  EventHandler handler_;
  // Non-null only while `run_modal_loop` is running its loop.
  GMainLoop* loop_ = nullptr;
  // Set when `end_modal_loop` comes while no loop runs; the next `run_modal_loop` consumes it.
  bool quit_posted_ = false;
};

class GtkToolkit final : public DialogToolkit {
 public:
  Result<void> initialise() override {
    // GTK is initialised only on the first call; later calls return the cached outcome.
    if (!tried_) {
      tried_ = true;
      ready_ = gtk_init_check(nullptr, nullptr);
    }
    if (ready_) return {};
    const char* display = std::getenv("DISPLAY");
    // The error names the DISPLAY value, or says that it is unset or empty.
    return error("Cannot open display: {}", display != nullptr && *display != '\0' ? display : "DISPLAY is not set");
  }

  Result<std::unique_ptr<DialogWindow>> create_window(const WindowSpec& spec) override {
    if (!ready_) return error("The dialog toolkit is not initialised");
    // Each window gets its own provider, built for the DPI at the time it is created.
    const double dpi = screen_dpi();
    GtkCssProvider* css = gtk_css_provider_new();
    GError* failure = nullptr;
    if (!gtk_css_provider_load_from_data(css, window_css(spec.font, dpi).c_str(), -1, &failure)) {
      Error result = error("Cannot create the font {}: {}", spec.font.family,
                           failure != nullptr ? failure->message : "unknown error");
      // Both the GError and the provider are released on this path, since no window takes the
      // provider.
      if (failure != nullptr) g_error_free(failure);
      g_object_unref(css);
      return result;
    }
    gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(css),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    // The window takes over the provider reference.
    return std::unique_ptr<DialogWindow>(std::make_unique<GtkDialogWindow>(spec, dpi, css));
  }

 private:
  bool tried_ = false;
  bool ready_ = false;
};

}  // namespace

DialogToolkit& native_toolkit() {
  // A single toolkit for the process, created on the first call.
  static GtkToolkit toolkit;
  return toolkit;
}

}  // namespace quillmere::windows::win32

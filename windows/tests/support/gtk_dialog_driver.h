#pragma once
// Driving the settings dialog on the real GTK widgets from inside its modal
// loop: finding its windows and controls, input through GTK's event dispatch,
// screenshots, and steps run one after the other from a timer.

#include <gtk/gtk.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace quillmere::windows::gtk_driver {

// ---- Finding widgets ---------------------------------------------------------------

inline std::string title_of(GtkWindow* window) {
  const char* title = gtk_window_get_title(window);
  return title != nullptr ? title : "";
}

inline GtkWindow* find_toplevel(const std::function<bool(GtkWindow*)>& wanted) {
  GList* toplevels = gtk_window_list_toplevels();
  GtkWindow* found = nullptr;
  for (GList* item = toplevels; item != nullptr && found == nullptr; item = item->next) {
    auto* window = GTK_WINDOW(item->data);
    if (gtk_widget_get_visible(GTK_WIDGET(window)) && wanted(window)) found = window;
  }
  g_list_free(toplevels);
  return found;
}

inline GtkWindow* settings_window() {
  return find_toplevel([](GtkWindow* w) { return !GTK_IS_DIALOG(w) && title_of(w) == "Tindravel Settings"; });
}

inline GtkMessageDialog* message_box() {
  return GTK_MESSAGE_DIALOG(find_toplevel([](GtkWindow* w) { return GTK_IS_MESSAGE_DIALOG(w); }));
}

inline GtkDialog* color_dialog() {
  return GTK_DIALOG(find_toplevel([](GtkWindow* w) { return GTK_IS_DIALOG(w) && title_of(w) == "Color"; }));
}

inline void collect(GtkWidget* widget, std::vector<GtkWidget*>& out) {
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
inline std::vector<GtkWidget*> descendants(GtkWidget* root) {
  std::vector<GtkWidget*> all;
  collect(root, all);
  return all;
}

// The dialog's controls in creation order: the children of its fixed container.
inline std::vector<GtkWidget*> controls(GtkWindow* window) {
  std::vector<GtkWidget*> result;
  GList* children = gtk_container_get_children(GTK_CONTAINER(gtk_bin_get_child(GTK_BIN(window))));
  for (GList* item = children; item != nullptr; item = item->next) result.push_back(GTK_WIDGET(item->data));
  g_list_free(children);
  return result;
}

// What a control shows, for finding it and for naming it in failures.
inline std::string describe(GtkWidget* widget) {
  if (widget == nullptr) return "(nothing)";
  if (GTK_IS_LABEL(widget)) return gtk_label_get_text(GTK_LABEL(widget));
  if (GTK_IS_ENTRY(widget)) return std::string("entry ") + gtk_entry_get_text(GTK_ENTRY(widget));
  if (GTK_IS_COMBO_BOX(widget)) return "list";
  if (GTK_IS_BUTTON(widget) && gtk_button_get_label(GTK_BUTTON(widget)) != nullptr) {
    return gtk_button_get_label(GTK_BUTTON(widget));
  }
  return G_OBJECT_TYPE_NAME(widget);
}

inline GtkWidget* find_control(GtkWindow* window, std::string_view text) {
  for (GtkWidget* control : controls(window)) {
    if (describe(control) == text) return control;
  }
  ADD_FAILURE() << "no control shows " << text;
  return nullptr;
}

// The field of a row: the control right after the row's label.
inline GtkWidget* field(GtkWindow* window, std::string_view label) {
  const auto all = controls(window);
  for (std::size_t i = 0; i + 1 < all.size(); ++i) {
    if (describe(all[i]) == label) return all[i + 1];
  }
  ADD_FAILURE() << "no row labelled " << label;
  return nullptr;
}

inline GtkWidget* button_in(GtkWidget* root, std::string_view label) {
  for (GtkWidget* widget : descendants(root)) {
    if (GTK_IS_BUTTON(widget) && describe(widget) == label) return widget;
  }
  ADD_FAILURE() << "no button " << label;
  return nullptr;
}

// The control that holds the keyboard focus (a drop-down list holds it in its inner button).
inline GtkWidget* focused_control(GtkWindow* window) {
  GtkWidget* focus = gtk_window_get_focus(window);
  for (GtkWidget* control : controls(window)) {
    if (focus != nullptr && (focus == control || gtk_widget_is_ancestor(focus, control))) return control;
  }
  return focus;
}

// ---- Input ------------------------------------------------------------------------------

// A key press and release through GTK's own event dispatch, as from the keyboard.
inline void press_key(GtkWindow* window, guint keyval, guint state = 0) {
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

inline void click(GtkWidget* button) {
  ASSERT_NE(button, nullptr);
  gtk_button_clicked(GTK_BUTTON(button));
}

inline void set_text(GtkWidget* entry, const char* text) {
  ASSERT_NE(entry, nullptr);
  gtk_entry_set_text(GTK_ENTRY(entry), text);
}

inline void save_screenshot(const std::string& name) {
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
inline Step until_shown() {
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
inline Step on_dialog(std::function<void(GtkWindow*)> action) {
  return [action] {
    GtkWindow* window = settings_window();
    if (window == nullptr) return false;
    action(window);
    return true;
  };
}

}  // namespace quillmere::windows::gtk_driver

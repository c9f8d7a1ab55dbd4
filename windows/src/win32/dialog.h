#pragma once
// A small dialog toolkit shaped like the Win32 controls a settings dialog is
// made of: a top-level window whose children sit at fixed positions (label,
// text box, push button, check box, drop-down list), the system colour dialog,
// an error message box and a modal loop.
//
// Positions and sizes are given in 1/96 inch; the toolkit scales them to pixels
// by the screen's logical DPI. Dialog code is written against `DialogToolkit`
// and `DialogWindow` alone, so another toolkit (or a test double) can take the
// place of the GTK one that `native_toolkit` returns.

#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "result.h"
#include "rgb.h"

namespace quillmere::windows::win32 {

// A rectangle in 1/96 inch: the top-left corner in the window's client area
// and the size.
struct Box {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  friend bool operator==(const Box&, const Box&) = default;
};

// `units` of 1/96 inch as whole pixels at `dpi` dots per inch, rounded half
// away from zero.
int to_pixels(int units, double dpi);

// A control of one window. Windows number their controls in creation order,
// which is also the order Tab moves through them.
struct ControlId {
  std::size_t index = 0;
  friend bool operator==(const ControlId&, const ControlId&) = default;
};

// What a window reports to its handler.
enum class Event {
  Click,   // a push button was pressed: mouse, space bar, or Enter while it has the focus
  Ok,      // Enter anywhere else: the dialog's default command
  Cancel,  // Escape
  Close,   // the close box, Alt+F4 or the window menu; the window is already hidden
};

// `control` is the pressed button for `Click`, none for the other events.
using EventHandler = std::function<void(Event event, std::optional<ControlId> control)>;

// The colour dialog's memory: the colour it opens with (and, once confirmed,
// the colour chosen) and its 16 custom colours.
struct ColorDialogState {
  core::Rgb current;
  std::array<core::Rgb, 16> custom{};
};

struct FontSpec {
  std::string family;
  int em_height = 12;  // the character (em) height in 1/96 inch, not the line height
};

struct WindowSpec {
  std::string title;
  int client_width = 0;  // 1/96 inch
  int client_height = 0;
  FontSpec font;  // used by every control of the window
};

// A visible, fixed-size top-level window with a caption and a close box (no
// minimise, maximise or sizing border), centred on its monitor when created.
class DialogWindow {
 public:
  virtual ~DialogWindow() = default;

  // Children. Labels are plain left-aligned text, vertically centred in their
  // box, with '&' shown as it is; text boxes are single-line, bordered and
  // unlimited; check boxes toggle on a click; drop-down lists do not take
  // typing and start with `selected` (or nothing) selected. Everything but
  // labels is a tab stop.
  virtual Result<ControlId> add_label(std::string_view text, Box box) = 0;
  virtual Result<ControlId> add_text_box(std::string_view text, Box box) = 0;
  // The default button is drawn as such; Enter gives `Event::Ok` whichever it is.
  virtual Result<ControlId> add_button(std::string_view text, Box box, bool is_default) = 0;
  virtual Result<ControlId> add_check_box(std::string_view text, Box box, bool checked) = 0;
  virtual Result<ControlId> add_drop_down_list(std::span<const std::string> items, std::optional<std::size_t> selected,
                                               Box box) = 0;

  // The text of a label, text box, button or check box.
  virtual std::string text(ControlId control) const = 0;
  virtual void set_text(ControlId control, std::string_view text) = 0;
  virtual bool checked(ControlId check_box) const = 0;
  virtual std::optional<std::size_t> selection(ControlId drop_down_list) const = 0;
  virtual void focus(ControlId control) = 0;

  // Resizes the client area, keeping the window's top-left corner in place.
  virtual void set_client_size(int width, int height) = 0;

  // Every event of the window and its controls goes to `handler`; an empty
  // function unbinds it.
  virtual void set_event_handler(EventHandler handler) = 0;

  // Dispatches events until `end_modal_loop` is called (also when that call
  // came before the loop started).
  virtual void run_modal_loop() = 0;
  virtual void end_modal_loop() = 0;

  // A modal error message box owned by this window, with an OK button;
  // returns once it is closed.
  virtual void show_error(std::string_view message, std::string_view caption) = 0;

  // The modal colour dialog owned by this window, opening at `state.current`
  // with `state.custom`. True when the user confirmed: `state.current` is then
  // the chosen colour. Custom colours the user set stay in `state` either way.
  virtual bool choose_color(ColorDialogState& state) = 0;
};

class DialogToolkit {
 public:
  virtual ~DialogToolkit() = default;
  // Prepares the toolkit for this process; later calls only report the outcome
  // of the first.
  virtual Result<void> initialise() = 0;
  virtual Result<std::unique_ptr<DialogWindow>> create_window(const WindowSpec& spec) = 0;
};

// The toolkit of this platform: GTK 3 on the default display.
DialogToolkit& native_toolkit();

}  // namespace quillmere::windows::win32

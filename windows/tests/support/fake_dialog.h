#pragma once
// A test double of the dialog toolkit: windows whose controls are kept on a
// Screen that the test owns, scripted failures, and steps that the modal loop
// runs one by one, so that the settings dialog's logic runs without a display.

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "result.h"
#include "win32/color_dialog.h"
#include "win32/dialog.h"

namespace quillmere::windows::fake_dialog {

using win32::Box;
using win32::ColorDialogState;
using win32::ControlId;
using win32::Event;

enum class Kind { Label, TextBox, Button, CheckBox, DropDownList };

struct FakeControl {
  Kind kind;
  std::string text;
  Box box;
  bool checked = false;
  std::vector<std::string> items{};
  std::optional<std::size_t> selected{};
  bool is_default = false;
};

struct Screen;
using Step = std::function<void(Screen&)>;

// Everything the fake windows show and are told, kept by the test so that it
// outlives the dialog's window.
struct Screen {
  // Scripted behaviour.
  std::optional<std::string> initialise_error;
  std::optional<std::string> create_error;
  std::optional<std::size_t> failing_control;  // the n-th control cannot be created
  std::deque<Step> steps;                      // run one by one inside the modal loop
  // The colour dialog: receives the state, answers whether the user confirmed.
  std::function<bool(ColorDialogState&)> color_dialog = [](ColorDialogState&) { return false; };

  // What was shown.
  std::optional<win32::WindowSpec> spec;
  std::vector<FakeControl> controls;
  std::vector<std::pair<int, int>> client_sizes;  // every resize, in order
  std::optional<ControlId> focused;
  win32::EventHandler handler;
  bool loop_ended = false;
  bool window_alive = false;
  struct MessageBox {
    std::string message;
    std::string caption;
    friend bool operator==(const MessageBox&, const MessageBox&) = default;
  };
  std::vector<MessageBox> message_boxes;
  std::vector<ColorDialogState> color_dialog_openings;

  // ---- For the steps ----
  ControlId find(std::string_view text) const {
    for (std::size_t i = 0; i < controls.size(); ++i) {
      if (controls[i].text == text) return ControlId{i};
    }
    ADD_FAILURE() << "no control shows " << text;
    return ControlId{0};
  }
  // The field of a row: the control right after the row's label.
  ControlId field(std::string_view label) const { return ControlId{find(label).index + 1}; }
  FakeControl& control(ControlId id) { return controls.at(id.index); }
  void type(std::string_view label, std::string_view text) { control(field(label)).text = text; }
  void click(std::string_view text) { send(Event::Click, find(text)); }
  void send(Event event, std::optional<ControlId> control = std::nullopt) {
    ASSERT_TRUE(handler) << "no handler bound";
    handler(event, control);
  }
};

class FakeWindow final : public win32::DialogWindow {
 public:
  explicit FakeWindow(Screen& screen) : screen_(screen) { screen_.window_alive = true; }
  ~FakeWindow() override { screen_.window_alive = false; }

  Result<ControlId> add_label(std::string_view text, Box box) override {
    return add({Kind::Label, std::string(text), box});
  }
  Result<ControlId> add_text_box(std::string_view text, Box box) override {
    return add({Kind::TextBox, std::string(text), box});
  }
  Result<ControlId> add_button(std::string_view text, Box box, bool is_default) override {
    FakeControl c{Kind::Button, std::string(text), box};
    c.is_default = is_default;
    return add(std::move(c));
  }
  Result<ControlId> add_check_box(std::string_view text, Box box, bool checked) override {
    FakeControl c{Kind::CheckBox, std::string(text), box};
    c.checked = checked;
    return add(std::move(c));
  }
  Result<ControlId> add_drop_down_list(std::span<const std::string> items, std::optional<std::size_t> selected,
                                       Box box) override {
    FakeControl c{Kind::DropDownList, "", box};
    c.items.assign(items.begin(), items.end());
    c.selected = selected;
    return add(std::move(c));
  }

  std::string text(ControlId id) const override { return screen_.controls.at(id.index).text; }
  void set_text(ControlId id, std::string_view text) override { screen_.controls.at(id.index).text = text; }
  bool checked(ControlId id) const override { return screen_.controls.at(id.index).checked; }
  std::optional<std::size_t> selection(ControlId id) const override { return screen_.controls.at(id.index).selected; }
  void focus(ControlId id) override { screen_.focused = id; }
  void set_client_size(int width, int height) override { screen_.client_sizes.emplace_back(width, height); }
  void set_event_handler(win32::EventHandler handler) override { screen_.handler = std::move(handler); }

  void run_modal_loop() override {
    while (!screen_.loop_ended && !screen_.steps.empty()) {
      Step step = std::move(screen_.steps.front());
      screen_.steps.pop_front();
      step(screen_);
    }
    ASSERT_TRUE(screen_.loop_ended) << "the dialog is still open when the script has ended";
  }
  void end_modal_loop() override { screen_.loop_ended = true; }

  void show_error(std::string_view message, std::string_view caption) override {
    screen_.message_boxes.push_back({std::string(message), std::string(caption)});
    screen_.focused.reset();  // the message box had the focus
  }
  bool choose_color(ColorDialogState& state) override {
    screen_.color_dialog_openings.push_back(state);
    return screen_.color_dialog(state);
  }

 private:
  Result<ControlId> add(FakeControl control) {
    if (screen_.failing_control == screen_.controls.size()) return error("Cannot create control");
    screen_.controls.push_back(std::move(control));
    return ControlId{screen_.controls.size() - 1};
  }
  Screen& screen_;
};

class FakeToolkit final : public win32::DialogToolkit {
 public:
  explicit FakeToolkit(Screen& screen) : screen_(screen) {}
  Result<void> initialise() override {
    if (screen_.initialise_error) return error("{}", *screen_.initialise_error);
    return {};
  }
  Result<std::unique_ptr<win32::DialogWindow>> create_window(const win32::WindowSpec& spec) override {
    if (screen_.create_error) return error("{}", *screen_.create_error);
    screen_.spec = spec;
    return std::unique_ptr<win32::DialogWindow>(std::make_unique<FakeWindow>(screen_));
  }

 private:
  Screen& screen_;
};

}  // namespace quillmere::windows::fake_dialog

#pragma once
// The settings dialog of the "/c" mode: a small modal window with one row of
// controls per option of an option table, the version and copyright lines, and
// OK and Cancel. It starts from the settings read from the registry, checks the
// entries on OK and hands the edited settings back for saving.
//
// The dialog's logic is written against the dialog toolkit's interface
// (win32/dialog.h), so everything below runs the same on the GTK toolkit
// and on a test double.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "result.h"
#include "settings.h"
#include "win32/dialog.h"

namespace quillmere::windows {

// Keeps the settings that the user accepted; its error is the text the user
// is shown.
using SaveSettings = std::function<Result<void>(const core::Settings&)>;

// Shows the dialog and returns once it has closed: the edited settings when the
// user chose OK with valid entries and `save` kept them; none when the user
// cancelled or closed the window; the toolkit's error when the dialog could
// not be built. The settings are saved while the dialog is still open: when
// `save` fails, its error is shown in a message box and the dialog stays open,
// so that the user knows the settings were not kept and may try again or
// cancel. Without `save` the accepted settings are only handed back.
Result<std::optional<core::Settings>> show_config_dialog(std::string_view product_name, std::string_view version,
                                                         std::string_view copyright, core::OptionTable options,
                                                         const core::Settings& settings, const SaveSettings& save = {});

// The same on a given toolkit.
Result<std::optional<core::Settings>> show_config_dialog(win32::DialogToolkit& toolkit, std::string_view product_name,
                                                         std::string_view version, std::string_view copyright,
                                                         core::OptionTable options, const core::Settings& settings,
                                                         const SaveSettings& save = {});

// ---- Rows -------------------------------------------------------------------------

using SettingPair = std::pair<std::string, core::SettingValue>;

// A Boolean option: a check box labelled with the option's label.
struct CheckRow {
  win32::ControlId check_box;
  std::string name;
};

// A Color option: label, text box, "Choose..." and "Default".
struct ColorRow {
  win32::ControlId label;
  win32::ControlId text_box;
  win32::ControlId choose;
  win32::ControlId reset;  // "Default"
  std::string name;
  core::Rgb default_color;
};

// One item of a drop-down list: the text shown and the value it stands for.
struct ChoiceItem {
  std::string text;
  core::SettingValue value;
};

// A TimeFormat or Choice option: label and drop-down list.
struct ChoiceRow {
  win32::ControlId label;
  win32::ControlId list;
  std::string name;
  std::vector<core::SettingValue> values;  // one per item, in item order

  // The option's name with the value of the selected item; none when nothing
  // is selected.
  std::optional<SettingPair> selected_value(const win32::DialogWindow& window) const;
};

// A Number option: label and text box.
struct NumberRow {
  win32::ControlId label;
  win32::ControlId text_box;
  std::string name;
  std::int32_t min = 0;
  std::int32_t max = 0;
};

// The items of a Choice option: its labels as texts, its values as Choice values.
std::vector<ChoiceItem> choice_items(const core::OptionKind::Choice& kind);

// The label and drop-down list of a choice row at the running top position `y`;
// the item whose value equals `current` is selected (none when no item does).
Result<ChoiceRow> build_choice_row(win32::DialogWindow& window, const core::OptionSpec& option,
                                   std::span<const ChoiceItem> items, const core::SettingValue& current, int y);

// One (name, Boolean) pair per check box: true when it is checked.
std::vector<SettingPair> collect_check_box_values(const win32::DialogWindow& window, std::span<const CheckRow> rows);

// ---- The dialog's state -------------------------------------------------------------

class ConfigDialog {
 public:
  // Builds the window and its controls (the dialog is visible afterwards).
  static Result<std::unique_ptr<ConfigDialog>> build(win32::DialogToolkit& toolkit, std::string_view product_name,
                                                     std::string_view version, std::string_view copyright,
                                                     core::OptionTable options, const core::Settings& settings,
                                                     SaveSettings save = {});

  // Runs the modal loop until OK with valid entries, Cancel, Escape or a close,
  // and hands out the result.
  std::optional<core::Settings> run();

  // The handler bound to the window and its controls.
  void handle_event(win32::Event event, std::optional<win32::ControlId> control);

  // OK: checks the entries row by row and saves them, then stores the result
  // and ends the loop; or shows what is wrong and keeps the dialog open.
  void accept();

 private:
  ConfigDialog(std::unique_ptr<win32::DialogWindow> window, std::string title, SaveSettings save)
      : window_(std::move(window)), title_(std::move(title)), save_(std::move(save)) {}

  Result<void> lay_out(std::string_view version, std::string_view copyright, core::OptionTable options,
                       const core::Settings& settings);
  win32::ControlId initial_focus() const;
  void choose_color(const ColorRow& row);
  void cancel();

  std::unique_ptr<win32::DialogWindow> window_;
  std::string title_;  // also the caption of the message box of a failed save
  SaveSettings save_;
  std::optional<win32::ControlId> no_settings_label_;
  win32::ControlId version_label_;
  win32::ControlId copyright_label_;
  std::vector<CheckRow> check_rows_;
  std::vector<ColorRow> color_rows_;
  std::vector<ChoiceRow> choice_rows_;
  std::vector<NumberRow> number_rows_;
  win32::ControlId ok_;
  win32::ControlId cancel_;
  win32::ColorDialogState color_dialog_;  // kept while the dialog is open; black at first
  std::optional<core::Settings> pending_result_;
};

}  // namespace quillmere::windows

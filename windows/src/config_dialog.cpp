/*
 * Builds and runs a modal settings dialog from an option table. build initialises the toolkit,
 * creates the window, lays out one row per handled option from top to bottom and connects the
 * event handler; run then blocks in the modal loop. Rows are kept by kind in check_rows_,
 * color_rows_, choice_rows_ and number_rows_, which initial_focus, handle_event and accept read
 * back. accept checks the colour and number fields, saves through the optional callback and leaves
 * the settings in pending_result_, which run hands over. Cancel and close leave it empty.
 */
#include "config_dialog.h"

#include <fmt/format.h>

#include "text.h"

namespace quillmere::windows {

using core::OptionKind;
using core::Rgb;
using core::SettingValue;
using win32::Box;
using win32::ControlId;
using win32::DialogWindow;

namespace {

// The layout grid, in 1/96 inch: a 24-unit margin around 332-unit wide rows on
// a 380-unit wide client area. A row with a label puts its field 19 units
// under the label's top.
constexpr int client_width = 380;
constexpr int initial_client_height = 300;
constexpr int margin = 24;
constexpr int row_width = 332;
constexpr int label_height = 15;
constexpr int field_offset = 19;
constexpr int field_height = 23;
constexpr int check_box_height = 17;
constexpr int text_box_width = 100;
constexpr int list_width = 160;
constexpr int button_width = 75;
constexpr int check_row_advance = 24;
// Each advance is a row's height plus a 7-unit gap: 19+23+7 = 49 for labelled fields and 17+7 = 24
// for check boxes.
constexpr int field_row_advance = 49;
constexpr int footer_label_width = 168;
constexpr int footer_height = 78;  // from the running y to the bottom of the client area

constexpr std::string_view font_family = "Segoe UI";
constexpr int font_em_height = 12;

constexpr std::string_view color_message = "Enter the color as #rrggbb, for example #202020.";

// The time format's list: the system's choice first.
std::vector<ChoiceItem> time_format_items() {
  return {
      {"As in the system", SettingValue::TimeFormat(core::TimeFormat::Auto)},
      {"12-hour", SettingValue::TimeFormat(core::TimeFormat::Hours12)},
      {"24-hour", SettingValue::TimeFormat(core::TimeFormat::Hours24)},
  };
}

}  // namespace

// ---- Rows -------------------------------------------------------------------------

std::optional<SettingPair> ChoiceRow::selected_value(const DialogWindow& window) const {
  // No selection, or an index past the stored values, gives no pair, and accept then leaves this
  // option out of the result.
  const auto selected = window.selection(list);
  if (!selected || *selected >= values.size()) return std::nullopt;
  return SettingPair{name, values[*selected]};
}

std::vector<ChoiceItem> choice_items(const OptionKind::Choice& kind) {
  std::vector<ChoiceItem> items;
  items.reserve(kind.choices.size());
  // The label is what the list shows; the choice's value becomes the stored setting.
  for (const auto& choice : kind.choices) items.push_back({choice.label, SettingValue::Choice(choice.value)});
  return items;
}

Result<ChoiceRow> build_choice_row(DialogWindow& window, const core::OptionSpec& option,
                                   std::span<const ChoiceItem> items, const SettingValue& current, int y) {
  const ControlId label = TRY(
      window.add_label(fmt::format("{}:", option.label), Box{margin, y, row_width, label_height}));

  std::vector<std::string> texts;
  // The list id is filled in below, once every text is known.
  ChoiceRow row{label, {}, option.name, {}};
  std::optional<std::size_t> selected;
  for (const auto& item : items) {
    // The first item equal to the current value is preselected. If none matches, no index is
    // passed to the list.
    if (!selected && item.value == current) selected = texts.size();
    texts.push_back(item.text);
    row.values.push_back(item.value);
  }
  row.list = TRY(window.add_drop_down_list(texts, selected, Box{margin, y + field_offset, list_width, field_height}));
  return row;
}

std::vector<SettingPair> collect_check_box_values(const DialogWindow& window, std::span<const CheckRow> rows) {
  std::vector<SettingPair> pairs;
  pairs.reserve(rows.size());
  // Every check box yields a pair, checked or not, so each boolean option always reaches the
  // result.
  for (const auto& row : rows) pairs.emplace_back(row.name, SettingValue::Boolean(window.checked(row.check_box)));
  return pairs;
}

// ---- Building -------------------------------------------------------------------------

Result<std::unique_ptr<ConfigDialog>> ConfigDialog::build(win32::DialogToolkit& toolkit, std::string_view product_name,
                                                          std::string_view version, std::string_view copyright,
                                                          core::OptionTable options, const core::Settings& settings,
                                                          SaveSettings save) {
  // Any failure here or further down returns its error through TRY, and the unique_ptrs release
  // whatever was already built.
  TRY(toolkit.initialise());
  win32::WindowSpec spec{fmt::format("{} Settings", product_name), client_width, initial_client_height,
                         win32::FontSpec{std::string(font_family), font_em_height}};
  std::unique_ptr<DialogWindow> window = TRY(toolkit.create_window(spec));

  std::unique_ptr<ConfigDialog> dialog(new ConfigDialog(std::move(window), spec.title, std::move(save)));
  TRY(dialog->lay_out(version, copyright, options, settings));
  // The raw pointer is used while the returned unique_ptr owns the dialog; run replaces the
  // handler with an empty one once the modal loop ends.
  ConfigDialog* self = dialog.get();
  dialog->window_->set_event_handler(
      [self](win32::Event event, std::optional<ControlId> control) { self->handle_event(event, control); });
  dialog->window_->focus(dialog->initial_focus());
  return dialog;
}

Result<void> ConfigDialog::lay_out(std::string_view version, std::string_view copyright, core::OptionTable options,
                                   const core::Settings& settings) {
  DialogWindow& window = *window_;
  // y is the top of the next row, starting at the margin.
  int y = margin;
  // An option whose kind matches none of the branches below gets no row and does not move y.
  for (const auto& option : options) {
    const std::string& name = option.name;
    if (const auto* kind = std::get_if<OptionKind::Boolean>(&option.kind.variant)) {
      // A stored value wins; otherwise the option's default is shown.
      const bool checked = settings.boolean(name).value_or(kind->default_value);
      const ControlId box = TRY(
          window.add_check_box(option.label, Box{margin, y, row_width, check_box_height}, checked));
      check_rows_.push_back({box, name});
      y += check_row_advance;
    } else if (const auto* kind = std::get_if<OptionKind::Color>(&option.kind.variant)) {
      const Rgb current = settings.color(name).value_or(kind->default_value);
      const int field_y = y + field_offset;
      const ControlId label = TRY(
          window.add_label(fmt::format("{}:", option.label), Box{margin, y, row_width, label_height}));
      const ControlId text_box = TRY(
          window.add_text_box(core::format_color(current), Box{margin, field_y, text_box_width, field_height}));
      const ControlId choose = TRY(
          window.add_button("Choose...", Box{131, field_y, button_width, field_height}, false));
      const ControlId reset = TRY(window.add_button("Default", Box{213, field_y, button_width, field_height}, false));
      // The row keeps the default colour for the Default button and for accept, which stores a
      // colour only when it differs from this default.
      color_rows_.push_back({label, text_box, choose, reset, name, kind->default_value});
      y += field_row_advance;
    } else if (const auto* kind = std::get_if<OptionKind::TimeFormat>(&option.kind.variant)) {
      const auto current = SettingValue::TimeFormat(settings.time_format(name).value_or(kind->default_value));
      choice_rows_.push_back(TRY(build_choice_row(window, option, time_format_items(), current, y)));
      y += field_row_advance;
    } else if (const auto* kind = std::get_if<OptionKind::Number>(&option.kind.variant)) {
      const std::int32_t current = settings.number(name).value_or(kind->default_value);
      // The label states the same range that accept enforces, such as "Size (1 to 10):".
      const ControlId label = TRY(window.add_label(fmt::format("{} ({} to {}):", option.label, kind->min, kind->max),
                                                   Box{margin, y, row_width, label_height}));
      const ControlId text_box = TRY(
          window.add_text_box(fmt::format("{}", current), Box{margin, y + field_offset, text_box_width, field_height}));
      number_rows_.push_back({label, text_box, name, kind->min, kind->max});
      y += field_row_advance;
    } else if (const auto* kind = std::get_if<OptionKind::Choice>(&option.kind.variant)) {
      const auto chosen = settings.choice(name);
      // A stored choice is used even when it is not among the option's choices. In that case
      // build_choice_row finds no match and preselects nothing.
      const auto current = SettingValue::Choice(chosen ? std::string(*chosen) : kind->default_value);
      choice_rows_.push_back(TRY(build_choice_row(window, option, choice_items(*kind), current, y)));
      y += field_row_advance;
    }
  }

  // With no options y is still the margin. 46 places the footer under this label: 24+15 plus a
  // 7-unit gap.
  if (options.empty()) {
    no_settings_label_ = TRY(
        window.add_label("This clock has no settings.", Box{margin, margin, row_width, label_height}));
    y = 46;
  }

  // Cancel ends at 281+75 = 356, the right margin of 380-24, and OK sits 7 units to its left. The
  // footer labels share the first button row.
  version_label_ = TRY(
      window.add_label(fmt::format("Version {}", version), Box{margin, y + 24, footer_label_width, label_height}));
  copyright_label_ = TRY(window.add_label(copyright, Box{margin, y + 39, footer_label_width, label_height}));
  ok_ = TRY(window.add_button("OK", Box{199, y + 24, button_width, field_height}, true));
  cancel_ = TRY(window.add_button("Cancel", Box{281, y + 24, button_width, field_height}, false));

  // For one check box, y = 24+24 = 48, so the client area is 48+78 = 126 units high.
  window.set_client_size(client_width, y + footer_height);
  return {};
}

// By kind, not by position: a check box, else a colour row's "Choose...", else
// a drop-down list, else a number's text box, else OK.
ControlId ConfigDialog::initial_focus() const {
  if (!check_rows_.empty()) return check_rows_.front().check_box;
  if (!color_rows_.empty()) return color_rows_.front().choose;
  if (!choice_rows_.empty()) return choice_rows_.front().list;
  if (!number_rows_.empty()) return number_rows_.front().text_box;
  return ok_;
}

// ---- Running ----------------------------------------------------------------------------

std::optional<core::Settings> ConfigDialog::run() {
  // This blocks until accept or cancel ends the loop.
  window_->run_modal_loop();
  // Clearing the handler stops events from reaching the dialog after the loop.
  window_->set_event_handler({});
  // exchange moves the result out and leaves pending_result_ empty.
  return std::exchange(pending_result_, std::nullopt);
}

void ConfigDialog::handle_event(win32::Event event, std::optional<ControlId> control) {
  switch (event) {
    // Ok, Cancel and Close act whatever control they name; only Click goes on to look at the
    // control.
    case win32::Event::Ok: accept(); return;
    case win32::Event::Cancel:
    case win32::Event::Close: cancel(); return;
    case win32::Event::Click: break;
  }
  if (!control) return;
  if (*control == ok_) return accept();
  if (*control == cancel_) return cancel();
  for (const auto& row : color_rows_) {
    if (*control == row.choose) return choose_color(row);
    // Default writes the default colour's text back into the field; accept parses it again like
    // typed text.
    if (*control == row.reset) return window_->set_text(row.text_box, core::format_color(row.default_color));
  }
}

void ConfigDialog::cancel() {
  // With pending_result_ empty, run returns no settings.
  pending_result_.reset();
  window_->end_modal_loop();
}

// The colour dialog's custom colours are kept whatever the user answers; its
// colour only when the user confirms.
void ConfigDialog::choose_color(const ColorRow& row) {
  win32::ColorDialogState state = color_dialog_;
  const bool confirmed = window_->choose_color(state);
  // The custom colours are copied back before the confirmation is checked, so a cancelled dialog
  // still keeps them.
  color_dialog_.custom = state.custom;
  if (!confirmed) return;
  color_dialog_.current = state.current;
  window_->set_text(row.text_box, core::format_color(state.current));
}

void ConfigDialog::accept() {
  DialogWindow& window = *window_;
  // Check boxes cannot hold a wrong value, so their pairs are collected before anything is
  // checked.
  std::vector<SettingPair> pairs = collect_check_box_values(window, check_rows_);

  struct Fault {
    std::string message;
    ControlId label;
    ControlId text_box;
  };
  // find_fault appends to pairs as it goes. On a fault, accept returns and those partial pairs are
  // dropped.
  auto find_fault = [&]() -> std::optional<Fault> {
    // Colours are all checked before any number, so the first message is about
    // the first faulty colour.
    for (const auto& row : color_rows_) {
      const std::string text = window.text(row.text_box);
      // A blank colour field adds no pair, so that option is left out of the result.
      if (core::trim(text).empty()) continue;
      const auto color = core::parse_color(text);
      if (!color) return Fault{std::string(color_message), row.label, row.text_box};
      // A colour equal to the default is also left out: typing the default colour by hand stores
      // nothing.
      if (*color != row.default_color) pairs.emplace_back(row.name, SettingValue::Color(*color));
    }
    for (const auto& row : choice_rows_) {
      if (auto selected = row.selected_value(window)) pairs.push_back(std::move(*selected));
    }
    for (const auto& row : number_rows_) {
      const auto number = core::parse_whole_number(window.text(row.text_box));
      // Text that does not parse and a number outside min..max get the same message, naming the
      // range the label shows.
      if (!number || *number < row.min || *number > row.max) {
        return Fault{fmt::format("Enter a whole number from {} to {}.", row.min, row.max), row.label, row.text_box};
      }
      pairs.emplace_back(row.name, SettingValue::Number(*number));
    }
    return std::nullopt;
  };

  if (const auto fault = find_fault()) {
    // The label's own text goes with the message, as title_ does for save errors. Focus then moves
    // to the faulty field.
    window.show_error(fault->message, window.text(fault->label));
    window.focus(fault->text_box);
    return;
  }
  core::Settings result;
  // Pairs are inserted in the order they were collected: check boxes, colours, choices, then
  // numbers.
  for (auto& [name, value] : pairs) result.insert(name, std::move(value));
  if (save_) {
    // A failed save keeps the dialog open with pending_result_ untouched, so the user can correct
    // the fields or cancel.
    if (auto saved = save_(result); !saved) {
      window.show_error(saved.message(), title_);
      return;
    }
  }
  // This is the only place a result is stored, so run returns settings only after a check and save
  // that both succeed.
  pending_result_ = std::move(result);
  window.end_modal_loop();
}

// ---- The entry ------------------------------------------------------------------------------

Result<std::optional<core::Settings>> show_config_dialog(win32::DialogToolkit& toolkit, std::string_view product_name,
                                                         std::string_view version, std::string_view copyright,
                                                         core::OptionTable options, const core::Settings& settings,
                                                         const SaveSettings& save) {
  auto dialog = TRY(ConfigDialog::build(toolkit, product_name, version, copyright, options, settings, save));
  return dialog->run();  // the window goes with the dialog's state
}

Result<std::optional<core::Settings>> show_config_dialog(std::string_view product_name, std::string_view version,
                                                         std::string_view copyright, core::OptionTable options,
                                                         const core::Settings& settings, const SaveSettings& save) {
  // This overload uses the native toolkit and otherwise passes everything through unchanged.
  return show_config_dialog(win32::native_toolkit(), product_name, version, copyright, options, settings, save);
}

}  // namespace quillmere::windows

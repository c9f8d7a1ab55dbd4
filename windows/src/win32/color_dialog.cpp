/*
 * Shows a modal colour picker with two grids of clickable swatches (48 computed basic colours and
 * the caller's custom colours), a preview square and three 0–255 spin fields. GTK signal handlers
 * reach the `ColorDialog` on `run_color_dialog`'s stack, and each `Swatch` it owns, through raw
 * pointers, so the window is destroyed before that function returns. Clicking a swatch copies its
 * colour into the spins, and editing a spin re-reads all three. "Add to Custom Colors" writes into
 * `state.custom` at once, so those changes stay even on Cancel, while `state.current` changes only
 * on OK.
 */
#include "win32/color_dialog.h"

#include <array>
#include <cmath>
#include <memory>
#include <optional>
#include <vector>

namespace quillmere::windows::win32 {

namespace {

using core::Rgb;

// Columns of each swatch grid. It is also the number of grey steps, so the grey row fills exactly
// one row.
constexpr int swatches_per_row = 8;

// Converts a hue in degrees [0, 360), and a saturation and value in [0, 1], to bytes by the
// six-sector HSV formula. `c` is the chroma, `x` the middle component, and `m` lifts all three up
// to the value. Example: hue 30, saturation 1, value 1 gives c 1, h 0.5 and x 0.5, so r 1, g 0.5,
// b 0, which become bytes 255, 128, 0.
Rgb from_hsv(double hue, double saturation, double value) {
  const double c = value * saturation;
  const double h = hue / 60.0;
  const double x = c * (1.0 - std::fabs(std::fmod(h, 2.0) - 1.0));
  double r = 0, g = 0, b = 0;
  if (h < 1) {
    r = c;
    g = x;
  } else if (h < 2) {
    r = x;
    g = c;
  } else if (h < 3) {
    g = c;
    b = x;
  } else if (h < 4) {
    g = x;
    b = c;
  } else if (h < 5) {
    r = x;
    b = c;
  } else {
    r = c;
    b = x;
  }
  const double m = value - c;
  // Rounds to the nearest byte. With hue 0, saturation 0.4 and value 1, c is 0.4 and m is 0.6, so
  // red is 255 and green and blue are 0.6 × 255 = 153.
  auto byte = [m](double v) { return static_cast<std::uint8_t>(std::lround((v + m) * 255.0)); };
  return Rgb{byte(r), byte(g), byte(b)};
}

// Eight hues in light, full, and three darker shades, then a row of greys from
// white to black.
std::array<Rgb, 48> basic_colors() {
  constexpr std::array<double, 8> hues{0, 30, 60, 120, 180, 210, 240, 300};
  // Each pair is {saturation, value}. The first row keeps full value at 0.4 saturation, a pastel
  // row; the others keep full saturation and darken. Five rows of eight hues fill colours 0–39.
  constexpr std::array<std::array<double, 2>, 5> shades{{{0.4, 1.0}, {1.0, 1.0}, {1.0, 0.75}, {1.0, 0.5}, {1.0, 0.25}}};
  std::array<Rgb, 48> colors{};
  std::size_t i = 0;
  for (const auto& shade : shades) {
    for (double hue : hues) colors[i++] = from_hsv(hue, shade[0], shade[1]);
  }
  for (int step = 0; step < swatches_per_row; ++step) {
    // The grey of step s is 255 × (7 − s) / 7, rounded: step 0 is 255, step 3 is 146 and step 7 is
    // 0. These fill colours 40–47.
    const auto grey = static_cast<std::uint8_t>(std::lround(255.0 * (7 - step) / 7.0));
    colors[i++] = Rgb{grey, grey, grey};
  }
  return colors;
}

struct ColorDialog;

// One clickable colour field: a basic colour, or custom colour `custom_index`.
struct Swatch {
  // The dialog whose state the draw and click handlers reach through this swatch.
  ColorDialog* dialog;
  Rgb basic;
  // Set for custom swatches, which read `state.custom` at draw time and so show an added colour at
  // once; `basic` is used only when this is empty.
  std::optional<std::size_t> custom_index;
  // The drawing area inside the swatch's button, kept so that `add_custom` can redraw just this
  // swatch.
  GtkWidget* area = nullptr;
};

struct ColorDialog {
  // `current` starts as a copy, so the caller's colour is written only when the user confirms.
  explicit ColorDialog(ColorDialogState& state) : state(state), current(state.current) {}

  ColorDialogState& state;
  Rgb current;
  std::size_t next_custom = 0;  // the custom field "Add to Custom Colors" fills
  GtkWidget* preview = nullptr;
  std::array<GtkWidget*, 3> spins{};
  // Held by pointer, so growing the vector never moves a `Swatch` whose address was handed to
  // signal handlers.
  std::vector<std::unique_ptr<Swatch>> swatches;
  // True while `set_current` writes the spins. This keeps `spin_changed` from re-reading them
  // mid-update, when some spins still hold the old channel values.
  bool updating = false;

  Rgb color_of(const Swatch& swatch) const {
    return swatch.custom_index ? state.custom[*swatch.custom_index] : swatch.basic;
  }

  // Sets the working colour and mirrors it into the spins and the preview. The spins and preview
  // must already exist.
  void set_current(Rgb color) {
    current = color;
    updating = true;
    gtk_spin_button_set_value(GTK_SPIN_BUTTON(spins[0]), color.r);
    gtk_spin_button_set_value(GTK_SPIN_BUTTON(spins[1]), color.g);
    gtk_spin_button_set_value(GTK_SPIN_BUTTON(spins[2]), color.b);
    updating = false;
    gtk_widget_queue_draw(preview);
  }

  // Takes the working colour from the three spins. The casts cannot overflow because each spin is
  // limited to 0–255.
  void read_spins() {
    auto channel = [](GtkWidget* spin) {
      gtk_spin_button_update(GTK_SPIN_BUTTON(spin));  // takes in text still being typed
      return static_cast<std::uint8_t>(gtk_spin_button_get_value_as_int(GTK_SPIN_BUTTON(spin)));
    };
    current = Rgb{channel(spins[0]), channel(spins[1]), channel(spins[2])};
    gtk_widget_queue_draw(preview);
  }

  void add_custom() {
    read_spins();
    // Writes straight into the caller's state, so the colour stays there even if the dialog is
    // cancelled.
    state.custom[next_custom] = current;
    for (const auto& swatch : swatches) {
      if (swatch->custom_index == next_custom) gtk_widget_queue_draw(swatch->area);
    }
    // Round-robin over the custom slots: with 16 slots, the add after slot 15 goes to slot 0.
    next_custom = (next_custom + 1) % state.custom.size();
  }
};

// Paints a colour field with a grey one-pixel frame.
void fill(cairo_t* cr, Rgb color, int width, int height) {
  cairo_set_source_rgb(cr, color.r / 255.0, color.g / 255.0, color.b / 255.0);
  cairo_rectangle(cr, 0, 0, width, height);
  cairo_fill_preserve(cr);
  cairo_set_source_rgb(cr, 0.35, 0.35, 0.35);
  cairo_set_line_width(cr, 1.0);
  // The half-pixel inset centres the line on whole pixels so it is drawn sharp.
  cairo_rectangle(cr, 0.5, 0.5, width - 1.0, height - 1.0);
  cairo_stroke(cr);
}

gboolean draw_swatch(GtkWidget* area, cairo_t* cr, gpointer data) {
  const auto* swatch = static_cast<const Swatch*>(data);
  fill(cr, swatch->dialog->color_of(*swatch), gtk_widget_get_allocated_width(area),
       gtk_widget_get_allocated_height(area));
  return TRUE;
}

gboolean draw_preview(GtkWidget* area, cairo_t* cr, gpointer data) {
  const auto* dialog = static_cast<const ColorDialog*>(data);
  fill(cr, dialog->current, gtk_widget_get_allocated_width(area), gtk_widget_get_allocated_height(area));
  return TRUE;
}

void swatch_clicked(GtkButton*, gpointer data) {
  auto* swatch = static_cast<Swatch*>(data);
  ColorDialog* dialog = swatch->dialog;
  // Choosing a custom swatch makes it the target of the next "Add to Custom Colors", so picking a
  // slot and then adding replaces that slot.
  if (swatch->custom_index) dialog->next_custom = *swatch->custom_index;
  dialog->set_current(dialog->color_of(*swatch));
}

void spin_changed(GtkSpinButton*, gpointer data) {
  auto* dialog = static_cast<ColorDialog*>(data);
  if (!dialog->updating) dialog->read_spins();
}

void add_custom_clicked(GtkButton*, gpointer data) { static_cast<ColorDialog*>(data)->add_custom(); }

GtkWidget* heading(const char* text) {
  GtkWidget* label = gtk_label_new(text);
  gtk_label_set_xalign(GTK_LABEL(label), 0.0f);
  return label;
}

// Builds `count` swatches of 22×16 units, scaled for `dpi`. When `first_custom` is empty they are
// basic swatches taken from `basic[i]`; otherwise they are custom swatches with indices
// `first_custom`, `first_custom` + 1, and so on.
GtkWidget* swatch_grid(ColorDialog& dialog, std::span<const Rgb> basic, std::optional<std::size_t> first_custom,
                       std::size_t count, double dpi) {
  GtkWidget* grid = gtk_grid_new();
  gtk_grid_set_row_spacing(GTK_GRID(grid), to_pixels(2, dpi));
  gtk_grid_set_column_spacing(GTK_GRID(grid), to_pixels(2, dpi));
  for (std::size_t i = 0; i < count; ++i) {
    auto swatch = std::make_unique<Swatch>();
    swatch->dialog = &dialog;
    if (first_custom)
      swatch->custom_index = *first_custom + i;
    else
      swatch->basic = basic[i];
    GtkWidget* button = gtk_button_new();
    swatch->area = gtk_drawing_area_new();
    gtk_widget_set_size_request(swatch->area, to_pixels(22, dpi), to_pixels(16, dpi));
    gtk_container_add(GTK_CONTAINER(button), swatch->area);
    g_signal_connect(swatch->area, "draw", G_CALLBACK(draw_swatch), swatch.get());
    g_signal_connect(button, "clicked", G_CALLBACK(swatch_clicked), swatch.get());
    // Example: swatch 19 goes to column 3, row 2. The 48 basic colours take 6 rows and the 16
    // custom colours take 2.
    gtk_grid_attach(GTK_GRID(grid), button, static_cast<gint>(i % swatches_per_row),
                    static_cast<gint>(i / swatches_per_row), 1, 1);
    // Ownership passes to the dialog, which keeps the swatch alive as long as the handlers
    // connected above can fire.
    dialog.swatches.push_back(std::move(swatch));
  }
  return grid;
}

}  // namespace

bool run_color_dialog(GtkWindow* owner, ColorDialogState& state, double dpi) {
  ColorDialog dialog(state);
  const auto basic = basic_colors();

  GtkWidget* window = gtk_dialog_new_with_buttons(
      "Color", owner, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), "Cancel",
      GTK_RESPONSE_CANCEL, "OK", GTK_RESPONSE_OK, nullptr);
  gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
  gtk_dialog_set_default_response(GTK_DIALOG(window), GTK_RESPONSE_OK);

  const int gap = to_pixels(8, dpi);
  GtkWidget* content = gtk_dialog_get_content_area(GTK_DIALOG(window));
  gtk_container_set_border_width(GTK_CONTAINER(content), static_cast<guint>(gap));
  gtk_box_set_spacing(GTK_BOX(content), to_pixels(4, dpi));

  gtk_box_pack_start(GTK_BOX(content), heading("Basic colors:"), FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(content), swatch_grid(dialog, basic, std::nullopt, basic.size(), dpi), FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(content), heading("Custom colors:"), FALSE, FALSE, 0);
  // An empty basic span and a first custom index of 0, so this grid shows every slot of
  // `state.custom` in order.
  gtk_box_pack_start(GTK_BOX(content), swatch_grid(dialog, {}, std::size_t{0}, state.custom.size(), dpi), FALSE, FALSE,
                     0);

  GtkWidget* editor = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, gap);
  dialog.preview = gtk_drawing_area_new();
  gtk_widget_set_size_request(dialog.preview, to_pixels(64, dpi), to_pixels(64, dpi));
  g_signal_connect(dialog.preview, "draw", G_CALLBACK(draw_preview), &dialog);
  gtk_box_pack_start(GTK_BOX(editor), dialog.preview, FALSE, FALSE, 0);

  GtkWidget* channels = gtk_grid_new();
  gtk_grid_set_row_spacing(GTK_GRID(channels), to_pixels(2, dpi));
  gtk_grid_set_column_spacing(GTK_GRID(channels), gap);
  const std::array<const char*, 3> names{"Red:", "Green:", "Blue:"};
  for (std::size_t i = 0; i < names.size(); ++i) {
    dialog.spins[i] = gtk_spin_button_new_with_range(0, 255, 1);
    gtk_spin_button_set_numeric(GTK_SPIN_BUTTON(dialog.spins[i]), TRUE);
    // Enter in a spin field triggers the dialog's default response, OK.
    gtk_entry_set_activates_default(GTK_ENTRY(dialog.spins[i]), TRUE);
    g_signal_connect(dialog.spins[i], "value-changed", G_CALLBACK(spin_changed), &dialog);
    gtk_grid_attach(GTK_GRID(channels), heading(names[i]), 0, static_cast<gint>(i), 1, 1);
    gtk_grid_attach(GTK_GRID(channels), dialog.spins[i], 1, static_cast<gint>(i), 1, 1);
  }
  gtk_box_pack_start(GTK_BOX(editor), channels, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(content), editor, FALSE, FALSE, static_cast<guint>(gap / 2));

  GtkWidget* add = gtk_button_new_with_label("Add to Custom Colors");
  g_signal_connect(add, "clicked", G_CALLBACK(add_custom_clicked), &dialog);
  gtk_box_pack_start(GTK_BOX(content), add, FALSE, FALSE, 0);

  // Comes after the spins are created, since `set_current` writes them; it fills them with the
  // starting colour.
  dialog.set_current(state.current);
  gtk_widget_show_all(window);
  // Blocks in a nested main loop until OK, Cancel or the window is closed.
  const gint response = gtk_dialog_run(GTK_DIALOG(window));
  const bool confirmed = response == GTK_RESPONSE_OK;
  if (confirmed) {
    // Re-read so that text typed into a spin but not yet committed is still counted on OK.
    dialog.read_spins();
    state.current = dialog.current;
  }
  // Destroyed while `dialog`, which the handlers point to, still exists.
  gtk_widget_destroy(window);
  return confirmed;
}

}  // namespace quillmere::windows::win32

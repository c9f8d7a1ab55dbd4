#pragma once
// The colour dialog of the GTK dialog toolkit: basic colours, 16 custom colours
// that the caller keeps, red/green/blue fields and "Add to Custom Colors".
// Built from plain widgets, not GtkColorChooser, because that one keeps its
// custom colours in the desktop's settings store, and a dialog here must start
// from the colours its caller hands in and leave nothing behind.

#include <gtk/gtk.h>

#include "win32/dialog.h"

namespace quillmere::windows::win32 {

// Runs the dialog modally over `owner` (see `DialogWindow::choose_color`);
// sizes are scaled for `dpi`.
bool run_color_dialog(GtkWindow* owner, ColorDialogState& state, double dpi);

}  // namespace quillmere::windows::win32

// The program's entry point: the screensaver's command line and its four
// modes (the screensaver, the settings dialog, the preview in a given window,
// and a face file shown full screen).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "app.h"
#include "builtin_face.h"
#include "command_line.h"
#include "config_dialog.h"
#include "log.h"
#include "options.h"
#include "platform/event_loop.h"
#include "platform/foreign_window.h"
#include "platform/memory.h"
#include "platform/stop_signals.h"
#include "renderer/svg/renderer.h"
#include "settings.h"
#include "settings_store.h"
#include "text.h"
#include "win32/registry.h"

namespace quillmere::windows {
namespace {

constexpr std::string_view kLogTarget = "quillmere_windows";
constexpr std::uint64_t kUpdateIntervalMs = 1000;

// The registry's values, overridden by the command line's pairs, completed
// with the option table's defaults, time formats resolved.
core::Settings settings_chain(std::span<const std::string> arguments) {
  core::Settings settings = load_settings(PRODUCT_NAME, OPTIONS);
  const core::Settings overrides = core::settings_from_args(arguments.subspan(1), OPTIONS);
  for (const auto& [key, value] : overrides) settings.insert(key, value);
  return core::resolve_auto_time_formats(core::fill_option_defaults(std::move(settings), OPTIONS));
}

// The settings are saved from inside the dialog, so that a save that fails is
// shown there and the dialog stays open: the user knows nothing was kept.
int run_config_dialog() {
  const core::Settings settings = load_settings(PRODUCT_NAME, OPTIONS);
  const SaveSettings save = [](const core::Settings& edited) -> Result<void> {
    const auto code = save_settings(PRODUCT_NAME, OPTIONS, edited);
    if (code == win32::ERROR_SUCCESS) return {};
    Error failure = error("Cannot save settings: {}", win32::system_error_text(code));
    log::error(kLogTarget, "{}", failure.message);
    return failure;
  };
  auto edited = show_config_dialog(PRODUCT_NAME, VERSION, COPYRIGHT, OPTIONS, settings, save);
  if (!edited) log::error(kLogTarget, "Cannot show settings dialog: {}", edited.message());
  return 0;
}

// The window the preview is drawn into, from the handle on the command line;
// none, with an error logged, when the handle names no window.
std::optional<core::PreviewParent> preview_parent(const std::string& handle_text) {
  if (auto handle = parse_window_handle(handle_text)) {
    if (auto size = core::platform::client_size(*handle))
      return core::PreviewParent{*handle, std::max(size->width, 1u), std::max(size->height, 1u)};
  }
  log::error(kLogTarget, "Invalid preview window handle: {}", core::plain_or_debug_quoted(handle_text));
  return std::nullopt;
}

// The three modes that show the clock, step by step: the event loop, the clock
// with its face (the built-in one, or the file named on the command line), its
// settings, where it is shown, then the loop until the clock ends.
Result<int> run_clock(Mode mode, std::span<const std::string> arguments) {
  std::unique_ptr<core::platform::EventLoop> loop = TRY(core::platform::EventLoop::create());

  const core::renderer::ClockSetup setup = &core::renderer::svg::SvgClockRenderer::setup;
  core::App app = TRY(mode == Mode::FaceFile
                          ? core::App::from_path(arguments[1], kUpdateIntervalMs, setup)
                          : Result<core::App>(core::App::create(builtin_face(), kUpdateIntervalMs, setup)));
  app.set_settings(settings_chain(arguments));
  app.read_ahead = &core::renderer::svg::SvgClockRenderer::read_ahead;

  if (mode == Mode::Preview) {
    app.preview_parent = preview_parent(arguments[2]);
  } else {
    // The screensaver and a face file: full screen, cursor hidden, ended by input.
    core::platform::show_cursor(false);
    app.fullscreen = true;
    app.exit_on_input = true;
  }

  TRY(loop->run(app));
  if (mode != Mode::Preview) {
    // A full-screen run is over once its loop ends, and the user waits to see
    // the desktop again: the process leaves at once and the system takes back
    // the window, the GL context and the face's memory, which for a face of
    // thousands of parts takes long to give back piece by piece. The log is
    // written line by line and nothing is left to save.
    std::fflush(nullptr);
    std::_Exit(0);
  }
  return 0;
}

// The mode the command line asks for: the settings dialog, or the clock.
Result<int> run(std::span<const std::string> arguments) {
  const Mode mode = choose_mode(arguments);
  if (mode == Mode::ConfigDialog) return run_config_dialog();
  if (mode == Mode::Preview && arguments.size() < 3) {
    log::error(kLogTarget, "Preview mode requires window handle");
    return 1;
  }
  return run_clock(mode, arguments);
}

}  // namespace
}  // namespace quillmere::windows

int main(int argc, char** argv) {
  quillmere::core::platform::tune_allocator();
  quillmere::core::platform::handle_stop_signals();
  // The console of the parent is inherited as it is; nothing to attach.
  quillmere::log::setup_from_environment();
  std::vector<std::string> arguments(argv, argv + argc);
  auto code = quillmere::windows::run(arguments);
  if (!code) {
    std::string line = "Error: " + quillmere::core::debug_quoted(code.message()) + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    return 1;
  }
  return *code;
}

// The program's entry point: the screensaver's command line and its four
// modes (the screensaver, the settings dialog, the preview in a given window,
// and a face file shown full screen).
#include <cstdio>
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
#include "platform/registry.h"
#include "platform/window.h"
#include "renderer/svg/renderer.h"
#include "settings.h"
#include "settings_store.h"
#include "text.h"

namespace quillmere::windows {
namespace {

constexpr std::string_view kTarget = "quillmere_windows";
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
    if (code == platform::ERROR_SUCCESS) return {};
    Error failure = error("Cannot save settings: {}", platform::system_error_text(code));
    log::error(kTarget, "{}", failure.message);
    return failure;
  };
  auto edited = show_config_dialog(PRODUCT_NAME, VERSION, COPYRIGHT, OPTIONS, settings, save);
  if (!edited) log::error(kTarget, "Cannot show settings dialog: {}", edited.message());
  return 0;
}

Result<int> run_app(core::platform::EventLoop& loop, core::App& app) {
  auto ran = loop.run(app);
  if (!ran) return ran.take_error();
  return 0;
}

// The screensaver and face-file modes: full screen, cursor hidden, ended by input.
Result<int> run_full_screen(core::platform::EventLoop& loop, core::App& app, std::span<const std::string> arguments) {
  app.set_settings(settings_chain(arguments));
  core::platform::show_cursor(false);
  app.fullscreen = true;
  app.exit_on_input = true;
  return run_app(loop, app);
}

Result<int> run(std::span<const std::string> arguments) {
  const core::renderer::ClockSetup setup = &core::renderer::svg::SvgClockRenderer::setup;
  switch (choose_mode(arguments)) {
    case Mode::ConfigDialog:
      return run_config_dialog();
    case Mode::Preview: {
      if (arguments.size() < 3) {
        log::error(kTarget, "Preview mode requires window handle");
        return 1;
      }
      auto loop = core::platform::EventLoop::create();
      if (!loop) return loop.take_error();
      core::App app = core::App::create(builtin_face(), kUpdateIntervalMs, setup);
      app.set_settings(settings_chain(arguments));
      std::optional<core::PreviewParent> parent;
      if (auto handle = parse_window_handle(arguments[2])) {
        if (auto size = core::platform::client_size(*handle))
          parent = core::PreviewParent{*handle, std::max(size->width, 1u), std::max(size->height, 1u)};
      }
      if (!parent) log::error(kTarget, "Invalid preview window handle: {}", core::plain_or_debug_quoted(arguments[2]));
      app.preview_parent = parent;
      return run_app(**loop, app);
    }
    case Mode::FaceFile: {
      auto loop = core::platform::EventLoop::create();
      if (!loop) return loop.take_error();
      auto app = core::App::from_path(arguments[1], kUpdateIntervalMs, setup);
      if (!app) return app.take_error();
      return run_full_screen(**loop, *app, arguments);
    }
    case Mode::Screensaver:
      break;
  }
  auto loop = core::platform::EventLoop::create();
  if (!loop) return loop.take_error();
  core::App app = core::App::create(builtin_face(), kUpdateIntervalMs, setup);
  return run_full_screen(**loop, app, arguments);
}

}  // namespace
}  // namespace quillmere::windows

int main(int argc, char** argv) {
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

#include "app.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "log.h"
#include "timing.h"

namespace quillmere::core {
namespace {

constexpr std::string_view kLogTarget = "quillmere_core::app";
using Kind = platform::WindowEvent::Kind;

void log_interval(std::uint64_t interval_ms) {
  log::info(kLogTarget, "Update interval: {} ms", interval_ms);
  log::info(kLogTarget, "");
}

}  // namespace

// Returns a reason to exit, or none. The first pointer report only sets the reference point,
// unless show_window has set it already. Example: from (100, 100), a move to (106, 108) is exactly
// 10 and stays; (107, 108) is about 10.6 and exits. Synthetic key events never count.
std::optional<std::string_view> input_exit_reason(const platform::WindowEvent& event,
                                                  std::optional<CursorPosition>& first_cursor_position) {
  switch (event.kind) {
    case Kind::Keyboard:
      if (event.synthetic) return std::nullopt;
      return "key pressed";
    case Kind::CursorMoved: {
      if (!first_cursor_position) {
        first_cursor_position = CursorPosition{event.x, event.y};
        return std::nullopt;
      }
      const double distance = std::hypot(event.x - first_cursor_position->first,
                                         event.y - first_cursor_position->second);
      if (distance > 10.0) return "mouse moved";
      return std::nullopt;
    }
    case Kind::MouseButton:
    case Kind::MouseWheel:
    case Kind::Touch: return "mouse or touch input";
    default: return std::nullopt;
  }
}

App::App(FaceSource face, std::uint64_t update_interval_ms, renderer::ClockSetup setup)
    : face_(std::move(face)),
      start_time_(std::chrono::steady_clock::now()),
      update_interval_ms_(update_interval_ms),
      setup_(std::move(setup)) {}

// The face is always taken as SVG bytes, so no format detection runs. from_path instead detects
// the format and returns early with its error.
App App::create(std::string face_bytes, std::uint64_t update_interval_ms, renderer::ClockSetup setup) {
  log::info(kViewLogTarget, "Detected format: {}", display_name(FaceFormat::Svg));
  log_interval(update_interval_ms);
  return App(FaceSource{FaceSource::Bytes{std::move(face_bytes)}, FaceFormat::Svg}, update_interval_ms,
             std::move(setup));
}

Result<App> App::from_path(std::string path, std::uint64_t update_interval_ms, renderer::ClockSetup setup) {
  auto face = TRY(detect_face_format(std::move(path)));
  log_interval(update_interval_ms);
  return App(std::move(face), update_interval_ms, std::move(setup));
}

void App::resumed(platform::EventLoop& loop) {
  // The loop may resume more than once; only the first call, while no window exists, builds
  // anything.
  if (window_) return;
  StageTimer timer("Resume");
  platform::WindowAttributes attributes;
  attributes.title = "Quillmere";
  attributes.inner_size = {800, 600};
  attributes.size_is_physical = false;
  attributes.visible = false;
  // Without a primary monitor the first listed one is used; with no monitor at all the window
  // keeps its 800 x 600 logical size.
  if (fullscreen) {
    auto monitor = loop.primary_monitor();
    if (!monitor) {
      auto all = loop.available_monitors();
      if (!all.empty()) monitor = all.front();
    }
    if (monitor) {
      attributes.inner_size = monitor->size;
      attributes.size_is_physical = true;
    }
  }
  // Applied after the full-screen size, so a preview parent with a nonzero handle always wins: a
  // borderless child window at (0, 0) with the parent's size.
  if (preview_parent && preview_parent->handle != 0) {
    attributes.inner_size = {preview_parent->width, preview_parent->height};
    attributes.size_is_physical = true;
    attributes.position = std::pair<std::int32_t, std::int32_t>{0, 0};
    attributes.decorations = false;
    attributes.parent = preview_parent->handle;
  }

  // Making the window and its GPU context takes about as long as reading the
  // face, and neither needs the other; the face's first pictures need only
  // the size the window is about to have.
  renderer::ClockSetup setup = setup_;
  // Only byte faces with a read_ahead hook replace the stored setup. The hook gets the final inner
  // size, which is why it runs after every size rule above.
  if (const auto* bytes = std::get_if<FaceSource::Bytes>(&face_.content); bytes && read_ahead)
    setup = read_ahead(bytes->bytes, settings_, attributes.inner_size);

  auto window = loop.create_window(attributes);
  if (!window) {
    log::error(kLogTarget, "Cannot create the window: {}", window.message());
    // On failure window_ stays empty, so later callbacks return at once.
    loop.exit();
    return;
  }
  if (fullscreen) (*window)->set_borderless_fullscreen();
  timer.stage("window creation");

  auto view = View::create(face_, *window, settings_, update_interval_ms_, setup);
  if (!view) {
    log::error(kLogTarget, "Renderer creation failed: {}", view.message());
    loop.exit();
    return;
  }
  timer.stage("renderer setup");
  timer.finish();

  // The window and view are kept only after both were made.
  window_ = std::move(*window);
  view_.emplace(std::move(*view));

  // The window stays hidden until a first frame is drawn; if that first draw fails, the loop
  // exits.
  if (view_->redraw().ok()) {
    show_window();
    window_->request_redraw();
  } else {
    loop.exit();
  }
}

void App::window_event(platform::EventLoop& loop, const platform::WindowEvent& event) {
  // Events for any other window are ignored.
  if (!window_ || event.window_id != window_->id()) return;
  switch (event.kind) {
    case Kind::Resized:
      // The size goes to the live renderer, else to the preparation, else it is kept until a
      // renderer exists.
      if (view_) {
        if (auto* renderer = view_->current_renderer())
          renderer->resize(event.size);
        else if (auto* preparing = view_->preparing())
          preparing->resize(event.size);
        else
          view_->set_pending_size(event.size);
      }
      return;
    case Kind::CloseRequested:
    case Kind::Destroyed:
      log::info(kLogTarget, "Window closed");
      loop.exit();
      return;
    case Kind::Exposed:
      if (view_) view_->expose();  // the redraw that follows draws it all
      return;
    case Kind::RedrawRequested:
      if (view_ && !view_->redraw().ok()) loop.exit();
      // Runs even after a failed redraw; show_window returns at once once the window is shown.
      show_window();
      return;
    default: break;
  }
  // Only event kinds the switch does not handle get here.
  if (!exit_on_input) return;
  if (auto reason = input_exit_reason(event, first_cursor_position_)) {
    log::info(kLogTarget, "Exiting: {}", *reason);
    loop.exit();
  }
}

void App::about_to_wait(platform::EventLoop& loop) {
  const auto now = std::chrono::steady_clock::now();
  // A window not yet shown three seconds after start is shown anyway; until then the loop is woken
  // at least every 100 ms.
  if (window_ && !shown_) {
    if (now - start_time_ > std::chrono::seconds(3))
      show_window();
    else
      loop.wait_until(now + std::chrono::milliseconds(100));
  }
  if (!view_) return;

  if (auto* preparing = view_->preparing()) {
    // The loop sleeps until the next loading frame is due, 16 ms after the
    // last one (at once before the first); input and resizes wake it sooner.
    // A redraw that drew nothing (the surface gave no texture) is asked for
    // again 16 ms later, not at once.
    const auto last = preparing->last_loading_frame();
    // Example: last frame at 0 ms and a redraw asked at 20 ms that drew nothing gives max(16, 36)
    // = 36 ms, not an immediate repeat.
    auto due = last ? *last + renderer::kFrameInterval : now;
    if (loading_redraw_asked_) due = std::max(due, *loading_redraw_asked_ + renderer::kFrameInterval);
    if (due <= now) {
      window_->request_redraw();
      loading_redraw_asked_ = now;
      due = now + renderer::kFrameInterval;
    }
    loop.wait_until(due);
    return;
  }

  // The view's own wake takes precedence over the period boundary.
  if (auto wake = view_->next_wake()) {
    if (*wake <= now)
      window_->request_redraw();
    else
      loop.wait_until(*wake);
    return;
  }
  // A boundary already past asks for a redraw at once instead of waiting.
  if (view_->next_boundary() > now)
    loop.wait_until(view_->next_boundary());
  else
    window_->request_redraw();
}

// Does nothing after the first time or before a window exists; shown_ keeps it to one call.
void App::show_window() {
  if (shown_ || !window_) return;
  window_->set_visible(true);
  shown_ = true;
  // The pointer is measured from where it rests when the clock appears: the
  // display's answer, rather than whatever the first motion report says.
  if (exit_on_input && !first_cursor_position_) first_cursor_position_ = window_->cursor_position();
}

}  // namespace quillmere::core

#pragma once
// The view: between the application and its renderer. It recognises a face's
// kind, builds the GPU clock renderer for it (or the message screen when that
// fails), finishes the first preparation, and on every redraw decides whether
// a frame is due: the clock draws 5 ms after each whole update period of the
// system clock, every 16 ms while something moves, and whenever the night
// brightness is still fading. Everything here runs on the event-loop thread.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "night.h"
#include "platform/window.h"
#include "renderer/clock_setup.h"
#include "renderer/message.h"
#include "renderer/renderer.h"
#include "result.h"
#include "settings.h"
#include "timing.h"

namespace quillmere::core {

// The view's log target; the application logs under it too where it speaks
// of the face.
inline constexpr std::string_view kViewLogTarget = "quillmere_core::view";

// The kind of a face, by its file name.
enum class FaceFormat { Svg, Swf, Lottie };

// "SVG Clock (metadata-driven)", "Flash SWF Animation (...)", "Lottie JSON Animation".
std::string_view display_name(FaceFormat format);

// The face as the host hands it over: a file to read when the renderer is
// made, or the SVG bytes themselves.
struct FaceSource {
  struct Path {
    std::string path;
  };
  struct Bytes {
    std::string bytes;
  };
  std::variant<Path, Bytes> content;
  FaceFormat format = FaceFormat::Svg;
};

// By the lower-cased name: .svg, .swf, .json or .lottie; anything else is
// "Unsupported file format: {}. Supported: .svg, .swf, .json".
Result<FaceFormat> face_format_of(std::string_view name);

// The face file at `path`, after logging "Detected format: {}".
Result<FaceSource> detect_face_format(std::string path);

// The largest face file that is read. A face is one drawing; a file far larger
// would hold the window and its input for a long time, since it is read and
// parsed on the event-loop thread.
inline constexpr std::uint64_t kMaxFaceFileBytes = 64ull * 1024 * 1024;

// Reads the face (a file is read here: a regular file of at most
// `kMaxFaceFileBytes`, opened without waiting) and sets the GPU clock renderer up for it.
Result<std::unique_ptr<renderer::Preparing>> create_clock_renderer(const FaceSource& face,
                                                                   std::shared_ptr<platform::Window> window,
                                                                   const Settings& settings,
                                                                   const renderer::ClockSetup& setup);

// What the message screen says when the clock cannot be drawn for `reason`:
// for a graphics card that is missing or fails, the fixed words about it; for
// a face that cannot be drawn, that it cannot be shown and why (the reason's
// first error line, wrapped to lines that fit a small window).
renderer::MessageTexts failure_message(std::string_view reason);

// The clocks the view reads; tests replace them.
struct ViewClocks {
  std::function<std::chrono::steady_clock::time_point()> monotonic = std::chrono::steady_clock::now;
  std::function<std::chrono::system_clock::time_point()> system = std::chrono::system_clock::now;
  std::function<TimeSnapshot()> local_time = local_now;
};

class View {
 public:
  using Instant = std::chrono::steady_clock::time_point;

  // Builds the GPU clock renderer with `setup`, falling back to the message
  // screen; fails only when the message screen cannot be made either.
  static Result<View> create(const FaceSource& face, std::shared_ptr<platform::Window> window, const Settings& settings,
                             std::uint64_t period_ms, const renderer::ClockSetup& setup, ViewClocks clocks = {});

  // A view around a renderer that is ready, or a preparation that will give
  // one; should the preparation fail, the message screen is shown in `window`.
  View(std::unique_ptr<renderer::Renderer> renderer, NightSettings night, std::uint64_t period_ms,
       ViewClocks clocks = {});
  View(std::unique_ptr<renderer::Preparing> preparing, std::shared_ptr<platform::Window> window, NightSettings night,
       std::uint64_t period_ms, ViewClocks clocks = {});

  View(View&&) noexcept = default;
  View& operator=(View&&) noexcept = default;

  // Polls the first preparation, installs its renderer (the message screen
  // when the preparation failed), then ticks. Fails only when the message
  // screen cannot be made.
  Result<void> redraw();

  // When the view wants its next frame for its own reasons (the renderer's
  // animation, the brightness still fading); none: the next period boundary.
  std::optional<Instant> next_wake() const;

  // The window lost its picture: the next redraw draws a whole frame, due or
  // not.
  void expose() { exposed_ = true; }

  Instant next_boundary() const { return next_boundary_; }
  bool is_preparing() const { return preparing_ != nullptr; }
  renderer::Preparing* preparing() { return preparing_.get(); }
  renderer::Renderer* current_renderer() { return renderer_.get(); }
  // A resize that arrived with neither a renderer nor a preparation.
  void set_pending_size(PixelSize size) { pending_size_ = size; }
  float brightness() const { return brightness_; }

 private:
  struct Fade {
    Instant start;
    float from;
    float to;
    float value_at(Instant now) const;
  };

  void tick();

  std::unique_ptr<renderer::Preparing> preparing_;
  std::unique_ptr<renderer::Renderer> renderer_;
  std::shared_ptr<platform::Window> window_;  // while preparing: where a failure is shown
  std::uint64_t period_ms_;
  Instant next_boundary_;
  Instant created_at_;
  Instant last_frame_;
  std::optional<Fade> brightness_fade_;
  NightSettings night_;
  std::optional<PixelSize> pending_size_;
  float brightness_ = 1.0f;
  bool first_frame_done_ = false;
  bool exposed_ = false;
  ViewClocks clocks_;
};

}  // namespace quillmere::core

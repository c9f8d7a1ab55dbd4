#include "view.h"

#include <unicode/unistr.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "log.h"
#include "renderer/message.h"
#include "text.h"

namespace quillmere::core {
namespace {

constexpr std::string_view kViewTarget = "quillmere_core::view";
constexpr std::string_view kRendererTarget = "quillmere_core::renderer::svg::renderer";

std::string lower_case(std::string_view text) {
  std::string lowered;
  icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())))
      .toLower()
      .toUTF8String(lowered);
  return lowered;
}

Error face_file_error(int code) { return error("Failed to load SVG: {} (os error {})", std::strerror(code), code); }

// What a path that is neither a file nor a folder names, for the message that
// refuses it.
std::string_view file_kind(mode_t mode) {
  if (S_ISFIFO(mode)) return "a named pipe";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "something";
}

// Reads the face file on the event-loop thread, so it must never wait: the
// file is opened without blocking (a named pipe would wait for a writer),
// only a regular file is read, and no more than `kMaxFaceFileBytes` of it.
Result<std::string> read_face_file(const std::string& path) {
  log::info(kRendererTarget, "Loading SVG file: {}", plain_or_debug_quoted(path));
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return face_file_error(errno);
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};

  struct stat info {};
  if (::fstat(fd, &info) != 0) return face_file_error(errno);
  if (S_ISDIR(info.st_mode)) return face_file_error(EISDIR);
  if (!S_ISREG(info.st_mode)) {
    return error("Failed to load SVG: the face is {}, not a regular file", file_kind(info.st_mode));
  }
  const auto too_large = [] {
    return error("Failed to load SVG: the file is larger than {} MB, the most a face may have",
                 kMaxFaceFileBytes / (1024 * 1024));
  };
  if (static_cast<std::uint64_t>(info.st_size) > kMaxFaceFileBytes) return too_large();

  // The size is only a hint (a file may grow while it is read, files of the
  // system report none): read to the end, one byte past the limit at most.
  std::string text;
  text.resize(static_cast<std::size_t>(info.st_size) + 1);
  std::size_t used = 0;
  while (true) {
    if (used == text.size()) text.resize(std::min<std::size_t>(text.size() * 2, kMaxFaceFileBytes + 1));
    const ssize_t got = ::read(fd, text.data() + used, text.size() - used);
    if (got < 0) {
      if (errno == EINTR) continue;
      return face_file_error(errno);
    }
    if (got == 0) break;
    used += static_cast<std::size_t>(got);
    if (used > kMaxFaceFileBytes) return too_large();
  }
  text.resize(used);
  if (!is_valid_utf8(text)) return error("Failed to load SVG: stream did not contain valid UTF-8");
  log::info(kRendererTarget, "SVG loaded: {} bytes", text.size());
  return text;
}

const renderer::MessageTexts& fixed_message() {
  static const renderer::MessageTexts texts{
      "The screensaver cannot run on this computer",
      {"No graphics card is available through Vulkan, Metal or Direct3D 12.", "This is usual in a virtual machine."}};
  return texts;
}

}  // namespace

std::string_view display_name(FaceFormat format) {
  switch (format) {
    case FaceFormat::Svg: return "SVG Clock (metadata-driven)";
    case FaceFormat::Swf: return "Flash SWF Animation (Lightspark)";
    case FaceFormat::Lottie: return "Lottie JSON Animation";
  }
  return "";
}

Result<FaceFormat> face_format_of(std::string_view name) {
  const std::string lowered = lower_case(name);
  if (lowered.size() >= 4) {
    if (lowered.ends_with(".svg")) return FaceFormat::Svg;
    if (lowered.ends_with(".swf")) return FaceFormat::Swf;
    if ((lowered.size() > 4 && lowered.ends_with(".json")) || (lowered.size() >= 7 && lowered.ends_with(".lottie")))
      return FaceFormat::Lottie;
  }
  return error("Unsupported file format: {}. Supported: .svg, .swf, .json", name);
}

Result<FaceSource> detect_face_format(std::string path) {
  auto format = face_format_of(path);
  if (!format) return format.take_error();
  log::info(kViewTarget, "Detected format: {}", display_name(*format));
  return FaceSource{FaceSource::Path{std::move(path)}, *format};
}

Result<std::unique_ptr<renderer::Preparing>> create_clock_renderer(const FaceSource& face,
                                                                    std::shared_ptr<platform::Window> window,
                                                                    const Settings& settings,
                                                                    const renderer::ClockSetup& setup) {
  if (face.format == FaceFormat::Swf) return error("SWF support requires the `swf` feature");
  if (face.format == FaceFormat::Lottie) return error("Lottie format not yet implemented");
  std::string svg;
  if (const auto* path = std::get_if<FaceSource::Path>(&face.content)) {
    auto text = read_face_file(path->path);
    if (!text) return text.take_error();
    svg = std::move(*text);
  } else {
    svg = std::get<FaceSource::Bytes>(face.content).bytes;
  }
  if (!setup) return error("no GPU clock renderer is available");
  return setup(std::move(svg), std::move(window), settings);
}

// ---- View -------------------------------------------------------------------------

float View::Fade::value_at(Instant now) const {
  const float seconds = std::chrono::duration<float>(now - start).count();
  return from + (to - from) * std::min(seconds, 1.0f);
}

View::View(std::unique_ptr<renderer::Renderer> renderer, NightSettings night, std::uint64_t period_ms,
           ViewClocks clocks)
    : renderer_(std::move(renderer)), period_ms_(period_ms), night_(night), clocks_(std::move(clocks)) {
  created_at_ = next_boundary_ = last_frame_ = clocks_.monotonic();
}

View::View(std::unique_ptr<renderer::Preparing> preparing, NightSettings night, std::uint64_t period_ms,
           ViewClocks clocks)
    : preparing_(std::move(preparing)), period_ms_(period_ms), night_(night), clocks_(std::move(clocks)) {
  created_at_ = next_boundary_ = last_frame_ = clocks_.monotonic();
}

Result<View> View::create(const FaceSource& face, std::shared_ptr<platform::Window> window,
                          const Settings& settings, std::uint64_t period_ms, const renderer::ClockSetup& setup,
                          ViewClocks clocks) {
  const NightSettings night = NightSettings::from_settings(settings);
  auto preparing = create_clock_renderer(face, window, settings, setup);
  if (preparing) return View(std::move(*preparing), night, period_ms, std::move(clocks));

  log::error(kViewTarget, "No GPU, showing a message instead of the clock: {}", preparing.message());
  auto message = renderer::MessageRenderer::create(std::move(window), fixed_message());
  if (!message) return message.take_error();
  return View(std::unique_ptr<renderer::Renderer>(std::move(*message)), night, period_ms, std::move(clocks));
}

Result<void> View::redraw() {
  if (preparing_) {
    auto outcome = preparing_->poll();
    if (std::holds_alternative<renderer::Preparing::StillRunning>(outcome)) return {};
    if (auto* failure = std::get_if<Error>(&outcome)) {
      preparing_.reset();
      log::error(kViewTarget, "Renderer preparation failed: {}", failure->message);
      return std::move(*failure);
    }
    preparing_.reset();
    renderer_ = std::move(std::get<std::unique_ptr<renderer::Renderer>>(outcome));
    if (pending_size_) {
      const platform::Size size = *pending_size_;
      pending_size_.reset();
      renderer_->resize(size.width, size.height);
    }
  }
  tick();
  return {};
}

void View::tick() {
  const Instant now = clocks_.monotonic();
  const float current = brightness_fade_ ? brightness_fade_->value_at(now) : 1.0f;
  if (!renderer_) return;

  const bool boundary_due = now >= next_boundary_;
  const auto renderer_frame = renderer_->next_frame();
  const bool draw = (renderer_frame && now >= *renderer_frame) || current != brightness_ || boundary_due ||
                    !first_frame_done_;
  if (!draw) return;

  if (boundary_due || !first_frame_done_) {
    const std::uint64_t period = std::max<std::uint64_t>(period_ms_, 1);
    const auto since_epoch = clocks_.system().time_since_epoch();
    const auto ms = since_epoch.count() < 0
                        ? 0
                        : static_cast<std::uint64_t>(
                              std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count());
    const std::uint64_t remaining = period - ms % period;
    next_boundary_ = now + std::chrono::milliseconds(remaining) + std::chrono::milliseconds(5);
  }

  const TimeSnapshot time = clocks_.local_time();
  log::debug(kViewTarget, "Time: {:02}:{:02}:{:02}", time.hour, time.minute, time.second);

  const float target = night_.target_brightness(time.hour);
  if (!brightness_fade_)
    brightness_fade_ = Fade{now, target, target};
  else if (brightness_fade_->to != target)
    brightness_fade_ = Fade{now, brightness_fade_->value_at(now), target};
  brightness_ = brightness_fade_->value_at(now);

  renderer_->set_brightness(brightness_);
  renderer_->render(time);
  last_frame_ = now;

  if (!first_frame_done_) {
    first_frame_done_ = true;
    log::info(kViewTarget, "First frame rendered {} after start", format_duration(now - created_at_));
  }
}

std::optional<View::Instant> View::next_wake() const {
  const auto renderer_frame = renderer_ ? renderer_->next_frame() : std::nullopt;
  const Instant now = clocks_.monotonic();
  const bool settled = brightness_fade_ ? brightness_fade_->value_at(now) == brightness_ : brightness_ == 1.0f;
  if (settled) return renderer_frame;
  const Instant candidate = last_frame_ + std::chrono::milliseconds(16);
  return renderer_frame ? std::min(candidate, *renderer_frame) : candidate;
}

}  // namespace quillmere::core

/*
 * Reads a clock face, builds its GPU renderer or a message screen in its place, and paces the
 * frames that renderer draws. create_clock_renderer reads the face file through read_face_file and
 * hands the SVG text to the setup callback; View::create falls back to failure_message's texts
 * when that fails. While a preparation runs, redraw polls it and, once it ends, installs the
 * renderer or the message screen and applies any resize held meanwhile. tick then decides whether
 * a frame is due, moves the next period boundary, fades the night brightness over one second and
 * renders. next_wake tells the loop when the fade still needs frames.
 */
#include "view.h"

#include <unicode/unistr.h>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "file_read.h"
#include "log.h"
#include "renderer/message.h"
#include "renderer/svg/renderer_log_target.h"
#include "text.h"

namespace quillmere::core {
namespace {

std::string lower_case(std::string_view text) {
  std::string lowered;
  // ICU decodes the UTF-8 and lower-cases it by Unicode rules, so a name such as "FACE.SVG"
  // matches ".svg".
  icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())))
      .toLower()
      .toUTF8String(lowered);
  return lowered;
}

// strerror gives the system's text for the errno value; the number is kept beside it.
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
  log::info(renderer::svg::kRendererLogTarget, "Loading SVG file: {}", plain_or_debug_quoted(path));
  // Reads at most kMaxFaceFileBytes. The outcome separates a read from a system error, a path that
  // is not a regular file, and a file that is too large.
  auto file = read_regular_file(path, kMaxFaceFileBytes);
  switch (file.outcome) {
    case RegularFileRead::Outcome::read: break;
    case RegularFileRead::Outcome::system_error: return face_file_error(file.error_number);
    case RegularFileRead::Outcome::not_regular:
      if (S_ISDIR(file.mode)) return face_file_error(EISDIR);
      return error("Failed to load SVG: the face is {}, not a regular file", file_kind(file.mode));
    case RegularFileRead::Outcome::too_large:
      // The limit is shown in whole MB, 64 for the present constant.
      return error("Failed to load SVG: the file is larger than {} MB, the most a face may have",
                   kMaxFaceFileBytes / (1024 * 1024));
  }
  // The renderer gets the text only once it is known to be UTF-8.
  if (!is_valid_utf8(file.bytes)) return error("Failed to load SVG: stream did not contain valid UTF-8");
  log::info(renderer::svg::kRendererLogTarget, "SVG loaded: {} bytes", file.bytes.size());
  return std::move(file.bytes);
}

// The number of characters (code points) of UTF-8 text.
std::size_t characters(std::string_view text) {
  return static_cast<std::size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// The first `count` characters of UTF-8 text.
std::string_view first_characters(std::string_view text, std::size_t count) {
  std::size_t end = 0;
  // `end` stops on the lead byte of the character after the first `count`, or at the end: for
  // "añb" and count 2 it stops at byte 3, giving "añ".
  for (std::size_t seen = 0; end < text.size(); ++end)
    if ((static_cast<unsigned char>(text[end]) & 0xC0) != 0x80 && seen++ == count) break;
  return text.substr(0, end);
}

// `text` broken at blanks into lines of at most `width` characters (a word
// longer than that is cut), at most `max_lines` of them; when the text goes
// on, the last line ends in an ellipsis.
std::vector<std::string> wrap_words(std::string_view text, std::size_t width, std::size_t max_lines) {
  std::vector<std::string> lines;
  std::string line;
  std::size_t start = 0;
  while (start < text.size()) {
    // Words run between single blanks. Two blanks in a row give an empty word, which the inner
    // loop skips.
    std::size_t end = text.find(' ', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view word = text.substr(start, end - start);
    start = end + 1;
    // Each pass either puts the word on the line or closes the line. A word too long for an empty
    // line is cut at `width` and the rest loops on. With width 10, "hello wonderful world" gives
    // "hello", "wonderful", "world".
    while (!word.empty()) {
      const std::size_t used = characters(line);
      // A separating blank counts only after an existing word.
      if ((line.empty() ? 0 : used + 1) + characters(word) <= width) {
        if (!line.empty()) line += ' ';
        line += word;
        break;
      }
      if (line.empty()) {
        const std::string_view cut = first_characters(word, width);
        line = cut;
        word.remove_prefix(cut.size());
      }
      lines.push_back(std::move(line));
      line.clear();
    }
  }
  if (!line.empty()) lines.push_back(std::move(line));
  // With max_lines 2, the example above keeps two lines, and the last becomes its first 9
  // characters plus an ellipsis, "wonderful…", still within width.
  if (lines.size() > max_lines) {
    lines.resize(max_lines);
    std::string& last = lines.back();
    last = std::string(first_characters(last, width - 1)) + "\u2026";
  }
  return lines;
}

// The line that says why: the reason's first line, or, when that is a
// heading ("Errors in the clock metadata:"), its first entry.
std::string_view first_error_line(std::string_view reason) {
  reason = trim(reason);
  const std::size_t end = reason.find('\n');
  const std::string_view first = trim(reason.substr(0, end));
  // A heading with nothing after it is returned as it is. Otherwise the search repeats on the
  // rest, so "Errors in the clock metadata:\n  missing id" gives "missing id".
  if (end == std::string_view::npos || !first.ends_with(':')) return first;
  return first_error_line(reason.substr(end + 1));
}

}  // namespace

renderer::MessageTexts failure_message(std::string_view reason) {
  // Graphics failures get fixed texts. Any other reason is cut down to one error line and wrapped
  // to at most three lines of 60 characters.
  if (renderer::is_graphics_failure(reason))
    return {
        "The screensaver cannot run on this computer",
        {"No graphics card is available through Vulkan, Metal or Direct3D 12.", "This is usual in a virtual machine."}};
  return {"This clock face cannot be shown", wrap_words(first_error_line(reason), 60, 3)};
}

std::string_view display_name(FaceFormat format) {
  switch (format) {
    case FaceFormat::Svg: return "SVG Clock (metadata-driven)";
    case FaceFormat::Swf: return "Flash SWF Animation (Lightspark)";
    case FaceFormat::Lottie: return "Lottie JSON Animation";
  }
  // Reached only for a value outside the enumeration.
  return "";
}

Result<FaceFormat> face_format_of(std::string_view name) {
  // The suffix test ignores case because it runs on the lower-cased name; the whole path may be
  // passed, as detect_face_format does.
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
  auto format = TRY(face_format_of(path));
  log::info(kViewLogTarget, "Detected format: {}", display_name(format));
  // The path is kept unread; create_clock_renderer reads it when the renderer is made.
  return FaceSource{FaceSource::Path{std::move(path)}, format};
}

Result<std::unique_ptr<renderer::Preparing>> create_clock_renderer(const FaceSource& face,
                                                                   std::shared_ptr<platform::Window> window,
                                                                   const Settings& settings,
                                                                   const renderer::ClockSetup& setup) {
  // These formats are refused before any file is read.
  if (face.format == FaceFormat::Swf) return error("SWF support requires the `swf` feature");
  if (face.format == FaceFormat::Lottie) return error("Lottie format not yet implemented");
  std::string svg;
  if (const auto* path = std::get_if<FaceSource::Path>(&face.content)) {
    svg = TRY(read_face_file(path->path));
  } else {
    // Copied, since `face` is const.
    svg = std::get<FaceSource::Bytes>(face.content).bytes;
  }
  // Checked after the read, so a face file error is reported ahead of a missing setup.
  if (!setup) return error("Failed to find adapter: this program has no GPU clock renderer");
  // setup receives the SVG text and the window and returns the preparation that redraw later
  // polls.
  return setup(std::move(svg), std::move(window), settings);
}

// ---- View -------------------------------------------------------------------------

float View::Fade::value_at(Instant now) const {
  const float seconds = std::chrono::duration<float>(now - start).count();
  // Linear over one second, then held at `to`: from 1.0 to 0.4, 0.5 s in, gives 1.0 + (-0.6 × 0.5)
  // = 0.7.
  return from + (to - from) * std::min(seconds, 1.0f);
}

View::View(std::unique_ptr<renderer::Renderer> renderer, NightSettings night, std::uint64_t period_ms,
           ViewClocks clocks)
    : renderer_(std::move(renderer)), period_ms_(period_ms), night_(night), clocks_(std::move(clocks)) {
  // next_boundary_ starts at now, so the first tick finds a boundary due and computes the real
  // one.
  created_at_ = next_boundary_ = last_frame_ = clocks_.monotonic();
}

View::View(std::unique_ptr<renderer::Preparing> preparing, std::shared_ptr<platform::Window> window,
           NightSettings night, std::uint64_t period_ms, ViewClocks clocks)
    : preparing_(std::move(preparing)),
      window_(std::move(window)),
      period_ms_(period_ms),
      night_(night),
      clocks_(std::move(clocks)) {
  created_at_ = next_boundary_ = last_frame_ = clocks_.monotonic();
}

Result<View> View::create(const FaceSource& face, std::shared_ptr<platform::Window> window, const Settings& settings,
                          std::uint64_t period_ms, const renderer::ClockSetup& setup, ViewClocks clocks) {
  // The view's instants ("First frame rendered ... after start") count from
  // here, the set-up included.
  const Instant began = clocks.monotonic();
  const NightSettings night = NightSettings::from_settings(settings);
  // The call takes its own copy of the shared window, so `window` still serves whichever branch
  // follows.
  auto preparing = create_clock_renderer(face, window, settings, setup);
  if (preparing) {
    View view(std::move(*preparing), std::move(window), night, period_ms, std::move(clocks));
    // Set after construction, because the constructor stamps its own, later reading.
    view.created_at_ = began;
    return view;
  }

  log::error(kViewLogTarget, "No GPU, showing a message instead of the clock: {}", preparing.message());
  // Only this failure ends create; the clock's error becomes the message's text.
  auto message = TRY(renderer::MessageRenderer::create(std::move(window), failure_message(preparing.message())));
  View view(std::unique_ptr<renderer::Renderer>(std::move(message)), night, period_ms, std::move(clocks));
  view.created_at_ = began;
  return view;
}

Result<void> View::redraw() {
  if (preparing_) {
    // The first clock frame is shown whole anyway.
    if (exposed_) preparing_->expose();
    exposed_ = false;
    // Polling does not wait. While the preparation runs, redraw returns without a tick, so no
    // frame is drawn.
    auto outcome = preparing_->poll();
    if (std::holds_alternative<renderer::Preparing::StillRunning>(outcome)) return {};
    // The clock's surface goes first: the message screen draws into the
    // same window.
    preparing_.reset();
    if (auto* failure = std::get_if<Error>(&outcome)) {
      log::error(kViewLogTarget, "Renderer preparation failed: {}", failure->message);
      auto message = TRY(renderer::MessageRenderer::create(std::move(window_), failure_message(failure->message)));
      renderer_ = std::move(message);  // made at the window's present size
      // A size held during preparation is dropped, since the message screen already fits the
      // window.
      pending_size_.reset();
    } else {
      renderer_ = std::move(std::get<std::unique_ptr<renderer::Renderer>>(outcome));
    }
    // The window was held only to show a failure; once a renderer exists it is let go.
    window_.reset();
    if (pending_size_) {
      const PixelSize size = *pending_size_;
      pending_size_.reset();
      // A resize that came during preparation reaches the new renderer before its first frame.
      renderer_->resize(size);
    }
  }
  tick();
  return {};
}

void View::tick() {
  const Instant now = clocks_.monotonic();
  // Compared below with the brightness last drawn: a difference means the fade has moved and a
  // frame is due.
  const float current = brightness_fade_ ? brightness_fade_->value_at(now) : 1.0f;
  if (!renderer_) return;

  const bool boundary_due = now >= next_boundary_;
  const auto renderer_frame = renderer_->next_frame();
  // A frame is due when the renderer's animation asks for one, the fade has moved, a period
  // boundary has passed, nothing has been drawn yet or the window lost its picture.
  const bool draw = (renderer_frame && now >= *renderer_frame) || current != brightness_ || boundary_due ||
                    !first_frame_done_ || exposed_;
  if (!draw) return;

  if (boundary_due || !first_frame_done_) {
    // At least 1 ms, so the modulo below never divides by zero.
    const std::uint64_t period = std::max<std::uint64_t>(period_ms_, 1);
    const auto since_epoch = clocks_.system().time_since_epoch();
    // A system clock before the epoch counts as 0.
    const auto ms = since_epoch.count() < 0
                        ? 0
                        : static_cast<std::uint64_t>(
                              std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count());
    // remaining lies in 1..period. With period 1000 and ms ending in 345 it is 655, so the next
    // boundary is 660 ms from now, 5 ms past the system clock's next whole second. Exactly on a
    // boundary, it is a whole period.
    const std::uint64_t remaining = period - ms % period;
    next_boundary_ = now + std::chrono::milliseconds(remaining) + std::chrono::milliseconds(5);
  }

  const TimeSnapshot time = clocks_.local_time();
  log::debug(kViewLogTarget, "Time: {:02}:{:02}:{:02}", time.hour, time.minute, time.second);

  const float target = night_.target_brightness(time.hour);
  // The first frame starts a settled fade at the target. A later change of target starts a new
  // one-second fade from the present value, so the brightness never jumps.
  if (!brightness_fade_)
    brightness_fade_ = Fade{now, target, target};
  else if (brightness_fade_->to != target)
    brightness_fade_ = Fade{now, brightness_fade_->value_at(now), target};
  brightness_ = brightness_fade_->value_at(now);

  // Brightness and expose are handed over before render, so this frame uses them.
  renderer_->set_brightness(brightness_);
  if (exposed_) renderer_->expose();
  exposed_ = false;
  renderer_->render(time);
  // next_wake counts the next fading frame from here.
  last_frame_ = now;

  if (!first_frame_done_) {
    first_frame_done_ = true;
    // Logged once. When the view came from create, created_at_ covers the renderer set-up as well.
    log::info(kViewLogTarget, "First frame rendered {} after start", format_duration(now - created_at_));
  }
}

std::optional<View::Instant> View::next_wake() const {
  const auto renderer_frame = renderer_ ? renderer_->next_frame() : std::nullopt;
  const Instant now = clocks_.monotonic();
  // Settled when the fade's value equals what was last drawn. With no fade yet, only full
  // brightness counts as settled.
  const bool settled = brightness_fade_ ? brightness_fade_->value_at(now) == brightness_ : brightness_ == 1.0f;
  if (settled) return renderer_frame;
  // While fading, the next frame is one frame interval after the last, unless the renderer wants
  // one sooner.
  const Instant candidate = last_frame_ + renderer::kFrameInterval;
  return renderer_frame ? std::min(candidate, *renderer_frame) : candidate;
}

}  // namespace quillmere::core

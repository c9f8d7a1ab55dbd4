// The application while its first renderer is prepared: the event loop sleeps
// between loading frames, and with a real device the frames keep coming and a
// key ends the run at once while a face with many parts is prepared on other
// threads.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "app.h"
#include "log.h"
#include "platform/webgpu.h"
#include "renderer/svg/renderer.h"

// Last: Xlib defines macros such as None.
#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>

#include "gui/x11_keys.h"
#include "support/log_capture.h"
#include "support/slow_face.h"

namespace quillmere::core {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// A preparation that never ends; each poll draws a loading frame when one is
// due (16 ms after the last), or never when the surface gives no texture.
class EndlessPreparation final : public renderer::Preparing {
 public:
  EndlessPreparation(bool surface_gives_textures, int& polls, int& frames)
      : draws_(surface_gives_textures), polls_(polls), frames_(frames) {}

  Poll poll() override {
    ++polls_;
    const auto now = Clock::now();
    if (draws_ && (!last_ || now - *last_ >= 16ms)) {
      last_ = now;
      ++frames_;
    }
    return StillRunning{};
  }
  void resize(PixelSize) override {}
  std::optional<Clock::time_point> last_loading_frame() const override { return last_; }

 private:
  bool draws_;
  int& polls_;
  int& frames_;
  std::optional<Clock::time_point> last_;
};

// The application's loop, ended after `length` or when `done` says so.
class Bounded final : public platform::ApplicationHandler {
 public:
  Bounded(App& app, Clock::duration length, std::function<bool(platform::EventLoop&)> done = {})
      : app_(app), length_(length), done_(std::move(done)) {}
  // The length counts from the end of the application's set-up (its window
  // made and shown), which a busy machine may make long.
  void resumed(platform::EventLoop& loop) override {
    app_.resumed(loop);
    end_ = Clock::now() + length_;
  }
  void window_event(platform::EventLoop& loop, const platform::WindowEvent& event) override {
    app_.window_event(loop, event);
  }
  void about_to_wait(platform::EventLoop& loop) override {
    if (Clock::now() >= end_ || (done_ && done_(loop))) {
      loop.exit();
      return;
    }
    app_.about_to_wait(loop);
    if (!loop.wake_time() || *loop.wake_time() > end_) loop.wait_until(end_);
  }

 private:
  App& app_;
  Clock::duration length_;
  std::function<bool(platform::EventLoop&)> done_;
  Clock::time_point end_;
};

class AppPreparing : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no display";
    setenv("SDL_VIDEODRIVER", "x11", 0);
    auto loop = platform::EventLoop::create();
    for (int attempt = 0; !loop.ok() && attempt < 100; ++attempt) {
      std::this_thread::sleep_for(20ms);
      loop = platform::EventLoop::create();
    }
    ASSERT_TRUE(loop.ok()) << loop.message();
    loop_ = std::move(*loop);
  }

  std::unique_ptr<platform::EventLoop> loop_;
};

TEST_F(AppPreparing, TheLoopSleepsUntilTheNextLoadingFrameIsDue) {
  struct Case {
    const char* name;
    bool surface_gives_textures;
  };
  for (const Case& c : {Case{"frames drawn", true}, Case{"no surface texture", false}}) {
    SCOPED_TRACE(c.name);
    int polls = 0;
    int frames = 0;
    const renderer::ClockSetup setup = [&](std::string, std::shared_ptr<platform::Window>, const Settings&) {
      return Result<std::unique_ptr<renderer::Preparing>>(
          std::make_unique<EndlessPreparation>(c.surface_gives_textures, polls, frames));
    };
    App app = App::create("<svg/>", 1000, setup);
    Bounded handler(app, 400ms);
    ASSERT_TRUE(loop_->run(handler).ok());
    // A frame every 16 ms at most, and a poll for little more than each: a
    // loop that asked for a redraw at once each time would poll thousands of
    // times.
    if (c.surface_gives_textures) {
      EXPECT_GE(frames, 5);
      EXPECT_LE(frames, 26);
      EXPECT_LE(polls, frames + 3);
    } else {
      EXPECT_EQ(frames, 0);
      EXPECT_LE(polls, 30);
    }
  }
}

// The built-in face is read while the window is made, with the settings the
// application runs with, and the set-up that goes on with that reading is the
// one that runs; a face file is read once the window is there, as before.
TEST_F(AppPreparing, TheBuiltInFaceIsReadWhileTheWindowIsMade) {
  const std::string face = "<svg id='built-in'/>";
  const std::string face_file = ::testing::TempDir() + "app_preparing_face.svg";
  std::ofstream(face_file) << face;
  struct Case {
    const char* name;
    bool from_file;
  };
  for (const Case& c : {Case{"built-in face", false}, Case{"face file", true}}) {
    SCOPED_TRACE(c.name);
    testing::LogCapture capture;
    int polls = 0, frames = 0;
    std::vector<std::string> calls;
    const auto preparation = [&] {
      return Result<std::unique_ptr<renderer::Preparing>>(std::make_unique<EndlessPreparation>(true, polls, frames));
    };
    const renderer::ClockSetup own = [&](std::string svg, std::shared_ptr<platform::Window>, const Settings&) {
      calls.push_back("own set-up of " + svg);
      return preparation();
    };
    App app = c.from_file ? std::move(*App::from_path(face_file, 1000, own)) : App::create(face, 1000, own);
    Settings settings;
    settings.insert("backgroundcolor", SettingValue::Color({16, 32, 48}));
    app.set_settings(settings);
    std::optional<PixelSize> expected_size;
    app.read_ahead = [&](std::string svg, const Settings& given, PixelSize window) -> renderer::ClockSetup {
      expected_size = window;
      bool window_made = false;
      for (const auto& message : capture.messages(log::Level::Info))
        window_made = window_made || message.starts_with("Resume: window creation took");
      calls.push_back(fmt::format("read ahead {}{}{}", svg, given == settings ? "" : " with other settings",
                                  window_made ? " after the window was made" : ""));
      return [&](std::string svg, std::shared_ptr<platform::Window>, const Settings&) {
        calls.push_back("set-up read ahead of " + svg);
        return preparation();
      };
    };
    Bounded handler(app, 50ms);
    ASSERT_TRUE(loop_->run(handler).ok());
    const std::vector<std::string> expected = c.from_file ? std::vector<std::string>{"own set-up of " + face}
                                                          : std::vector<std::string>{"read ahead " + face,
                                                                                     "set-up read ahead of " + face};
    EXPECT_EQ(calls, expected);
    // The face's first pictures are drawn ahead for the window's own size.
    if (!c.from_file) {
      ASSERT_NE(app.window(), nullptr);
      EXPECT_EQ(expected_size, app.window()->inner_size());
    }
  }
}

TEST_F(AppPreparing, AFaceThatFailsToReadWhileTheWindowIsMadeEndsInTheMessageScreen) {
  testing::LogCapture capture;
  App app = App::create(R"(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10">
    <metadata><quillmere><rotate value="$second"/></quillmere></metadata></svg>)",
                        1000, &renderer::svg::SvgClockRenderer::setup);
  app.read_ahead = &renderer::svg::SvgClockRenderer::read_ahead;
  const auto message_shown = [&] {
    for (const auto& message : capture.messages(log::Level::Error))
      if (message.starts_with("No GPU, showing a message instead of the clock: Errors in the clock metadata:"))
        return true;
    return false;
  };
  Bounded handler(app, 10s, [&](platform::EventLoop&) { return message_shown(); });
  ASSERT_TRUE(loop_->run(handler).ok());
  EXPECT_TRUE(message_shown());
  EXPECT_TRUE(app.shown());
  EXPECT_TRUE(capture.messages(log::Level::Debug, "quillmere_core::renderer::svg::loading").empty());
}

// What the log says, noted with the time it is written.
class LoopLog {
 public:
  LoopLog() {
    log::set_filter(
        "error,quillmere_core::app=info,quillmere_core::view=info,quillmere_core::renderer::svg::loading=debug");
    log::set_sink([this](log::Level, std::string_view target, std::string_view message) {
      const auto now = Clock::now();
      std::lock_guard lock(mutex_);
      if (target == "quillmere_core::renderer::svg::loading" && message == "Loading indicator frame presented")
        loading_frames_.push_back(now);
      else if (message.starts_with("First frame rendered"))
        clock_frame_ = now;
      else if (message == "Exiting: key pressed")
        exit_ = now;
    });
  }
  ~LoopLog() {
    log::set_sink({});
    log::set_filter("");
  }

  std::vector<Clock::time_point> loading_frames() const {
    std::lock_guard lock(mutex_);
    return loading_frames_;
  }
  std::optional<Clock::time_point> clock_frame() const {
    std::lock_guard lock(mutex_);
    return clock_frame_;
  }
  std::optional<Clock::time_point> exit() const {
    std::lock_guard lock(mutex_);
    return exit_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Clock::time_point> loading_frames_;
  std::optional<Clock::time_point> clock_frame_;
  std::optional<Clock::time_point> exit_;
};

void send_key(const platform::Window& window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window.sdl_window(), &info) || info.subsystem != SDL_SYSWM_X11) return;
  Display* display = XOpenDisplay(nullptr);
  if (!display) return;
  for (int type : {KeyPress, KeyRelease}) testing::send_key_event(display, info.info.x11.window, type);
  XCloseDisplay(display);
}

double milliseconds(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// A window of another program that the clock draws in, as in preview mode.
class ParentWindow {
 public:
  explicit ParentWindow(PixelSize size) : display_(XOpenDisplay(nullptr)) {
    if (!display_) return;
    window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, size.width, size.height, 0, 0, 0);
    XMapWindow(display_, window_);
    XSync(display_, False);
  }
  ~ParentWindow() {
    if (!display_) return;
    XDestroyWindow(display_, window_);
    XCloseDisplay(display_);
  }
  platform::NativeHandle handle() const { return window_; }

 private:
  Display* display_;
  ::Window window_ = 0;
};

TEST_F(AppPreparing, LoadingFramesKeepComingAndAKeyEndsTheRunAtOnce) {
  if (!platform::gpu::Instance().request_adapter()) GTEST_SKIP() << "no OpenGL 3.3 core context";
  LoopLog log;
  ParentWindow parent({400, 300});
  ASSERT_NE(parent.handle(), 0u);
  App app = App::create(testing::face_with_many_parts(800, 40, 60), 1000, &renderer::svg::SvgClockRenderer::setup);
  app.preview_parent = PreviewParent{parent.handle(), 400, 300};
  app.exit_on_input = true;
  // The rings rest for their first 300 ms, counted from before the first
  // frame, and a frame that would show the same picture is not presented:
  // the frames are counted from then on, for 300 ms more.
  constexpr auto rest = 300ms;
  std::optional<Clock::time_point> key_sent;
  Bounded handler(app, 30s, [&](platform::EventLoop&) {
    const auto frames = log.loading_frames();
    if (!key_sent && !frames.empty() && Clock::now() - frames.front() >= rest + 300ms && app.window()) {
      key_sent = Clock::now();
      send_key(*app.window());
    }
    return false;
  });
  ASSERT_TRUE(loop_->run(handler).ok());
  const auto ended = Clock::now();

  ASSERT_TRUE(key_sent) << "no loading frame was drawn";
  ASSERT_FALSE(log.clock_frame() && *log.clock_frame() < *key_sent)
      << "the face was ready before the key: it has too few parts to show anything";
  ASSERT_TRUE(log.exit()) << "the key did not end the run";
  EXPECT_LE(milliseconds(*log.exit() - *key_sent), 100.0);
  EXPECT_LE(milliseconds(ended - *key_sent), 100.0);

  // The set-up draws the first frame into the window while it is still
  // hidden; once the rings turn, the frames while the face is prepared come
  // at least every 250 ms, before the indicator would be seen to stand still
  // (and under the sanitizers too, whose loading frames take several times
  // as long).
  const auto frames = log.loading_frames();
  ASSERT_GE(frames.size(), 4u);
  std::string gaps;
  double longest = 0;
  for (std::size_t i = 1; i < frames.size() && frames[i] <= *key_sent; ++i) {
    if (frames[i - 1] < frames.front() + rest) continue;
    longest = std::max(longest, milliseconds(frames[i] - frames[i - 1]));
    gaps += fmt::format(" {:.0f}", milliseconds(frames[i] - frames[i - 1]));
  }
  ASSERT_FALSE(gaps.empty()) << "no frame once the rings turned";
  EXPECT_LE(longest, 250.0) << "gaps in ms:" << gaps;
}

}  // namespace
}  // namespace quillmere::core

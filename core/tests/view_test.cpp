#include "view.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "support/log_capture.h"

namespace quillmere::core {
namespace {

using namespace std::chrono_literals;
using Instant = std::chrono::steady_clock::time_point;

// A renderer that records what the view asks of it.
struct RecordingRenderer : renderer::Renderer {
  struct Calls {
    int renders = 0;
    std::vector<float> brightness;
    std::vector<PixelSize> resizes;
    std::optional<Instant> next;
    int exposes_before_render = 0;  // at the last render
    int exposes = 0;
  };
  explicit RecordingRenderer(std::shared_ptr<Calls> calls) : calls(std::move(calls)) {}
  void render(const TimeSnapshot&) override {
    ++calls->renders;
    calls->exposes_before_render = calls->exposes;
  }
  void expose() override { ++calls->exposes; }
  void resize(PixelSize size) override { calls->resizes.push_back(size); }
  std::optional<Instant> next_frame() const override { return calls->next; }
  void set_brightness(float b) override { calls->brightness.push_back(b); }
  std::shared_ptr<Calls> calls;
};

// Clocks that stand still until the test moves them.
struct FakeClocks {
  Instant monotonic = Instant{} + 1000h;
  std::chrono::system_clock::time_point system{};
  std::uint32_t hour = 12;
  void advance(std::chrono::milliseconds by) {
    monotonic += by;
    system += by;
  }
  ViewClocks clocks() {
    return {[this] { return monotonic; }, [this] { return system; },
            [this] {
              TimeSnapshot t;
              t.hour = hour;
              return t;
            }};
  }
};

struct ViewFixture : ::testing::Test {
  FakeClocks fake;
  std::shared_ptr<RecordingRenderer::Calls> calls = std::make_shared<RecordingRenderer::Calls>();

  View make_view(NightSettings night = {}, std::uint64_t period_ms = 1000) {
    return View(std::make_unique<RecordingRenderer>(calls), night, period_ms, fake.clocks());
  }
};

TEST_F(ViewFixture, NextBoundaryIsFiveMillisecondsAfterTheNextWholePeriod) {
  const std::pair<std::chrono::milliseconds, std::chrono::milliseconds> cases[] = {
      {1'700'000'000'700ms, 305ms},   // 700 ms past a second
      {1'700'000'000'000ms, 1005ms},  // exactly on a second
      {1'700'000'000'999ms, 6ms},
  };
  for (const auto& [system_time, wait] : cases) {
    fake.system = std::chrono::system_clock::time_point(system_time);
    View view = make_view();
    ASSERT_TRUE(view.redraw().ok());
    EXPECT_EQ(view.next_boundary() - fake.monotonic, wait) << system_time.count();
  }
}

TEST_F(ViewFixture, APeriodOfZeroActsAsOneMillisecond) {
  fake.system = std::chrono::system_clock::time_point(1'700'000'000'700ms);
  View view = make_view({}, 0);
  ASSERT_TRUE(view.redraw().ok());
  EXPECT_EQ(view.next_boundary() - fake.monotonic, 6ms);
}

TEST_F(ViewFixture, DrawsTheFirstFrameThenOnlyWhenSomethingIsDue) {
  fake.system = std::chrono::system_clock::time_point(1'700'000'000'500ms);
  View view = make_view();
  ASSERT_TRUE(view.redraw().ok());
  EXPECT_EQ(calls->renders, 1);

  fake.advance(100ms);  // before the boundary, nothing moves
  ASSERT_TRUE(view.redraw().ok());
  EXPECT_EQ(calls->renders, 1);

  calls->next = fake.monotonic;  // the renderer animates
  ASSERT_TRUE(view.redraw().ok());
  EXPECT_EQ(calls->renders, 2);
  const Instant boundary = view.next_boundary();
  calls->next.reset();

  fake.advance(405ms);  // the boundary: 5 ms past the whole second
  ASSERT_TRUE(view.redraw().ok());
  EXPECT_EQ(calls->renders, 3);
  EXPECT_GT(view.next_boundary(), boundary);
  EXPECT_EQ(view.next_wake(), std::nullopt);  // settled: wait for the boundary
}

TEST_F(ViewFixture, AnExposedWindowIsDrawnWhollyAtTheNextRedraw) {
  fake.system = std::chrono::system_clock::time_point(1'700'000'000'500ms);
  View view = make_view();
  ASSERT_TRUE(view.redraw().ok());
  const Instant boundary = view.next_boundary();
  fake.advance(100ms);
  ASSERT_TRUE(view.redraw().ok());
  EXPECT_EQ(calls->renders, 1);  // not due

  view.expose();
  EXPECT_EQ(calls->exposes, 0);  // told with the frame that draws it
  ASSERT_TRUE(view.redraw().ok());
  EXPECT_EQ(calls->renders, 2);
  EXPECT_EQ(calls->exposes_before_render, 1);
  EXPECT_EQ(view.next_boundary(), boundary);  // an expose keeps the clock's pace

  ASSERT_TRUE(view.redraw().ok());
  EXPECT_EQ(calls->renders, 2);  // drawn once
  EXPECT_EQ(calls->exposes, 1);
}

TEST_F(ViewFixture, NightBrightnessAppliesAtOnceAndFadesOverASecond) {
  NightSettings night;
  night.mode = NightMode::On;
  night.brightness = 0.3f;
  View view = make_view(night);
  ASSERT_TRUE(view.redraw().ok());
  ASSERT_EQ(calls->brightness.size(), 1u);
  EXPECT_FLOAT_EQ(calls->brightness[0], 0.3f);  // the first target applies at once
  EXPECT_EQ(view.next_wake(), std::nullopt);
}

TEST_F(ViewFixture, ATargetChangeFadesLinearlyWithFramesEvery16Milliseconds) {
  NightSettings night;
  night.mode = NightMode::Schedule;
  night.start_hour = 21;
  night.end_hour = 7;
  night.brightness = 0.2f;
  fake.hour = 20;
  View view = make_view(night);
  ASSERT_TRUE(view.redraw().ok());
  EXPECT_FLOAT_EQ(view.brightness(), 1.0f);

  fake.hour = 21;  // night begins: the next boundary starts the fade
  fake.advance(1005ms);
  ASSERT_TRUE(view.redraw().ok());
  EXPECT_FLOAT_EQ(view.brightness(), 1.0f);  // the fade starts here
  const Instant drawn = fake.monotonic;
  fake.advance(1ms);  // as soon as time moves on, the brightness is moving
  ASSERT_TRUE(view.next_wake().has_value());
  EXPECT_EQ(*view.next_wake(), drawn + 16ms);

  fake.advance(499ms);
  ASSERT_TRUE(view.redraw().ok());
  EXPECT_NEAR(view.brightness(), 0.6f, 1e-5);  // half way

  fake.advance(600ms);
  ASSERT_TRUE(view.redraw().ok());
  EXPECT_FLOAT_EQ(view.brightness(), 0.2f);
  EXPECT_EQ(view.next_wake(), std::nullopt);
}

// A preparation that the test finishes.
struct ScriptedPreparing : renderer::Preparing {
  std::function<Poll()> next = [] { return Poll(StillRunning{}); };
  std::vector<PixelSize>* resizes = nullptr;
  Poll poll() override { return next(); }
  void resize(PixelSize size) override {
    if (resizes) resizes->push_back(size);
  }
  std::optional<Instant> last_loading_frame() const override { return std::nullopt; }
};

TEST_F(ViewFixture, InstallsThePreparedRendererWithThePendingSize) {
  auto preparing = std::make_unique<ScriptedPreparing>();
  auto* script = preparing.get();
  View view(std::move(preparing), nullptr, {}, 1000, fake.clocks());
  ASSERT_TRUE(view.redraw().ok());
  EXPECT_TRUE(view.is_preparing());
  EXPECT_EQ(calls->renders, 0);

  view.set_pending_size({640, 480});
  script->next = [this] { return renderer::Preparing::Poll(std::make_unique<RecordingRenderer>(calls)); };
  ASSERT_TRUE(view.redraw().ok());
  EXPECT_FALSE(view.is_preparing());
  EXPECT_EQ(calls->resizes, (std::vector<PixelSize>{{640, 480}}));
  EXPECT_EQ(calls->renders, 1);
}

TEST_F(ViewFixture, AFailedPreparationIsLoggedAndShownInItsWindow) {
  // Without a window the message screen cannot be made: only then does the
  // failure end the view's run.
  testing::LogCapture capture;
  auto preparing = std::make_unique<ScriptedPreparing>();
  preparing->next = [] { return renderer::Preparing::Poll(Error{"Renderer preparation panicked"}); };
  View view(std::move(preparing), nullptr, {}, 1000, fake.clocks());
  auto result = view.redraw();
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.message(), "Failed to create the drawing surface: no window");
  EXPECT_FALSE(view.is_preparing());
  EXPECT_EQ(capture.messages(log::Level::Error, "quillmere_core::view"),
            std::vector<std::string>{"Renderer preparation failed: Renderer preparation panicked"});
}

TEST(FailureMessage, TellsAFaceThatCannotBeDrawnFromAMissingGraphicsCard) {
  const renderer::MessageTexts graphics{
      "The screensaver cannot run on this computer",
      {"No graphics card is available through Vulkan, Metal or Direct3D 12.", "This is usual in a virtual machine."}};
  const std::string_view cannot = "This clock face cannot be shown";
  const std::pair<std::string, renderer::MessageTexts> cases[] = {
      {"Failed to find adapter: no OpenGL 3.3 context", graphics},
      {"Failed to create surface: x", graphics},
      {"Failed to create device: x", graphics},
      {"Failed to configure surface: x", graphics},
      {"Failed to parse SVG: unclosed token at line 18, column 3",
       {std::string(cannot), {"Failed to parse SVG: unclosed token at line 18, column 3"}}},
      // The heading of metadata errors gives way to the first error; the
      // others are left to the log.
      {"Errors in the clock metadata:\n<spin id=\"a\">: unknown tag\nsize: formula 'x' does not parse: y",
       {std::string(cannot), {"<spin id=\"a\">: unknown tag"}}},
      // Only the first line; what trails it (a parser's own line break) is dropped.
      {"Failed to parse SVG: Excessive depth in document\n    ",
       {std::string(cannot), {"Failed to parse SVG: Excessive depth in document"}}},
      // Long reasons are wrapped at blanks into at most three lines of 60
      // characters (not bytes); a word longer than a line is cut.
      {"Failed to parse SVG: XML parse error: Error domain 1 code 1 on line 1 column 834 of data: Excessive depth",
       {std::string(cannot),
        {"Failed to parse SVG: XML parse error: Error domain 1 code 1",
         "on line 1 column 834 of data: Excessive depth"}}},
      {"Failed to load SVG: /home/\u00e9\u00e9\u00e9/" + std::string(70, 'x'),
       {std::string(cannot),
        {"Failed to load SVG:", "/home/\u00e9\u00e9\u00e9/" + std::string(50, 'x'), std::string(20, 'x')}}},
      {std::string(300, 'y'),
       {std::string(cannot), {std::string(60, 'y'), std::string(60, 'y'), std::string(59, 'y') + "\u2026"}}},
  };
  for (const auto& [reason, texts] : cases) {
    const renderer::MessageTexts shown = failure_message(reason);
    EXPECT_EQ(shown.title, texts.title) << reason;
    EXPECT_EQ(shown.lines, texts.lines) << reason;
  }
}

TEST(FaceFormatOf, RecognisesKindsByTheLowerCasedName) {
  const std::pair<std::string_view, std::optional<FaceFormat>> cases[] = {
      {"clock.SVG", FaceFormat::Svg},       {".svg", FaceFormat::Svg},       {"face.swf", FaceFormat::Swf},
      {"a.json", FaceFormat::Lottie},       {".json", FaceFormat::Lottie},   {"x.lottie", FaceFormat::Lottie},
      {"CLOCK.Lottie", FaceFormat::Lottie}, {".lottie", FaceFormat::Lottie}, {"abc", std::nullopt},
      {"clock.png", std::nullopt},          {"svg", std::nullopt},
  };
  for (const auto& [name, format] : cases) {
    auto result = face_format_of(name);
    if (format) {
      ASSERT_TRUE(result.ok()) << name;
      EXPECT_EQ(*result, *format) << name;
    } else {
      ASSERT_FALSE(result.ok()) << name;
      EXPECT_EQ(result.message(), fmt::format("Unsupported file format: {}. Supported: .svg, .swf, .json", name));
    }
  }
}

TEST(CreateClockRenderer, RefusesFaceKindsThatAreNotDrawnAndReportsUnreadableFiles) {
  renderer::ClockSetup never = [](std::string, std::shared_ptr<platform::Window>,
                                  const Settings&) -> Result<std::unique_ptr<renderer::Preparing>> {
    return error("not reached");
  };
  auto swf = create_clock_renderer({FaceSource::Path{"clock.swf"}, FaceFormat::Swf}, nullptr, {}, never);
  EXPECT_EQ(swf.message(), "SWF support requires the `swf` feature");
  auto lottie = create_clock_renderer({FaceSource::Path{"a.json"}, FaceFormat::Lottie}, nullptr, {}, never);
  EXPECT_EQ(lottie.message(), "Lottie format not yet implemented");
  auto missing = create_clock_renderer({FaceSource::Path{"/nonexistent/clock.svg"}, FaceFormat::Svg}, nullptr, {},
                                       never);
  EXPECT_EQ(missing.message(), "Failed to load SVG: No such file or directory (os error 2)");

  const std::string bad = ::testing::TempDir() + "not-utf8.svg";
  std::FILE* file = std::fopen(bad.c_str(), "wb");
  std::fputs("<svg>\xff</svg>", file);
  std::fclose(file);
  auto invalid = create_clock_renderer({FaceSource::Path{bad}, FaceFormat::Svg}, nullptr, {}, never);
  EXPECT_EQ(invalid.message(), "Failed to load SVG: stream did not contain valid UTF-8");
}

// A face file is read on the event-loop thread: whatever the path names, the
// read ends at once with the face or with a "Failed to load SVG: ..." text.
// A named pipe without a writer would block an ordinary open for ever.
TEST(CreateClockRenderer, FaceFilesThatCannotBeReadGiveAFailureAndNeverBlock) {
  const std::filesystem::path folder = std::filesystem::path(::testing::TempDir()) / "face-paths";
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder / "folder.svg");
  ASSERT_EQ(::mkfifo((folder / "pipe.svg").c_str(), 0600), 0);
  // Sparse files: their size costs no disk.
  const auto sized = [&](const char* name, std::uint64_t size) {
    const std::string path = (folder / name).string();
    std::FILE* file = std::fopen(path.c_str(), "wb");
    EXPECT_EQ(::ftruncate(::fileno(file), static_cast<off_t>(size)), 0);
    std::fclose(file);
    return path;
  };
  struct Case {
    std::string path;
    std::string message;
  };
  const Case cases[] = {
      {(folder / "folder.svg").string(), "Failed to load SVG: Is a directory (os error 21)"},
      {(folder / "pipe.svg").string(), "Failed to load SVG: the face is a named pipe, not a regular file"},
      {"/dev/null", "Failed to load SVG: the face is a character device, not a regular file"},
      {sized("huge.svg", kMaxFaceFileBytes + 1),
       "Failed to load SVG: the file is larger than 64 MB, the most a face may have"},
      // A regular file whose read fails: the memory of this process at address 0.
      {"/proc/self/mem", "Failed to load SVG: Input/output error (os error 5)"},
  };
  renderer::ClockSetup never = [](std::string, std::shared_ptr<platform::Window>,
                                  const Settings&) -> Result<std::unique_ptr<renderer::Preparing>> {
    return error("not reached");
  };
  for (const auto& c : cases) {
    auto result = create_clock_renderer({FaceSource::Path{c.path}, FaceFormat::Svg}, nullptr, {}, never);
    ASSERT_FALSE(result.ok()) << c.path;
    EXPECT_EQ(result.message(), c.message) << c.path;
  }

  // A face of exactly the largest size is read whole, and a file is read to
  // its end whatever size it reports (files of the system report none).
  std::size_t handed_over = 0;
  renderer::ClockSetup measure = [&](std::string svg, std::shared_ptr<platform::Window>,
                                     const Settings&) -> Result<std::unique_ptr<renderer::Preparing>> {
    handed_over = svg.size();
    return error("measured");
  };
  auto largest = create_clock_renderer({FaceSource::Path{sized("largest.svg", kMaxFaceFileBytes)}, FaceFormat::Svg},
                                       nullptr, {}, measure);
  EXPECT_EQ(largest.message(), "measured");
  EXPECT_EQ(handed_over, kMaxFaceFileBytes);
  handed_over = 0;
  (void)create_clock_renderer({FaceSource::Path{"/proc/self/status"}, FaceFormat::Svg}, nullptr, {}, measure);
  EXPECT_GT(handed_over, 0u);
  std::filesystem::remove_all(folder);
}

// A face path that is not UTF-8 reaches the log escaped, never as raw bytes.
TEST(CreateClockRenderer, LogsAFacePathThatIsNotUtf8Escaped) {
  const std::string path = ::testing::TempDir() + "caf\xe9\nclock.svg";
  std::FILE* file = std::fopen(path.c_str(), "wb");
  std::fputs("<svg/>", file);
  std::fclose(file);
  testing::LogCapture log("info");
  renderer::ClockSetup stop = [](std::string, std::shared_ptr<platform::Window>,
                                 const Settings&) -> Result<std::unique_ptr<renderer::Preparing>> {
    return error("stop");
  };
  (void)create_clock_renderer({FaceSource::Path{path}, FaceFormat::Svg}, nullptr, {}, stop);
  std::remove(path.c_str());
  const std::string shown = "\"" + ::testing::TempDir() + "caf\\xe9\\nclock.svg\"";
  EXPECT_EQ(log.messages(log::Level::Info, "quillmere_core::renderer::svg::renderer"),
            (std::vector<std::string>{"Loading SVG file: " + shown, "SVG loaded: 6 bytes"}));
}

}  // namespace
}  // namespace quillmere::core

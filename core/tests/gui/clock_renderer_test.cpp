// The clock renderer end to end in a window: set-up with the loading
// indicator, the first preview, the moving parts, the full-size background,
// the window closed at any moment, faces of many parts and the built-in face.
// What the window shows is read back from the screen. Restyles, dimming and
// resizes are in clock_renderer_changes_test.cpp.

#include <algorithm>

#include <fmt/format.h>

#include "assets.h"
#include "gui/clock_renderer_fixture.h"
#include "renderer/svg/element/glyph.h"
#include "renderer/svg/loading.h"
#include "support/slow_face.h"
#include "svg/raster.h"

namespace quillmere::testing {
namespace {

TEST_F(ClockRenderer, LoadingIndicatorFirstThenTheClock) {
  LogCapture capture;
  auto preparing = setup(face);
  ASSERT_TRUE(preparing.ok()) << preparing.message();
  EXPECT_TRUE((*preparing)->last_loading_frame());
  EXPECT_TRUE(logged(capture, log::Level::Debug, "Loading indicator frame presented"));
  // The still arc above the centre, on the near-black background.
  expect_colour({160, 104}, 0x00c0e8, "central arc", 16);
  expect_colour({20, 20}, 0x020203, "loading background", 2);
  save_screenshot("clock_loading.ppm");

  auto poll = poll_until_done(**preparing);
  ASSERT_TRUE(std::holds_alternative<std::unique_ptr<core::renderer::Renderer>>(poll)) << std::get<Error>(poll).message;
  auto& clock = std::get<std::unique_ptr<core::renderer::Renderer>>(poll);

  settle(static_cast<svg::SvgClockRenderer&>(*clock), at_second(0));
  expect_colour(outside_face, clear_colour, "clear colour", 2);
  expect_colour(dial, dial_colour, "dial", 4);
  expect_colour(lamp, lamp_colour, "lamp in the first half of the minute");
  expect_colour(hand_up, hand_colour, "hand at second 0");
  expect_colour(hand_right, dial_colour, "no hand at three o'clock", 4);
  expect_colour(dot, green, "sprite frame 0");
  expect_colour(upright_bar, white, "glyph frame 0");
  expect_colour(strip, grey, "top layer");
  save_screenshot("clock_second_0.ppm");

  // Fifteen seconds later the hand points right, the sprite shows frame 1
  // and the glyph fades to frame 1 within 200 ms.
  auto& renderer = static_cast<svg::SvgClockRenderer&>(*clock);
  renderer.render(at_second(15));
  EXPECT_TRUE(renderer.next_frame()) << "a glyph fade runs: a frame every 16 ms";
  expect_colour(hand_right, hand_colour, "hand at second 15");
  expect_colour(hand_up, dial_colour, "no hand at twelve o'clock", 4);
  expect_colour(dot, blue, "sprite frame 1");
  std::this_thread::sleep_for(250ms);
  settle(renderer, at_second(15));
  renderer.render(at_second(15));
  expect_colour(flat_bar, magenta, "glyph frame 1");
  expect_colour(upright_bar, dial_colour, "glyph frame 0 gone", 4);
  save_screenshot("clock_second_15.ppm");
}

TEST_F(ClockRenderer, FirstFrameStartsTheFullSizeBackgroundWhichReplacesThePreviewOnce) {
  // Without its show effect the face never changes its style.
  const std::string show = R"(<show id="lamp" value="$second lt 30" fade="300"/>)";
  ASSERT_NE(face.find(show), std::string::npos);
  face.erase(face.find(show), show.size());
  LogCapture capture;
  auto clock = ready_clock(face);
  ASSERT_TRUE(clock);
  EXPECT_TRUE(clock->background_due());
  const auto preview_textures = clock->layer_textures();
  ASSERT_FALSE(preview_textures.empty());
  ASSERT_TRUE(preview_textures[0]);
  EXPECT_EQ(preview_textures[0]->texture->width(), 72u);  // a third of the 216 x 216 drawing

  settle(*clock, at_second(0));
  EXPECT_TRUE(logged(capture, log::Level::Debug, "Rendering full size background 288x216..."));
  int ready = 0;
  for (const auto& message : capture.messages(log::Level::Info))
    if (message.starts_with("Full size background ready ") && message.ends_with(" after the preview")) ++ready;
  EXPECT_EQ(ready, 1);
  ASSERT_TRUE(clock->layer_textures()[0]);
  EXPECT_EQ(clock->layer_textures()[0]->texture->width(), 216u);
  EXPECT_EQ(clock->renderers().size(), 4u);  // hand, sprite, glyph and the badge
}

TEST_F(ClockRenderer, AFramePresentsOnlyWhatChangedOrWhatTheWindowLost) {
  auto clock = ready_clock(face);
  ASSERT_TRUE(clock);
  settle(*clock, at_second(13));
  EXPECT_FALSE(clock->next_frame()) << "nothing moves until the next second";
  const auto presented = [&] { return clock->frames_presented(); };
  const std::uint64_t settled = presented();

  // The same picture: evaluated, not presented.
  clock->render(at_second(13));
  clock->render(at_second(13, 700));
  EXPECT_EQ(presented(), settled);
  expect_colour(hand_right, dial_colour, "no hand at three o'clock at second 13", 4);

  // The hand moves on, the sprite and the glyph keep their frames (odd
  // seconds): one frame.
  clock->render(at_second(15));
  EXPECT_EQ(presented(), settled + 1);
  expect_colour(hand_right, hand_colour, "hand at second 15");
  clock->render(at_second(15));
  EXPECT_EQ(presented(), settled + 1);

  // The window lost its picture, or the brightness changed: drawn anew.
  clock->expose();
  EXPECT_TRUE(clock->next_frame());
  clock->render(at_second(15));
  EXPECT_EQ(presented(), settled + 2);
  EXPECT_FALSE(clock->next_frame());
  clock->set_brightness(1.0f);
  clock->render(at_second(15));
  EXPECT_EQ(presented(), settled + 2);
  clock->set_brightness(0.5f);
  clock->render(at_second(15));
  EXPECT_EQ(presented(), settled + 3);

  // A resize draws at once at the new size.
  clock->resize({300, 200});
  clock->render(at_second(15));
  EXPECT_EQ(presented(), settled + 4);
}

TEST_F(ClockRenderer, ARunningJobIsPolledEvery16MsSoItsResultIsInstalledInTheNextFrame) {
  // The job's end is the record of its last element.
  without_lamp_fade();
  auto clock = ready_clock(face);
  ASSERT_TRUE(clock);
  settle(*clock, at_second(0));
  LogCapture capture;
  std::vector<std::chrono::milliseconds> latencies;
  for (const std::uint32_t second : {30u, 0u, 30u}) {
    SCOPED_TRACE(second);
    capture.clear();
    clock->render(at_second(second));
    ASSERT_TRUE(clock->restyle_running());
    // The application's pace: a frame whenever the renderer asks for one.
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (clock->restyle_running() && std::chrono::steady_clock::now() < deadline) {
      const auto next = clock->next_frame();
      ASSERT_TRUE(next) << "a running restyle asks for frames";
      EXPECT_LE(*next - std::chrono::steady_clock::now(), 16ms);
      std::this_thread::sleep_until(*next);
      clock->render(at_second(second));
      pump();
    }
    const auto installed = std::chrono::steady_clock::now();
    ASSERT_FALSE(clock->restyle_running());
    std::optional<std::chrono::steady_clock::time_point> job_end;
    for (const auto& record : capture.records())
      if (record.message.starts_with("  Element '")) job_end = record.at;
    ASSERT_TRUE(job_end);
    latencies.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(installed - *job_end));
  }
  expect_colour(lamp, dial_colour, "lamp off in the second half of the minute", 4);
  // A machine under load may delay a single frame; the pace shows in the best.
  EXPECT_LE(*std::min_element(latencies.begin(), latencies.end()), 50ms)
      << latencies[0].count() << " " << latencies[1].count() << " " << latencies[2].count() << " ms";
}

TEST_F(ClockRenderer, TheWindowMayCloseAtAnyMomentOfThePreparation) {
  // The clock goes with the window at several points of its start: while the
  // preview prepares, once it has drawn a few loading frames, and once the
  // clock runs and prepares its full-size background. Every job's thread
  // ends with the clock, before the window goes.
  for (const int polls : {0, 1, 6, -1}) {
    SCOPED_TRACE(polls);
    auto preparing = setup(face_with_many_parts(120, 4, 30));
    ASSERT_TRUE(preparing.ok()) << preparing.message();
    std::unique_ptr<core::renderer::Renderer> clock;
    if (polls < 0) {
      auto poll = poll_until_done(**preparing);
      ASSERT_TRUE(std::holds_alternative<std::unique_ptr<core::renderer::Renderer>>(poll));
      clock = std::get<std::unique_ptr<core::renderer::Renderer>>(std::move(poll));
      clock->render(at_second(0));
      EXPECT_TRUE(static_cast<svg::SvgClockRenderer&>(*clock).background_running());
    }
    // A fast machine may finish the preview within these polls: the clock
    // then goes as it came.
    for (int i = 0; i < polls && !clock; ++i) {
      auto poll = (*preparing)->poll();
      if (auto* ready = std::get_if<std::unique_ptr<core::renderer::Renderer>>(&poll))
        clock = std::move(*ready);
      else
        EXPECT_TRUE(std::holds_alternative<core::renderer::Preparing::StillRunning>(poll));
      std::this_thread::sleep_for(16ms);
    }
    clock.reset();
    preparing->reset();
  }
  window_.reset();
  pump();
}

TEST_F(ClockRenderer, FaceWithoutMovingPartsIsDrawnAsItsLayers) {
  LogCapture capture;
  auto clock = ready_clock(R"(<svg xmlns="http://www.w3.org/2000/svg" width="100" height="100">
    <rect width="100" height="100" fill="#ff0000"/></svg>)");
  ASSERT_TRUE(clock);
  EXPECT_TRUE(logged(capture, log::Level::Info, "No clock elements found in metadata - rendering as static SVG"));
  EXPECT_EQ(clock->renderers().size(), 1u);  // the badge
  settle(*clock, at_second(0));
  EXPECT_FALSE(clock->next_frame());
  expect_colour({160, 120}, 0xff0000, "the drawing");
  expect_colour({10, 120}, 0x000000, "opaque black without a background colour", 0);
}

TEST_F(ClockRenderer, MetadataErrorSetsUpNothing) {
  LogCapture capture;
  auto preparing = setup(R"(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10">
    <metadata><quillmere><rotate value="$second"/></quillmere></metadata></svg>)");
  ASSERT_FALSE(preparing.ok());
  EXPECT_TRUE(preparing.message().starts_with("Errors in the clock metadata:")) << preparing.message();
  EXPECT_FALSE(logged(capture, log::Level::Debug, "Loading indicator frame presented"));
  EXPECT_FALSE(logged(capture, log::Level::Info, "Startup: total"));
}

// A set-up given the text its reading ahead was started with goes on with
// that reading: the face is read once, and a face that cannot be read fails
// the set-up before anything is drawn. Any other text is read afresh.
TEST_F(ClockRenderer, ASetUpReadAheadGoesOnWithItsReadingOfTheSameFace) {
  const std::string broken = R"(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10">
    <metadata><quillmere><rotate value="$second"/></quillmere></metadata></svg>)";
  struct Case {
    const char* name;
    std::string read_ahead;
    std::string set_up;
    bool prepares;
    std::size_t readings;
    bool other_size = false;  // the first preview was drawn ahead for another window size
  };
  // Cut to its bounds, the face's text is not the one read: its pictures are
  // drawn from the text cut to them.
  std::string bounded = face;
  bounded.replace(bounded.find("<quillmere>"), 11, R"(<quillmere bounds='"dial"'>)");
  for (const Case& c :
       {Case{"the same face", face, face, true, 1}, Case{"the same broken face", broken, broken, false, 1},
        Case{"another face than was read", broken, face, true, 2},
        Case{"the same face cut to its bounds", bounded, bounded, true, 1},
        Case{"the same face for another window size", face, face, true, 1, true}}) {
    SCOPED_TRACE(c.name);
    LogCapture capture;
    const core::PixelSize size = window_->inner_size();
    const core::PixelSize expected = c.other_size ? core::PixelSize{size.width / 2 + 7, size.height + 30} : size;
    const core::renderer::ClockSetup ahead = svg::SvgClockRenderer::read_ahead(c.read_ahead, {}, expected);
    auto preparing = ahead(c.set_up, window_, {});
    std::size_t readings = 0;
    for (const auto& message : capture.messages(log::Level::Debug))
      if (message == "Parsing metadata...") ++readings;
    EXPECT_EQ(readings, c.readings);
    if (!c.prepares) {
      ASSERT_FALSE(preparing.ok());
      EXPECT_TRUE(preparing.message().starts_with("Errors in the clock metadata:")) << preparing.message();
      EXPECT_FALSE(logged(capture, log::Level::Debug, "Loading indicator frame presented"));
      continue;
    }
    ASSERT_TRUE(preparing.ok()) << preparing.message();
    auto poll = poll_until_done(**preparing);
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<core::renderer::Renderer>>(poll))
        << std::get<Error>(poll).message;
    auto& clock = static_cast<svg::SvgClockRenderer&>(*std::get<std::unique_ptr<core::renderer::Renderer>>(poll));
    settle(clock, at_second(0));
    expect_colour(dial, dial_colour, "dial", 4);
    expect_colour(hand_up, hand_colour, "hand at second 0");
  }
}

// A loading indicator of its own on the window's surface, not configured
// yet, whose rings have turned for `turned`.
struct OwnLoading {
  OwnLoading(const std::shared_ptr<core::platform::Window>& window, core::PixelSize size,
             std::chrono::nanoseconds turned = {}) {
    auto made = instance.create_surface(window->sdl_window());
    if (!made.ok()) return;
    surface = *made;
    auto adapter = instance.request_adapter({surface.get()});
    if (!adapter.ok()) return;
    auto device = adapter->request_device();
    if (!device.ok()) return;
    auto pipelines = std::make_shared<const core::renderer::PipelineSet>(
        core::renderer::create_pipelines(*device->device, gpu::TextureFormat::Bgra8Unorm));
    loading.emplace(svg::LoadingIndicator{std::nullopt, size, device->device, device->queue, surface, pipelines,
                                          svg::LoadingIndicator::Clock::now() - turned, std::nullopt});
  }

  gpu::Instance instance;
  std::shared_ptr<gpu::Surface> surface;
  std::optional<svg::LoadingIndicator> loading;
};

TEST_F(ClockRenderer, LoadingFramesAreDrawnAtMostEvery16MsAndOnlyWhenTheSurfaceGivesATexture) {
  OwnLoading own(window_, {width, height});
  ASSERT_TRUE(own.loading);
  svg::LoadingIndicator& loading = *own.loading;
  const auto& surface = own.surface;
  const auto& device = loading.device;
  LogCapture capture;
  const auto presented = [&] {
    return capture.messages(log::Level::Debug, "quillmere_core::renderer::svg::loading").size();
  };

  svg::draw_loading_frame(loading);  // not configured: no texture
  EXPECT_FALSE(loading.last_frame);
  EXPECT_EQ(presented(), 0u);

  gpu::SurfaceConfiguration configuration;
  configuration.width = width;
  configuration.height = height;
  ASSERT_TRUE(surface->configure(*device, configuration).ok());
  svg::draw_loading_frame(loading);
  ASSERT_TRUE(loading.last_frame);
  EXPECT_EQ(presented(), 1u);
  const auto first = *loading.last_frame;
  svg::draw_loading_frame(loading);  // far less than 16 ms later
  EXPECT_EQ(loading.last_frame, first);
  EXPECT_EQ(presented(), 1u);
  expect_colour({160, 104}, 0x00c0e8, "central arc", 16);

  std::this_thread::sleep_for(20ms);
  loading.size.width = 0;  // nothing to rasterise into
  svg::draw_loading_frame(loading);
  EXPECT_EQ(loading.last_frame, first);
  EXPECT_EQ(presented(), 1u);

  // The rings still stand still, but at a new size the picture is made anew
  // for it, not the last one shown again.
  configuration.width = width / 2;
  configuration.height = height / 2;
  ASSERT_TRUE(surface->configure(*device, configuration).ok());
  loading.size = {width / 2, height / 2};
  svg::draw_loading_frame(loading);
  EXPECT_EQ(presented(), 2u);
  ASSERT_TRUE(loading.picture);
  EXPECT_EQ(loading.picture->pixmap.height, height / 2);
  // The surface draws at the window's top left until it fits the window again.
  expect_colour({80, 52}, 0x00c0e8, "central arc of the half-size surface", 16);

  // Still rings are not drawn again, though the frame was due, until the
  // window loses its picture.
  loading.start = svg::LoadingIndicator::Clock::now();
  std::this_thread::sleep_for(20ms);
  svg::draw_loading_frame(loading);
  EXPECT_EQ(presented(), 2u);
  const auto still = *loading.last_frame;
  EXPECT_GT(still - first, 20ms) << "the frame was due all the same";
  loading.exposed = true;
  std::this_thread::sleep_for(20ms);
  svg::draw_loading_frame(loading);
  EXPECT_EQ(presented(), 3u);
  EXPECT_FALSE(loading.exposed);
  expect_colour({80, 52}, 0x00c0e8, "central arc after the window lost its picture", 16);
}

// Each new picture of the rings is drawn over the last one's pixels and
// written into its texture; the frame then shows what a frame of a new
// indicator shows.
TEST_F(ClockRenderer, ANewLoadingPictureIsDrawnOverTheLastOneAndShowsTheSame) {
  // One GPU context for every indicator, as the program has.
  OwnLoading own(window_, {width, height}, 1400ms);  // the middle of a turn
  ASSERT_TRUE(own.loading);
  const auto frame = [&](svg::LoadingIndicator& loading) {
    gpu::SurfaceConfiguration configuration;
    configuration.width = width;
    configuration.height = height;
    EXPECT_TRUE(own.surface->configure(*loading.device, configuration).ok());
    std::this_thread::sleep_for(20ms);  // the next frame is due
    svg::draw_loading_frame(loading);
    return screen();
  };
  const std::vector<Colour> turned = frame(*own.loading);
  ASSERT_TRUE(own.loading->picture);
  const auto texture = own.loading->picture->texture.texture;
  const core::svg::Pixmap* pixels = own.loading->picture->pixels.get();

  own.loading->start = svg::LoadingIndicator::Clock::now();  // the rings stand still for 0.3 s
  const std::vector<Colour> still_over_turned = frame(*own.loading);
  ASSERT_TRUE(own.loading->picture);
  EXPECT_EQ(own.loading->picture->texture.texture, texture);
  EXPECT_EQ(own.loading->picture->pixels.get(), pixels);

  // A fresh indicator, its picture and texture new while the last are kept.
  svg::LoadingIndicator fresh = *own.loading;
  fresh.picture.reset();
  fresh.last_frame.reset();
  fresh.start = svg::LoadingIndicator::Clock::now();
  const std::vector<Colour> still = frame(fresh);
  ASSERT_FALSE(still.empty());
  ASSERT_TRUE(fresh.picture);
  EXPECT_NE(fresh.picture->texture.texture, texture);
  EXPECT_NE(turned, still);
  EXPECT_TRUE(still_over_turned == still) << "the picture drawn over the last one shows otherwise";
}

// The preview draws the clock's first frames only; a frame left for later
// that a part is about to show is waited for, so that no part is ever shown
// without its picture.
TEST_F(ClockRenderer, AFrameLeftForLaterIsWaitedForBeforeAPartShowsIt) {
  const auto builtin = assets::find("face.svg");
  ASSERT_TRUE(builtin);
  auto clock = ready_clock(std::string(*builtin));
  ASSERT_TRUE(clock);
  ASSERT_TRUE(clock->frames_running()) << "the preview drew every frame";
  // An hour whose cards the first seconds do not show.
  std::optional<core::TimeSnapshot> lacking;
  for (std::uint32_t hour = 0; hour < 24 && !lacking; ++hour) {
    const core::TimeSnapshot time{std::chrono::year{2024} / 12 / 24, hour, 47, 29, 500};
    for (const auto& renderer : clock->renderers())
      if (renderer->lacks_frame_at(time)) lacking = time;
  }
  ASSERT_TRUE(lacking);
  clock->render(*lacking);
  EXPECT_FALSE(clock->frames_running());
  std::size_t shown = 0;
  for (const auto& renderer : clock->renderers()) {
    EXPECT_FALSE(renderer->unfinished_set());
    const auto* glyph = dynamic_cast<const svg::GlyphRenderer*>(renderer.get());
    if (!glyph || !glyph->digit()) continue;
    ++shown;
    EXPECT_FALSE(glyph->glyph_set()->glyph_frames.at(*glyph->digit()).missing);
  }
  EXPECT_GT(shown, 40u);
}

TEST_F(ClockRenderer, TheBuiltInFaceDrawsEveryStepOfATurnAndThenTheCurrentSecond) {
  const auto builtin = assets::find("face.svg");
  ASSERT_TRUE(builtin);
  core::Settings settings;
  for (const char* off : {"snow", "lights", "wave"}) settings.insert(off, core::SettingValue::Boolean(false));
  auto clock = ready_clock(std::string(*builtin), settings);
  ASSERT_TRUE(clock);
  core::TimeSnapshot time{std::chrono::year{2024} / 12 / 24, 10, 19, 59, 500};
  settle(*clock, time);
  ASSERT_FALSE(clock->next_frame()) << "the cards rest";

  // 10:20:00 turns the minute card from 19 and the seconds card from 59. The
  // first frame comes 5 ms after the second begins, the next ones every
  // 16 ms for as long as the clock asks for them.
  std::vector<std::vector<std::uint32_t>> shown(clock->renderers().size());
  const auto record = [&] {
    for (std::size_t i = 0; i < shown.size(); ++i)
      if (const auto* glyph = dynamic_cast<const svg::GlyphRenderer*>(clock->renderers()[i].get());
          glyph && glyph->digit() && (shown[i].empty() || shown[i].back() != *glyph->digit()))
        shown[i].push_back(*glyph->digit());
  };
  record();
  time = {std::chrono::year{2024} / 12 / 24, 10, 20, 0, 5};
  const std::uint64_t before = clock->frames_presented();
  int frames = 0;
  for (; time.millisecond < 1000; time.millisecond += 16) {
    const std::uint64_t presented = clock->frames_presented();
    clock->render(time);
    ++frames;
    if (clock->frames_presented() != presented) record();
    if (!clock->next_frame()) break;
  }
  // Eight steps of 24 ms and the rest at 192 ms: drawn at 5, 37, 53, 85, 101,
  // 133, 149, 181 and 197 ms; the frames between show nothing new.
  EXPECT_EQ(time.millisecond, 197u) << "the clock goes quiet once the cards rest";
  EXPECT_EQ(frames, 13);
  EXPECT_EQ(clock->frames_presented() - before, 9u);

  const auto has = [&](const std::vector<std::uint32_t>& steps) {
    return std::find(shown.begin(), shown.end(), steps) != shown.end();
  };
  // The plates (frames 2..9 of the flap, 10 at rest), the minute digits'
  // flaps from 1 to 2 and from 9 to 0, the seconds' from 5 to 0 and 9 to 0.
  const std::vector<std::uint32_t> plate{10, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  EXPECT_EQ(std::count(shown.begin(), shown.end(), plate), 2) << "the minute and the seconds plate";
  EXPECT_TRUE(has({111, 26, 27, 28, 29, 74, 75, 76, 77, 112})) << "minute tens";
  EXPECT_EQ(
      std::count(shown.begin(), shown.end(), std::vector<std::uint32_t>{119, 58, 59, 60, 61, 66, 67, 68, 69, 110}), 2)
      << "minute ones and seconds ones";
  EXPECT_TRUE(has({115, 42, 43, 44, 45, 66, 67, 68, 69, 110})) << "seconds tens";

  // Half a second on nothing has changed, and the screen shows what a whole
  // new frame of that time shows: 10:20 00, the cards at rest.
  time.millisecond = 500;
  const std::uint64_t resting = clock->frames_presented();
  clock->render(time);
  EXPECT_EQ(clock->frames_presented(), resting);
  const auto on_screen = screen();
  clock->expose();
  clock->render(time);
  EXPECT_EQ(clock->frames_presented(), resting + 1);
  EXPECT_TRUE(on_screen == screen()) << "the screen at 10:20:00.500 is not the picture of that time";
}

// 300 small hands in a grid of 20 x 15 cells of 10 units, each upright at
// second 0 and turned about its foot to the right at second 15.
std::string many_hands_face() {
  std::string metadata, drawing;
  for (int i = 0; i < 300; ++i) {
    const int x = 10 * (i % 20), y = 10 * (i / 20);
    metadata += fmt::format(R"(<rotate id="h{}" value="$second * 6" center-x="{}" center-y="{}"/>)", i, x + 5, y + 9);
    drawing += fmt::format(R"(<g id="h{}"><rect x="{}" y="{}" width="4" height="8" fill="#e0e0e0"/></g>)", i, x + 3,
                           y + 1);
  }
  return R"(<svg xmlns="http://www.w3.org/2000/svg" width="200" height="200"><metadata><quillmere>)" + metadata +
         R"(</quillmere></metadata><rect width="200" height="200" fill="#203040"/>)" + drawing + "</svg>";
}

TEST_F(ClockRenderer, AFaceOfManyPartsIsDrawnInRunsAndGivesWayToInput) {
  auto clock = ready_clock(many_hands_face());
  ASSERT_TRUE(clock);
  ASSERT_GT(clock->renderers().size(), 256u) << "more parts than one run draws";
  settle(*clock, at_second(0));
  // The first hand and the last, drawn in different runs: the later run
  // draws over the earlier one.
  constexpr Point first_hand{57, 17}, last_hand{263, 169};
  constexpr Colour hand = 0xe0e0e0, ground = 0x203040;
  expect_colour(first_hand, hand, "the first hand, upright");
  expect_colour(last_hand, hand, "the last hand, upright");

  // A key waits: the frame is given up before it is done, and drawn whole
  // once the key has been taken.
  const std::uint64_t before = clock->frames_presented();
  SDL_Event key{};
  key.type = SDL_KEYDOWN;
  key.key.keysym.sym = SDLK_a;
  ASSERT_EQ(SDL_PushEvent(&key), 1) << SDL_GetError();
  clock->render(at_second(15));
  EXPECT_EQ(clock->frames_presented(), before) << "a frame was presented while a key waited";
  EXPECT_TRUE(clock->next_frame()) << "the given-up frame is due again";
  SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  clock->render(at_second(15));
  EXPECT_EQ(clock->frames_presented(), before + 1);
  expect_colour(first_hand, ground, "the first hand, turned away", 4);
  expect_colour(last_hand, ground, "the last hand, turned away", 4);
  expect_colour({first_hand.x + 4, first_hand.y + 4}, hand, "the first hand, pointing right");
}

TEST_F(ClockRenderer, BuiltInFaceSetsUpAndDraws) {
  const auto builtin = assets::find("face.svg");
  ASSERT_TRUE(builtin);
  LogCapture capture;
  auto clock = ready_clock(std::string(*builtin));
  ASSERT_TRUE(clock);
  settle(*clock, core::local_now());
  for (const auto& warning : capture.messages(log::Level::Warn)) ADD_FAILURE() << warning;
  EXPECT_GT(clock->renderers().size(), 1u);
  EXPECT_EQ(clock->layer_textures().size(), clock->renderers().size());
  save_screenshot("clock_builtin_face.ppm");
}

}  // namespace
}  // namespace quillmere::testing

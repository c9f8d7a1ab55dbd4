// The clock renderer's changes of what it shows, in a window: restyles with
// and without a crossfade, dimming, and resizes, also while it prepares.

#include "gui/clock_renderer_fixture.h"
#include "support/slow_face.h"

namespace quillmere::testing {
namespace {

TEST_F(ClockRenderer, StyleChangeWithAFadeCrossfadesAndSkipsRefreshesMeanwhile) {
  LogCapture capture;
  auto clock = ready_clock(face);
  ASSERT_TRUE(clock);
  settle(*clock, at_second(0));
  expect_colour(lamp, lamp_colour, "lamp in the first half of the minute");
  capture.clear();

  // Second 30: the lamp goes off, with a fade of 300 ms. (The sprite and the
  // glyph show frame 0 at seconds 0 and 30 alike.)
  clock->render(at_second(30));
  EXPECT_TRUE(logged(capture, log::Level::Info, "The style of the clock changed, drawing it again"));
  EXPECT_TRUE(clock->restyle_running());
  ASSERT_TRUE(render_until(*clock, at_second(30), [&] { return !clock->restyle_running(); }));
  ASSERT_TRUE(clock->crossfade_running());
  EXPECT_TRUE(logged(capture, log::Level::Debug, "The old style fades out in 300ms"));
  const auto infos = capture.messages(log::Level::Info);
  EXPECT_TRUE(std::any_of(infos.begin(), infos.end(),
                          [](const std::string& m) { return m.starts_with("New style drawn in "); }));
  EXPECT_TRUE(clock->next_frame());
  // In the frame of the install the old style is all but fully opaque.
  expect_colour(lamp, lamp_colour, "old style at the start of the crossfade", 40);

  // While the crossfade runs the style is not refreshed: second 0 would turn
  // the lamp on again.
  capture.clear();
  clock->render(at_second(0));
  EXPECT_FALSE(clock->restyle_running());
  EXPECT_FALSE(logged(capture, log::Level::Info, "The style of the clock changed, drawing it again"));
  const Colour between = pixel(lamp.x, lamp.y);
  for (int shift : {16, 8, 0}) {
    EXPECT_LE(channel(between, shift), std::max(channel(lamp_colour, shift), channel(dial_colour, shift)) + 4);
    EXPECT_GE(channel(between, shift), std::min(channel(lamp_colour, shift), channel(dial_colour, shift)) - 4);
  }

  std::this_thread::sleep_for(300ms);
  clock->render(at_second(30));  // the crossfade is over: released before drawing
  EXPECT_FALSE(clock->crossfade_running());
  EXPECT_FALSE(clock->next_frame());
  expect_colour(lamp, dial_colour, "lamp off after the crossfade", 4);
  EXPECT_FALSE(clock->restyle_running());
}

TEST_F(ClockRenderer, StyleChangeWithoutAFadeIsInstalledAtOnce) {
  without_lamp_fade();
  auto clock = ready_clock(face);
  ASSERT_TRUE(clock);
  settle(*clock, at_second(0));
  clock->render(at_second(30));
  ASSERT_TRUE(clock->restyle_running());
  ASSERT_TRUE(render_until(*clock, at_second(30), [&] { return !clock->restyle_running(); }));
  EXPECT_FALSE(clock->crossfade_running());
  expect_colour(lamp, dial_colour, "lamp off at once", 4);
}

TEST_F(ClockRenderer, DimPassMultipliesTheColoursAndStaysOnceMade) {
  auto clock = ready_clock(face);
  ASSERT_TRUE(clock);
  clock->set_brightness(1.0f);
  EXPECT_FALSE(clock->has_dim_pass());
  settle(*clock, at_second(0));

  clock->set_brightness(0.3f);
  EXPECT_TRUE(clock->has_dim_pass());
  clock->render(at_second(0));
  // The surface draws without sRGB conversion: every channel times 0.3.
  expect_colour(outside_face, 0x050a0e, "clear colour at 0.3", 1);
  expect_colour(lamp, 0x4c3d00, "lamp at 0.3", 2);

  clock->set_brightness(-1.0f);
  clock->render(at_second(0));
  expect_colour(lamp, 0x000000, "below 0: black", 0);

  clock->set_brightness(1.0f);
  EXPECT_TRUE(clock->has_dim_pass());
  clock->render(at_second(0));
  expect_colour(lamp, lamp_colour, "undimmed again");
}

TEST_F(ClockRenderer, ResizeOfTheClock) {
  LogCapture capture;
  auto clock = ready_clock(face);
  ASSERT_TRUE(clock);
  settle(*clock, at_second(0));
  capture.clear();

  clock->resize({0, 0});
  clock->resize({320, 240});
  EXPECT_TRUE(logged(capture, log::Level::Debug, "Resize to unchanged size 320x240 - skipped"));
  EXPECT_EQ(capture.messages(log::Level::Info).size(), 0u);
  EXPECT_FALSE(clock->background_due());

  // A restyle running at the resize is abandoned: the next frame's refresh
  // prepares the same change again, installed without a crossfade.
  clock->render(at_second(30));
  ASSERT_TRUE(clock->restyle_running());
  clock->resize({400, 300});
  EXPECT_FALSE(clock->restyle_running());
  EXPECT_FALSE(clock->face().last_values);
  EXPECT_TRUE(clock->background_due());
  EXPECT_EQ(clock->surface_config().width, 400u);
  // 400 x 300 at 0.9: a box of 360 x 270, a drawing of 270 x 270 and a
  // preview of 90 x 90 pixels.
  EXPECT_EQ(clock->background_size(), (core::PixelSize{270, 270}));
  ASSERT_TRUE(clock->layer_textures()[0]);
  EXPECT_EQ(clock->layer_textures()[0]->texture->width(), 90u);
  std::vector<std::string> stages;
  for (const auto& message : capture.messages(log::Level::Info, "quillmere_core::timing"))
    stages.push_back(message.substr(0, message.find(" took ")).substr(0, message.find(" total")));
  EXPECT_EQ(stages, (std::vector<std::string>{"Resize: background preview", "Resize: element renderers", "Resize:"}));

  capture.clear();
  clock->render(at_second(30));
  EXPECT_TRUE(logged(capture, log::Level::Info, "The style of the clock changed, drawing it again"));
  EXPECT_TRUE(logged(capture, log::Level::Debug, "Rendering full size background 360x270..."));
  ASSERT_TRUE(render_until(*clock, at_second(30), [&] { return !clock->restyle_running(); }));
  EXPECT_FALSE(clock->crossfade_running());
  settle(*clock, at_second(30));
}

TEST_F(ClockRenderer, ResizeWhilePreparingStartsThePreviewAgain) {
  LogCapture capture;
  // A face slow enough to prepare that the first preview still runs when the
  // window is resized.
  auto preparing = setup(face_with_many_parts(400, 10, 12));
  ASSERT_TRUE(preparing.ok()) << preparing.message();
  (*preparing)->resize({0, 200});
  (*preparing)->resize({320, 240});
  for (const auto& message : capture.messages(log::Level::Info)) EXPECT_FALSE(message.starts_with("Resize")) << message;

  (*preparing)->resize({400, 300});
  EXPECT_TRUE(logged(capture, log::Level::Info, "Resize to 400x300 while preparing, preparing again"));
  auto poll = poll_until_done(**preparing);
  ASSERT_TRUE(std::holds_alternative<std::unique_ptr<core::renderer::Renderer>>(poll)) << std::get<Error>(poll).message;
  auto& clock = static_cast<svg::SvgClockRenderer&>(*std::get<std::unique_ptr<core::renderer::Renderer>>(poll));
  EXPECT_EQ(clock.surface_config().width, 400u);
  EXPECT_EQ(clock.background_size(), (core::PixelSize{360, 270}));  // the 400 x 300 drawing in its box

  // The first preview stops at its next check and sends nothing.
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (!logged(capture, log::Level::Debug, "Preparation for 320x240 cancelled") &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(5ms);
  EXPECT_TRUE(logged(capture, log::Level::Debug, "Preparation for 320x240 cancelled"));
  EXPECT_FALSE(logged(capture, log::Level::Debug, "Preparation for 400x300 cancelled"));
  EXPECT_TRUE(logged(capture, log::Level::Debug, "Rendering preview background 400x300..."));
  settle(clock, at_second(0));
}

}  // namespace
}  // namespace quillmere::testing

// A clock whose window keeps its last frame draws a frame again only where
// its parts moved, and leaves out what opaque layers hide. Every such frame
// must be the frame a whole drawing gives: after each frame the kept frame
// is read back and compared with the same style, its parts as they now
// stand, drawn whole into a texture of its own, once as the clock draws them
// and once with nothing left out.

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "assets.h"
#include "clock_test_support.h"
#include "renderer/svg/crossfade.h"
#include "renderer/svg/element/hand.h"

namespace quillmere::testing {
namespace {

namespace gpu = core::platform::gpu;
using core::renderer::svg::SvgClockRenderer;

// Where the two frames differ by more than 1 in a channel, as a message;
// none when they agree everywhere.
std::optional<std::string> first_difference(const std::vector<std::uint8_t>& kept,
                                            const std::vector<std::uint8_t>& whole, std::uint32_t width) {
  if (kept.size() != whole.size()) return fmt::format("{} bytes against {}", kept.size(), whole.size());
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (std::abs(int{kept[i]} - int{whole[i]}) <= 1) continue;
    const std::size_t pixel = i / 4;
    return fmt::format("pixel ({}, {}) channel {}: {} drawn in part, {} drawn whole", pixel % width, pixel / width,
                       i % 4, kept[i], whole[i]);
  }
  return std::nullopt;
}

class ChangedDrawing : public ClockTest, public ::testing::WithParamInterface<core::PixelSize> {
 protected:
  core::PixelSize window_size() const override { return GetParam(); }

  std::size_t left_out_ = 0;

  // The frame as the clock's surface keeps it, and as the clock's present
  // style draws it whole at `time`, dimmed as the clock dims it: with the
  // parts as the clock draws them, and with every part drawn whole, for
  // which the parts are uncovered and covered again. `left_out` counts the
  // rectangles the parts leave out of their drawn area.
  std::optional<std::string> check_frame(SvgClockRenderer& clock, const core::TimeSnapshot& time) {
    auto frame = clock.surface()->get_current_texture();
    if (!frame) return frame.message();
    auto kept = clock.queue()->read_texture(*frame->texture);
    if (!kept) return kept.message();
    if (auto difference = differs_from_whole(clock, *kept)) return *difference;

    const auto drawn_rects = [&] {
      std::vector<core::PixelRect> area;
      for (const auto& renderer : clock.renderers()) renderer->drawn_area(area);
      return area.size();
    };
    // Only the hands leave anything out; the others are not updated twice,
    // as a fade goes on by the clock.
    const auto hands = [&](auto&& each) {
      for (const auto& renderer : clock.renderers())
        if (auto* hand = dynamic_cast<core::renderer::svg::HandRenderer*>(renderer.get())) each(*hand);
    };
    const std::size_t covered = drawn_rects();
    hands([&](auto& hand) {
      hand.set_cover(nullptr);
      hand.update(*clock.queue(), time);
    });
    left_out_ += drawn_rects() - covered;
    auto uncovered = differs_from_whole(clock, *kept);
    clock.cover_parts();
    hands([&](auto& hand) { hand.update(*clock.queue(), time); });
    if (uncovered) return "with nothing left out, " + *uncovered;
    return std::nullopt;
  }

  static std::optional<std::string> differs_from_whole(const SvgClockRenderer& clock,
                                                       const std::vector<std::uint8_t>& kept) {
    const auto& config = clock.surface_config();
    auto whole = clock.device()->create_texture({"Whole Frame",
                                                 {config.width, config.height, 1},
                                                 config.format,
                                                 gpu::TextureUsage::RenderAttachment | gpu::TextureUsage::CopySrc});
    auto encoder = clock.device()->create_command_encoder({"Whole Frame Encoder"});
    SvgClockRenderer::encode_pass(encoder, whole->create_view(), *clock.pipelines(), clock.clear_colour(),
                                  clock.layer_textures(), clock.renderers());
    if (clock.has_dim_pass())
      core::renderer::svg::DimPass::create(*clock.device(), config.format)
          .draw(encoder, whole->create_view(), clock.brightness());
    clock.queue()->submit(encoder.finish());
    auto drawn = clock.queue()->read_texture(*whole);
    if (!drawn) return drawn.message();
    return first_difference(kept, *drawn, config.width);
  }

  // Renders 16 ms steps from `from` for `steps` frames, checking each; the
  // clock is first brought to its full-size background.
  void run(SvgClockRenderer& clock, core::TimeSnapshot from, int steps) {
    ASSERT_TRUE(clock.surface()->keeps_contents()) << "the window is drawn into directly";
    ASSERT_TRUE(render_until(clock, from, [&] {
      return !clock.background_running() && !clock.background_due() && !clock.restyle_running();
    }));
    const std::uint64_t in_part = clock.frames_drawn_in_part();
    core::TimeSnapshot time = from;
    for (int step = 0; step < steps; ++step) {
      clock.render(time);
      if (auto difference = check_frame(clock, time)) {
        FAIL() << fmt::format("{:02}:{:02}.{:03}: ", time.minute, time.second, time.millisecond) << *difference;
      }
      time.millisecond += 16;
      if (time.millisecond >= 1000) {
        time.millisecond -= 1000;
        if (++time.second == 60) {
          time.second = 0;
          ++time.minute;
        }
      }
    }
    EXPECT_GT(clock.frames_drawn_in_part() - in_part, static_cast<std::uint64_t>(steps / 2))
        << "most frames are drawn only where they changed";
    expect_screen_shows_kept_frame(clock);
  }

  // Where the window lies on the screen, it shows the frame the surface keeps.
  void expect_screen_shows_kept_frame(const SvgClockRenderer& clock) {
    const auto& config = clock.surface_config();
    const Screen* screen = DefaultScreenOfDisplay(display_);
    if (config.width > static_cast<std::uint32_t>(WidthOfScreen(screen)) ||
        config.height > static_cast<std::uint32_t>(HeightOfScreen(screen)))
      return;
    auto frame = clock.surface()->get_current_texture();
    ASSERT_TRUE(frame.ok());
    auto kept = clock.queue()->read_texture(*frame->texture);
    ASSERT_TRUE(kept.ok());
    pump();
    XImage* shot = XGetImage(display_, x11_window_, 0, 0, config.width, config.height, AllPlanes, ZPixmap);
    ASSERT_NE(shot, nullptr);
    int wrong = 0;
    for (std::uint32_t y = 0; y < config.height; ++y)
      for (std::uint32_t x = 0; x < config.width; ++x) {
        const std::size_t at = 4 * (std::size_t{y} * config.width + x);
        // The kept bytes are blue, green, red, alpha.
        const Colour kept_colour = Colour{(*kept)[at + 2]} << 16 | Colour{(*kept)[at + 1]} << 8 | (*kept)[at];
        const auto shown = static_cast<Colour>(XGetPixel(shot, static_cast<int>(x), static_cast<int>(y)) & 0xffffff);
        if (!near(shown, kept_colour, 1) && wrong++ == 0)
          ADD_FAILURE() << "the screen shows " << hex(shown) << " at (" << x << ", " << y << "), the frame "
                        << hex(kept_colour);
      }
    XDestroyImage(shot);
    EXPECT_EQ(wrong, 0);
  }
};

// The built-in face with falling snow, the lights, the seconds and the wave
// of cards at the turn of the minute.
TEST_P(ChangedDrawing, TheBuiltInFaceThroughSnowAndTheTurnOfAMinute) {
  core::Settings settings;
  settings.insert("wave", core::SettingValue::Boolean(true));
  auto clock = ready_clock(std::string(assets::find("face.svg").value_or("")), settings);
  ASSERT_NE(clock, nullptr);
  core::TimeSnapshot from = at_second(58, 500);
  // From half a second before the turn to the end of the wave and on, with
  // the snow falling throughout.
  run(*clock, from, 280);
  if (GetParam().width >= 1280) EXPECT_GT(left_out_, 0u) << "the snow behind the clock's body is left out";
}

// A hand that sweeps over a digit while it fades, covering and then
// uncovering it, and over a hand that stands still; all of it dimmed.
TEST_P(ChangedDrawing, AHandPassingOverAFadeAndAStillHandDimmed) {
  const std::string face = R"(<svg xmlns="http://www.w3.org/2000/svg" width="200" height="150">
    <metadata><quillmere>
      <sprite id="digit" value="$second % 2" glyphs="num" at="num_at" fade="600"/>
      <rotate id="hand" value="$millisecond * 0.36" center-x="100" center-y="75"/>
      <rotate id="still" value="60" center-x="100" center-y="75"/>
    </quillmere></metadata>
    <rect width="200" height="150" fill="#203040"/>
    <g id="num_0"><rect x="90" y="30" width="20" height="30" fill="#ffffff"/></g>
    <g id="num_1"><rect x="85" y="35" width="30" height="20" fill="#ff8000"/></g>
    <circle id="num_at" cx="100" cy="45" r="1"/>
    <g id="hand"><rect x="97" y="10" width="6" height="66" fill="#e02020" opacity="0.8"/></g>
    <g id="still"><rect x="98" y="15" width="4" height="60" fill="#20e040" opacity="0.7"/></g>
  </svg>)";
  auto clock = ready_clock(face);
  ASSERT_NE(clock, nullptr);
  clock->set_brightness(0.6f);
  run(*clock, at_second(20, 900), 90);
}

INSTANTIATE_TEST_SUITE_P(Sizes, ChangedDrawing,
                         ::testing::Values(core::PixelSize{1920, 1080}, core::PixelSize{1280, 720},
                                           core::PixelSize{152, 112}),
                         [](const auto& info) { return fmt::format("{}x{}", info.param.width, info.param.height); });

}  // namespace
}  // namespace quillmere::testing

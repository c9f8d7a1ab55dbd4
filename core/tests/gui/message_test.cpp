/*
 * Tests the screen that explains why no clock face can be shown: its layout, how it resizes, the
 * view falling back to it, and the SVG it is drawn from. The MessageScreen fixture skips without
 * DISPLAY, keeps one event loop per test and makes hidden windows of physical size through it.
 * Renderers are built on those windows and checked through pixels(), one 32-bit value per pixel in
 * rows of size().width, where zero is black.
 */
#include "renderer/message.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "assets.h"
#include "platform/event_loop.h"
#include "support/log_capture.h"
#include "timing.h"
#include "view.h"

namespace quillmere::core::renderer {
namespace {

// A title and two lines, shared by the tests that look only at layout and resizing.
const MessageTexts kTexts{
    "The screensaver cannot run on this computer",
    {"No graphics card is available through Vulkan, Metal or Direct3D 12.", "This is usual in a virtual machine."}};

class MessageScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no display";
    auto created = platform::EventLoop::create();
    ASSERT_TRUE(created.ok()) << created.message();
    loop = std::move(*created);
  }
  std::shared_ptr<platform::Window> window(PixelSize size) {
    platform::WindowAttributes attributes;
    attributes.title = "message test";
    attributes.inner_size = size;
    attributes.size_is_physical = true;
    attributes.visible = false;
    auto made = loop->create_window(attributes);
    EXPECT_TRUE(made.ok());
    return made.ok() ? *made : nullptr;
  }
  std::unique_ptr<platform::EventLoop> loop;
};

// Row-major lookup: on an 800-wide screen, (5, 5) is element 5 * 800 + 5 = 4005.
std::uint32_t at(const MessageRenderer& m, std::uint32_t x, std::uint32_t y) {
  return m.pixels()[y * m.size().width + x];
}

TEST_F(MessageScreen, ComposesTheLogoAboveTheCentredTexts) {
  auto renderer = MessageRenderer::create(window({800, 600}), kTexts);
  ASSERT_TRUE(renderer.ok()) << renderer.message();
  const MessageRenderer& m = **renderer;
  ASSERT_EQ(m.size(), (PixelSize{800, 600}));
  ASSERT_EQ(m.pixels().size(), 800u * 600u);
  EXPECT_EQ(at(m, 5, 5), 0u);  // black around everything

  // The title's baseline lies at about 342; its glyphs stand just above it,
  // grey, and centred across.
  std::uint32_t lit_left = 800, lit_right = 0;
  // Rows 325 to 342 hold the title's glyphs; the leftmost and rightmost lit columns found there
  // give its centre and its width.
  for (std::uint32_t y = 325; y < 343; ++y)
    for (std::uint32_t x = 0; x < 800; ++x)
      if (at(m, x, y) != 0) {
        lit_left = std::min(lit_left, x);
        lit_right = std::max(lit_right, x);
      }
  ASSERT_LT(lit_left, lit_right);
  EXPECT_NEAR((lit_left + lit_right) / 2.0, 400.0, 6.0);
  EXPECT_LE(lit_right - lit_left, 720u);  // never wider than 90 % of the window

  // The logo is a 120-pixel square from (340, 180); something of it is lit.
  if (!assets::find("logo.png")) GTEST_SKIP() << "this build has no logo";
  // Stops at the first lit pixel, since only some of the logo need show.
  bool logo_drawn = false;
  for (std::uint32_t y = 180; y < 300 && !logo_drawn; ++y)
    for (std::uint32_t x = 340; x < 460 && !logo_drawn; ++x) logo_drawn = at(m, x, y) != 0;
  EXPECT_TRUE(logo_drawn);
}

TEST_F(MessageScreen, IgnoresZeroAndUnchangedSizesAndWarnsOfHugeOnes) {
  auto renderer = MessageRenderer::create(window({200, 100}), kTexts);
  ASSERT_TRUE(renderer.ok()) << renderer.message();
  MessageRenderer& m = **renderer;
  const auto before = m.pixels();
  testing::LogCapture capture;
  // A zero width and an unchanged size are dropped silently; a width of 2^31 fails in the surface
  // and is only logged as a warning, so the size and pixels stay as they were.
  m.resize({0, 50});
  m.resize({200, 100});
  m.resize({1u << 31, 100});
  EXPECT_EQ(m.size(), (PixelSize{200, 100}));
  EXPECT_EQ(m.pixels(), before);
  EXPECT_EQ(capture.messages(log::Level::Warn, "quillmere_core::renderer::message"),
            std::vector<std::string>{
                "Could not resize the message surface: Surface size 2147483648x100 out of range for backend."});
  // The message screen asks for no further frame, yet render is still called once after the
  // refused resizes.
  EXPECT_EQ(m.next_frame(), std::nullopt);
  m.render(TimeSnapshot{});
}

// A first preparation that fails at its first poll.
struct FailingPreparing : Preparing {
  // Fails on the first poll, so the view never has a prepared face and must swap in a message
  // renderer on the first redraw.
  Poll poll() override { return Error{"Errors in the clock metadata:\n<spin>: unknown tag"}; }
  void resize(PixelSize) override {}
  std::optional<std::chrono::steady_clock::time_point> last_loading_frame() const override { return std::nullopt; }
};

TEST_F(MessageScreen, AFirstPreparationThatFailsShowsWhyTheFaceCannotBeShown) {
  View view(std::make_unique<FailingPreparing>(), window({320, 240}), {}, 1000);
  testing::LogCapture capture;
  ASSERT_TRUE(view.redraw().ok());
  EXPECT_FALSE(view.is_preparing());
  auto* message = dynamic_cast<MessageRenderer*>(view.current_renderer());
  ASSERT_NE(message, nullptr);
  // The heading line of the error is left out of the screen, which shows only the line after it,
  // while the log keeps the whole error.
  EXPECT_EQ(message->texts(), (MessageTexts{"This clock face cannot be shown", {"<spin>: unknown tag"}}));
  EXPECT_EQ(message->size(), (PixelSize{320, 240}));
  // At least one pixel is not black, so something was drawn.
  EXPECT_NE(std::count(message->pixels().begin(), message->pixels().end(), 0u),
            static_cast<std::ptrdiff_t>(message->pixels().size()));
  EXPECT_EQ(
      capture.messages(log::Level::Error, "quillmere_core::view"),
      std::vector<std::string>{"Renderer preparation failed: Errors in the clock metadata:\n<spin>: unknown tag"});
}

TEST(MessageSvg, EscapesTheTextsAndPlacesTheLines) {
  // Text is escaped exactly once: "&amp;" becomes "&amp;amp;", and x is 400, half the width of
  // 800.
  const std::string svg = message_svg({"a < b & c", {"&amp;"}}, {800, 600}, 300.0f);
  EXPECT_EQ(svg,
            "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"800\" height=\"600\" font-family=\"sans-serif\" "
            "text-anchor=\"middle\"><text x=\"400\" y=\"342.24\" font-size=\"19.2\" fill=\"#e0e0e0\">a &lt; b &amp; "
            "c</text><text x=\"400\" y=\"377.75998\" font-size=\"13.440001\" fill=\"#a0a0a0\">&amp;amp;</text></svg>");
}

}  // namespace
}  // namespace quillmere::core::renderer

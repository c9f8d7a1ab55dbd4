// The preparation jobs run on the test's thread with a real GPU device: what
// each job sends, its log lines, cancelling, and failures of the element
// renderers.

#include <algorithm>
#include <fstream>
#include <functional>
#include <sstream>

#include "assets.h"
#include "gui/gpu_test_support.h"
#include "metadata/parser.h"
#include "renderer/svg/element/badge.h"
#include "renderer/svg/preparation_jobs.h"
#include "renderer/svg/quad.h"
#include "renderer/svg/renderer.h"
#include "renderer/svg/style.h"
#include "settings.h"
#include "support/log_capture.h"
#include "svg/raster_tree.h"
#include "timing.h"

namespace quillmere::testing {
namespace {

namespace svg = core::renderer::svg;
using namespace std::chrono_literals;
using svg::PreparationResult;

// Reads the fixture face as raw bytes; if the file cannot be opened the text comes back empty
// rather than throwing.
std::string read_face() {
  std::ifstream in(std::string(QUILLMERE_FIXTURES) + "/clock/test_face.svg", std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Builds on GpuTest's device_ and queue_, adding one pipeline set that every job in a test shares
// and the fixture face's text.
class Preparation : public GpuTest {
 protected:
  void SetUp() override {
    GpuTest::SetUp();
    // When GpuTest has skipped there is no device to build pipelines on, so set-up stops here.
    if (IsSkipped()) return;
    // Made once per test for Rgba8Unorm and held through shared_ptr, so each job started from this
    // fixture gets the same pipelines.
    pipelines_ = std::make_shared<const core::renderer::PipelineSet>(
        core::renderer::create_pipelines(*device_, gpu::TextureFormat::Rgba8Unorm));
  }

  // The first refresh of a face: what a preparation is made from.
  svg::RefreshedLayers refreshed(const std::string& text) {
    // Parsed with empty settings; a failure is recorded but the test goes on with default
    // metadata, so later checks still report.
    auto metadata = core::metadata::parse_metadata(text, core::Settings{});
    EXPECT_TRUE(metadata.ok()) << (metadata.ok() ? "" : metadata.message());
    svg::PreparedFace face{text, metadata.ok() ? *metadata : core::metadata::ClockMetadata{}, std::nullopt, 0};
    // A fixed date and time, so every test refreshes the face into the same layers.
    auto outcome = svg::refresh_layers(face, core::TimeSnapshot{std::chrono::year{2024} / 12 / 24, 10, 0, 0, 0});
    EXPECT_TRUE(std::holds_alternative<svg::RefreshedLayers>(outcome));
    // An outcome other than RefreshedLayers yields empty layers instead of throwing from std::get,
    // so the test continues after the recorded failure.
    return std::holds_alternative<svg::RefreshedLayers>(outcome) ? std::get<svg::RefreshedLayers>(outcome)
                                                                 : svg::RefreshedLayers{};
  }

  // Builds a preview job from the refreshed face with a default stop token, which never reports a
  // stop, and the shared GPU objects; its last fields are left empty, and tests set cancel and
  // sent themselves.
  svg::PreviewJob preview_job(const std::string& text, core::PixelSize window) {
    auto layers = refreshed(text);
    return {layers.svg,
            layers.layers,
            layers.elements,
            std::stop_token{},
            {device_, queue_, pipelines_},
            window,
            layers.size_fraction,
            std::nullopt,
            {}};
  }

  // The one message the channel got, if any.
  template <class T>
  std::optional<T> received(core::Receiver<T>& receiver) {
    // Does not block: only a Received status gives a value; an empty channel, or any other status,
    // gives nullopt.
    auto got = receiver.try_receive();
    return got.status == core::ReceiveStatus::Received ? std::move(got.value) : std::nullopt;
  }

  std::shared_ptr<const core::renderer::PipelineSet> pipelines_;
  std::string face_ = read_face();
};

// The preview job runs to the end on this thread, with its size, its renderers and its log lines
// checked.
TEST_F(Preparation, PreviewRasterisesAtAThirdOfTheFaceBoxAndPreparesEveryElement) {
  LogCapture capture;
  auto [sender, receiver] = core::make_channel<PreparationResult>();
  auto job = preview_job(face_, {800, 600});
  // The loop is woken once the preview is there to take.
  std::optional<PreparationResult> message;
  int woken = 0;
  // Reading the channel inside the callback shows the preview is already sent when the loop is
  // woken.
  job.sent = [&, &receiver = receiver] {
    ++woken;
    message = received(receiver);
  };
  // Runs on this thread, so when it returns the callback has already run.
  svg::prepare_preview(sender, std::move(job));

  EXPECT_EQ(woken, 1);
  ASSERT_TRUE(message);
  auto* preview = std::get_if<PreparationResult::Preview>(&message->value);
  ASSERT_NE(preview, nullptr) << std::get<PreparationResult::Failed>(message->value).message;
  // Face box 720 x 540, preview 240 x 180: the square drawing fits as 180 x 180.
  EXPECT_EQ(preview->background_size, (core::PixelSize{540, 540}));
  ASSERT_FALSE(preview->layer_pixmaps.empty());
  ASSERT_TRUE(preview->layer_pixmaps[0]);
  // 800 x 600 gives a face box of 720 x 540; a third of that is 240 x 180, and the square drawing
  // fits as 180 x 180.
  EXPECT_EQ(preview->layer_pixmaps[0]->width, 180u);
  EXPECT_EQ(preview->layer_pixmaps[0]->height, 180u);
  // Three elements and the badge, last.
  ASSERT_EQ(preview->renderers.size(), 4u);
  // The badge renderer comes after the face's own elements.
  EXPECT_NE(dynamic_cast<const svg::BadgeRenderer*>(preview->renderers.back().get()), nullptr);

  std::vector<std::string> lines;
  // Element lines end in a varying time; find gives the space before "prepared", and adding the 13
  // characters of " prepared in " keeps the text up to and including its trailing space.
  for (const auto& message : capture.messages(log::Level::Debug, "quillmere_core::renderer::svg::renderer"))
    lines.push_back(message.starts_with("  Element '") ? message.substr(0, message.find(" prepared in ") + 13)
                                                       : message);
  // The background line names the window size, then each element's creation and preparation follow
  // in the face's order.
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "Rendering preview background 800x600...",
                       "Creating element renderers...",
                       "  Creating renderer for element 'hand'",
                       "  Element 'hand' prepared in ",
                       "  Creating renderer for element 'dots'",
                       "  Element 'dots' prepared in ",
                       "  Creating renderer for element 'digit'",
                       "  Element 'digit' prepared in ",
                   }));
}

TEST_F(Preparation, TheBuiltInFacePreparesAndDrawsInTheSmallestWindows) {
  // The usual preview window and the smallest one: the face keeps a pixel a
  // side, and frames too small to show are transparent.
  const auto builtin = assets::find("face.svg");
  ASSERT_TRUE(builtin);
  const std::string face(*builtin);
  struct Case {
    core::PixelSize window, background;
  };
  // Each case pairs a window with the background size it must give: 152 x 112 gives 137 x 75, and
  // 1 x 1 stays 1 x 1.
  for (const Case& c : {Case{{152, 112}, {137, 75}}, Case{{1, 1}, {1, 1}}}) {
    SCOPED_TRACE(fmt::format("{}x{}", c.window.width, c.window.height));
    auto [sender, receiver] = core::make_channel<PreparationResult>();
    svg::prepare_preview(sender, preview_job(face, c.window));
    auto message = received(receiver);
    ASSERT_TRUE(message);
    auto* preview = std::get_if<PreparationResult::Preview>(&message->value);
    ASSERT_NE(preview, nullptr) << std::get<PreparationResult::Failed>(message->value).message;
    EXPECT_EQ(preview->background_size, c.background);

    // Drawn as the first frame is, over a clear colour the face has not.
    svg::write_centred_quad(*queue_, *pipelines_, c.background, c.window);
    // The layers are uploaded placed as the background sits centred in the window.
    const auto layers = svg::upload_layers(*device_, *queue_, preview->layer_pixmaps, {c.background, c.window});
    for (const auto& renderer : preview->renderers)
      renderer->update(*queue_, core::TimeSnapshot{std::chrono::year{2024} / 12 / 24, 10, 20, 30, 0});
    auto into = target(c.window);
    auto encoder = device_->create_command_encoder({"Test Encoder"});
    // Magenta is the clear colour; the middle pixel is compared against it.
    svg::SvgClockRenderer::encode_pass(encoder, into->create_view(), *pipelines_,
                                       core::renderer::create_clear_colour(*device_, *pipelines_, {1.0, 0.0, 1.0, 1.0}),
                                       layers, preview->renderers);
    queue_->submit(encoder.finish());
    // Rows are the window's width apart; for the 1 x 1 window the middle is pixel (0, 0).
    const auto middle = pixel_at(read(*into), c.window.width, c.window.width / 2, c.window.height / 2);
    EXPECT_NE(middle, (Rgba{255, 0, 255, 255})) << to_text(middle);
  }
}

// The stop is requested before the job starts, as when a newer preview takes its place.
TEST_F(Preparation, CancelledPreviewLogsItsOwnSizeAndSendsNothing) {
  LogCapture capture;
  auto [sender, receiver] = core::make_channel<PreparationResult>();
  auto job = preview_job(face_, {640, 480});
  std::stop_source newer_preview;
  job.cancel = newer_preview.get_token();
  newer_preview.request_stop();
  bool woken = false;
  job.sent = [&] { woken = true; };
  svg::prepare_preview(sender, std::move(job));
  // Nothing is sent and the sent callback never runs.
  EXPECT_EQ(receiver.try_receive().status, core::ReceiveStatus::Empty);
  EXPECT_FALSE(woken);
  const auto lines = capture.messages(log::Level::Debug);
  // The log names the cancelled job's own size, 640x480, and lacks the element line, so it stopped
  // before any renderer was made.
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Preparation for 640x480 cancelled"), lines.end());
  EXPECT_EQ(std::find(lines.begin(), lines.end(), "Creating element renderers..."), lines.end());
}

TEST_F(Preparation, AJobDroppedBeforeDuringOrAfterItsUploadsEndsWithItAndLeavesNoWork) {
  // A dropped job's thread is stopped and joined at once, whatever it was
  // doing: drawing, recording its GPU work, waiting for that work to run, or
  // done with its message not yet taken. What it made is let go, and that
  // too runs on this thread.
  enum class Moment { AtOnce, WhileItRecords, AfterPartOfItsWork, AfterAllOfItsWork };
  // Previews are dropped at all four moments, backgrounds only at the last two.
  const struct {
    const char* name;
    Moment moment;
    bool background;
  } cases[] = {
      {"preview dropped at once", Moment::AtOnce, false},
      {"preview dropped while it records", Moment::WhileItRecords, false},
      {"preview dropped after part of its work ran", Moment::AfterPartOfItsWork, false},
      {"preview dropped with its message untaken", Moment::AfterAllOfItsWork, false},
      {"background dropped after part of its work ran", Moment::AfterPartOfItsWork, true},
      {"background dropped with its message untaken", Moment::AfterAllOfItsWork, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto layers = refreshed(face_);
    std::optional<svg::Job<PreparationResult>> job;
    if (c.background)
      job = svg::start_background_thread(
          {layers.layers, {720, 540}, {device_, queue_, pipelines_}, {{720, 540}, {800, 600}}, {}});
    else
      job = svg::start_preview_thread(preview_job(face_, {800, 600}));
    // A 30 s deadline ends each wait, so a job that never reaches the moment makes the test go on
    // rather than hang.
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    const auto until = [&](const std::function<bool()>& done) {
      while (!done() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
    };
    std::optional<PreparationResult> untaken;
    switch (c.moment) {
      case Moment::AtOnce: break;
      // Drops the job once it has recorded GPU work on the queue, before any of that work has run.
      case Moment::WhileItRecords: until([&] { return queue_->has_recorded_work(); }); break;
      case Moment::AfterPartOfItsWork:
        until([&] { return queue_->has_recorded_work(); });
        // Runs only the work recorded up to now, so the job is dropped with the rest still to
        // come.
        queue_->run_recorded_work(std::chrono::steady_clock::now());
        break;
      case Moment::AfterAllOfItsWork:
        until([&] {
          // Each poll runs work due within the next 4 ms and then looks for the job's message,
          // until it arrives.
          queue_->run_recorded_work(std::chrono::steady_clock::now() + 4ms);
          untaken = received(job->receiver);
          return untaken.has_value();
        });
        ASSERT_TRUE(untaken.has_value());
        EXPECT_FALSE(std::holds_alternative<PreparationResult::Failed>(untaken->value));
        break;
    }
    // The job is dropped before its message, so the message outlives the thread that made it; what
    // the drop releases is run here, after which the queue must hold no work.
    job.reset();
    untaken.reset();
    run_recorded_work();
    EXPECT_FALSE(queue_->has_recorded_work());
  }
}

TEST_F(Preparation, ElementThatCannotBePreparedFailsThePreviewAndTheRestyle) {
  // Frame 1 of the glyph set is missing.
  std::string broken = face_;
  const std::string frame = R"(<g id="num_1">)";
  ASSERT_NE(broken.find(frame), std::string::npos);
  // Renaming num_1 to num_2 leaves frames 0 and 2, a gap that preparing the sprite rejects.
  broken.replace(broken.find(frame), frame.size(), R"(<g id="num_2">)");
  const std::string expected = "frame num_1 is missing: frames are numbered from 0 without gaps";

  auto [sender, receiver] = core::make_channel<PreparationResult>();
  svg::prepare_preview(sender, preview_job(broken, {320, 240}));
  auto message = received(receiver);
  ASSERT_TRUE(message);
  auto* failed = std::get_if<PreparationResult::Failed>(&message->value);
  ASSERT_NE(failed, nullptr);
  EXPECT_EQ(failed->message, expected);

  auto [restyle_sender, restyle_receiver] = core::make_channel<svg::RestyleResult>();
  // The restyle, made from the same broken face at 320 x 240, fails with the same message as an
  // Error.
  svg::prepare_restyle(restyle_sender, {refreshed(broken), device_, queue_, pipelines_, 320, 240});
  auto restyle = received(restyle_receiver);
  ASSERT_TRUE(restyle);
  ASSERT_TRUE(std::holds_alternative<Error>(*restyle));
  EXPECT_EQ(std::get<Error>(*restyle).message, expected);
}

TEST_F(Preparation, RestyleAndBackgroundRasteriseAtFullSize) {
  auto layers = refreshed(face_);
  auto [sender, receiver] = core::make_channel<svg::RestyleResult>();
  svg::prepare_restyle(sender, {layers, device_, queue_, pipelines_, 320, 240});
  auto restyle = received(receiver);
  ASSERT_TRUE(restyle);
  auto* style = std::get_if<svg::NewStyle>(&*restyle);
  ASSERT_NE(style, nullptr) << std::get<Error>(*restyle).message;
  // 320 x 240 gives a face box of 288 x 216, and the square drawing fits as 216 x 216 at full
  // size.
  EXPECT_EQ(style->background_size, (core::PixelSize{216, 216}));
  ASSERT_TRUE(style->layer_pixmaps[0]);
  EXPECT_EQ(style->layer_pixmaps[0]->width, 216u);
  EXPECT_EQ(style->renderers.size(), 4u);
  // Each layer has its own pixmap, index for index.
  EXPECT_EQ(style->layers.size(), style->layer_pixmaps.size());

  auto [background_sender, background_receiver] = core::make_channel<PreparationResult>();
  const svg::LayerPlacement placement{{216, 216}, {320, 240}};
  // The background gets the 288 x 216 face box and the same placement, so each layer texture holds
  // a 216 x 216 picture.
  svg::prepare_background(background_sender, {layers.layers, 288, 216, {device_, queue_, pipelines_}, placement});
  auto background = received(background_receiver);
  ASSERT_TRUE(background);
  auto* full = std::get_if<PreparationResult::Background>(&background->value);
  ASSERT_NE(full, nullptr);
  ASSERT_EQ(full->layer_textures.size(), layers.layers.size());
  ASSERT_TRUE(full->layer_textures[0]);
  EXPECT_EQ(full->layer_textures[0]->picture, (core::PixelSize{216, 216}));

  // Text cut short at "<svg" makes the job send Failed rather than nothing.
  svg::prepare_background(background_sender, {{std::string("<svg")}, 10, 10, {device_, queue_, pipelines_}, placement});
  auto failed = received(background_receiver);
  ASSERT_TRUE(failed);
  EXPECT_TRUE(std::holds_alternative<PreparationResult::Failed>(failed->value));
}

TEST_F(Preparation, MakingOfRenderersStopsWhenCancelledBeforeAnElement) {
  auto layers = refreshed(face_);
  int asked = 0;
  // The cancel check is asked before each element and says stop on its second call, so one element
  // is made and the second is refused: asked ends at 2.
  auto renderers = svg::create_element_renderers({device_, queue_, pipelines_}, layers.svg, layers.elements, {320, 240},
                                                 {288, 216}, {216, 216}, [&] { return ++asked > 1; });
  ASSERT_FALSE(renderers.ok());
  EXPECT_EQ(renderers.message(), "Preparation cancelled");
  EXPECT_EQ(asked, 2);

  // Unparsable text fails at parsing with its own message, though cancel never asks to stop.
  auto unparsable = svg::create_element_renderers({device_, queue_, pipelines_}, "<svg", {}, {320, 240}, {288, 216},
                                                  {216, 216}, [] { return false; });
  ASSERT_FALSE(unparsable.ok());
  EXPECT_TRUE(unparsable.message().starts_with("Failed to parse SVG: ")) << unparsable.message();
}

TEST_F(Preparation, AFaceParsedAlreadyIsNotParsedAgain) {
  // Text that does not parse, with the face's drawing parsed already: the
  // renderers are made from the drawing.
  auto layers = refreshed(face_);
  std::vector<svg::ElementDescription> hand;
  for (const auto& element : layers.elements)
    if (element.id == "hand") hand.push_back(element);
  ASSERT_EQ(hand.size(), 1u);
  auto drawing = core::svg::parse_svg_tree(face_);
  ASSERT_TRUE(drawing.ok());
  // The parsed drawing is used in place of the "<svg" text, so the one hand element and the badge
  // give two renderers.
  auto renderers = svg::create_element_renderers(
      {device_, queue_, pipelines_}, "<svg", hand, {320, 240}, {288, 216}, {216, 216}, [] { return false; },
      std::move(*drawing));
  ASSERT_TRUE(renderers.ok()) << renderers.message();
  EXPECT_EQ(renderers->size(), 2u);  // the hand and the badge
}

}  // namespace
}  // namespace quillmere::testing

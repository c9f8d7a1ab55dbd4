// Pictures drawn ahead by the pool are the very pictures and error texts the
// rasteriser gives on the asking thread, each handed out once.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "renderer/svg/element/pictures.h"

#include <fmt/format.h>

namespace quillmere::core::renderer::svg {
namespace {

const std::string face = R"(<svg xmlns="http://www.w3.org/2000/svg" width="100" height="50">
  <g id="hand"><rect x="40" y="5" width="6" height="30" fill="#e02020"/></g>
  <g id="digit_0"><circle cx="20" cy="20" r="8" fill="#ffffff"/></g>
  <g id="empty"></g>
  <rect id="plain" width="4" height="4"/>
</svg>)";

class PicturePoolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto parsed = core::svg::parse_svg_tree(face);
    ASSERT_TRUE(parsed) << parsed.message();
    tree_.emplace(std::move(*parsed));
  }
  std::optional<core::svg::RenderTree> tree_;
};

void expect_same(const Result<core::svg::ElementImage>& got, const Result<core::svg::ElementImage>& want) {
  ASSERT_EQ(bool(got), bool(want));
  if (!want) {
    EXPECT_EQ(got.message(), want.message());
    return;
  }
  EXPECT_EQ(got->width, want->width);
  EXPECT_EQ(got->height, want->height);
  EXPECT_EQ(got->x, want->x);
  EXPECT_EQ(got->y, want->y);
  EXPECT_EQ(got->pixmap.width, want->pixmap.width);
  EXPECT_EQ(got->pixmap.height, want->pixmap.height);
  EXPECT_EQ(got->pixmap.data, want->pixmap.data);
}

TEST_F(PicturePoolTest, GivesWhatTheRasteriserGivesForListedRepeatedAndUnlistedPictures) {
  const std::vector<PictureJob> jobs = {
      {"hand", {200, 100}, std::nullopt},  {"digit_0", {}, 2.0f}, {"empty", {200, 100}, std::nullopt},
      {"plain", {200, 100}, std::nullopt}, {"nowhere", {}, 1.0f}, {"hand", {200, 100}, std::nullopt},
  };
  for (unsigned workers : {0u, 1u, 3u}) {
    SCOPED_TRACE(workers);
    PicturePool pool(face, jobs, workers);
    for (int round = 0; round < 2; ++round) {  // the second round is drawn on the asking thread
      for (const char* id : {"hand", "empty", "plain"}) {
        SCOPED_TRACE(id);
        expect_same(pool.element(*tree_, id, {200, 100}), core::svg::rasterize_element(*tree_, id, {200, 100}));
      }
      expect_same(pool.element(*tree_, "hand", {100, 50}), core::svg::rasterize_element(*tree_, "hand", {100, 50}));
      auto frame = pool.frame(*tree_, "digit_0", 2.0f);
      auto want = core::svg::rasterize_frame(*tree_, "digit_0", 2.0f);
      ASSERT_TRUE(frame && want);
      EXPECT_EQ(frame->pixmap.data, want->pixmap.data);
      EXPECT_EQ(frame->origin.x, want->origin.x);
      EXPECT_EQ(frame->content_min.y, want->content_min.y);
      EXPECT_EQ(frame->content_max.x, want->content_max.x);
      auto missing = pool.frame(*tree_, "nowhere", 1.0f);
      ASSERT_FALSE(missing);
      EXPECT_EQ(missing.message(), "Element 'nowhere' not found in SVG");
    }
  }
}

TEST_F(PicturePoolTest, TiledPicturesAreTheRasterisersPictureCutIntoItsTiles) {
  const std::vector<PictureJob> jobs = {{"hand", {200, 100}, std::nullopt, true},
                                        {"empty", {200, 100}, std::nullopt, true}};
  for (unsigned workers : {0u, 2u}) {
    SCOPED_TRACE(workers);
    PicturePool pool(face, jobs, workers);
    for (int round = 0; round < 2; ++round) {
      auto tiles = pool.tiles(*tree_, "hand", {200, 100});
      const auto want = ink_atlas(*core::svg::rasterize_element(*tree_, "hand", {200, 100}));
      ASSERT_TRUE(tiles) << tiles.message();
      EXPECT_EQ(tiles->tiles, want.tiles);
      EXPECT_EQ(tiles->pixmap.data, want.pixmap.data);
      EXPECT_EQ(tiles->picture.width, 200u);
      EXPECT_FALSE(tiles->tiles.empty());
      EXPECT_EQ(pool.tiles(*tree_, "empty", {200, 100}).message(), "Element 'empty' has no visible area");
    }
  }
}

TEST_F(PicturePoolTest, APoolStartedBeforeItsJobsDrawsThemOnceListed) {
  const std::vector<PictureJob> jobs = {{"hand", {200, 100}, std::nullopt}, {"digit_0", {}, 2.0f}};
  {
    // Nothing listed yet: the asker draws, the workers wait for a list.
    PicturePool pool(face, 2);
    expect_same(pool.element(*tree_, "hand", {200, 100}), core::svg::rasterize_element(*tree_, "hand", {200, 100}));
    pool.draw_ahead(jobs);
    pool.draw_ahead({{"plain", {200, 100}, std::nullopt}});  // a second list counts for nothing
    expect_same(pool.element(*tree_, "hand", {200, 100}), core::svg::rasterize_element(*tree_, "hand", {200, 100}));
    expect_same(pool.element(*tree_, "plain", {200, 100}), core::svg::rasterize_element(*tree_, "plain", {200, 100}));
    auto frame = pool.frame(*tree_, "digit_0", 2.0f);
    ASSERT_TRUE(frame) << frame.message();
    EXPECT_EQ(frame->pixmap.data, core::svg::rasterize_frame(*tree_, "digit_0", 2.0f)->pixmap.data);
    EXPECT_EQ(pool.held_bytes(), 0u);
  }
  // A pool whose jobs never come stops all the same.
  PicturePool unused(face, 3);
}

// A pool started before anyone else holds the face keeps the text its
// workers parse, so the caller's copy may go at once.
TEST_F(PicturePoolTest, APoolThatKeepsItsTextDrawsWhatTheRasteriserGivesAfterTheCallersCopyIsGone) {
  auto text = std::make_shared<const std::string>(face);
  PicturePool pool(text, 2);
  EXPECT_EQ(pool.svg_text(), face);
  EXPECT_NE(pool.svg_text().data(), face.data());
  text.reset();
  pool.draw_ahead({{"hand", {200, 100}, std::nullopt}, {"digit_0", {}, 2.0f}});
  // The workers draw from their parse of the kept text.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (pool.held_bytes() == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_GT(pool.held_bytes(), 0u);
  expect_same(pool.element(*tree_, "hand", {200, 100}), core::svg::rasterize_element(*tree_, "hand", {200, 100}));
  auto frame = pool.frame(*tree_, "digit_0", 2.0f);
  ASSERT_TRUE(frame) << frame.message();
  EXPECT_EQ(frame->pixmap.data, core::svg::rasterize_frame(*tree_, "digit_0", 2.0f)->pixmap.data);
}

TEST_F(PicturePoolTest, StopsWithPicturesNobodyTook) {
  std::vector<PictureJob> jobs;
  for (int i = 0; i < 50; ++i) jobs.push_back({"hand", {400 + static_cast<std::uint32_t>(i), 200}, std::nullopt});
  PicturePool pool(face, jobs, 3);
  expect_same(pool.element(*tree_, "hand", {400, 200}), core::svg::rasterize_element(*tree_, "hand", {400, 200}));
}

TEST_F(PicturePoolTest, WorkersWaitWhileTheirPicturesWaitToBeTaken) {
  std::vector<PictureJob> jobs;
  for (std::uint32_t i = 0; i < 20; ++i) jobs.push_back({"hand", {400 + i, 200}, std::nullopt});
  std::size_t largest = 0;
  for (const PictureJob& job : jobs)
    largest = std::max(largest, core::svg::rasterize_element(*tree_, "hand", job.size)->pixmap.data.size());
  // A bound of one byte: each of the two workers finishes the picture it
  // began below it, then waits.
  constexpr unsigned kWorkers = 2;
  PicturePool pool(face, jobs, kWorkers, 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // as far ahead as they may go
  EXPECT_LE(pool.held_bytes(), kWorkers * largest);
  for (const PictureJob& job : jobs) {
    SCOPED_TRACE(job.size.width);
    expect_same(pool.element(*tree_, "hand", job.size), core::svg::rasterize_element(*tree_, "hand", job.size));
  }
  EXPECT_EQ(pool.held_bytes(), 0u);
}

// An asker whose picture a worker is drawing draws the next ones nobody has
// begun meanwhile; every picture is still handed out once, as the rasteriser
// draws it, whoever drew it.
TEST_F(PicturePoolTest, AnAskerDrawsThePicturesAheadWhileAWorkerDrawsItsOwn) {
  std::vector<PictureJob> jobs;
  for (std::uint32_t i = 0; i < 40; ++i) {
    jobs.push_back({"hand", {300 + 40 * i, 150 + 20 * i}, std::nullopt});
    jobs.push_back({"digit_0", {}, 1.0f + 0.25f * static_cast<float>(i)});
  }
  PicturePool pool(face, jobs, 1);
  for (const PictureJob& job : jobs) {
    SCOPED_TRACE(job.size.width);
    if (job.frame_scale) {
      auto frame = pool.frame(*tree_, job.id, *job.frame_scale);
      ASSERT_TRUE(frame) << frame.message();
      EXPECT_EQ(frame->pixmap.data, core::svg::rasterize_frame(*tree_, job.id, *job.frame_scale)->pixmap.data);
    } else {
      expect_same(pool.element(*tree_, job.id, job.size), core::svg::rasterize_element(*tree_, job.id, job.size));
    }
  }
  EXPECT_EQ(pool.held_bytes(), 0u);
}

TEST_F(PicturePoolTest, TexturesAreCountedFromTheInkBoxesBeforeAnythingIsDrawn) {
  // At 200 x 100 the drawing is drawn at twice its size: the hand's box
  // (40, 5) .. (46, 35) becomes pixels 80 .. 92 by 10 .. 70, one more each way;
  // the frame at scale 2 is 32 x 32.
  const struct {
    const char* name;
    std::vector<PictureJob> jobs;
    std::uint64_t bytes;
  } cases[] = {
      {"a hand", {{"hand", {200, 100}, std::nullopt}}, 14 * 62 * 4},
      {"a frame", {{"digit_0", {}, 2.0f}}, 32 * 32 * 4},
      {"a hand twice and a frame",
       {{"hand", {200, 100}, std::nullopt}, {"hand", {200, 100}, std::nullopt}, {"digit_0", {}, 2.0f}},
       2 * 14 * 62 * 4 + 32 * 32 * 4},
      {"nothing to draw",
       {{"empty", {200, 100}, std::nullopt}, {"nowhere", {}, 1.0f}, {"plain", {200, 100}, std::nullopt}},
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(texture_bytes(*tree_, c.jobs), c.bytes);
    // The counted bytes are the pictures' own.
    std::uint64_t drawn = 0;
    for (const PictureJob& job : c.jobs) {
      if (job.frame_scale) {
        auto frame = core::svg::rasterize_frame(*tree_, job.id, *job.frame_scale);
        if (frame) drawn += frame->pixmap.data.size();
      } else if (auto image = core::svg::rasterize_element(*tree_, job.id, job.size)) {
        drawn += image->pixmap.data.size();
      }
    }
    EXPECT_EQ(drawn, c.bytes);
  }
}

TEST(TextureBudget, AFaceWhosePartsNeedMoreThanTheBudgetIsRefused) {
  // A hundred parts, each as large as the drawing, at 1920 x 960: 7 MB each.
  std::string metadata, drawing;
  for (int i = 0; i < 100; ++i) {
    metadata += fmt::format(R"(<rotate id="p{}" value="$second * 6"/>)", i);
    drawing += fmt::format(R"(<g id="p{}"><rect width="200" height="100" fill="#ffffff" fill-opacity="0.01"/></g>)", i);
  }
  const std::string big = fmt::format(R"(<svg xmlns="http://www.w3.org/2000/svg" width="200" height="100">
      <metadata><quillmere>{}</quillmere></metadata>{}</svg>)",
                                      metadata, drawing);
  auto tree = core::svg::parse_svg_tree(big);
  ASSERT_TRUE(tree) << tree.message();
  std::vector<PictureJob> jobs;
  for (int i = 0; i < 100; ++i) jobs.push_back({fmt::format("p{}", i), {1920, 960}, std::nullopt});

  EXPECT_EQ(texture_bytes(*tree, jobs), std::uint64_t{100} * 1920 * 960 * 4);
  const auto refused = check_texture_budget(*tree, jobs);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.message(),
            "The face's moving parts need 704 MB of textures at this size, more than the 512 MB this program allows");
  // Half the size, a quarter of the memory: it fits.
  for (PictureJob& job : jobs) job.size = {960, 480};
  EXPECT_TRUE(check_texture_budget(*tree, jobs));
  EXPECT_FALSE(check_texture_budget(*tree, jobs, 100u << 20));
}

}  // namespace
}  // namespace quillmere::core::renderer::svg

/*
 * Checks the process-wide system font database: it is built lazily, only once even when parses
 * race, and logs one debug line with its face count. It also checks, through fontconfig directly,
 * that each generic family is substituted with the expected preferred face first.
 */
#include "svg/font_database.h"

#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/log_capture.h"
#include "support/svg_pictures.h"
#include "svg/raster.h"

#include <fontconfig/fontconfig.h>

namespace quillmere::core::svg {
namespace {

using testing::svg;

// The database is built once per process, so its log line and the parses
// that must not build it are checked in a fresh process of their own.
TEST(FontDatabaseDeathTest, BuiltOnceByTheFirstParseWithText) {
  // The threadsafe style runs the death test by re-executing the test binary, so the child starts
  // before any other test could have built the database.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child cannot report gtest expectations back to the parent, so every check is folded into
  // ok and sent back as the exit code. The first two parses must leave the database unbuilt, and
  // the four threads must build it with exactly one log line.
  EXPECT_EXIT(
      {
        testing::LogCapture capture("debug");
        bool ok = !FontDatabase::system_built();
        (void)rasterize_to_fit(R"(<s:svg xmlns:s="http://www.w3.org/2000/svg"><s:text>Hi</s:text></s:svg>)", {10, 10});
        (void)rasterize_to_fit(svg(R"(width="10" height="10")"), {10, 10});
        ok = ok && !FontDatabase::system_built();
        std::vector<std::thread> threads;
        for (int i = 0; i < 4; ++i) {
          // The four parses run at once, so a build that is not once-only would show up as a
          // second log line.
          threads.emplace_back([] { (void)rasterize_to_fit(svg("", "<!-- <text -->"), {10, 10}); });
        }
        for (auto& thread : threads) thread.join();
        ok = ok && FontDatabase::system_built();
        auto lines = capture.messages(log::Level::Debug, "quillmere_core::svg::raster");
        ok = ok && lines.size() == 1 &&
             lines[0] == fmt::format("Loaded system fonts: {} faces", FontDatabase::system().face_count());
        std::exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// Substitution with FcMatchPattern applies the configuration's rules to the pattern, so the first
// family in the result is the name that the generic family is mapped to.
TEST(FontDatabase, GenericFamiliesLeadToTheirFaces) {
  const FontDatabase& fonts = FontDatabase::system();
  EXPECT_GT(fonts.face_count(), 0u);  // the build installs fonts-dejavu-core
  struct Generic {
    const char* family;
    const char* preferred;
  } generics[] = {{"serif", "Times New Roman"},
                  {"sans-serif", "Arial"},
                  {"cursive", "Comic Sans MS"},
                  {"fantasy", "Impact"},
                  {"monospace", "Courier New"}};
  for (const Generic& g : generics) {
    SCOPED_TRACE(g.family);
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(g.family));
    FcConfigSubstitute(fonts.config(), pattern, FcMatchPattern);
    FcChar8* first = nullptr;
    ASSERT_EQ(FcPatternGetString(pattern, FC_FAMILY, 0, &first), FcResultMatch);
    EXPECT_STREQ(reinterpret_cast<const char*>(first), g.preferred);
    FcPatternDestroy(pattern);
  }
}

}  // namespace
}  // namespace quillmere::core::svg

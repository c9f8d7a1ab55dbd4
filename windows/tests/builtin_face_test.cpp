// The built-in face as the host hands it out.

#include "builtin_face.h"

#include <gtest/gtest.h>

#include <string>

namespace quillmere::windows {
namespace {

TEST(BuiltinFace, IsTheClockFaceWithItsMetadata) {
  const std::string face = builtin_face();
  ASSERT_FALSE(face.empty());
  EXPECT_NE(face.find("<svg"), std::string::npos);
  EXPECT_NE(face.find("viewBox=\"0 0 1081.62 596\""), std::string::npos);
  EXPECT_NE(face.find("<quillmere size=\"$size\">"), std::string::npos);
}

// Any "<text" or "<tspan" in the bytes, even in a comment or in the metadata,
// makes the rasteriser load every system font first; the built-in face draws
// its lettering as paths so that showing it never pays for that.
TEST(BuiltinFace, NeverNeedsTheSystemFonts) {
  const std::string face = builtin_face();
  EXPECT_EQ(face.find("<text"), std::string::npos);
  EXPECT_EQ(face.find("<tspan"), std::string::npos);
}

}  // namespace
}  // namespace quillmere::windows

// The built-in face read the way the clock reads it: the host's option table
// completes the settings, `parse_metadata` compiles the formulas against
// them, and its moving parts are asked for their kinds, frames and markers.
// Values at chosen times are in builtin_face_values_test.cpp, the countdown
// and what each option hides in builtin_face_shows_test.cpp.

#include <gtest/gtest.h>

#include "support/builtin_face_fixture.h"

namespace quillmere::windows {
namespace {

// The fixture's names: its settings, times and the face model's types.
using namespace testing_support;

// ---- Reading the face with the host's defaults ---------------------------------------------

class BuiltinFaceDefaults : public ::testing::Test {
 protected:
  // Parses the face once for the whole suite from a default-constructed Config, so the host's
  // option table supplies every setting. Every test in this fixture reads the same object, and
  // none of them may change it.
  static void SetUpTestSuite() { face_ = new ClockMetadata(parse_face(Config{})); }
  // Deletes the shared face and resets the pointer, so that a later SetUpTestSuite in the same
  // process starts again from null.
  static void TearDownTestSuite() {
    delete face_;
    face_ = nullptr;
  }
  // Returns a reference that is valid only between SetUpTestSuite and TearDownTestSuite.
  static const ClockMetadata& face() { return *face_; }

 private:
  // Owning raw pointer, created and freed only by the suite's set-up and tear-down pair. Being
  // static inline, it needs no definition outside the class.
  static inline ClockMetadata* face_ = nullptr;
};

// The order of face().elements is the order in which they are drawn, so the test compares the ids
// as a sequence and not as a set.
TEST_F(BuiltinFaceDefaults, DrawsItsMovingPartsBackToFront) {
  std::vector<std::string> ids;
  for (const auto& element : face().elements) ids.push_back(element.id);
  const std::vector<std::string> expected = concat({
      // behind the case
      numbered("snow_distant", 3),
      numbered("snow_far", 3),
      // the cards, by their markers; upper half, lower half, flap at each
      {"hour_flap"},
      {"hour_single_upper", "hour_single_lower", "hour_single_flap"},
      {"hour_tens_upper", "hour_tens_lower", "hour_tens_flap"},
      {"hour_ones_upper", "hour_ones_lower", "hour_ones_flap"},
      {"ampm_upper", "ampm_lower", "ampm_flap"},
      {"minute_flap"},
      {"minute_tens_upper", "minute_tens_lower", "minute_tens_flap"},
      {"minute_ones_upper", "minute_ones_lower", "minute_ones_flap"},
      {"second_flap"},
      {"second_tens_upper", "second_tens_lower", "second_tens_flap"},
      {"second_ones_upper", "second_ones_lower", "second_ones_flap"},
      // the countdown, the lights, then the snow in front of everything
      {"n1_0", "n2_0", "n2_1", "n3_0", "n3_1", "n3_2"},
      numbered("bulb", 18),
      numbered("snow_mid", 3),
      numbered("snow_near", 3),
      numbered("snow_close", 3),
  });
  // Checks the expected list itself before the comparison: 6 rear snow layers, 27 card parts (13
  // for the hours and AM/PM, 7 for minutes, 7 for seconds), 6 countdown digits, 18 bulbs and 9
  // front snow layers make 66. A wrong count in the list fails here rather than in a long diff.
  ASSERT_EQ(expected.size(), 66u);
  // Comparing whole vectors catches a missing id, an extra id and an id out of place.
  EXPECT_EQ(ids, expected);
}

// At the formula module's test time, every element's number must be readable. Every effect must
// evaluate to a Boolean, and a failure prints that effect's source.
TEST_F(BuiltinFaceDefaults, EveryFormulaGivesItsKindAtTheTestTime) {
  const TimeSnapshot midnight = core::metadata::formula::test_time();
  for (const auto& element : face().elements) {
    float value = -1;
    EXPECT_TRUE(number_of(face(), element.id, midnight, value));
  }
  for (const auto& effect : face().effects) {
    const auto value = effect.value.evaluate(midnight);
    // ASSERT, not EXPECT, so that a failed evaluation is never dereferenced on the next line.
    ASSERT_TRUE(value.ok()) << value.message();
    EXPECT_EQ(value->kind(), FormulaValue::Kind::Boolean) << effect.value.source();
  }
  ASSERT_TRUE(face().size.has_value());
  // Compared exactly against the float 0.9f, so the size formula must produce exactly that value
  // at this time.
  EXPECT_EQ(face().size_at(&midnight), 0.9f);
  EXPECT_EQ(face().background, (core::Rgb{0, 0, 0}));
  EXPECT_EQ(face().bounds, std::nullopt);
}

// Every snow layer shares one far-off centre and has neither a pivot nor an orbit. Its angle
// formula reads $millisecond, so the layer turns smoothly within each second.
TEST_F(BuiltinFaceDefaults, SnowTurnsAboutAPointFarToTheLeft) {
  for (const auto& id : kSnowLayers) {
    SCOPED_TRACE(id);
    const ElementDescription* element = find_element(face(), id);
    // An ASSERT inside the loop ends the whole test, so a missing layer stops the check of the
    // layers after it.
    ASSERT_NE(element, nullptr);
    const auto* rotate = element->rotate();
    ASSERT_NE(rotate, nullptr);
    EXPECT_EQ(rotate->center, (core::Point{-20000, 298}));
    EXPECT_EQ(rotate->pivot, std::nullopt);
    EXPECT_FALSE(rotate->orbit.has_value());
    EXPECT_TRUE(rotate->angle_expr.uses_variable("millisecond"));
  }
}

// Where each sprite's frames come from and where they are drawn.
TEST_F(BuiltinFaceDefaults, SpritesTakeTheirFramesAndMarkers) {
  // One row groups the ids that share a frame set, the marker that anchors them and the anchor
  // point they are expected to have.
  struct Row {
    std::vector<std::string> ids;
    std::string prefix;
    std::string marker;
    float x, y;
  };
  // The upper, lower and flap parts of a card share one anchor. The countdown places are centred:
  // n2_0 and n2_1 sit 18.625 either side of n1_0's x of 919.81, and n3_0 and n3_2 sit 37.25 either
  // side, so one, two or three digits stay around the same middle.
  const std::vector<Row> rows = {
      {{"hour_flap"}, "plate", "hour_at", 255.5f, 268},
      {{"hour_single_upper", "hour_single_lower", "hour_single_flap"}, "digit", "hour_single_at", 255.5f, 268},
      {{"hour_tens_upper", "hour_tens_lower", "hour_tens_flap"}, "digit", "hour_tens_at", 180.75f, 268},
      {{"hour_ones_upper", "hour_ones_lower", "hour_ones_flap"}, "digit", "hour_ones_at", 330.25f, 268},
      {{"ampm_upper", "ampm_lower", "ampm_flap"}, "ampm", "ampm_at", 129.05f, 268},
      {{"minute_flap"}, "plate", "minute_at", 632.5f, 268},
      {{"minute_tens_upper", "minute_tens_lower", "minute_tens_flap"}, "digit", "minute_tens_at", 557.75f, 268},
      {{"minute_ones_upper", "minute_ones_lower", "minute_ones_flap"}, "digit", "minute_ones_at", 707.25f, 268},
      {{"second_flap"}, "small_plate", "second_at", 919.81f, 344.68f},
      {{"second_tens_upper", "second_tens_lower", "second_tens_flap"},
       "small_digit",
       "second_tens_at",
       885.42f,
       344.68f},
      {{"second_ones_upper", "second_ones_lower", "second_ones_flap"},
       "small_digit",
       "second_ones_at",
       954.19f,
       344.68f},
      {{"n1_0"}, "day_digit", "n1_0_at", 919.81f, 174.6f},
      {{"n2_0"}, "day_digit", "n2_0_at", 901.18f, 174.6f},
      {{"n2_1"}, "day_digit", "n2_1_at", 938.43f, 174.6f},
      {{"n3_0"}, "day_digit", "n3_0_at", 882.56f, 174.6f},
      {{"n3_1"}, "day_digit", "n3_1_at", 919.81f, 174.6f},
      {{"n3_2"}, "day_digit", "n3_2_at", 957.06f, 174.6f},
  };
  for (const auto& row : rows) {
    for (const auto& id : row.ids) {
      SCOPED_TRACE(id);
      const ElementDescription* element = find_element(face(), id);
      ASSERT_NE(element, nullptr);
      ASSERT_NE(element->sprite(), nullptr);
      const auto& glyphs = element->sprite()->glyphs;
      ASSERT_TRUE(glyphs.has_value());
      // The sprite's frame set and its glyph prefix must name the same set.
      EXPECT_EQ(element->sprite()->frames, row.prefix);
      EXPECT_EQ(glyphs->prefix, row.prefix);
      EXPECT_EQ(glyphs->marker, row.marker);
      ASSERT_TRUE(glyphs->position.has_value());
      // Tolerance of 0.01 because the expected coordinates are written with two decimals.
      EXPECT_NEAR(glyphs->position->x, row.x, 0.01);
      EXPECT_NEAR(glyphs->position->y, row.y, 0.01);
      // The cards turn in steps of 24 ms; a fade would smear them.
      const bool countdown = row.prefix == "day_digit";
      // Only the day_digit sprites carry a fade, of 800 ms. Every card sprite must have none.
      EXPECT_EQ(glyphs->fade, countdown ? std::optional(milliseconds(800)) : std::nullopt);
    }
  }

  // The bulbs hang along the wire from left to right, every third one lower.
  float last_x = 0;
  // Bulbs 1, 4, 7, 10, 13 and 16 (k % 3 == 1) must hang below y 515, and the rest above y 512.
  // Every x must exceed the one before it, starting from 0.
  for (int k = 0; k < 18; ++k) {
    SCOPED_TRACE(k);
    const ElementDescription* bulb = find_element(face(), fmt::format("bulb{}", k));
    ASSERT_NE(bulb, nullptr);
    ASSERT_NE(bulb->sprite(), nullptr);
    const auto& glyphs = bulb->sprite()->glyphs;
    ASSERT_TRUE(glyphs.has_value());
    EXPECT_EQ(glyphs->prefix, "bulb");
    EXPECT_EQ(glyphs->marker, fmt::format("bulb{}_at", k));
    // Each bulb fades over 900 ms.
    EXPECT_EQ(glyphs->fade, milliseconds(900));
    ASSERT_TRUE(glyphs->position.has_value());
    EXPECT_GT(glyphs->position->x, last_x);
    last_x = glyphs->position->x;
    if (k % 3 == 1) {
      EXPECT_GT(glyphs->position->y, 515);
    } else {
      EXPECT_LT(glyphs->position->y, 512);
    }
  }
  // These unchecked dereferences rely on the loop above, whose ASSERTs would already have ended
  // the test if bulb0 or bulb17, its sprite, glyphs or position were missing.
  const auto first = find_element(face(), "bulb0")->sprite()->glyphs->position;
  const auto last = find_element(face(), "bulb17")->sprite()->glyphs->position;
  EXPECT_NEAR(first->x, 105.56, 0.01);
  EXPECT_NEAR(first->y, 506.87, 0.01);
  EXPECT_NEAR(last->x, 972.22, 0.01);
  EXPECT_NEAR(last->y, 506.39, 0.01);
}

// A few formulas are written exactly so; the others are built the same way.
TEST_F(BuiltinFaceDefaults, HoldsTheRepresentativeFormulasAsWritten) {
  // Compares source text, not values, so rewriting any of these formulas fails the test even when
  // the rewrite gives the same numbers.
  const std::vector<std::pair<std::string, std::string>> formulas = {
      {"second_tens_upper", "((($second) / 10))"},
      {"second_tens_lower",
       "if(((($second + 59) % 60) != $second and $millisecond lt 192), (11 + ((((($second + 59) % 60)) / 10))), "
       "(11 + ((($second) / 10))))"},
      {"second_flap",
       "if(((($second + 59) % 60) != $second and $millisecond lt 192), if(($millisecond / 24) lt 4, (2 + (0) * 4 + "
       "($millisecond / 24)), if(($millisecond / 24) lt 8, (6 + (0) * 4 + ($millisecond / 24) - 4), (10 + (0)))), "
       "(10 + (0)))"},
      {"second_tens_flap",
       "if(((($second + 59) % 60) != $second and $millisecond lt 192), if(($millisecond / 24) lt 4, (22 + ((((($second "
       "+ 59) % 60)) / 10)) * 4 + ($millisecond / 24)), if(($millisecond / 24) lt 8, (66 + ((($second) / 10)) * 4 + "
       "($millisecond / 24) - 4), (110 + ((($second) / 10))))), (110 + ((($second) / 10))))"},
      {"minute_tens_upper",
       "if($wave and $second lt 3, if(($second * 1000 + $millisecond - 220) lt 0, (((($minute + 59) % 60)) / 10), "
       "if(($second * 1000 + $millisecond - 220) lt 792, ((((((($minute + 59) % 60)) + ((($second * 1000 + "
       "$millisecond - 220) / 88) + 1) * 11) % 60)) / 10), (($minute) / 10))), ((($minute) / 10)))"},
      {"n2_0",
       "(if($month == 12 and $day gt 25, 31 - $day + if((($year + 1) % 4 == 0 and ($year + 1) % 100 != 0 or ($year + "
       "1) % 400 == 0), 360, 359), if(($year % 4 == 0 and $year % 100 != 0 or $year % 400 == 0), 360, 359) - "
       "$yearday)) / 10"},
      {"bulb0", "0 + if((($second / 1 + 2) % 4) == 3, 1, (($second / 1 + 2) % 4))"},
      {"snow_distant0", "-1.296830 + (($minute * 60 + $second) * 1000 + $millisecond + 0) % 64000 * 0.0000405259"},
  };
  for (const auto& [id, source] : formulas) {
    // A null result means no formula exists under that id. The id is printed, and the test ends
    // before source() is called.
    const ValueExpression* formula = formula_of(face(), id);
    ASSERT_NE(formula, nullptr) << id;
    EXPECT_EQ(formula->source(), source) << id;
  }
}

// Reads the raw SVG to count each frame set, then evaluates every sprite at many times under
// several configurations. It fails on the first frame that is negative, fractional or past the end
// of its set.
TEST(BuiltinFaceFrames, EverySpriteStaysInsideItsFrameSet) {
  const std::string svg = builtin_face();
  std::map<std::string, int> frame_counts;
  // Counts a set by looking for id="prefix_0", id="prefix_1" and so on until one is missing. For
  // example, frames plate_0 to plate_10 stop the search at plate_11 and give 11. A gap ends the
  // count early. try_emplace's added flag makes the SVG scan run only on the first lookup of each
  // prefix; later lookups return the stored count.
  const auto frame_count = [&](const std::string& prefix) {
    auto [entry, added] = frame_counts.try_emplace(prefix, 0);
    if (added) {
      while (svg.find(fmt::format("id=\"{}_{}\"", prefix, entry->second)) != std::string::npos) ++entry->second;
    }
    return entry->second;
  };
  // Pinning these counts stops the range check below from quietly following a frame set that has
  // lost its last frames.
  EXPECT_EQ(frame_count("digit"), 121);
  EXPECT_EQ(frame_count("ampm"), 33);
  EXPECT_EQ(frame_count("plate"), 11);

  // Defaults, 12-hour, the wave, and 12-hour with the wave together.
  const Config configs[] = {
      {}, twelve_hours(), with_wave(), {TimeFormat::Hours12, {{"wave", SettingValue::Boolean(true)}}}};
  for (const Config& config : configs) {
    const ClockMetadata& face = face_for(config);
    // 24 hours × 2 minutes × 4 seconds × 4 milliseconds gives 768 times per configuration, 3072 in
    // all. Seconds 0 to 2 fall inside the window the minute formulas open while $second lt 3, and
    // 10 and 120 ms fall inside the 192 ms turn.
    for (std::uint32_t hour = 0; hour < 24; ++hour) {
      for (std::uint32_t minute : {0u, 59u}) {
        for (std::uint32_t second : {0u, 1u, 2u, 59u}) {
          for (std::uint32_t millisecond : {10u, 120u, 500u, 900u}) {
            const TimeSnapshot time = at(year{2024} / December / 24, hour, minute, second, millisecond);
            for (const auto& element : face.elements) {
              const auto* sprite = element.sprite();
              // Elements without a sprite have no frame set to check against.
              if (sprite == nullptr) continue;
              float frame = -1;
              ASSERT_TRUE(number_of(face, element.id, time, frame));
              const int count = frame_count(sprite->frames);
              // frame != floor(frame) rejects fractional frames, which would name no id in the
              // set.
              if (frame < 0 || frame >= static_cast<float>(count) || frame != std::floor(frame)) {
                // FAIL() returns from the test at the first bad frame, reporting the element, the
                // frame, the set size and the time as hh:mm:ss.mmm.
                FAIL() << element.id << " asks for frame " << frame << " of " << count << " at "
                       << fmt::format("{:02}:{:02}:{:02}.{:03}", hour, minute, second, millisecond);
              }
            }
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace quillmere::windows

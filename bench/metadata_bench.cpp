// Reading a face the size of the built-in one and evaluating its formulas
// for one frame.
//
// The face is generated here with the shapes of the built-in face: 8
// options, then 51 sprites (split-flap cards for the hours with AM/PM, the
// minutes and the seconds, with every previous value, turn and wave step
// written out in full; countdown digits; light bulbs), 11 shows and 15 snow
// rotations: 85 metadata elements and 77 formulas, the longest some 4,700
// characters.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "metadata/parser.h"
#include "settings.h"
#include "timing.h"

namespace metadata = quillmere::core::metadata;
using quillmere::core::Rgb;
using quillmere::core::SettingValue;
using quillmere::core::Settings;
using quillmere::core::TimeFormat;
using quillmere::core::TimeSnapshot;

namespace {

// ---- Formulas of the cards ---------------------------------------------------------------

// The hour as shown: 12-hour clocks show 12 in place of 0.
std::string shown_hour(const std::string& hour) {
  // The 12-hour branch maps hour 0 to 12 and 15 to 3, while a 24-hour face passes the hour
  // through, so 15 stays 15; `{0}` is pasted twice, so the hour expression is repeated in the text
  // rather than computed once.
  return fmt::format("if($timeformat == 12, if(({0}) % 12 == 0, 12, ({0}) % 12), ({0}))", hour);
}

// The symbol a slot shows for a value: the slots of a card and the blank (the last symbol).
enum class Slot { HourSingle, HourTens, HourOnes, AmPm, MinuteTens, MinuteOnes, Plate };

// Each case returns a frame index within one block of `symbols(slot)` frames, where the last index
// is the blank: for example, a single-digit shown hour fills HourSingle and blanks HourTens and
// HourOnes with 10, and a 24-hour face blanks the AM/PM slot with 2.
std::string symbol(Slot slot, const std::string& value) {
  switch (slot) {
    case Slot::HourSingle: return fmt::format("if({0} lt 10, {0}, 10)", shown_hour(value));
    case Slot::HourTens: return fmt::format("if({0} lt 10, 10, {0} / 10)", shown_hour(value));
    case Slot::HourOnes: return fmt::format("if({0} lt 10, 10, {0} % 10)", shown_hour(value));
    case Slot::AmPm: return fmt::format("if($timeformat == 12, if(({}) lt 12, 0, 1), 2)", value);
    case Slot::MinuteTens: return fmt::format("(({}) / 10)", value);
    case Slot::MinuteOnes: return fmt::format("(({}) % 10)", value);
    // The plate has a single symbol, so its index is always 0.
    case Slot::Plate: return "(0)";
  }
  return "0";
}

// Digits have 0 to 9 plus a blank, AM/PM has AM, PM and a blank, and the plate has one frame;
// `turn` and `rest` use this count as the stride between frame blocks.
int symbols(Slot slot) {
  switch (slot) {
    case Slot::AmPm: return 3;
    case Slot::Plate: return 1;
    default: return 11;
  }
}

enum class Part { Upper, Lower, Flap };

// The frame of one part while a card turns from `before` to `now` in eight
// 24 ms steps, and at rest otherwise.
std::string turn(Slot slot, Part part, const std::string& before, const std::string& now, const std::string& step) {
  const int s = symbols(slot);
  const std::string p = symbol(slot, before), v = symbol(slot, now);
  switch (part) {
    case Part::Upper: return v;
    case Part::Lower: return fmt::format("({} + {})", s, p);
    // For a digit (s = 11) turning from 3 to 4, step 2 gives 22 + 12 + 2 = 36, and step 5 gives 66
    // + 16 + 1 = 83.
    case Part::Flap:
      return fmt::format("if(({3}) lt 4, ({0} + {1} * 4 + ({3})), ({2} + {4} * 4 + ({3}) - 4))", 2 * s, p, 6 * s, step,
                         v);
  }
  return "0";
}

// At rest, both halves show the current value, and the flap sits in its last block at 10s plus the
// value.
std::string rest(Slot slot, Part part, const std::string& now) {
  const int s = symbols(slot);
  const std::string v = symbol(slot, now);
  switch (part) {
    case Part::Upper: return v;
    case Part::Lower: return fmt::format("({} + {})", s, v);
    case Part::Flap: return fmt::format("({} + {})", 10 * s, v);
  }
  return "0";
}

// A card's part: the wave (hours and minutes), else a turn, else at rest.
std::string card_formula(Slot slot, Part part) {
  // AM/PM and the plate follow the hour, so they turn with the hour cards.
  const bool hours = slot == Slot::HourSingle || slot == Slot::HourTens || slot == Slot::HourOnes ||
                     slot == Slot::AmPm || slot == Slot::Plate;
  const std::string now = hours ? "$hour" : "$minute";
  // The previous value differs from the current one only in the first second of a new hour, or of
  // a new minute for minute cards, so `turning` is true only then, and only for the first 192 ms,
  // which is 8 steps of 24 ms.
  const std::string before = hours ? "if($second == 0 and $minute == 0, ($hour + 23) % 24, $hour)"
                                   : "if($second == 0, ($minute + 59) % 60, $minute)";
  const std::string turning = fmt::format("(({}) != {} and $millisecond lt 192)", before, now);
  const std::string ordinary = fmt::format("if({}, {}, {})", turning,
                                           turn(slot, part, before, now, "$millisecond / 24"), rest(slot, part, now));
  // The wave: nine steps of 88 ms, then a last turn to the value now.
  const std::string t = hours ? "($second * 1000 + $millisecond)" : "($second * 1000 + $millisecond - 220)";
  // The wave starts from the previous value: for minutes, always the minute before; for hours, the
  // hour before only when the minute is 0.
  const std::string start = hours ? "if($minute == 0, ($hour + 23) % 24, $hour)" : "(($minute + 59) % 60)";
  const std::string modulus = hours ? "24" : "60";
  // Each step adds the stride modulo the range, so a minute wave from 59 reaches (59 + 2 × 11) %
  // 60 = 21 after two steps, while the hours advance by one.
  const std::string stride = hours ? "1" : "11";
  const std::string k = fmt::format("({} / 88)", t);
  const std::string v_k = fmt::format("(({} + {} * {}) % {})", start, k, stride, modulus);
  const std::string v_next = fmt::format("(({} + ({} + 1) * {}) % {})", start, k, stride, modulus);
  const std::string v_9 = fmt::format("(({} + 9 * {}) % {})", start, stride, modulus);
  // Within each 88 ms step, the step expression takes the even values 0, 2, 4 and 6, one per 22
  // ms, so the flap skips through its frames four times faster than an ordinary turn.
  const std::string stepping = turn(slot, part, v_k, v_next, fmt::format("(({} % 88) / 22) * 2", t));
  const std::string last = turn(slot, part, v_9, now, fmt::format("(({} - 792) / 24)", t));
  // The wave rests on the start value before t reaches 0, steps nine times up to 792 ms, then
  // spends 192 ms on the final turn to the current value and rests from 984 ms on.
  const std::string wave = fmt::format("if({0} lt 0, {1}, if({0} lt 792, {2}, if({0} lt 984, {3}, {4})))", t,
                                       rest(slot, part, start), stepping, last, rest(slot, part, now));
  // The wave applies only while `$wave` holds and the second is below 3; otherwise, the card
  // behaves as an ordinary turn or rest.
  return fmt::format("if($wave and $second lt 3, {}, {})", wave, ordinary);
}

// Seconds reuse the minute-digit slots, since both range over 0 to 59, and have no wave: they turn
// for the first 192 ms of every second.
std::string second_formula(bool tens, Part part) {
  const std::string now = "$second", before = "(($second + 59) % 60)";
  const Slot slot = tens ? Slot::MinuteTens : Slot::MinuteOnes;
  return fmt::format("if(({} != {} and $millisecond lt 192), {}, {})", before, now,
                     turn(slot, part, before, now, "$millisecond / 24"), rest(slot, part, now));
}

// ---- The countdown and the lights ---------------------------------------------------------------

std::string leap(const std::string& year) {
  // This is true for years divisible by 4, except centuries that are not divisible by 400.
  return fmt::format("({0} % 4 == 0 and {0} % 100 != 0 or {0} % 400 == 0)", year);
}

std::string days_to_christmas() {
  // 359 and 360 are 25 December's day of the year, counted from 1, in common and leap years. After
  // Christmas, the rest of December is added to next year's value, so 27 December before a common
  // year gives 31 - 27 + 359 = 363.
  return fmt::format("(if($month == 12 and $day gt 25, 31 - $day + if({}, 360, 359), if({}, 360, 359) - $yearday))",
                     leap("($year + 1)"), leap("$year"));
}

std::string bulb_formula(int bulb) {
  // Each of the 18 bulbs has its own step, in seconds per level, and its own starting phase, so
  // neighbouring bulbs are out of step.
  static constexpr int step[] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 1, 1, 1, 2, 2, 1};
  static constexpr int phase[] = {2, 1, 1, 2, 1, 0, 0, 1, 3, 2, 0, 2, 3, 1, 0, 1, 3, 0};
  const std::string level = fmt::format("(($second / {} + {}) % 4)", step[bulb], phase[bulb]);
  // The level cycles 0, 1, 2, 3, and 3 is folded back to 1, giving 0, 1, 2, 1. The base 3 × (bulb
  // % 4) picks one of four three-frame groups. For bulb 5 (step 1, phase 0) at second 7, the level
  // is 3, folded to 1, so the frame is 3 + 1 = 4.
  return fmt::format("{} + if({} == 3, 1, {})", 3 * (bulb % 4), level, level);
}

// ---- The face ----------------------------------------------------------------------------------------

struct GeneratedFace {
  std::string svg;
  std::size_t longest_formula = 0;
};

// The face's metadata, written element by element, and the longest formula
// in it.
class MetadataWriter {
 public:
  // With markers, each sprite also names its marker and its fade; without them, the sprite line
  // carries neither attribute.
  explicit MetadataWriter(bool with_markers) : with_markers_(with_markers) {}

  void option(const std::string& name, const std::string& value) {
    text += fmt::format("<option name=\"{}\" value=\"{}\"/>\n", name, value);
  }
  void sprite(const std::string& id, const std::string& formula, const std::string& glyphs, const std::string& marker,
              int fade) {
    // Only sprite and show formulas count towards the longest length; rotations are written
    // straight into `text` and are not measured.
    longest = std::max(longest, formula.size());
    std::string placement = with_markers_ ? fmt::format(" at=\"{}\"", marker) : "";
    if (with_markers_ && fade > 0) placement += fmt::format(" fade=\"{}\"", fade);
    text += fmt::format("<sprite id=\"{}\" value=\"{}\" glyphs=\"{}\"{}/>\n", id, formula, glyphs, placement);
  }
  void show(const std::string& ids, const std::string& formula) {
    longest = std::max(longest, formula.size());
    text += fmt::format("<show id=\"{}\" value=\"{}\"/>\n", ids, formula);
  }

  std::string text;
  std::size_t longest = 0;

 private:
  bool with_markers_;
};

struct CardSlot {
  std::string name;
  Slot slot;
  std::string glyphs;
};

// The order of these lists sets the order of the sprites in the metadata and of the hour markers
// in the drawing.
const std::vector<CardSlot> hour_slots{{"hour_single", Slot::HourSingle, "digit"},
                                       {"hour_tens", Slot::HourTens, "digit"},
                                       {"hour_ones", Slot::HourOnes, "digit"},
                                       {"ampm", Slot::AmPm, "ampm"}};
const std::vector<CardSlot> minute_slots{{"minute_tens", Slot::MinuteTens, "digit"},
                                         {"minute_ones", Slot::MinuteOnes, "digit"}};

struct SnowDepth {
  std::string name;
  int period;
  std::string k;
};

// Each depth's angle grows by k per millisecond and restarts every `period` milliseconds.
const std::vector<SnowDepth> snow_depths{{"distant", 64000, "0.0000405259"},
                                         {"far", 42000, "0.0000617538"},
                                         {"mid", 26000, "0.0000997561"},
                                         {"near", 16000, "0.0001621037"},
                                         {"close", 10000, "0.0002593660"}};

// The digits of the countdown, with the formula of each.
std::vector<std::pair<std::string, std::string>> countdown_digits() {
  // The n1, n2 and n3 families hold the digits for one-, two- and three-digit counts; only the
  // family whose range matches is shown by `write_countdown`.
  const std::string d = days_to_christmas();
  return {{"n1_0", d + " % 10"},  {"n2_0", d + " / 10"},      {"n2_1", d + " % 10"},
          {"n3_0", d + " / 100"}, {"n3_1", d + " / 10 % 10"}, {"n3_2", d + " % 10"}};
}

// The cards of one group of slots: upper and lower halves, the plate's flap
// and each slot's flap.
void write_cards(MetadataWriter& out, const std::vector<CardSlot>& slots, const std::string& group) {
  // All upper halves come first, then all lower halves, then the group's plate flap on the group
  // marker, then each slot's flap.
  for (const Part part : {Part::Upper, Part::Lower})
    for (const auto& slot : slots)
      out.sprite(fmt::format("{}_{}", slot.name, part == Part::Upper ? "upper" : "lower"),
                 card_formula(slot.slot, part), slot.glyphs, slot.name + "_at", 0);
  out.sprite(group + "_flap", card_formula(Slot::Plate, Part::Flap), "plate", group + "_at", 0);
  for (const auto& slot : slots)
    out.sprite(slot.name + "_flap", card_formula(slot.slot, Part::Flap), slot.glyphs, slot.name + "_at", 0);
}

void write_seconds(MetadataWriter& out) {
  for (const Part part : {Part::Upper, Part::Lower})
    for (const bool tens : {true, false})
      out.sprite(fmt::format("second_{}_{}", tens ? "tens" : "ones", part == Part::Upper ? "upper" : "lower"),
                 second_formula(tens, part), "small_digit", tens ? "second_tens_at" : "second_ones_at", 0);
  out.sprite("second_flap", second_formula(true, Part::Flap), "small_plate", "second_at", 0);
  for (const bool tens : {true, false})
    out.sprite(fmt::format("second_{}_flap", tens ? "tens" : "ones"), second_formula(tens, Part::Flap), "small_digit",
               tens ? "second_tens_at" : "second_ones_at", 0);
  // `second_base` is shown together with the seconds sprites, and the emblem takes its place when
  // seconds are off.
  out.show(
      "second_tens_upper second_ones_upper second_tens_lower second_ones_lower second_flap second_tens_flap "
      "second_ones_flap second_base",
      "$seconds");
  out.show("emblem_second", "not $seconds");
}

void write_countdown(MetadataWriter& out) {
  // Countdown digits fade over 800 and bulbs over 900; the card and seconds sprites pass 0, which
  // writes no fade.
  for (const auto& [id, formula] : countdown_digits()) out.sprite(id, formula, "day_digit", id + "_at", 800);
  const std::string d = days_to_christmas();
  // The three shows split the count by magnitude, so exactly one digit family appears: 100 and up,
  // 10 to 99, or 1 to 9.
  out.show("n3_0 n3_1 n3_2", fmt::format("$countdown and {} ge 100", d));
  out.show("n2_0 n2_1", fmt::format("$countdown and {0} ge 10 and {0} lt 100", d));
  out.show("n1_0", fmt::format("$countdown and {0} ge 1 and {0} lt 10", d));
  out.show("label_days", fmt::format("$countdown and {} ge 2", d));
  out.show("label_day", fmt::format("$countdown and {} == 1", d));
  out.show("greeting", fmt::format("$countdown and {} == 0", d));
  out.show("emblem_medallion", "not $countdown");
}

void write_lights(MetadataWriter& out) {
  std::string bulbs = "wire";
  for (int bulb = 0; bulb < 18; ++bulb) {
    out.sprite(fmt::format("bulb{}", bulb), bulb_formula(bulb), "bulb", fmt::format("bulb{}_at", bulb), 900);
    bulbs += fmt::format(" bulb{}", bulb);
  }
  out.show(bulbs, "$lights");
}

void write_snow(MetadataWriter& out) {
  std::string snow;
  for (const auto& depth : snow_depths)
    for (int layer = 0; layer < 3; ++layer) {
      const std::string id = fmt::format("snow_{}{}", depth.name, layer);
      // The phase offset is integer arithmetic in C++, so the far depth's layers start 0, 14000
      // and 28000 ms into their 42000 ms cycle.
      const std::string formula = fmt::format(
          "-1.296830 + (($minute * 60 + $second) * 1000 + $millisecond + {}) % {} * {}", depth.period * layer / 3,
          depth.period, depth.k);
      // The far-off centre makes each layer's turn look like a drift across the page rather than a
      // spin.
      out.text += fmt::format("<rotate id=\"{}\" value=\"{}\" center-x=\"-20000\" center-y=\"298\"/>\n", id, formula);
      snow += (snow.empty() ? "" : " ") + id;
    }
  out.show(snow, "$snow");
}

// The drawing: a group per snow layer, with markers a small circle per
// marker, and frame sets far below the page, so that sprites without markers
// find their frames.
std::string face_drawing(bool with_markers) {
  std::string drawing;
  // Each snow group holds one small circle, giving `more_snow`-style copies and the rotate
  // formulas a target per layer.
  for (const auto& depth : snow_depths)
    for (int layer = 0; layer < 3; ++layer)
      drawing += fmt::format("<g id=\"snow_{}{}\"><circle cx=\"{}\" cy=\"{}\" r=\"2\"/></g>\n", depth.name, layer,
                             100 + layer * 30, 50 + layer * 10);
  if (with_markers) {
    std::vector<std::string> markers{"hour_at",        "minute_at",      "second_at",     "second_tens_at",
                                     "second_ones_at", "minute_tens_at", "minute_ones_at"};
    for (const auto& slot : hour_slots) markers.push_back(slot.name + "_at");
    for (const auto& [id, formula] : countdown_digits()) markers.push_back(id + "_at");
    for (int bulb = 0; bulb < 18; ++bulb) markers.push_back(fmt::format("bulb{}_at", bulb));
    // The markers are 35 circles on the line y = 300, 20 apart, from x = 20 to x = 700.
    for (std::size_t i = 0; i < markers.size(); ++i)
      drawing += fmt::format("<circle id=\"{}\" cx=\"{}\" cy=\"300\" r=\"1\" fill=\"lime\"/>\n", markers[i],
                             20 + i * 20);
  }
  // Each glyph set gets a single 4 × 4 frame, `{prefix}_0`, inside `{prefix}_frames`.
  for (const std::string prefix : {"digit", "ampm", "plate", "small_digit", "small_plate", "day_digit", "bulb"})
    drawing += fmt::format("<g id=\"{0}_frames\"><g id=\"{0}_0\"><rect width=\"4\" height=\"4\"/></g></g>\n", prefix);
  return drawing;
}

GeneratedFace generate_face(bool with_markers) {
  MetadataWriter metadata(with_markers);
  // These option values match `host_settings`, so the metadata and the host agree when formulas
  // read `$timeformat`, `$wave` and the rest.
  for (const auto& [name, value] : std::vector<std::pair<std::string, std::string>>{{"backgroundcolor", "#000000"},
                                                                                    {"seconds", "true"},
                                                                                    {"timeformat", "24"},
                                                                                    {"wave", "true"},
                                                                                    {"countdown", "true"},
                                                                                    {"lights", "true"},
                                                                                    {"snow", "true"},
                                                                                    {"size", "90"}})
    metadata.option(name, value);
  write_cards(metadata, hour_slots, "hour");
  write_cards(metadata, minute_slots, "minute");
  write_seconds(metadata);
  write_countdown(metadata);
  write_lights(metadata);
  write_snow(metadata);

  GeneratedFace face;
  face.longest_formula = metadata.longest;
  // `size="$size"` makes the face's size a formula over the size option.
  face.svg = fmt::format(
      "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 1081.62 596\" width=\"1081.62\" height=\"596\">\n"
      "<metadata><quillmere size=\"$size\">\n{}</quillmere></metadata>\n{}</svg>\n",
      metadata.text, face_drawing(with_markers));
  return face;
}

// These are the host's settings handed to the parser, matching the face's options one by one.
Settings host_settings() {
  Settings settings;
  settings.insert("backgroundcolor", SettingValue::Color(Rgb{0, 0, 0}));
  settings.insert("seconds", SettingValue::Boolean(true));
  settings.insert("timeformat", SettingValue::TimeFormat(TimeFormat::Hours24));
  settings.insert("wave", SettingValue::Boolean(true));
  settings.insert("countdown", SettingValue::Boolean(true));
  settings.insert("lights", SettingValue::Boolean(true));
  settings.insert("snow", SettingValue::Boolean(true));
  settings.insert("size", SettingValue::Number(90));
  return settings;
}

void parse(benchmark::State& state, bool with_markers) {
  const GeneratedFace face = generate_face(with_markers);
  const Settings settings = host_settings();
  for (auto _ : state) {
    auto parsed = metadata::parse_metadata(face.svg, settings);
    // A failed parse reports the parser's message as the benchmark's error.
    if (!parsed) state.SkipWithError(parsed.message().c_str());
    benchmark::DoNotOptimize(parsed);
  }
  // The counters report the generated face, not the parse: its longest formula and the byte length
  // of its SVG.
  state.counters["longest_formula"] = static_cast<double>(face.longest_formula);
  state.counters["svg_bytes"] = static_cast<double>(face.svg.size());
}

void BM_ParseMetadata(benchmark::State& state) { parse(state, false); }
void BM_ParseMetadataWithMarkers(benchmark::State& state) { parse(state, true); }

// Every formula of the face evaluated once for one frame: the elements'
// numbers, the effects' values and the size.
void BM_EvaluateFrame(benchmark::State& state) {
  // Parsing happens once, outside the timed loop, so only evaluation is measured.
  auto face = metadata::parse_metadata(generate_face(false).svg, host_settings());
  if (!face) {
    state.SkipWithError(face.message().c_str());
    return;
  }
  using namespace std::chrono;
  std::uint32_t millisecond_of_minute = 0;
  double sum = 0;
  for (auto _ : state) {
    // A new time every frame, in the wave's first seconds where the card formulas do the most.
    millisecond_of_minute = (millisecond_of_minute + 16) % 3000;
    // The last two arguments carry the second and its millisecond, so a value of 1008 gives second
    // 1 and millisecond 8.
    const TimeSnapshot time{year{2024} / December / 24, 10, 25, millisecond_of_minute / 1000,
                            millisecond_of_minute % 1000};
    for (const auto& element : face->elements) {
      // The results are summed and passed to `DoNotOptimize` after the loop, so the evaluations
      // cannot be dropped.
      if (const auto* sprite = element.sprite()) sum += sprite->value_expr.number_at(time);
      if (const auto* rotate = element.rotate()) sum += rotate->angle_expr.number_at(time);
    }
    for (const auto& effect : face->effects) benchmark::DoNotOptimize(effect.value_at(&time));
    benchmark::DoNotOptimize(face->size_at(&time));
  }
  benchmark::DoNotOptimize(sum);
  // The count is the elements plus the effects plus one for the size formula.
  state.counters["formulas"] = static_cast<double>(face->elements.size() + face->effects.size() + 1);
}

}  // namespace

// Parsing is reported in milliseconds and the one-frame evaluation in microseconds.
BENCHMARK(BM_ParseMetadata)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseMetadataWithMarkers)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EvaluateFrame)->Unit(benchmark::kMicrosecond);

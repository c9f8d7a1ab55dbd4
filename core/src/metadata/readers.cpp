/*
 * Turns metadata elements into effects, moving elements and digital clocks, with attribute readers
 * they share. Each element reader reads its ids, compiles its value formula with compile_and_try
 * and checks that value at the test time before building the record. read_digital_clock compiles
 * the format once and builds every part through read_clock_part; the hour parts pick between
 * $hour12 and $hour from the format's value at each evaluation. A reader returns one message per
 * element, and a digital clock joins its parts' messages with commas.
 */
#include "metadata/readers.h"

#include <array>
#include <cstdint>
#include <limits>

#include <fmt/format.h>

#include "metadata/formula/decimal.h"
#include "settings.h"
#include "text.h"
#include "timing.h"

namespace quillmere::core::metadata {

namespace {

// The longest nanosecond duration counted in Duration units; read_fade holds every fade at or
// below it.
constexpr auto kLongestFade = static_cast<std::uint64_t>(
    std::chrono::duration_cast<Duration>(std::chrono::nanoseconds::max()).count());

// Compiles the formula and gives its value at the test time with it.
struct TriedFormula {
  ValueExpression expression;
  FormulaValue value;
};

// A formula that fails at the test time is refused here, before any record is made.
Result<TriedFormula> compile_and_try(std::string_view text, const OptionValues& options) {
  ValueExpression expression = TRY(ValueExpression::compile(text, options));
  const TimeSnapshot time = formula::test_time();
  FormulaValue value = TRY(expression.evaluate(time));
  return TriedFormula{std::move(expression), std::move(value)};
}

std::string_view expected_word(const EffectKind& kind) { return kind.is_show() ? "true or false" : "a color"; }

// A part of a digital clock and the frame formula it shows.
struct ClockPart {
  std::string_view name;
  std::string_view formula;  // "{}" stands for the hour formula
};

// The two hour formulas keep "{}" for the hour; for example hour1 with "$hour12" becomes "$hour12
// / 10".
constexpr std::array<ClockPart, 7> kClockParts{{
    {"hour1", "{} / 10"},
    {"hour2", "{} % 10"},
    {"minute1", "$minute / 10"},
    {"minute2", "$minute % 10"},
    {"second1", "$second / 10"},
    {"second2", "$second % 10"},
    {"ampm", "$hour / 12"},
}};

// A part tag not in the table gives null, which read_clock_part reports as an unknown part.
const ClockPart* find_clock_part(std::string_view name) {
  for (const ClockPart& part : kClockParts)
    if (part.name == name) return &part;
  return nullptr;
}

// What decides a digital clock's hours: its format, and the formulas made
// from it.
struct ClockFormat {
  ValueExpression format;
  ValueExpression twelve_hour_test;  // "({format}) == 12"
  std::string hour_formula;          // "if({twelve-hour test}, $hour12, $hour)"
};

// Whether a format's value makes a twelve-hour clock: 12, 12.0 and "12" do.
bool gives_twelve(const FormulaValue& format) { return format.as_number() == 12.0; }

// The hour formulas are shown as written with the twelve-hour test, but the
// language's == would tell 12.0 and "12" from 12: each evaluation decides
// from the format's value which of the two hours it reads.
Result<ValueExpression> compile_hour_part(std::string_view part_formula, const ClockFormat& clock,
                                          const OptionValues& options) {
  // fmt::runtime is needed because the part formula comes from the table at run time, not as a
  // literal.
  const auto with_hour = [&](std::string_view hour) { return fmt::format(fmt::runtime(part_formula), hour); };
  const ValueExpression twelve = TRY(ValueExpression::compile(with_hour("$hour12"), options));
  const ValueExpression twenty_four = TRY(ValueExpression::compile(with_hour("$hour"), options));
  // Both variants are compiled up front, so an error in either shows at load time, while the shown
  // text is the if(...) form built from hour_formula.
  return ValueExpression::choose(with_hour(clock.hour_formula), clock.format, gives_twelve, twelve, twenty_four);
}

// One part of a digital clock: its sprite and, for `ampm`, its show.
Result<DigitalClock> read_clock_part(const MetadataElement& element, std::optional<Duration> clock_fade,
                                     const ClockFormat& clock, const OptionValues& options) {
  // A part is named by its tag, such as <minute2>.
  const ClockPart* part = find_clock_part(element.tag());
  if (!part) return error("unknown part");
  std::vector<std::string> ids = TRY(read_ids(element));
  if (ids.size() > 1) return error("it is one group, id names several");
  // A fade applies only to a placed sprite, so it is refused without at.
  if (element.has("fade") && !element.has("at")) return error("fade needs at");
  std::string glyphs = TRY(read_glyphs(element));
  const std::optional<Duration> fade = TRY(read_fade(element));
  // A part's own fade wins over the clock's; with neither there is none.
  const std::optional<Duration> part_fade = fade.has_value() ? fade : clock_fade;

  ValueExpression value = TRY(part->name.starts_with("hour") ? compile_hour_part(part->formula, clock, options)
                                                             : ValueExpression::compile(part->formula, options));

  std::optional<GlyphPlacement> placement;
  // Without at the part has no placement and shows its frames where they are drawn.
  if (const auto at = element.attribute("at"))
    placement = GlyphPlacement{glyphs, std::string(*at), std::nullopt, part_fade};

  DigitalClock records;
  // An ampm part also gets a show effect on its ids with the twelve-hour test, so it is hidden on
  // a 24-hour clock.
  if (part->name == "ampm")
    records.effects.push_back(Effect{ids, clock.twelve_hour_test, EffectKind{EffectKind::Show{}}, part_fade});
  // read_ids never gives an empty list, and more than one id was refused above, so front() is the
  // only id.
  records.elements.push_back(
      ElementDescription{ids.front(), Sprite{std::move(value), std::move(glyphs), std::move(placement)}});
  return records;
}

}  // namespace

// ---- Attribute readers ------------------------------------------------------------

Result<std::vector<std::string>> read_ids(const MetadataElement& element) {
  // A missing id and one of only white space both end in "it needs id".
  const auto text = element.attribute("id");
  std::vector<std::string> ids;
  if (text)
    for (const std::string_view piece : split_at_white_space(*text)) ids.emplace_back(piece);
  if (ids.empty()) return error("it needs id");
  return ids;
}

Result<std::optional<Duration>> read_fade(const MetadataElement& element) {
  const auto written = element.attribute("fade");
  if (!written) return std::optional<Duration>();
  std::string_view text = trim(*written);
  // One leading plus sign is allowed; a minus, a decimal point or inner spaces fall to the digit
  // check.
  if (text.starts_with('+')) text.remove_prefix(1);
  auto refused = [&] { return error("fade must be a whole number of milliseconds, got '{}'", *written); };
  if (text.empty()) return refused();
  std::uint64_t millis = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return refused();
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Refuses before the step overflows: millis may be at most (max - digit) / 10, so millis * 10
    // + digit still fits in 64 bits.
    if (millis > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return refused();
    millis = millis * 10 + digit;
  }
  // Longer fades are held at the longest that nanosecond clocks can count
  // (some 292 years), so that no conversion of a fade overflows; no fade
  // could show the difference.
  return std::optional<Duration>(Duration(static_cast<Duration::rep>(std::min(millis, kLongestFade))));
}

Result<std::string> read_glyphs(const MetadataElement& element) {
  const auto glyphs = element.attribute("glyphs");
  if (!glyphs) return error("glyphs, the prefix of the frames, is missing");
  return std::string(*glyphs);
}

// The numbers are trimmed before parsing, but the message quotes the text as written.
Result<std::optional<Point>> read_center(const MetadataElement& element) {
  const auto x_text = element.attribute("center-x");
  const auto y_text = element.attribute("center-y");
  auto read = [](std::string_view name, std::optional<std::string_view> text) -> Result<std::optional<float>> {
    if (!text) return std::optional<float>();
    const auto value = formula::parse_decimal_float(trim(*text));
    if (!value) return error("{} must be a number, got '{}'", name, *text);
    return std::optional<float>(*value);
  };
  const std::optional<float> x = TRY(read("center-x", x_text));
  const std::optional<float> y = TRY(read("center-y", y_text));
  // Only one of the two is an error; neither gives no centre.
  if (x.has_value() != y.has_value()) return error("center-x and center-y must be given together");
  if (!x.has_value()) return std::optional<Point>();
  return std::optional<Point>(Point{*x, *y});
}

// An orbit without an anchor is later placed at the centre of its own group.
Orbit read_anchor(const MetadataElement& element) {
  Orbit orbit;
  if (const auto anchor = element.attribute("anchor")) orbit.anchor = std::string(*anchor);
  return orbit;
}

// glyphs is required and fade is validated even when there is no at, in which case no placement is
// given.
Result<std::optional<GlyphPlacement>> parse_glyph_placement(const MetadataElement& element) {
  const auto at = element.attribute("at");
  if (element.has("fade") && !at) return error("fade needs at");
  std::string glyphs = TRY(read_glyphs(element));
  const std::optional<Duration> fade = TRY(read_fade(element));
  if (!at) return std::optional<GlyphPlacement>();
  return std::optional<GlyphPlacement>(GlyphPlacement{std::move(glyphs), std::string(*at), std::nullopt, fade});
}

// ---- Element readers ------------------------------------------------------------------

Result<Effect> read_effect(const MetadataElement& element, std::string_view tag, const OptionValues& options) {
  std::vector<std::string> ids = TRY(read_ids(element));
  // A <show> keeps this kind; only tint and fill change it.
  EffectKind kind{EffectKind::Show{}};
  if (tag == "tint") {
    const auto from_text = element.attribute("from");
    // A missing from and one that is not a colour give the same message.
    const auto from = from_text ? parse_color(*from_text) : std::nullopt;
    if (!from) return error("tint needs from, the color the parts are drawn in, as #rrggbb");
    kind = EffectKind{EffectKind::Tint{*from}};
  } else if (tag == "fill") {
    kind = EffectKind{EffectKind::Fill{}};
  }
  const auto value_text = element.attribute("value");
  if (!value_text) return error("it needs value");
  TriedFormula tried = TRY(compile_and_try(*value_text, options));
  // The test-time value must suit the kind: true or false for a show, a colour for tint and fill.
  if (!coerce_effect_value(tried.value, kind))
    return error("value must be {}, it is {}", expected_word(kind), tried.value.kind_word());
  // The fade is read after the value, so a bad value is reported before a bad fade.
  const std::optional<Duration> fade = TRY(read_fade(element));
  return Effect{std::move(ids), std::move(tried.expression), std::move(kind), fade};
}

Result<ElementDescription> read_moving_element(const MetadataElement& element, std::string_view tag,
                                               const OptionValues& options) {
  std::vector<std::string> ids = TRY(read_ids(element));
  if (ids.size() > 1) return error("it moves one group, id names several");
  if (tag == "rotate" || tag == "orbit") {
    // Only sprites take a fade, and only orbits take an anchor.
    if (element.has("fade")) return error("<{}> has no fade", tag);
    if (tag == "rotate" && element.has("anchor"))
      return error("<rotate> has no anchor: a group that keeps upright is moved by <orbit>");
  }
  const auto value_text = element.attribute("value");
  if (!value_text) return error("it needs value");
  TriedFormula tried = TRY(compile_and_try(*value_text, options));
  // A true or false value passes as well as a number.
  if (!tried.value.as_number() && !tried.value.as_bool())
    return error("formula '{}' gives {}, not a number", *value_text, tried.value.kind_word());

  std::string id = std::move(ids.front());
  // A sprite returns before center and pivot are read, so those attributes go unread on a sprite.
  if (tag == "sprite") {
    std::string glyphs = TRY(read_glyphs(element));
    std::optional<GlyphPlacement> placement = TRY(parse_glyph_placement(element));
    return ElementDescription{std::move(id),
                              Sprite{std::move(tried.expression), std::move(glyphs), std::move(placement)}};
  }
  // A centre and a pivot may both be read here; resolve_rotate refuses the pair once markers are
  // resolved.
  const std::optional<Point> center = TRY(read_center(element));
  std::optional<std::string> pivot;
  if (const auto text = element.attribute("pivot")) pivot = std::string(*text);
  std::optional<Orbit> orbit;
  if (tag == "orbit") orbit = read_anchor(element);
  return ElementDescription{std::move(id),
                            Rotate{std::move(tried.expression), center, std::move(pivot), std::move(orbit)}};
}

Result<DigitalClock> read_digital_clock(const MetadataElement& element, const OptionValues& options) {
  // Without a format the clock is a 24-hour one.
  const std::string format_text(element.attribute("format").value_or("24"));
  const TriedFormula format = TRY(compile_and_try(format_text, options));
  const auto hours = format.value.as_number();
  // The check is on the test-time value: "12.0" or an option giving 12 passes, and 18 does not.
  if (!hours || (*hours != 12 && *hours != 24)) return error("format '{}' must give 12 or 24", format_text);
  const std::optional<Duration> clock_fade = TRY(read_fade(element));

  // A format may follow the time: each evaluation of the twelve-hour test
  // decides anew from its value.
  auto truth = [&](std::string_view word) { return *ValueExpression::compile(word, options); };
  // For example format "$fmt" gives the test "($fmt) == 12" and the hour formula "if(($fmt) == 12,
  // $hour12, $hour)".
  const std::string test_text = fmt::format("({}) == 12", format_text);
  ClockFormat clock_format{
      format.expression,
      ValueExpression::choose(test_text, format.expression, gives_twelve, truth("true"), truth("false")),
      fmt::format("if({}, $hour12, $hour)", test_text)};
  DigitalClock clock;
  std::string part_lines;
  // A faulty part does not stop the others, so every part's message is gathered.
  for (const MetadataElement& part : element.children()) {
    auto records = read_clock_part(part, clock_fade, clock_format, options);
    if (!records) {
      if (!part_lines.empty()) part_lines += ", ";
      part_lines += error_line(part, records.message());
      continue;
    }
    for (auto& record : records->elements) clock.elements.push_back(std::move(record));
    for (auto& effect : records->effects) clock.effects.push_back(std::move(effect));
  }
  // The joined part messages become the clock's one error, without a heading.
  if (!part_lines.empty()) return Error{std::move(part_lines)};
  return clock;
}

}  // namespace quillmere::core::metadata

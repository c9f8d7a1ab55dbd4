#include "svg/recolor.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <initializer_list>
#include <map>
#include <numbers>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "log.h"
#include "rgb.h"
#include "svg/processor.h"
#include "svg/xml.h"
#include "text.h"

namespace quillmere::core::svg {
namespace {

constexpr std::string_view kLogTarget = "quillmere_core::svg::recolor";
constexpr std::string_view kXlinkNamespace = "http://www.w3.org/1999/xlink";

// ---- Colour conversions ------------------------------------------------------

double to_linear(double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); }
double from_linear(double v) { return v <= 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055; }

struct LinearRgb {
  double r, g, b;
};

LinearRgb oklab_to_linear(double L, double a, double b) {
  const double l_ = L + 0.3963377774 * a + 0.2158037573 * b;
  const double m_ = L - 0.1055613458 * a - 0.0638541728 * b;
  const double s_ = L - 0.0894841775 * a - 1.2914855480 * b;
  const double l = l_ * l_ * l_;
  const double m = m_ * m_ * m_;
  const double s = s_ * s_ * s_;
  return {+4.0767416621 * l - 3.3077115913 * m + 0.2309699292 * s,
          -1.2684380046 * l + 2.6097574011 * m - 0.3413193965 * s,
          -0.0041960863 * l - 0.7034186147 * m + 1.7076147010 * s};
}

LinearRgb oklch_to_linear(double L, double C, double h) { return oklab_to_linear(L, C * std::cos(h), C * std::sin(h)); }

bool in_gamut(const LinearRgb& c) {
  constexpr double kLow = -0.000001;
  constexpr double kHigh = 1.000001;
  return c.r >= kLow && c.r <= kHigh && c.g >= kLow && c.g <= kHigh && c.b >= kLow && c.b <= kHigh;
}

std::uint8_t encode_channel(double linear) {
  const double v = from_linear(std::clamp(linear, 0.0, 1.0));
  return static_cast<std::uint8_t>(std::clamp(std::round(v * 255.0), 0.0, 255.0));
}

// ---- Colour spans ------------------------------------------------------------

// The colour of "#rgb" or "#rrggbb", or none for any other text.
std::optional<Rgb> read_colour(std::string_view text) {
  if ((text.size() != 4 && text.size() != 7) || text[0] != '#') return std::nullopt;
  std::array<int, 6> digits{};
  for (std::size_t i = 1; i < text.size(); ++i) {
    digits[i - 1] = hex_digit_value(text[i]);
    if (digits[i - 1] < 0) return std::nullopt;
  }
  const auto channel = [](int value) { return static_cast<std::uint8_t>(value); };
  if (text.size() == 4) return Rgb{channel(digits[0] * 17), channel(digits[1] * 17), channel(digits[2] * 17)};
  return Rgb{channel(digits[0] * 16 + digits[1]), channel(digits[2] * 16 + digits[3]),
             channel(digits[4] * 16 + digits[5])};
}

Rgb new_colour(const RecolorTarget& target, Rgb colour) {
  if (const auto* fill = std::get_if<RecolorTarget::Fill>(&target.kind)) return fill->colour;
  const auto& tint = std::get<RecolorTarget::Tint>(target.kind);
  const Oklch c = srgb_to_oklch(colour);
  double chroma, hue;
  if (tint.from.C < 0.0001) {
    // From a grey there is no hue to move from: take the new one outright.
    chroma = tint.to.C;
    hue = tint.to.h;
  } else {
    chroma = c.C * tint.to.C / tint.from.C;
    constexpr double kTurn = 2 * std::numbers::pi;
    hue = std::fmod(c.h + tint.to.h - tint.from.h, kTurn);
    if (hue < 0) hue += kTurn;
  }
  // A tint darkens or keeps the lightness, never lightens.
  const double k = tint.from.L > 0 ? std::min(tint.to.L / tint.from.L, 1.0) : 1.0;
  return oklch_to_srgb(Oklch{c.L * k, chroma, hue});
}

// ---- The document ------------------------------------------------------------

struct ViewHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};

// Byte offsets of a view into the text it was cut from.
ByteRange range_of(std::string_view text, std::string_view part) {
  const auto start = static_cast<std::size_t>(part.data() - text.data());
  return {start, start + part.size()};
}

class Recolorer {
 public:
  Recolorer(std::string_view svg, const XmlDocument& document) : svg_(svg), document_(document) {
    // The first element carrying each id, over the whole document.
    for (NodeId node = 0; node < document.size(); ++node) {
      if (!document[node].is_element()) continue;
      if (const XmlAttribute* id = document.attribute(node, "id")) first_with_id_.try_emplace(id->value, node);
    }
  }

  void apply(const RecolorTarget& target) {
    for (const std::string& id : target.ids) {
      // The effects themselves carry their groups' ids in the metadata block:
      // looking there would find the effect, not the drawing.
      const auto group = find_element_by_id(document_, id, false);
      if (!group) {
        warnings_.push_back(fmt::format("Recolor target {} not found in the drawing", id));
        continue;
      }
      for (NodeId node = *group; node < document_[*group].subtree_end; ++node) {
        if (!document_[node].is_element()) continue;
        if (lacks_own_text(node)) return;
        for_each_property(node, {"fill", "stroke"}, [&](std::string_view value) {
          if (value.starts_with("url(")) {
            for (const ByteRange& stop : gradient_stops(value)) take(target, stop);
          } else if (read_colour(value)) {
            take(target, range_of(svg_, value));
          }
        });
      }
    }
  }

  // Some element to recolour came from an entity reference, which has no
  // text of its own to rewrite: the entities must be written out first.
  bool needs_entities_written_out() const { return needs_entities_written_out_; }
  // What was not found, to be logged once the recolouring is done.
  const std::vector<std::string>& warnings() const { return warnings_; }

  std::string finish() const {
    std::string out;
    out.reserve(svg_.size());
    std::size_t position = 0;
    for (const auto& [start, replacement] : replacements_) {
      out.append(svg_.substr(position, start - position));
      out += replacement.second;
      position = replacement.first;
    }
    out.append(svg_.substr(position));
    return out;
  }

 private:
  // Calls `visit` with the trimmed raw value of every attribute of `node`
  // named in `names` (whatever its prefix) and of every such declaration in
  // its style attributes, in source order.
  template <class Visit>
  void for_each_property(NodeId node, std::initializer_list<std::string_view> names, Visit&& visit) const {
    const auto named = [&](std::string_view name) {
      return std::find(names.begin(), names.end(), name) != names.end();
    };
    for (const XmlAttribute& attribute : document_.attributes(node)) {
      const std::string_view raw = svg_.substr(attribute.value_range.start, attribute.value_range.size());
      if (named(attribute.name)) {
        visit(trim(raw));
      } else if (attribute.name == "style") {
        std::size_t begin = 0;
        while (begin <= raw.size()) {
          const std::size_t end = std::min(raw.find(';', begin), raw.size());
          const std::string_view declaration = raw.substr(begin, end - begin);
          const auto colon = declaration.find(':');
          if (colon != std::string_view::npos && named(trim(declaration.substr(0, colon))))
            visit(trim(declaration.substr(colon + 1)));
          begin = end + 1;
        }
      }
    }
  }

  // The stop colour spans of the gradient a url() paint refers to, following
  // the gradient's own references while it has no stops.
  std::vector<ByteRange> gradient_stops(std::string_view paint) {
    std::vector<ByteRange> spans;
    const std::string_view rest = paint.substr(4);
    const auto close = rest.find(')');
    if (close == std::string_view::npos) return spans;
    std::string_view reference = trim(rest.substr(0, close));
    while (!reference.empty() && (reference.front() == '\'' || reference.front() == '"')) reference.remove_prefix(1);
    while (!reference.empty() && (reference.back() == '\'' || reference.back() == '"')) reference.remove_suffix(1);
    if (reference.empty() || reference.front() != '#') return spans;
    const std::string_view gradient_id = reference.substr(1);

    std::unordered_set<NodeId> visited;
    std::string_view id = gradient_id;
    for (;;) {
      const auto found = first_with_id_.find(id);
      if (found == first_with_id_.end()) break;
      const NodeId gradient = found->second;
      for (NodeId stop : document_.children(gradient)) {
        if (!document_[stop].is_element() || document_[stop].name != "stop") continue;
        if (lacks_own_text(stop)) return spans;
        for_each_property(stop, {"stop-color"}, [&](std::string_view value) {
          if (read_colour(value)) spans.push_back(range_of(svg_, value));
        });
      }
      if (!spans.empty()) return spans;
      if (!visited.insert(gradient).second) return spans;  // a loop of references without stops
      const XmlAttribute* href = document_.attribute(gradient, "href");
      if (href == nullptr) href = document_.attribute(gradient, "href", kXlinkNamespace);
      if (href == nullptr || !href->value.starts_with('#')) break;
      id = href->value.substr(1);
    }
    warnings_.push_back(fmt::format("Gradient {} not found or has no stops", gradient_id));
    return spans;
  }

  // Notes an element from an entity reference; true once one was met, and
  // the recolouring stops.
  bool lacks_own_text(NodeId node) {
    needs_entities_written_out_ = needs_entities_written_out_ || document_[node].from_entity;
    return needs_entities_written_out_;
  }

  // The first target to reach a span decides its colour.
  void take(const RecolorTarget& target, const ByteRange& span) {
    if (replacements_.contains(span.start)) return;
    const Rgb colour = new_colour(target, *read_colour(svg_.substr(span.start, span.size())));
    replacements_.emplace(span.start, std::pair{span.end, format_color(colour)});
  }

  std::string_view svg_;
  const XmlDocument& document_;
  std::unordered_map<std::string_view, NodeId, ViewHash, std::equal_to<>> first_with_id_;
  // Span start -> (span end, replacement), in order of start.
  std::map<std::size_t, std::pair<std::size_t, std::string>> replacements_;
  bool needs_entities_written_out_ = false;
  std::vector<std::string> warnings_;
};

// The recoloured text, or none when the entities must be written out first.
std::optional<std::string> recolor_document(std::string_view svg, const XmlDocument& document,
                                            const std::vector<RecolorTarget>& targets) {
  Recolorer recolorer(svg, document);
  for (const RecolorTarget& target : targets) {
    recolorer.apply(target);
    if (recolorer.needs_entities_written_out()) return std::nullopt;
  }
  for (const std::string& warning : recolorer.warnings()) log::warn(kLogTarget, "{}", warning);
  return recolorer.finish();
}

}  // namespace

Oklch srgb_to_oklch(Rgb colour) {
  const double r = to_linear(colour.r / 255.0);
  const double g = to_linear(colour.g / 255.0);
  const double b = to_linear(colour.b / 255.0);
  const double l = std::cbrt(0.4122214708 * r + 0.5363325363 * g + 0.0514459929 * b);
  const double m = std::cbrt(0.2119034982 * r + 0.6806995451 * g + 0.1073969566 * b);
  const double s = std::cbrt(0.0883024619 * r + 0.2817188376 * g + 0.6299787005 * b);
  const double L = 0.2104542553 * l + 0.7936177850 * m - 0.0040720468 * s;
  const double lab_a = 1.9779984951 * l - 2.4285922050 * m + 0.4505937099 * s;
  const double lab_b = 0.0259040371 * l + 0.7827717662 * m - 0.8086757660 * s;
  return Oklch{L, std::hypot(lab_a, lab_b), std::atan2(lab_b, lab_a)};
}

Rgb oklch_to_srgb(const Oklch& colour) {
  const double L = std::clamp(colour.L, 0.0, 1.0);
  const double C = colour.C > 0 ? colour.C : 0.0;
  LinearRgb linear = oklch_to_linear(L, C, colour.h);
  if (!in_gamut(linear)) {
    // Keep lightness and hue; find the largest chroma that fits.
    double lo = 0;
    double hi = C;
    for (int step = 0; step < 24; ++step) {
      const double mid = (hi + lo) * 0.5;
      if (in_gamut(oklch_to_linear(L, mid, colour.h)))
        lo = mid;
      else
        hi = mid;
    }
    linear = oklch_to_linear(L, lo, colour.h);
  }
  return Rgb{encode_channel(linear.r), encode_channel(linear.g), encode_channel(linear.b)};
}

std::vector<RecolorTarget> recolor_targets(const std::vector<RecolorJob>& jobs) {
  std::vector<RecolorTarget> targets;
  for (const RecolorJob& job : jobs) {
    if (const auto* fill = std::get_if<RecolorJob::Fill>(&job.kind)) {
      targets.push_back({job.ids, RecolorTarget::Fill{fill->colour}});
      continue;
    }
    const auto& tint = std::get<RecolorJob::Tint>(job.kind);
    if (tint.from == tint.to) continue;
    targets.push_back({job.ids, RecolorTarget::Tint{srgb_to_oklch(tint.from), srgb_to_oklch(tint.to)}});
  }
  return targets;
}

Result<std::string> recolor(std::string_view svg, const std::vector<RecolorJob>& jobs) {
  const std::vector<RecolorTarget> targets = recolor_targets(jobs);
  if (targets.empty()) return std::string(svg);
  auto parsed = XmlDocument::parse(svg);
  if (!parsed) return error("Failed to parse SVG: {}", parsed.message());
  if (auto recoloured = recolor_document(svg, *parsed, targets)) return std::move(*recoloured);
  // Written out, every element has text of its own.
  const std::string written_out = parsed->with_entities_written_out(svg);
  parsed = XmlDocument::parse(written_out);
  if (!parsed) return error("Failed to parse SVG: {}", parsed.message());
  return std::move(*recolor_document(written_out, *parsed, targets));
}

}  // namespace quillmere::core::svg

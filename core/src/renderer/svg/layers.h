#pragma once
// The face as the clock renderer keeps it, and the layer refresh: the effect
// and size formulas evaluated for a time, and, when a value changed, the SVG
// recoloured, cut into layers around the moving parts and cleared of hidden
// groups. Only texts and values here; the rasterising happens on the
// preparation threads.
//
//   auto outcome = refresh_layers(face, local_now());
//   if (auto* changed = std::get_if<RefreshedLayers>(&outcome)) start_restyle(std::move(*changed));

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "geometry.h"
#include "metadata/elements.h"
#include "metadata/parser.h"
#include "result.h"
#include "svg/processor.h"
#include "svg/recolor.h"

namespace quillmere::core {
struct TimeSnapshot;
}

namespace quillmere::core::renderer::svg {

// The share of the window's width and height that the face box takes when the
// face gives no size, or its size is no number at the time.
inline constexpr float kDefaultSizeFraction = 0.9f;

using metadata::Duration;
using metadata::Effect;
using metadata::ElementDescription;
using metadata::FormulaValue;
using core::svg::LayerList;
using core::svg::RecolorJob;

// One optional value per effect, in effect order: none where the formula
// failed or gave the wrong kind.
using EffectValues = std::vector<std::optional<FormulaValue>>;

struct PreparedFace {
  std::string svg;  // the face's text with its bounds applied
  metadata::ClockMetadata metadata;
  // Absent until the first refresh, and again after a resize abandoned a
  // restyle, so that the next refresh makes the style anew.
  std::optional<EffectValues> last_values;
  float last_size = 0;  // meaningful only while last_values is present
};

// A new style: what a restyle rasterises and prepares.
struct RefreshedLayers {
  std::string svg;                           // recoloured
  LayerList layers;                          // one entry more than `elements`; entry 0 always a text
  std::vector<ElementDescription> elements;  // without the hidden ones
  std::optional<Duration> crossfade;         // none: the new style replaces the old at once
  float size_fraction = kDefaultSizeFraction;
};

struct Unchanged {};
using RefreshOutcome = std::variant<Unchanged, RefreshedLayers, Error>;

// Evaluates the effects and the size for `time` and, when something changed
// since the last refresh (or there was none), makes the new layer texts.
RefreshOutcome refresh_layers(PreparedFace& face, const TimeSnapshot& time);

// Position by position over the first `length` entries: absent equals
// absent; present values equal by kind and content (NaN never, 0 equals -0).
bool values_equal(const EffectValues& a, const EffectValues& b, std::size_t length);

// The longest fade among the effects whose value changed; none when no
// changed effect has a fade.
std::optional<Duration> longest_changed_fade(const std::vector<Effect>& effects, const EffectValues& old_values,
                                             const EffectValues& new_values);

struct EffectTargets {
  std::vector<std::string> hidden_ids;  // of every show effect that is false, duplicates kept
  std::vector<RecolorJob> jobs;         // in effect order
};

EffectTargets collect_effect_targets(const std::vector<Effect>& effects, const EffectValues& values);

// The ids an element takes out of the layers: its group, then a rotation's
// pivot marker and orbit anchor, or a glyph sprite's marker.
std::vector<std::string> group_ids_of(const ElementDescription& element);

// The layer list for the elements. When the split fails the whole text is
// layer 0 (nothing cut) and every other layer is absent, with a warning.
LayerList split_layers(const std::string& svg, const std::vector<ElementDescription>& elements,
                       const std::vector<std::string>& hidden_ids);

std::vector<ElementDescription> remove_hidden_elements(std::vector<ElementDescription> elements,
                                                       const std::vector<std::string>& hidden_ids);

// The pixel size of layer 0 fitted into `box`: what rasterising it
// for that box gives. "Failed to parse SVG: {}" when layer 0 does not parse,
// "The face has no area to draw: its drawing is {} by {}" when its drawing
// has a side that is not above 0.
Result<PixelSize> background_pixel_size(const LayerList& layers, PixelSize box);

}  // namespace quillmere::core::renderer::svg

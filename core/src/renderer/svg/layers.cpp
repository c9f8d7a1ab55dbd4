/*
 * Turns a face's effect and size formulas into new layer texts. refresh_layers evaluates every
 * effect and the size for a time and compares them with the values kept in PreparedFace. Only when
 * something differs does it recolour the SVG, split it into layers around the elements and drop
 * the hidden elements. The other functions are its steps: collect_effect_targets maps values to
 * hidden ids and recolour jobs, split_layers gathers the ids to cut and the slice keys,
 * longest_changed_fade picks the crossfade, and background_pixel_size measures layer 0.
 */
#include "renderer/svg/layers.h"

#include <algorithm>
#include <cmath>

#include "log.h"
#include "svg/raster.h"
#include "text.h"
#include "timing.h"

namespace quillmere::core::renderer::svg {

namespace {

constexpr std::string_view kLogTarget = "quillmere_core::renderer::svg::layers";

// Two absent values are equal; an absent and a present value are not; otherwise FormulaValue's own
// equality decides.
bool value_equal(const std::optional<FormulaValue>& a, const std::optional<FormulaValue>& b) {
  if (!a || !b) return !a && !b;
  return *a == *b;
}

bool contains(const std::vector<std::string>& ids, const std::string& id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

}  // namespace

RefreshOutcome refresh_layers(PreparedFace& face, const TimeSnapshot& time) {
  const auto& metadata = face.metadata;
  // A face whose formulas need no time cannot change after its first refresh.
  if (face.last_values && !metadata.follows_time()) return Unchanged{};

  EffectValues values;
  values.reserve(metadata.effects.size());
  for (const Effect& effect : metadata.effects) values.push_back(effect.value_at(&time));
  // A size that is no number at this time leaves the face at its default size.
  const std::optional<float> size = metadata.size_at(&time);
  // Replacing NaN with the default also keeps the comparison with last_size meaningful, since a
  // NaN size would never compare equal and would restyle on every refresh.
  const float size_fraction = size && !std::isnan(*size) ? *size : kDefaultSizeFraction;

  std::optional<Duration> crossfade;
  if (face.last_values) {
    const EffectValues& old_values = *face.last_values;
    // Unchanged only when the size, the number of values and every value all match; a different
    // number of effects always makes a new style.
    if (size_fraction == face.last_size && old_values.size() == values.size() &&
        values_equal(old_values, values, values.size()))
      return Unchanged{};
    // Only a later refresh can have a crossfade; the first refresh leaves it empty, so the first
    // style appears at once.
    crossfade = longest_changed_fade(metadata.effects, old_values, values);
  }

  // Stored before the SVG work, so that a change whose SVG work fails is not
  // tried again every frame.
  face.last_values = values;
  face.last_size = size_fraction;

  EffectTargets targets = collect_effect_targets(metadata.effects, values);
  // Only tints and fills go into the recolour; hidden ids are handled by the split below. A
  // recolour failure returns early after the values above were already stored.
  auto recoloured = TRY(core::svg::recolor(face.svg, targets.jobs));

  RefreshedLayers refreshed;
  refreshed.layers = split_layers(recoloured, metadata.elements, targets.hidden_ids);
  // Hidden elements leave the list here as well as being cut from the layers, keeping one layer
  // more than the elements.
  refreshed.elements = remove_hidden_elements(metadata.elements, targets.hidden_ids);
  refreshed.svg = std::move(recoloured);
  refreshed.crossfade = crossfade;
  refreshed.size_fraction = size_fraction;
  return refreshed;
}

// The caller must ensure both vectors hold at least `length` entries; refresh_layers checks the
// sizes before calling.
bool values_equal(const EffectValues& a, const EffectValues& b, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i)
    if (!value_equal(a[i], b[i])) return false;
  return true;
}

std::optional<Duration> longest_changed_fade(const std::vector<Effect>& effects, const EffectValues& old_values,
                                             const EffectValues& new_values) {
  // Only positions present in all three vectors are compared; extra entries are ignored.
  const std::size_t count = std::min({effects.size(), old_values.size(), new_values.size()});
  std::optional<Duration> longest;
  for (std::size_t i = 0; i < count; ++i) {
    if (value_equal(old_values[i], new_values[i]) || !effects[i].fade) continue;
    // The strict comparison keeps the first of equal fades; changed effects with fades of 200 ms,
    // 500 ms and 500 ms give the second one's 500 ms.
    if (!longest || *effects[i].fade > *longest) longest = effects[i].fade;
  }
  return longest;
}

EffectTargets collect_effect_targets(const std::vector<Effect>& effects, const EffectValues& values) {
  EffectTargets targets;
  const std::size_t count = std::min(effects.size(), values.size());
  for (std::size_t i = 0; i < count; ++i) {
    const Effect& effect = effects[i];
    const auto& value = values[i];
    if (!value) continue;
    if (effect.kind.is_show()) {
      // Only a false value hides the effect's ids; a true value or any other value leaves them in
      // place.
      if (value->boolean() == false)
        targets.hidden_ids.insert(targets.hidden_ids.end(), effect.ids.begin(), effect.ids.end());
    } else if (const auto* tint = effect.kind.tint()) {
      // A value that is not a colour adds no job, and the effect's groups keep their colours.
      if (const auto colour = value->color())
        targets.jobs.push_back({effect.ids, RecolorJob::Tint{tint->from, *colour}});
    } else if (effect.kind.is_fill()) {
      if (const auto colour = value->color()) targets.jobs.push_back({effect.ids, RecolorJob::Fill{*colour}});
    }
  }
  return targets;
}

std::vector<std::string> group_ids_of(const ElementDescription& element) {
  // The element's own group id always comes first, ahead of any marker or anchor.
  std::vector<std::string> ids{element.id};
  if (const auto* rotate = element.rotate()) {
    if (rotate->pivot) ids.push_back(*rotate->pivot);
    if (rotate->orbit && rotate->orbit->anchor) ids.push_back(*rotate->orbit->anchor);
  } else if (const auto* sprite = element.sprite()) {
    if (sprite->glyphs) ids.push_back(sprite->glyphs->marker);
  }
  return ids;
}

LayerList split_layers(const std::string& svg, const std::vector<ElementDescription>& elements,
                       const std::vector<std::string>& hidden_ids) {
  std::vector<std::string> cut_ids;
  std::vector<std::string> cut_prefixes;
  std::vector<core::svg::SliceKey> slice_keys;
  for (const ElementDescription& element : elements) {
    auto ids = group_ids_of(element);
    cut_ids.insert(cut_ids.end(), ids.begin(), ids.end());
    if (const auto* sprite = element.sprite()) cut_prefixes.push_back(sprite->frames);
  }
  // Hidden ids are cut as well, so a hidden group appears in no layer; sprite frame prefixes are
  // cut by prefix, not as exact ids.
  cut_ids.insert(cut_ids.end(), hidden_ids.begin(), hidden_ids.end());

  // One slice key per shown element, in element order: a rotation by its group id, a glyph sprite
  // by its marker, and a plain sprite by its frames prefix, the only key flagged true.
  for (const ElementDescription& element : elements) {
    if (contains(hidden_ids, element.id)) continue;
    if (element.rotate()) {
      slice_keys.push_back({element.id, false});
    } else if (const auto* sprite = element.sprite()) {
      if (sprite->glyphs)
        slice_keys.push_back({sprite->glyphs->marker, false});
      else
        slice_keys.push_back({sprite->frames, true});
    }
  }

  auto split = core::svg::split_svg(svg, cut_ids, cut_prefixes, slice_keys);
  if (split) return std::move(*split);

  // The moving parts are then drawn over their own still picture, which is
  // better than no clock at all.
  log::warn(kLogTarget, "Clock elements stay in the background: {}", split.message());
  LayerList fallback;
  fallback.reserve(slice_keys.size() + 1);
  fallback.emplace_back(svg);
  // Layer 0 holds the whole text, and the resize adds absent entries, so the list has the same
  // length as after a successful split: one entry per slice key plus one.
  fallback.resize(slice_keys.size() + 1);
  return fallback;
}

std::vector<ElementDescription> remove_hidden_elements(std::vector<ElementDescription> elements,
                                                       const std::vector<std::string>& hidden_ids) {
  std::erase_if(elements, [&](const ElementDescription& element) { return contains(hidden_ids, element.id); });
  return elements;
}

Result<PixelSize> background_pixel_size(const LayerList& layers, PixelSize box) {
  // An empty list or an absent layer 0 is reported like an SVG that did not parse.
  if (layers.empty() || !layers.front()) return error("Failed to parse SVG: {}", "the drawing has no background layer");
  auto tree = core::svg::parse_svg_tree(*layers.front());
  if (!tree) return error("Failed to parse SVG: {}", tree.message());
  // The negated test also rejects a NaN side, which would pass a plain `<= 0` check.
  if (!(tree->width() > 0 && tree->height() > 0))
    return error("The face has no area to draw: its drawing is {} by {}", plain_number(tree->width()),
                 plain_number(tree->height()));
  // The very size the rasteriser gives layer 0 for this box.
  const core::svg::Fit fit = core::svg::fit_drawing(tree->width(), tree->height(), box);
  return PixelSize{fit.width, fit.height};
}

}  // namespace quillmere::core::renderer::svg

/*
 * Places glyph frames in window pixels, builds the shared glyph sets, and runs the GlyphRenderer
 * that shows one frame of a set at a time. build_glyph_set rasterises each frame, cuts it to its
 * inked pixels or packs its inked runs, and uploads it as a texture. With first frames it makes
 * only those and the frames that could widen their vertical reach, marking the rest missing until
 * a finished set replaces it. A renderer is made by create, gets its set, buffers and per-frame
 * quads in prepare, picks a frame and advances its fade in update, and then draws either the
 * frame's runs or one fade quad. Fade bind groups are made lazily in the shared set under its
 * mutex, so renderers on different threads reuse the same pair.
 */
#include "renderer/svg/element/glyph.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "renderer/svg/element/first_frames.h"
#include "renderer/svg/element/ink_tiles.h"
#include "renderer/svg/element/pictures.h"
#include "timing.h"

namespace quillmere::core::renderer::svg {

namespace {

// A duration in seconds as a 32-bit float, whole seconds and the nanoseconds
// apart so that long runs keep their fraction.
float seconds_f32(std::chrono::nanoseconds duration) {
  const auto whole = std::chrono::duration_cast<std::chrono::seconds>(duration);
  const auto nanos = duration - whole;
  // The remainder is under one second, so on its own it keeps a float's precision. For example,
  // 3.5e9 ns gives 3 + 5e8 / 1e9 = 3.5.
  return static_cast<float>(whole.count()) + static_cast<float>(nanos.count()) / 1e9f;
}

// Fills the four floats of a `Fade` rectangle in the order x, y, width, height.
std::array<float, 4> rect_floats(const PixelRect& rect) {
  return {static_cast<float>(rect.x), static_cast<float>(rect.y), static_cast<float>(rect.width),
          static_cast<float>(rect.height)};
}

}  // namespace

// ---- Placement ------------------------------------------------------------------------

float glyph_scale(PixelSize box, float drawing_width, float drawing_height) {
  // fmin gives the other operand when one is not a number.
  return std::fmin(static_cast<float>(box.width) / drawing_width, static_cast<float>(box.height) / drawing_height);
}

// Centres the background in the window. For example, a window of 800x600 and a background of
// 400x300 give (200, 150); the result goes negative when the background is larger.
core::Point glyph_offset(PixelSize window, PixelSize background) {
  return {(static_cast<float>(window.width) - static_cast<float>(background.width)) * 0.5f,
          (static_cast<float>(window.height) - static_cast<float>(background.height)) * 0.5f};
}

float middle_y(const std::vector<GlyphFrame>& frames) {
  std::optional<float> top, bottom;
  for (const GlyphFrame& frame : frames) {
    if (frame.blank || frame.missing) continue;
    // On the first frame that counts, `value_or` yields that frame's own value, so min and max
    // start from it. For example, content y ranges of 10..40 and 5..30 give top 5 and bottom 40,
    // so the middle is 22.5.
    top = std::min(top.value_or(frame.content_min.y), frame.content_min.y);
    bottom = std::max(bottom.value_or(frame.content_max.y), frame.content_max.y);
  }
  return top ? (*top + *bottom) * 0.5f : 0.0f;
}

PixelRect frame_rect(const GlyphFrame& frame, core::Point position, const GlyphSet& set) {
  // A blank frame has no content box, so its single pixel goes straight onto the scaled marker.
  if (frame.blank)
    return {round_to_i32(position.x * set.scale + set.offset.x), round_to_i32(position.y * set.scale + set.offset.y),
            frame.width, frame.height};
  // Moves the content's horizontal midpoint onto the marker, and `origin` then puts the picture's
  // left edge in place. For example, content x of 10..30 (midpoint 20), origin 8 and marker 100
  // give 88 drawing units; at scale 2 with offset 50 that is pixel 226.
  const float x = ((frame.content_min.x + frame.content_max.x) * -0.5f + position.x + frame.origin.x) * set.scale +
                  set.offset.x;
  // Every frame subtracts the same `middle_y`, so the set's shared middle sits on the marker, and
  // each frame's origin keeps its own height relative to it.
  const float y = ((position.y - set.middle_y) + frame.origin.y) * set.scale + set.offset.y;
  return {round_to_i32(x), round_to_i32(y), frame.width, frame.height};
}

PixelRect texture_rect(const GlyphFrame& frame, const PixelRect& rect) {
  // With no texture box (a packed set), the whole texture is taken to start at the picture's
  // corner.
  const PixelBox box = frame.texture_box.value_or(PixelBox{0, 0, frame.texture_size.width, frame.texture_size.height});
  return {rect.x + static_cast<std::int32_t>(box.x), rect.y + static_cast<std::int32_t>(box.y), box.width, box.height};
}

PixelRect enclosing_rect(const PixelRect& a, const PixelRect& b) {
  // The sums are computed in 64 bits so that x + width cannot overflow 32 bits. For example,
  // {0,0,10,10} and {5,-5,10,10} give {0,-5,15,15}.
  const std::int64_t left = std::min(a.x, b.x);
  const std::int64_t top = std::min(a.y, b.y);
  const std::int64_t right = std::max(std::int64_t{a.x} + a.width, std::int64_t{b.x} + b.width);
  const std::int64_t bottom = std::max(std::int64_t{a.y} + a.height, std::int64_t{b.y} + b.height);
  return {static_cast<std::int32_t>(left), static_cast<std::int32_t>(top), static_cast<std::uint32_t>(right - left),
          static_cast<std::uint32_t>(bottom - top)};
}

// ---- Fades --------------------------------------------------------------------------------

void DigitFade::choose(std::uint32_t next, std::optional<metadata::Duration> fade,
                       std::chrono::steady_clock::time_point now) {
  // Without a fade, any fade that is still running is dropped at once.
  if (!fade) {
    fade_state.reset();
  } else if (digit && *digit != next) {
    fade_state = FadeState{now, *digit};
  } else if (fade_state && now - fade_state->start >= *fade) {
    fade_state.reset();
  }
  digit = next;
}

float fade_progress(const FadeState& state, metadata::Duration fade, std::chrono::steady_clock::time_point now) {
  // A zero or negative length would divide by zero, so it counts as done.
  if (fade.count() <= 0) return 1.0f;
  // For example, 150 ms into a 300 ms fade gives 0.5. Updates that come later than the end stay
  // clamped at 1.
  return std::min(seconds_f32(now - state.start) / seconds_f32(fade), 1.0f);
}

Fade fade_uniform(const PixelRect& from, const PixelRect& to, float progress) {
  return Fade{rect_floats(from), rect_floats(to), progress, {0.0f, 0.0f, 0.0f}};
}

// ---- The set's fade bind groups -------------------------------------------------------------

std::shared_ptr<gpu::BindGroup> GlyphSet::fade_bind_group(std::uint32_t from, std::uint32_t to) const {
  const std::size_t n = glyph_frames.size();
  // Bounds and device parts are checked before taking the lock. A packed set has no layout or
  // sampler, so it never gets a fade bind group.
  if (from >= n || to >= n || !device || !fade_layout || !fade_sampler) return nullptr;
  // Missing frames have no texture to bind.
  if (glyph_frames[from].missing || glyph_frames[to].missing) return nullptr;
  const std::lock_guard lock(fade_mutex_);
  // The key is unique because `to` < n; for example, n = 10, from 3, to 7 gives key 37. The first
  // lookup inserts a null entry, which is filled just below while the lock is still held, so two
  // threads never make two bind groups for one pair.
  std::shared_ptr<gpu::BindGroup>& group = fade_bind_groups_[std::uint64_t{from} * n + to];
  if (!group) {
    group = device->create_bind_group({
        .label = fmt::format("{} Fade {} to {}", prefix, from, to),
        .layout = fade_layout,
        .entries = {{.binding = 0, .resource = glyph_frames[from].texture.view},
                    {.binding = 1, .resource = glyph_frames[to].texture.view},
                    {.binding = 2, .resource = fade_sampler}},
    });
  }
  return group;
}

std::size_t GlyphSet::fade_bind_group_count() const {
  const std::lock_guard lock(fade_mutex_);
  // The count is read under the same lock as the inserts.
  return fade_bind_groups_.size();
}

// ---- The renderer --------------------------------------------------------------------------

Result<std::unique_ptr<GlyphRenderer>> GlyphRenderer::create(metadata::ElementDescription element, FadeClock clock) {
  const metadata::Sprite* sprite = element.sprite();
  // These checks must come before construction, because the constructor dereferences `sprite()`,
  // `glyphs` and `position` without testing them.
  if (!sprite || !sprite->glyphs) {
    return error("GlyphRenderer requires Sprite transform with glyphs, got {}", metadata::debug_text(element.motion));
  }
  if (!sprite->glyphs->position) {
    return error("Marker '{}' of element '{}' was not resolved", sprite->glyphs->marker, element.id);
  }
  // `new` is used directly because the constructor is private and `make_unique` could not reach
  // it.
  return std::unique_ptr<GlyphRenderer>(new GlyphRenderer(std::move(element), std::move(clock)));
}

// The later initialisers read `element_` after it has been moved in, and `lookahead_` reads
// `value_expr_`. Both depend on the header declaring those members first.
GlyphRenderer::GlyphRenderer(metadata::ElementDescription element, FadeClock clock)
    : element_(std::move(element)),
      value_expr_(element_.sprite()->value_expr),
      prefix_(element_.sprite()->glyphs->prefix),
      marker_(element_.sprite()->glyphs->marker),
      fade_(element_.sprite()->glyphs->fade),
      position_(*element_.sprite()->glyphs->position),
      clock_(std::move(clock)),
      lookahead_(value_expr_) {}

bool GlyphSet::complete() const {
  // An empty set counts as complete.
  return std::none_of(glyph_frames.begin(), glyph_frames.end(), [](const GlyphFrame& frame) { return frame.missing; });
}

namespace {

// The drawing units from the top of frame `id`'s picture to its bottom at
// `scale`, within which its visible pixels lie; none when it draws nothing.
// A frame that is no group to draw reaches everywhere: drawing it fails as
// it would have.
std::optional<std::pair<float, float>> frame_reach(const core::svg::RenderTree& tree, const std::string& id,
                                                   float scale) {
  const core::svg::RenderNode* node = tree.find_node(id);
  constexpr float kEverywhere = std::numeric_limits<float>::infinity();
  // A missing or non-group node gets an infinite reach, so build_glyph_set makes that frame now
  // and any drawing error shows up at once.
  if (!node || !node->is_group()) return std::pair{-kEverywhere, kEverywhere};
  const auto box = tree.bounding_box(*node);
  if (!box) return std::nullopt;
  // The picture is cut to the box, its height rounded up to whole pixels.
  return std::pair{box->top, box->top + std::ceil((box->bottom - box->top) * scale) / scale};
}

}  // namespace

Result<std::shared_ptr<const GlyphSet>> build_glyph_set(const RenderContext& context, std::string_view prefix,
                                                        bool packed, const GlyphSet* drawn) {
  auto set = std::make_shared<GlyphSet>();
  set->scale = glyph_scale(context.box, context.tree.width(), context.tree.height());
  set->offset = glyph_offset(context.window, context.background);

  // The frame count for the prefix comes from the context's frames. An error there ends the build.
  auto count = TRY(context.frames.count(context.svg_text, prefix));

  // Each frame is uploaded as soon as its picture comes and the picture goes
  // at once, so that a set's pictures never sit in memory beside all of
  // their textures.
  set->glyph_frames.resize(count);
  // Keeps the first "shows nothing" error so that it can be returned if the whole prefix turns out
  // to draw nothing.
  std::optional<Error> first_blank;
  std::uint32_t blanks = 0;
  std::uint32_t made = 0;
  std::optional<float> top, bottom;  // of the visible pixels of the frames made
  const auto make = [&](std::uint32_t k) -> Result<void> {
    ++made;
    GlyphFrame& frame = set->glyph_frames[k];
    // A frame that `drawn` already holds is copied, texture record included, and is not rasterised
    // again. A frame missing there is drawn here.
    if (drawn && k < drawn->glyph_frames.size() && !drawn->glyph_frames[k].missing) {
      frame = drawn->glyph_frames[k];
      if (frame.blank) ++blanks;
    } else {
      const std::string id = frame_id(prefix, k);
      auto image = frame_picture(context, id, set->scale);
      if (!image) {
        // Only errors meaning the frame shows nothing at this scale are tolerated. Any other error
        // aborts the whole set.
        if (!shows_nothing(image.error(), id)) return image.take_error();
        if (!first_blank) first_blank = image.take_error();
        ++blanks;
      }
      // A frame that shows nothing at this scale is one clear pixel.
      core::svg::Pixmap picture = image ? std::move(image->pixmap) : core::svg::Pixmap(1, 1);
      if (image) {
        frame.content_min = image->content_min;
        frame.content_max = image->content_max;
        frame.origin = image->origin;
      }
      frame.width = picture.width;
      frame.height = picture.height;
      // Only the texture's pixels wait for the upload: the rest of the
      // picture goes now.
      const PixelBox whole{0, 0, picture.width, picture.height};
      // `ink_within` gives the box of the inked pixels; when it finds none, the whole picture is
      // kept.
      const PixelBox box = image ? ink_within(picture, whole).value_or(whole) : whole;
      const auto runs = image ? runs_within(inked_runs(picture), box) : std::vector<PixelBox>{};
      std::shared_ptr<const core::svg::Pixmap> texels;
      if (packed) {
        PackedRuns packed_runs = pack_runs(runs, box.width);
        // The packed texture holds only the runs side by side, and the runs' places within that
        // texture replace the frame's ink list.
        texels = std::make_shared<const core::svg::Pixmap>(packed_pixels(picture, packed_runs));
        frame.ink = std::move(packed_runs.runs);
      } else {
        frame.texture_box = box;
        for (const PixelBox& run : runs) frame.ink.push_back({run, run.x - box.x, run.y - box.y});
        // The picture is moved as it is when the ink box covers it all; otherwise only the box is
        // copied.
        texels = std::make_shared<const core::svg::Pixmap>(box == whole ? std::move(picture)
                                                                        : copy_of_box(picture, box));
      }
      frame.texture_size = texels->size();
      // A frame is drawn at its own size on whole window pixels, so every
      // pixel samples one texel at its centre: the nearest texel is what
      // filtering gives, at a quarter of the reads.
      frame.texture = create_texture_bind_group(*context.gpu.device, *context.gpu.queue, std::move(texels),
                                                fmt::format("Glyph {} {} Texture", prefix, k), std::nullopt,
                                                gpu::FilterMode::Nearest);
      frame.blank = !image;
    }
    // Only made, non-blank frames widen the reach that the second pass compares against.
    if (!frame.blank) {
      top = std::min(top.value_or(frame.content_min.y), frame.content_min.y);
      bottom = std::max(bottom.value_or(frame.content_max.y), frame.content_max.y);
    }
    return {};
  };

  const FirstFrames* first = context.first_frames.get();
  std::vector<bool> left(count, false);  // not made yet
  for (std::uint32_t k = 0; k < count; ++k) {
    // Without first frames, every frame is made in this first pass.
    if (!first || first->holds(prefix, k))
      TRY(make(k));
    else
      left[k] = true;
  }
  // A frame left for later that might reach beyond the frames made before
  // it is made now. Making a frame only widens their reach, so a frame
  // found within it stays within: one pass finds every frame to make.
  for (std::uint32_t k = 0; k < count; ++k) {
    if (!left[k]) continue;
    const auto reach = frame_reach(context.tree, frame_id(prefix, k), set->scale);
    // A frame with no reach draws nothing and stays missing. While no visible frame has been made
    // (`top` empty), every left frame that has a reach is made.
    if (!reach || (top && reach->first >= *top && reach->second <= *bottom)) continue;
    left[k] = false;
    TRY(make(k));
  }
  for (std::uint32_t k = 0; k < count; ++k) set->glyph_frames[k].missing = left[k];
  // This fails only when every frame made came back blank and the tree confirms that the prefix
  // draws nothing. The first "shows nothing" error is then returned.
  if (made > 0 && blanks == made && first_blank && draws_nothing(context.tree, prefix, count))
    return std::move(*first_blank);
  set->middle_y = middle_y(set->glyph_frames);

  // Indices for the runs of the frame that has the most.
  std::size_t most_runs = 0;
  for (const GlyphFrame& frame : set->glyph_frames) most_runs = std::max(most_runs, frame.ink.size());
  // One index buffer sized for the frame with the most runs serves every frame, because each
  // frame's vertices are bound from their own start.
  set->run_indices = create_quad_list_indices(*context.gpu.device, most_runs,
                                              fmt::format("Glyph {} Run Indices", prefix));

  set->prefix = std::string(prefix);
  set->packed = packed;
  // Packed sets keep no device, layout or sampler, so fade_bind_group returns none for them.
  if (packed) return std::shared_ptr<const GlyphSet>(std::move(set));
  const FadeSet& fade = context.gpu.pipelines->fade;
  set->device = context.gpu.device;
  set->fade_layout = fade.digits_layout;
  set->fade_sampler = fade.sampler;
  return std::shared_ptr<const GlyphSet>(std::move(set));
}

Result<void> GlyphRenderer::prepare(const RenderContext& context) {
  // A renderer that fades reads its frames' pixels where they lie; the
  // others share a set of packed frames, a third smaller.
  const bool packed = !fade_;
  // Renderers with the same prefix and packing share one set. The lambda builds it only when the
  // context's cache has none.
  auto set = TRY(
      context.glyph_sets.find_or_build(prefix_, packed, [&] { return build_glyph_set(context, prefix_, packed); }));
  // `use_set` reads `window_size_` and `device_`, so both must be set before it is called.
  window_size_ = context.window;
  device_ = context.gpu.device;
  use_set(std::move(set));

  if (fade_) {
    // These buffers are written each update while a fade runs: four corners of one quad, and the
    // `Fade` uniform that the fade bind group exposes.
    fade_vertices_ = context.gpu.device->create_buffer({
        .label = fmt::format("{} Fade Vertices", element_.id),
        .size = sizeof(std::array<VertexInput, 4>),
        .usage = gpu::BufferUsage::Vertex | gpu::BufferUsage::CopyDst,
    });
    fade_uniform_ = context.gpu.device->create_buffer({
        .label = fmt::format("{} Fade Uniform", element_.id),
        .size = sizeof(Fade),
        .usage = gpu::BufferUsage::Uniform | gpu::BufferUsage::CopyDst,
    });
    fade_bind_group_ = context.gpu.device->create_bind_group({
        .label = fmt::format("{} Fade", element_.id),
        .layout = context.gpu.pipelines->fade.uniform_layout,
        .entries = {{.binding = 0,
                     .resource = gpu::BufferBinding{.buffer = fade_uniform_, .offset = 0, .size = std::nullopt}}},
    });
    fade_pipeline_ = context.gpu.pipelines->fade.pipeline;
  } else {
    // Without a fade these stay empty. A null `fade_pipeline_` sends draw and textured_quads down
    // the path that draws runs.
    fade_vertices_.reset();
    fade_uniform_.reset();
    fade_bind_group_.reset();
    fade_pipeline_.reset();
  }

  shared_indices_ = context.gpu.pipelines->index_buffer;
  // A fade that ran belongs to the old size: the digit shows at once.
  state_.fade_state.reset();
  fade_frames_.reset();
  return {};
}

void GlyphRenderer::use_set(std::shared_ptr<const GlyphSet> set) {
  const GlyphSet& glyphs = *set;
  std::vector<PixelRect> rects;
  std::vector<VertexInput> quads;
  std::vector<QuadRange> frame_quads;
  rects.reserve(glyphs.glyph_frames.size());
  frame_quads.reserve(glyphs.glyph_frames.size());
  for (const GlyphFrame& frame : glyphs.glyph_frames) {
    // The range starts where this frame's quads will begin, and its count is filled in once its
    // runs are added.
    QuadRange& range = frame_quads.emplace_back(QuadRange{quads.size(), 0});
    if (frame.missing) {
      // A missing frame still gets an empty rectangle and an empty range, so `frame_rects_` and
      // `frame_quads_` stay indexed by frame number.
      rects.emplace_back();
      continue;
    }
    const PixelRect& rect = rects.emplace_back(frame_rect(frame, position_, glyphs));
    // A quad for every inked run of the frame, showing that run's texels.
    const auto width = static_cast<float>(std::max(frame.texture_size.width, 1u)),
               height = static_cast<float>(std::max(frame.texture_size.height, 1u));
    for (const InkRun& run : frame.ink) {
      const PixelBox& part = run.part;
      auto quad = rect_quad({rect.x + static_cast<std::int32_t>(part.x), rect.y + static_cast<std::int32_t>(part.y),
                             part.width, part.height},
                            window_size_);
      // Maps each corner's 0..1 coordinate onto the run's texels. For example, texture_x 4, run
      // width 6 and texture width 20 give 0.2 and 0.5.
      for (VertexInput& corner : quad)
        corner.tex_coords = {
            (static_cast<float>(run.texture_x) + corner.tex_coords[0] * static_cast<float>(part.width)) / width,
            (static_cast<float>(run.texture_y) + corner.tex_coords[1] * static_cast<float>(part.height)) / height};
      quads.insert(quads.end(), quad.begin(), quad.end());
    }
    range.count = quads.size() - range.first;
  }
  vertices_ = quads.empty() ? nullptr
                            : device_->create_buffer_init({
                                  .label = fmt::format("{} Glyph Vertices", element_.id),
                                  .contents = std::as_bytes(std::span(quads)),
                                  .usage = gpu::BufferUsage::Vertex,
                              });
  // The new places, quads and set replace the old ones together, after the vertex buffer has been
  // made.
  frame_rects_ = std::move(rects);
  quads_ = std::move(quads);
  frame_quads_ = std::move(frame_quads);
  glyph_set_ = std::move(set);
}

std::shared_ptr<const GlyphSet> GlyphRenderer::unfinished_set() const {
  // Only a set with missing frames is offered for finishing.
  return glyph_set_ && !glyph_set_->complete() ? glyph_set_ : nullptr;
}

void GlyphRenderer::finish_set(const std::vector<FinishedSet>& sets) {
  if (!glyph_set_ || !device_) return;
  for (const FinishedSet& set : sets)
    if (set.unfinished == glyph_set_ && set.finished) {
      // The frames shown so far are the same in the finished set, so what
      // is shown and its fade stay as they are.
      use_set(set.finished);
      return;
    }
}

bool GlyphRenderer::lacks_frame_at(const TimeSnapshot& time) const {
  if (!glyph_set_) return false;
  const auto& frames = glyph_set_->glyph_frames;
  // Tells whether the frame the formula would pick at `time` has not been drawn yet. A renderer
  // with no set or no frames never lacks one.
  return !frames.empty() && frames[pick_frame(value_expr_.number_at(time), frames.size())].missing;
}

bool GlyphRenderer::update(const gpu::Queue& queue, const TimeSnapshot& time) {
  const std::size_t n = glyph_set_ ? glyph_set_->glyph_frames.size() : 0;
  // Without a set, n is 0 and pick_frame gives 0.
  const std::uint32_t next = pick_frame(value_expr_.number_at(time), n);
  const auto now = clock_();
  // A copy taken before choose, so the change test and the bind-group refresh below can compare
  // against it.
  const DigitFade shown = state_;
  state_.choose(next, fade_, now);
  lookahead_.after_update(value_expr_, time, next, n);
  // A running fade moves on in every frame.
  const bool changed = state_.digit != shown.digit || state_.fade_state != shown.fade_state || state_.fade_state;

  if (!state_.fade_state) fade_frames_.reset();
  if (!state_.fade_state || !fade_uniform_ || !fade_vertices_) return changed;
  const std::uint32_t from = state_.fade_state->from_digit;
  const std::uint32_t to = *state_.digit;
  // A fade can outlast a set change, so both frame indices are checked against the current
  // rectangles.
  if (from >= frame_rects_.size() || to >= frame_rects_.size()) return changed;
  // The pair's bind group is fetched only when a fade starts or restarts, or when there is none
  // yet.
  if (!fade_frames_ || state_.fade_state != shown.fade_state) fade_frames_ = glyph_set_->fade_bind_group(from, to);

  const float progress = fade_progress(*state_.fade_state, *fade_, now);
  const auto& frames = glyph_set_->glyph_frames;
  const Fade uniform = fade_uniform(texture_rect(frames[from], frame_rects_[from]),
                                    texture_rect(frames[to], frame_rects_[to]), progress);
  queue.write_buffer(*fade_uniform_, 0, gpu::bytes_of(uniform));
  // One quad covers both frames' rectangles, so the shader can mix them wherever either one lies.
  const auto quad = rect_quad(enclosing_rect(frame_rects_[from], frame_rects_[to]), window_size_);
  queue.write_buffer(*fade_vertices_, 0, std::as_bytes(std::span(quad)));
  return changed;
}

bool GlyphRenderer::drawn_area(std::vector<PixelRect>& area) const {
  // Nothing to report still returns true; every path here returns true.
  if (!glyph_set_ || !state_.digit) return true;
  const std::uint32_t digit = *state_.digit;
  if (digit >= frame_rects_.size()) return true;
  // A fade draws over both frames' rectangles; a frame its runs, which lie
  // in its rectangle. One pixel more each way for the rounding of the quads.
  PixelRect rect = frame_rects_[digit];
  if (state_.fade_state && fade_pipeline_ && state_.fade_state->from_digit < frame_rects_.size())
    rect = enclosing_rect(frame_rects_[state_.fade_state->from_digit], rect);
  // For example, {10,20,30,40} becomes {9,19,32,42}.
  area.push_back({rect.x - 1, rect.y - 1, rect.width + 2, rect.height + 2});
  return true;
}

std::optional<TexturedQuads> GlyphRenderer::textured_quads() const {
  if (!glyph_set_ || !state_.digit) return TexturedQuads{};
  // An empty result means there is nothing to draw. `nullopt` means the fade pipeline draws this
  // renderer instead.
  if (state_.fade_state && fade_pipeline_) return std::nullopt;
  const std::uint32_t digit = *state_.digit;
  if (digit >= glyph_set_->glyph_frames.size() || digit >= frame_quads_.size() || frame_quads_[digit].count == 0 ||
      !glyph_set_->run_indices)
    return TexturedQuads{};
  const QuadRange range = frame_quads_[digit];
  return TexturedQuads{glyph_set_->glyph_frames[digit].texture.bind_group,
                       std::span(quads_).subspan(range.first, range.count)};
}

void GlyphRenderer::draw(gpu::RenderPass& pass) const {
  if (!glyph_set_ || !state_.digit) return;
  const std::size_t n = glyph_set_->glyph_frames.size();
  const std::uint32_t digit = *state_.digit;

  if (state_.fade_state && fade_pipeline_) {
    // No bind group for the pair (a frame outside the set): nothing is drawn.
    if (!fade_frames_) return;
    const std::uint32_t no_offset = 0;
    pass.set_pipeline(fade_pipeline_);
    pass.set_vertex_buffer(0, fade_vertices_);
    pass.set_bind_group(0, fade_frames_);
    // Group 1 is bound with one dynamic offset of 0.
    pass.set_bind_group(1, fade_bind_group_, std::span(&no_offset, 1));
    // The six indices of one quad come from the index buffer already bound in the pass. The run
    // path restores `shared_indices_` after its own draws.
    pass.draw_indexed(6, 1, 0, 0, 0);
    return;
  }

  if (digit >= n || digit >= frame_quads_.size() || frame_quads_[digit].count == 0 || !vertices_ ||
      !glyph_set_->run_indices)
    return;
  const auto runs = static_cast<std::uint32_t>(glyph_set_->glyph_frames[digit].ink.size());
  const QuadRange range = frame_quads_[digit];
  // Only this frame's slice of the vertex buffer is bound, so its first vertex is index 0 and the
  // shared run indices fit.
  pass.set_vertex_buffer(0, vertices_, range.first * sizeof(VertexInput), range.count * sizeof(VertexInput));
  pass.set_index_buffer(glyph_set_->run_indices, gpu::IndexFormat::Uint32);
  pass.set_bind_group(0, glyph_set_->glyph_frames[digit].texture.bind_group);
  pass.draw_indexed(runs * 6, 1, 0, 0, 0);
  // Rebinds the clock pass's 16-bit shared indices for the draws that follow in the same pass.
  pass.set_index_buffer(shared_indices_, gpu::IndexFormat::Uint16);
}

}  // namespace quillmere::core::renderer::svg

/*
 * Lists and draws, ahead of time, the pictures the renderers of a face's moving parts will ask
 * for, and estimates their texture memory before any are drawn. `picture_jobs` builds the ordered
 * list, which `draw_ahead` turns into slots indexed by `job_key`. Each worker thread parses its
 * own tree and claims slots in order through `next_waiting`. A slot goes from Waiting to Drawing
 * to Done, and then to Taken when a renderer's `take` removes its picture. One mutex guards the
 * slots, the cursor and the held-byte count, and a condition variable wakes workers and askers on
 * every change. Workers pause while `held_bytes_` reaches `held_ahead_`, and resume as taking
 * frees bytes.
 */
#include "renderer/svg/element/pictures.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <system_error>

#include "platform/memory.h"
#include "renderer/svg/element/first_frames.h"
#include "renderer/svg/element/glyph.h"
#include "renderer/svg/element/mod.h"

namespace quillmere::core::renderer::svg {

namespace {

// Both the scale and whether it is set go in the key, so a job with no scale never matches one
// scaled by 0.0. Frame jobs carry a zero size, so only id and scale tell them apart.
auto job_key(const PictureJob& job) {
  return std::make_tuple(job.id, job.size.width, job.size.height, job.frame_scale.value_or(0.0f),
                         job.frame_scale.has_value(), job.tiled);
}

// A part's picture cut into its inked tiles; the picture itself goes at once.
Result<InkAtlas> draw_tiles(const core::svg::RenderTree& tree, std::string_view id, PixelSize size) {
  // Only the atlas is returned, so the whole rasterised image is freed when this returns.
  auto image = TRY(core::svg::rasterize_element(tree, id, size));
  return ink_atlas(image);
}

}  // namespace

std::vector<PictureJob> picture_jobs(const RenderContext& context,
                                     const std::vector<metadata::ElementDescription>& elements,
                                     const FirstFrames* first) {
  return picture_jobs(context.tree, context.svg_text, context.frames, context.box, elements, first);
}

std::vector<PictureJob> picture_jobs(const core::svg::RenderTree& tree, std::string_view svg_text,
                                     const FrameIndex& frames, PixelSize box,
                                     const std::vector<metadata::ElementDescription>& elements,
                                     const FirstFrames* first) {
  std::vector<PictureJob> jobs;
  std::set<std::string, std::less<>> glyph_prefixes;
  // Every glyph frame is drawn at this one scale, worked out once from the face box and the
  // drawing's size.
  const float scale = glyph_scale(box, tree.width(), tree.height());
  for (const metadata::ElementDescription& element : elements) {
    if (element.rotate()) {
      // Hands are drawn at the whole face box and cut into tiles.
      jobs.push_back({element.id, box, std::nullopt, true});
      continue;
    }
    const metadata::Sprite* sprite = element.sprite();
    if (!sprite) continue;
    if (sprite->glyphs) {
      // A glyph set without a position, or whose prefix an earlier element already listed, adds no
      // jobs.
      if (!sprite->glyphs->position || !glyph_prefixes.insert(sprite->glyphs->prefix).second) continue;
      auto count = frames.count(svg_text, sprite->glyphs->prefix);
      // A prefix or frame name the index does not count adds nothing.
      if (!count) continue;
      for (std::uint32_t k = 0; k < *count; ++k)
        if (!first || first->holds(sprite->glyphs->prefix, k))
          jobs.push_back({frame_id(sprite->glyphs->prefix, k), {}, scale});
    } else {
      auto count = frames.count(svg_text, sprite->frames);
      if (!count) continue;
      // Each sprite frame is drawn at the face box, unscaled.
      for (std::uint32_t k = 0; k < *count; ++k) jobs.push_back({frame_id(sprite->frames, k), box, std::nullopt});
    }
  }
  return jobs;
}

std::uint64_t texture_bytes(const core::svg::RenderTree& tree, const std::vector<PictureJob>& jobs) {
  std::uint64_t bytes = 0;
  for (const PictureJob& job : jobs) {
    const core::svg::RenderNode* node = tree.find_node(job.id);
    if (!node || !node->is_group()) continue;
    const auto box = tree.bounding_box(*node);
    if (!box) continue;
    std::uint64_t width = 0, height = 0;
    // Example: a box 10.2 units wide at scale 2 gives ceil(20.4) = 21 pixels.
    if (job.frame_scale) {
      // As `rasterize_frame` sizes its picture.
      width = core::svg::to_pixels_saturating(std::ceil((box->right - box->left) * *job.frame_scale));
      height = core::svg::to_pixels_saturating(std::ceil((box->bottom - box->top) * *job.frame_scale));
    } else {
      const core::svg::Fit fit = core::svg::fit_drawing(tree.width(), tree.height(), job.size);
      const core::PixelBox ink = core::svg::ink_pixel_box(*box, fit.scale, {fit.width, fit.height});
      // A part's picture is at least one pixel each way.
      width = std::max(ink.width, 1u);
      height = std::max(ink.height, 1u);
    }
    // Four bytes per pixel.
    bytes += width * height * 4;
  }
  return bytes;
}

Result<void> check_texture_budget(const core::svg::RenderTree& tree, const std::vector<PictureJob>& jobs,
                                  std::uint64_t budget) {
  const std::uint64_t need = texture_bytes(tree, jobs);
  if (need <= budget) return {};
  constexpr std::uint64_t kMegabyte = std::uint64_t{1} << 20;
  // The need is rounded up to whole megabytes and the budget rounded down. Example: 600,000,000
  // bytes needed gives 573 MB against the default 512.
  return error("The face's moving parts need {} MB of textures at this size, more than the {} MB this program allows",
               (need + kMegabyte - 1) / kMegabyte, budget / kMegabyte);
}

PicturePool::PicturePool(std::string_view svg_text, unsigned workers, std::size_t held_ahead)
    : held_ahead_(held_ahead), svg_text_(svg_text) {
  start_workers(svg_text, workers);
}

PicturePool::PicturePool(std::shared_ptr<const std::string> svg_text, unsigned workers, std::size_t held_ahead)
    : held_ahead_(held_ahead), kept_text_(std::move(svg_text)), svg_text_(*kept_text_) {
  // Passes the member view, because the parameter has been moved from.
  start_workers(svg_text_, workers);
}

PicturePool::PicturePool(std::string_view svg_text, std::vector<PictureJob> jobs, unsigned workers,
                         std::size_t held_ahead)
    : held_ahead_(held_ahead), svg_text_(svg_text) {
  draw_ahead(std::move(jobs));
  // Threads are started only when the list gave at least one slot.
  if (!slots_.empty()) start_workers(svg_text, workers);
}

void PicturePool::start_workers(std::string_view svg_text, unsigned workers) {
  threads_.reserve(workers);
  for (unsigned i = 0; i < workers; ++i) {
    try {
      // Each thread gets its own copy of the view; it also captures the pool, which must outlive
      // it.
      threads_.emplace_back([this, svg_text](std::stop_token stop) { work(stop, svg_text); });
    } catch (const std::system_error&) {
      break;  // fewer helpers: whatever is not drawn ahead is drawn when asked for
    }
  }
}

void PicturePool::draw_ahead(std::vector<PictureJob> jobs) {
  {
    std::lock_guard lock(mutex_);
    // Only the first list counts: a later one would change the slots that workers index without
    // the lock.
    if (listed_) return;
    listed_ = true;
    slots_.reserve(jobs.size());
    for (PictureJob& job : jobs) {
      // A picture asked for twice is drawn ahead once; the second ask draws it.
      if (!index_.emplace(job_key(job), slots_.size()).second) continue;
      slots_.push_back(Slot{.job = std::move(job), .state = State::Waiting, .picture = {}, .bytes = 0});
    }
  }
  // Wakes workers waiting for the list.
  changed_.notify_all();
}

// The workers are asked to stop and joined before the slots they fill go.
// Their drawings and pictures are freed by then: the heaps they leave are
// returned, so that what the next preparation draws does not come on top.
PicturePool::~PicturePool() {
  // Destroying each jthread requests its stop and joins it, so no worker touches the slots cleared
  // next.
  threads_.clear();
  slots_.clear();
  platform::return_free_memory();
}

PicturePool::Picture PicturePool::draw(const core::svg::RenderTree& tree, const PictureJob& job) {
  // A scale wins over `tiled`, matching `job_key`, which keeps both.
  if (job.frame_scale) return core::svg::rasterize_frame(tree, job.id, *job.frame_scale);
  if (job.tiled) return draw_tiles(tree, job.id, job.size);
  return core::svg::rasterize_element(tree, job.id, job.size);
}

void PicturePool::work(std::stop_token stop, std::string_view svg_text) {
  auto tree = core::svg::parse_svg_tree(svg_text);
  // A worker whose parse fails ends; its slots stay Waiting, and a renderer that asks for one
  // draws it itself.
  if (!tree) return;  // the renderers' own tree was parsed from the same text; they draw everything themselves
  std::unique_lock lock(mutex_);
  while (true) {
    // The stop token also ends this wait when the pool is destroyed.
    changed_.wait(lock, stop, [this] { return listed_ && held_bytes_ < held_ahead_; });
    const auto index = next_waiting();
    // With every slot begun, the worker ends: nothing is ever listed again.
    if (stop.stop_requested() || !index) return;
    draw_slot(lock, *tree, *index);
  }
}

std::optional<std::size_t> PicturePool::next_waiting() const {
  while (next_ < slots_.size() && slots_[next_].state != State::Waiting) ++next_;
  if (next_ == slots_.size()) return std::nullopt;
  // Returns the found slot and moves the cursor past it.
  return next_++;
}

void PicturePool::draw_slot(std::unique_lock<std::mutex>& lock, const core::svg::RenderTree& tree,
                            std::size_t index) const {
  // Marked as Drawing before the lock is let go, so other workers and askers skip it.
  slots_[index].state = State::Drawing;
  lock.unlock();

  Picture picture;
  try {
    picture = draw(tree, slots_[index].job);
  } catch (...) {
    // A thrown error leaves no picture.
    picture = std::monostate{};  // left to the renderer, which draws it and meets the fault itself
  }
  std::size_t bytes = 0;
  // Only a successful result counts towards the held bytes; an error result is kept at zero bytes.
  if (auto* pixmap = std::get_if<Result<core::svg::ElementImage>>(&picture); pixmap && *pixmap) {
    bytes = (*pixmap)->pixmap.data.size();
  } else if (auto* frame = std::get_if<Result<core::svg::FrameImage>>(&picture); frame && *frame) {
    bytes = (*frame)->pixmap.data.size();
  } else if (auto* atlas = std::get_if<Result<InkAtlas>>(&picture); atlas && *atlas) {
    bytes = (*atlas)->pixmap.data.size();
  }

  lock.lock();
  Slot& slot = slots_[index];
  if (std::holds_alternative<std::monostate>(picture)) {
    // The cursor is already past this slot, so no worker takes it up again; `take` finds it
    // Waiting and draws it.
    slot.state = State::Waiting;  // a waiting renderer now draws it itself
  } else {
    slot.picture = std::move(picture);
    slot.bytes = bytes;
    held_bytes_ += bytes;
    slot.state = State::Done;
  }
  // Wakes askers waiting on this slot, and workers waiting for the list or for bytes.
  changed_.notify_all();
}

PicturePool::Picture PicturePool::take(const core::svg::RenderTree& tree, const PictureJob& job) const {
  std::unique_lock lock(mutex_);
  const auto found = index_.find(job_key(job));
  // An unlisted job gives nothing, and the caller rasterises it on its own tree.
  if (found == index_.end()) return std::monostate{};
  Slot& slot = slots_[found->second];
  // While a worker draws this picture, the asker draws the next ones that
  // nobody has begun, on its own tree, rather than wait idle.
  while (slot.state == State::Drawing) {
    // The asker helps only below the held-byte bound, as a worker would.
    const auto other = held_bytes_ < held_ahead_ ? next_waiting() : std::nullopt;
    if (!other) {
      // Nothing left to help with: waits until the worker finishes this slot.
      changed_.wait(lock, [&slot] { return slot.state != State::Drawing; });
      break;
    }
    draw_slot(lock, tree, *other);
  }
  // Taken before: the caller draws it again itself.
  if (slot.state == State::Taken) return std::monostate{};
  // Nobody began it, or a worker gave it back: the asker draws it, unlocked.
  if (slot.state == State::Waiting) {
    slot.state = State::Taken;
    lock.unlock();
    return draw(tree, job);
  }
  slot.state = State::Taken;
  // Frees the picture's bytes from the bound before a worker may begin another.
  held_bytes_ -= slot.bytes;
  Picture picture = std::move(slot.picture);
  slot.picture = std::monostate{};
  lock.unlock();
  // Wakes workers paused at the byte bound.
  changed_.notify_all();
  return picture;
}

std::size_t PicturePool::held_bytes() const {
  std::lock_guard lock(mutex_);
  return held_bytes_;
}

Result<core::svg::ElementImage> PicturePool::element(const core::svg::RenderTree& tree, std::string_view id,
                                                     PixelSize size) const {
  Picture picture = take(tree, PictureJob{std::string(id), size, std::nullopt, false});
  if (auto* pixmap = std::get_if<Result<core::svg::ElementImage>>(&picture)) return std::move(*pixmap);
  // A slot taken before, or an unlisted job, is rasterised here.
  return core::svg::rasterize_element(tree, id, size);
}

Result<core::svg::FrameImage> PicturePool::frame(const core::svg::RenderTree& tree, std::string_view id,
                                                 float scale) const {
  Picture picture = take(tree, PictureJob{std::string(id), {}, scale, false});
  if (auto* frame = std::get_if<Result<core::svg::FrameImage>>(&picture)) return std::move(*frame);
  return core::svg::rasterize_frame(tree, id, scale);
}

Result<InkAtlas> PicturePool::tiles(const core::svg::RenderTree& tree, std::string_view id, PixelSize size) const {
  const PictureJob job{std::string(id), size, std::nullopt, true};
  Picture picture = take(tree, job);
  if (auto* atlas = std::get_if<Result<InkAtlas>>(&picture)) return std::move(*atlas);
  return draw_tiles(tree, id, size);
}

Result<InkAtlas> tiled_picture(const RenderContext& context, std::string_view id, PixelSize size) {
  if (context.pictures) return context.pictures->tiles(context.tree, id, size);
  return draw_tiles(context.tree, id, size);
}

Result<core::svg::ElementImage> element_picture(const RenderContext& context, std::string_view id, PixelSize size) {
  if (context.pictures) return context.pictures->element(context.tree, id, size);
  return core::svg::rasterize_element(context.tree, id, size);
}

Result<core::svg::FrameImage> frame_picture(const RenderContext& context, std::string_view id, float scale) {
  if (context.pictures) return context.pictures->frame(context.tree, id, scale);
  return core::svg::rasterize_frame(context.tree, id, scale);
}

// Example: an image 200 wide with `x` 50 and a pixmap 100 wide spans 0.25 to 0.75.
UnitRect picture_part(const core::svg::ElementImage& image) {
  const auto width = static_cast<float>(image.width);
  const auto height = static_cast<float>(image.height);
  return {static_cast<float>(image.x) / width, static_cast<float>(image.y) / height,
          static_cast<float>(image.x + image.pixmap.width) / width,
          static_cast<float>(image.y + image.pixmap.height) / height};
}

}  // namespace quillmere::core::renderer::svg

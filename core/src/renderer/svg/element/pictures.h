#pragma once
// Pictures of moving parts drawn ahead of their renderers. Rasterising the
// frames and hand pictures of a face is most of the time a making of
// renderers takes, and each picture depends only on the face text and the
// sizes, so a few worker threads draw them in the order the renderers will
// ask for them while the renderers are prepared one after the other:
//
//   PicturePool pool(svg_text, picture_jobs(context, elements), 3);
//   context.pictures = &pool;             // before any renderer is prepared
//   auto picture = element_picture(context, "hour_hand", context.box);
//
// A picture is the very result (pixels or error text) the rasteriser gives on
// the renderer's own thread: a picture nobody drew ahead is drawn right there,
// on the context's tree. Each worker parses its own tree, as librsvg handles
// must not be shared between threads.

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <variant>
#include <vector>

#include "geometry.h"
#include "metadata/elements.h"
#include "renderer/svg/element/ink_tiles.h"
#include "renderer/svg/element/mod.h"
#include "renderer/svg/quad.h"
#include "result.h"
#include "svg/raster.h"

namespace quillmere::core::renderer::svg {

class FirstFrames;  // element/first_frames.h

// One picture to draw: `rasterize_element` of `id` at `size`, or,
// with a scale, `rasterize_frame` of `id` at that scale. A tiled picture is
// cut into its inked tiles (`ink_atlas`) where it is drawn, so that only the
// tiles wait for their renderer.
struct PictureJob {
  std::string id;
  PixelSize size;
  std::optional<float> frame_scale;
  bool tiled = false;
};

// The pictures the renderers of `elements` will ask for, in their order:
// a hand's picture (tiled), a sprite's frames, a glyph set's frames (once a
// prefix); with `first`, of a glyph set only the first frames.
std::vector<PictureJob> picture_jobs(const RenderContext& context,
                                     const std::vector<metadata::ElementDescription>& elements,
                                     const FirstFrames* first = nullptr);
// The same for `svg_text` parsed as `tree`, in a face box of `box` pixels.
std::vector<PictureJob> picture_jobs(const core::svg::RenderTree& tree, std::string_view svg_text,
                                     const FrameIndex& frames, PixelSize box,
                                     const std::vector<metadata::ElementDescription>& elements,
                                     const FirstFrames* first = nullptr);

// The texture memory a face's moving parts may take at one size. A face
// that needs more is refused rather than left to exhaust the machine.
inline constexpr std::uint64_t kTextureBudgetBytes = std::uint64_t{512} << 20;

// The bytes of the textures the pictures of `jobs` become, from the bounding
// boxes of their groups in `tree`, without drawing any: a part's ink box in
// the fitted drawing, a frame's box at its scale. A group the tree lacks or
// that draws nothing counts nothing.
std::uint64_t texture_bytes(const core::svg::RenderTree& tree, const std::vector<PictureJob>& jobs);

// Fails when those textures need more than `budget` bytes: "The face's moving
// parts need {} MB of textures at this size, more than the {} MB this
// program allows".
Result<void> check_texture_budget(const core::svg::RenderTree& tree, const std::vector<PictureJob>& jobs,
                                  std::uint64_t budget = kTextureBudgetBytes);

// Pictures drawn ahead and not yet taken are held up to this many bytes:
// workers that run ahead of the uploads wait for them rather than pile up
// pictures beside the textures they become. A picture begun below the bound
// is finished, so a worker may pass it by one picture.
inline constexpr std::size_t kPicturesHeldAheadBytes = std::size_t{8} << 20;

class PicturePool {
 public:
  // Starts `workers` threads, each of which parses its own tree of
  // `svg_text` at once, so that the parse runs while the caller works out
  // what to draw; they draw once `draw_ahead` lists it, and stop drawing
  // while `held_ahead` bytes of pictures wait to be taken. `svg_text` must
  // outlive the pool.
  PicturePool(std::string_view svg_text, unsigned workers, std::size_t held_ahead = kPicturesHeldAheadBytes);
  // The same on a text the pool keeps, for a pool started before the text's
  // other holders exist.
  PicturePool(std::shared_ptr<const std::string> svg_text, unsigned workers,
              std::size_t held_ahead = kPicturesHeldAheadBytes);
  // The same with `jobs` listed at once; no threads with no jobs.
  PicturePool(std::string_view svg_text, std::vector<PictureJob> jobs, unsigned workers,
              std::size_t held_ahead = kPicturesHeldAheadBytes);
  PicturePool(const PicturePool&) = delete;
  PicturePool& operator=(const PicturePool&) = delete;
  // Stops the workers: a picture being drawn is finished, no other is begun.
  ~PicturePool();

  // The pictures to draw ahead, in the order they will be asked for. Only
  // the first list counts; the workers end once it is drawn.
  void draw_ahead(std::vector<PictureJob> jobs);

  // The picture of a listed job, once: drawn on `tree` when no worker has
  // begun it; while a worker draws it, the asker draws the next pictures
  // nobody has begun on `tree`, and waits only when there are none. Any
  // other is drawn on `tree`.
  Result<core::svg::ElementImage> element(const core::svg::RenderTree& tree, std::string_view id, PixelSize size) const;
  Result<core::svg::FrameImage> frame(const core::svg::RenderTree& tree, std::string_view id, float scale) const;
  Result<InkAtlas> tiles(const core::svg::RenderTree& tree, std::string_view id, PixelSize size) const;

  // The bytes of the pictures drawn and not yet taken.
  std::size_t held_bytes() const;
  // The text the workers parse.
  std::string_view svg_text() const { return svg_text_; }

 private:
  using Picture =
      std::variant<std::monostate, Result<core::svg::ElementImage>, Result<core::svg::FrameImage>, Result<InkAtlas>>;
  enum class State { Waiting, Drawing, Done, Taken };
  struct Slot {
    PictureJob job;
    State state = State::Waiting;
    Picture picture;
    std::size_t bytes = 0;
  };

  static Picture draw(const core::svg::RenderTree& tree, const PictureJob& job);
  // The slot's picture, drawn here when still waiting; none when the job is
  // not listed or was taken before.
  Picture take(const core::svg::RenderTree& tree, const PictureJob& job) const;
  void start_workers(std::string_view svg_text, unsigned workers);
  void work(std::stop_token stop, std::string_view svg_text);
  // The first slot nobody has begun, taken off the list; none when all are.
  // Called with the lock held.
  std::optional<std::size_t> next_waiting() const;
  // Draws the slot on `tree` with the lock let go meanwhile, and keeps its
  // picture for its renderer. Called, and returns, with the lock held.
  void draw_slot(std::unique_lock<std::mutex>& lock, const core::svg::RenderTree& tree, std::size_t index) const;

  mutable std::mutex mutex_;
  mutable std::condition_variable_any changed_;
  mutable std::vector<Slot> slots_;
  std::map<std::tuple<std::string, std::uint32_t, std::uint32_t, float, bool, bool>, std::size_t, std::less<>> index_;
  bool listed_ = false;                 // draw_ahead has filled the slots
  mutable std::size_t next_ = 0;        // the first slot a worker may still find waiting
  mutable std::size_t held_bytes_ = 0;  // pixels drawn and not yet taken
  std::size_t held_ahead_;
  std::shared_ptr<const std::string> kept_text_;  // when the pool keeps its text
  std::string_view svg_text_;
  std::vector<std::jthread> threads_;
};

// The pictures renderers draw: from the context's pool when it has one, else
// rasterised on the context's tree.
Result<core::svg::ElementImage> element_picture(const RenderContext& context, std::string_view id, PixelSize size);
Result<core::svg::FrameImage> frame_picture(const RenderContext& context, std::string_view id, float scale);
Result<InkAtlas> tiled_picture(const RenderContext& context, std::string_view id, PixelSize size);

// Where a part's picture lies in the whole fitted picture, in picture
// coordinates.
UnitRect picture_part(const core::svg::ElementImage& image);

}  // namespace quillmere::core::renderer::svg

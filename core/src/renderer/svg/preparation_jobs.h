#pragma once
// The preparation jobs: rasterising a face and preparing its element
// renderers takes far longer than a frame, so it runs on worker threads of
// its own, which answer with one message over their own channel:
//
// - the preview makes the first drawable style: the layers at a third of the
//   face box per side and every element renderer at full size, its glyph
//   sets with the frames of the clock's first seconds only
//   (`FirstFrames`); it stops early when its cancel flag is set (a resize
//   before it ends starts a new one);
// - the background rasterises the layers again at full size once the preview
//   is on screen, and uploads each as soon as it is drawn, so that the full
//   pictures of all layers are never held at once;
// - the frames job draws the frames of the glyph sets that the preview left
//   for later, as it drew only the clock's first frames;
// - the restyle rasterises and prepares a style made by the layer refresh.
//
// Jobs get copies of what they need and shared handles of the device, queue
// and pipelines, never the renderer. They do CPU work only: their GPU objects
// are recorded, and a job waits until the event-loop thread has carried that
// work out before it sends them. Each job runs on a worker thread that is
// asked to stop and joined when its `Job` is dropped, so no job outlives the
// renderer, the window or the program's end; a job asked to stop ends
// without a message.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <variant>
#include <vector>

#include "channel.h"
#include "metadata/elements.h"
#include "renderer/gpu.h"
#include "renderer/svg/element/pictures.h"
#include "renderer/svg/layers.h"
#include "renderer/svg/style.h"
#include "result.h"
#include "svg/raster_tree.h"
#include "worker_thread.h"

namespace quillmere::core::renderer::svg {

// The message of the preview and background channels.
struct PreparationResult {
  struct Preview {
    LayerPixmaps layer_pixmaps;  // at the preview size
    ElementRenderers renderers;  // prepared at full size, the badge last
    PixelSize background_size;   // layer 0 fitted into the face box
  };
  struct Background {
    LayerTextures layer_textures;  // at full size, placed as the job said
  };
  struct Frames {
    std::vector<FinishedSet> sets;  // every unfinished set the job was given
  };
  struct Failed {
    std::string message;
  };
  std::variant<Preview, Background, Frames, Failed> value;
};

// A new style, rasterised and prepared.
struct NewStyle {
  std::string svg;
  LayerList layers;
  LayerPixmaps layer_pixmaps;
  ElementRenderers renderers;  // the badge last
  std::optional<Duration> crossfade;
  PixelSize background_size;
  float size_fraction = kDefaultSizeFraction;
};

// The message of the restyle channel: the new style or why there is none.
using RestyleResult = std::variant<NewStyle, Error>;

// Each side of the window times the size fraction, rounded half away from
// zero, saturated to 32 bits, at least 1.
PixelSize face_box(PixelSize window, float size_fraction);

// A third of the face box per side, at least 1.
PixelSize preview_size(PixelSize box);

// A job's thread with the receiving end of its channel. Dropping it asks the
// thread to stop and joins it.
template <class T>
struct Job {
  Receiver<T> receiver;
  WorkerThread thread;  // last: stopped and joined before the receiver goes

  TryReceive<T> try_receive() { return receiver.try_receive(); }
};

// What a preview finds begun when it starts: the face's drawing, its
// pictures listed in its pool and its layers drawn, for the
// window size that it was expected to have, on a thread of its own.
struct PreviewHeadStart {
  struct Begun {
    std::optional<core::svg::RenderTree> drawing;
    Result<LayerPixmaps> layer_pixmaps;
    std::shared_ptr<const FirstFrames> first_frames;  // the frames its pictures were listed for
  };
  PixelSize window;
  OwnThread<Begun> begun;
};

// Begins a preview of `refreshed` in a window of `window` pixels: lists the
// pictures of its elements for `pictures` (a pool on `refreshed.svg`) from
// `drawing` (that text parsed) when both are given and those pictures fit the
// texture budget, then draws its layers. The pool must outlive the head
// start.
PreviewHeadStart begin_preview(const RefreshedLayers& refreshed, std::optional<core::svg::RenderTree> drawing,
                               PicturePool* pictures, PixelSize window);

struct PreviewJob {
  std::string svg;
  LayerList layers;
  std::vector<ElementDescription> elements;
  // Asked to stop when a newer preview replaces this one; the job's thread
  // gives its own.
  std::stop_token cancel;
  GpuObjects gpu;
  PixelSize window;
  float size_fraction = kDefaultSizeFraction;
  // `svg` parsed already, as parse_svg_tree parses it: the element renderers
  // go on with it instead of parsing the face again.
  std::optional<core::svg::RenderTree> drawing;
  // Called on the preview's thread once its message is sent: it wakes the
  // event loop, which then takes the preview at once rather than at its
  // next loading frame.
  std::function<void()> sent;
  // The pool of the preview's pictures, begun on `svg` already; without it
  // the preview starts its own.
  std::unique_ptr<PicturePool> pictures;
  // What was begun for this preview before it started, taken before
  // anything else: its drawing (in place of `drawing`), and its layers when
  // they were drawn for `window`. Last, so that its thread, which lists
  // pictures for `pictures`, ends before they go.
  std::optional<PreviewHeadStart> head_start;
};

struct BackgroundJob {
  LayerList layers;
  PixelSize box;  // the face box
  GpuObjects gpu;
  LayerPlacement placement;
  std::stop_token stop;  // the job's thread gives its own
};

struct FramesJob {
  std::string svg;
  GpuObjects gpu;
  PixelSize window;
  PixelSize box;         // the face box
  PixelSize background;  // the drawing fitted into it
  std::vector<std::shared_ptr<const GlyphSet>> unfinished;
  std::stop_token stop;  // the job's thread gives its own
};

struct RestyleJob {
  RefreshedLayers refreshed;
  GpuObjects gpu;
  PixelSize window;
  std::stop_token stop;  // the job's thread gives its own
};

// The work of each job, run on the calling thread; the senders get at most
// one message, none when the job is asked to stop.
void prepare_preview(Sender<PreparationResult>& sender, PreviewJob job);
void prepare_background(Sender<PreparationResult>& sender, BackgroundJob job);
void prepare_frames(Sender<PreparationResult>& sender, FramesJob job);
void prepare_restyle(Sender<RestyleResult>& sender, RestyleJob job);

// Each job on a new thread, with the receiving end of its new channel. A
// thread that cannot be started ends the program ("failed to spawn thread").
Job<PreparationResult> start_preview_thread(PreviewJob job);
Job<PreparationResult> start_background_thread(BackgroundJob job);
Job<PreparationResult> start_frames_thread(FramesJob job);
Job<RestyleResult> start_restyle_thread(RestyleJob job);

// The face's element renderers, made and prepared in drawing order, then the
// badge. `cancelled` is asked before each element ("Preparation cancelled").
// `drawing`, when given, is `svg` parsed already (as parse_svg_tree parses
// it) and is used instead of a parse. `pictures`, when given, is a pool on
// `svg` that the caller started before its own work (`start_picture_pool`),
// so that its workers' parse has run meanwhile; without one a pool with a
// helper, where there is a core to spare, is started here. `drawing_left`, when given, takes the drawing at the end
// instead of freeing it: freeing a face's drawing takes a while, which a
// caller spends after sending its message. With `first_frames` the glyph
// sets draw only those frames now (`RenderContext::first_frames`). On failure
// the renderers made so far are released.
Result<ElementRenderers> create_element_renderers(GpuObjects gpu, const std::string& svg,
                                                  std::vector<ElementDescription> elements, PixelSize window,
                                                  PixelSize box, PixelSize background,
                                                  const std::function<bool()>& cancelled,
                                                  std::optional<core::svg::RenderTree> drawing = std::nullopt,
                                                  PicturePool* pictures = nullptr,
                                                  std::optional<core::svg::RenderTree>* drawing_left = nullptr,
                                                  std::shared_ptr<const FirstFrames> first_frames = nullptr);

// The pool that draws the pictures of `elements` ahead, its `workers`
// parsing `svg` from now on; none without elements.
std::unique_ptr<PicturePool> start_picture_pool(const std::string& svg, const std::vector<ElementDescription>& elements,
                                                unsigned workers);
// The pool of the first preview, begun before the elements are known, on a
// text the pool keeps: a preview of that very text goes on with it
// (`PreviewJob::pictures`). It has no workers: until the first clock frame
// its pictures are drawn by the preview as it asks for them.
std::unique_ptr<PicturePool> start_picture_pool(std::shared_ptr<const std::string> svg);

}  // namespace quillmere::core::renderer::svg

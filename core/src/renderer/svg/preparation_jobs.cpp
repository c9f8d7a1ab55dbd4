#include "renderer/svg/preparation_jobs.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <system_error>
#include <thread>

#include "log.h"
#include "platform/memory.h"
#include "renderer/svg/element/badge.h"
#include "renderer/svg/element/first_frames.h"
#include "renderer/svg/element/glyph.h"
#include "renderer/svg/element/pictures.h"
#include "renderer/svg/renderer_log_target.h"
#include "svg/raster.h"
#include "timing.h"

namespace quillmere::core::renderer::svg {

namespace {

std::uint32_t box_side(std::uint32_t window_side, float size_fraction) {
  const float side = std::round(static_cast<float>(window_side) * size_fraction);
  return std::max(core::svg::to_pixels_saturating(side), 1u);
}

// A job on a worker thread of its own, given the thread's stop token. A job
// that fails in a way it cannot report ends without a message, which its
// receiver notices as a closed channel. Without a thread the clock cannot be
// prepared at all, so that is fatal.
template <class T, class Work>
Job<T> start_job(Work work) {
  auto [sender, receiver] = make_channel<T>();
  Job<T> job{std::move(receiver), {}};
  job.thread = WorkerThread::start(
      [sender = std::move(sender), work = std::move(work)](std::stop_token stop) mutable {
        try {
          work(sender, stop);
        } catch (const std::exception& failure) {
          log::error(kRendererLogTarget, "A preparation thread failed: {}", failure.what());
        }
      },
      IfNoThread::EndProgram);
  return job;
}

// Helpers that draw pictures beside the preparing thread: one, where there is
// a core to spare, once the clock is on screen. Each helper parses a tree of
// the face of its own, several megabytes, and the parses and pictures of all
// threads take their memory from the one heap (`platform::tune_allocator`),
// whose lock they then wait on more than they draw. Before the first clock
// frame the face's reading, the preview and the window's set-up take that
// lock already, and the first frame came about 20 ms later with one helper
// than with none; with a second or third helper later still.
unsigned picture_workers() { return std::thread::hardware_concurrency() <= 1 ? 0 : 1; }

void log_cancelled(PixelSize window) {
  log::debug(kRendererLogTarget, "Preparation for {}x{} cancelled", window.width, window.height);
}

}  // namespace

std::unique_ptr<PicturePool> start_picture_pool(const std::string& svg, const std::vector<ElementDescription>& elements,
                                                unsigned workers) {
  // Every moving part is drawn from pictures.
  if (elements.empty()) return nullptr;
  return std::make_unique<PicturePool>(svg, workers);
}

std::unique_ptr<PicturePool> start_picture_pool(std::shared_ptr<const std::string> svg) {
  // Before the first clock frame: drawn by the preview as it asks.
  return std::make_unique<PicturePool>(std::move(svg), 0);
}

PreviewHeadStart begin_preview(const RefreshedLayers& refreshed, std::optional<core::svg::RenderTree> drawing,
                               PicturePool* pictures, PixelSize window) {
  const PixelSize box = face_box(window, refreshed.size_fraction);
  return {window, start_on_own_thread([layers = refreshed.layers, elements = refreshed.elements, svg = refreshed.svg,
                                       drawing = std::move(drawing), pictures, box]() mutable {
            const FrameIndex frames;
            auto first = std::make_shared<const FirstFrames>(FirstFrames::picked(elements, svg, frames));
            // The face is measured with all its frames, as the renderers
            // measure it before they are made (the drawing keeps what it
            // measured for them); once it is known to fit, its first frames
            // are listed.
            if (pictures && drawing) {
              const auto all = picture_jobs(*drawing, svg, frames, box, elements);
              if (check_texture_budget(*drawing, all))
                pictures->draw_ahead(picture_jobs(*drawing, svg, frames, box, elements, first.get()));
            }
            auto pixmaps = core::svg::rasterize_layers(layers, preview_size(box));
            return PreviewHeadStart::Begun{std::move(drawing), std::move(pixmaps), std::move(first)};
          })};
}

PixelSize face_box(PixelSize window, float size_fraction) {
  return {box_side(window.width, size_fraction), box_side(window.height, size_fraction)};
}

PixelSize preview_size(PixelSize box) { return {std::max(box.width / 3, 1u), std::max(box.height / 3, 1u)}; }

void prepare_preview(Sender<PreparationResult>& sender, PreviewJob job) {
  const auto send = [&sender, &job](PreparationResult result) {
    sender.send(std::move(result));
    if (job.sent) job.sent();
  };
  const PixelSize box = face_box(job.window, job.size_fraction);
  auto background = background_pixel_size(job.layers, box);
  if (!background) {
    send({PreparationResult::Failed{background.message()}});
    return;
  }
  log::debug(kRendererLogTarget, "Rendering preview background {}x{}...", job.window.width, job.window.height);
  const PixelSize preview = preview_size(box);
  std::optional<Result<LayerPixmaps>> begun_layers;
  std::shared_ptr<const FirstFrames> first;
  if (job.head_start) {
    auto begun = job.head_start->begun.get();
    if (begun.drawing) job.drawing = std::move(begun.drawing);
    if (job.head_start->window == job.window) begun_layers.emplace(std::move(begun.layer_pixmaps));
    first = std::move(begun.first_frames);
    job.head_start.reset();
  }
  // Only the frames of the first seconds come before the first clock frame.
  if (!first) first = std::make_shared<const FirstFrames>(FirstFrames::picked(job.elements, job.svg, FrameIndex{}));
  // The preview draws its pictures itself as it asks for them: until the
  // first clock frame a helper would only wait on the heap beside it
  // (`picture_workers`). The pool and the drawing go once the preview is
  // sent.
  std::unique_ptr<PicturePool> pictures = job.pictures ? std::move(job.pictures)
                                                       : start_picture_pool(job.svg, job.elements, 0);
  std::optional<core::svg::RenderTree> drawing_left;
  auto pixmaps = begun_layers ? std::move(*begun_layers) : core::svg::rasterize_layers(job.layers, preview);
  if (job.cancel.stop_requested()) {
    log_cancelled(job.window);
    return;
  }
  if (!pixmaps) {
    send({PreparationResult::Failed{pixmaps.message()}});
    return;
  }

  log::debug(kRendererLogTarget, "Creating element renderers...");
  const std::stop_token cancel = job.cancel;
  auto renderers = create_element_renderers(
      job.gpu, job.svg, std::move(job.elements), job.window, box, *background,
      [&cancel] { return cancel.stop_requested(); }, std::move(job.drawing), pictures.get(), &drawing_left,
      std::move(first));
  PreparationResult result;
  if (renderers)
    result.value = PreparationResult::Preview{std::move(*pixmaps), std::move(*renderers), *background};
  else
    result.value = PreparationResult::Failed{renderers.message()};
  // The renderers' textures and buffers hold their contents before anyone
  // draws with them.
  if (job.cancel.stop_requested() || !job.gpu.queue->wait_for_recorded_work(job.cancel)) {
    log_cancelled(job.window);
    return;
  }
  send(std::move(result));
}

void prepare_background(Sender<PreparationResult>& sender, BackgroundJob job) {
  LayerTextures textures;
  textures.reserve(job.layers.size());
  for (const std::optional<std::string>& layer : job.layers) {
    if (job.stop.stop_requested()) return;
    std::optional<core::svg::Pixmap> picture;
    if (layer) {
      auto pixmap = core::svg::rasterize_to_fit(*layer, job.box);
      if (!pixmap) {
        sender.send({PreparationResult::Failed{pixmap.message()}});
        return;
      }
      picture = std::move(*pixmap);
    }
    textures.push_back(upload_layer(*job.gpu.device, *job.gpu.queue, std::move(picture), job.placement));
  }
  if (!job.gpu.queue->wait_for_recorded_work(job.stop)) return;
  sender.send({PreparationResult::Background{std::move(textures)}});
  // The layers' pictures went with their uploads; what the heaps kept of
  // them goes back to the system, as the clock now runs for hours on what
  // it has.
  platform::return_free_memory();
}

namespace {

// The finished sets of the job's unfinished ones, drawn on a drawing of the
// job's own, which goes with its pictures when this returns; none when the
// job is asked to stop.
std::optional<Result<PreparationResult::Frames>> finish_glyph_sets(FramesJob& job) {
  auto tree = core::svg::parse_svg_tree(job.svg);
  if (!tree) return error("Failed to parse SVG: {}", tree.message());
  RenderContext context = make_render_context(job.gpu, std::move(job.svg), std::move(*tree), job.window, job.box,
                                              job.background);
  // The frames left out, drawn ahead in the order they are asked for.
  const float scale = glyph_scale(context.box, context.tree.width(), context.tree.height());
  std::vector<PictureJob> jobs;
  for (const auto& set : job.unfinished)
    for (std::size_t k = 0; k < set->glyph_frames.size(); ++k)
      if (set->glyph_frames[k].missing) jobs.push_back({frame_id(set->prefix, k), {}, scale});
  // Drawn on the job's own drawing alone: the clock is on screen by now, and
  // a worker's drawing and the pictures it held ahead came on top of all the
  // textures, the start-up's peak.
  PicturePool pictures(context.svg_text, std::move(jobs), 0);
  context.pictures = &pictures;

  PreparationResult::Frames finished;
  for (const auto& set : job.unfinished) {
    if (job.stop.stop_requested()) return std::nullopt;
    auto complete = build_glyph_set(context, set->prefix, set->packed, set.get());
    if (!complete) return complete.take_error();
    finished.sets.push_back({set, std::move(*complete)});
  }
  return finished;
}

}  // namespace

void prepare_frames(Sender<PreparationResult>& sender, FramesJob job) {
  auto finished = finish_glyph_sets(job);
  if (!finished) return;
  if (!*finished) {
    sender.send({PreparationResult::Failed{finished->message()}});
    return;
  }
  if (!job.gpu.queue->wait_for_recorded_work(job.stop)) return;
  sender.send({std::move(**finished)});
  // The pictures and the drawing went with their uploads; what the heap
  // kept of them goes back to the system, as the clock now runs for hours
  // on what it has.
  platform::return_free_memory();
}

void prepare_restyle(Sender<RestyleResult>& sender, RestyleJob job) {
  RefreshedLayers& refreshed = job.refreshed;
  const PixelSize box = face_box(job.window, refreshed.size_fraction);
  auto background = background_pixel_size(refreshed.layers, box);
  if (!background) {
    sender.send(background.take_error());
    return;
  }
  std::unique_ptr<PicturePool> pictures = start_picture_pool(refreshed.svg, refreshed.elements, picture_workers());
  auto pixmaps = core::svg::rasterize_layers(refreshed.layers, box);
  if (!pixmaps) {
    sender.send(pixmaps.take_error());
    return;
  }
  auto renderers = create_element_renderers(
      job.gpu, refreshed.svg, std::move(refreshed.elements), job.window, box, *background,
      [&job] { return job.stop.stop_requested(); }, std::nullopt, pictures.get());
  pictures.reset();  // its workers read the text that the new style takes along
  if (job.stop.stop_requested()) return;
  if (!renderers) {
    sender.send(renderers.take_error());
    return;
  }
  if (!job.gpu.queue->wait_for_recorded_work(job.stop)) return;
  sender.send(NewStyle{std::move(refreshed.svg), std::move(refreshed.layers), std::move(*pixmaps),
                       std::move(*renderers), refreshed.crossfade, *background, refreshed.size_fraction});
}

Job<PreparationResult> start_preview_thread(PreviewJob job) {
  return start_job<PreparationResult>(
      [job = std::move(job)](Sender<PreparationResult>& sender, std::stop_token stop) mutable {
        job.cancel = stop;
        prepare_preview(sender, std::move(job));
      });
}

Job<PreparationResult> start_background_thread(BackgroundJob job) {
  return start_job<PreparationResult>(
      [job = std::move(job)](Sender<PreparationResult>& sender, std::stop_token stop) mutable {
        job.stop = stop;
        prepare_background(sender, std::move(job));
      });
}

Job<PreparationResult> start_frames_thread(FramesJob job) {
  return start_job<PreparationResult>(
      [job = std::move(job)](Sender<PreparationResult>& sender, std::stop_token stop) mutable {
        job.stop = stop;
        prepare_frames(sender, std::move(job));
      });
}

Job<RestyleResult> start_restyle_thread(RestyleJob job) {
  return start_job<RestyleResult>([job = std::move(job)](Sender<RestyleResult>& sender, std::stop_token stop) mutable {
    job.stop = stop;
    prepare_restyle(sender, std::move(job));
  });
}

Result<ElementRenderers> create_element_renderers(GpuObjects gpu, const std::string& svg,
                                                  std::vector<ElementDescription> elements, PixelSize window,
                                                  PixelSize box, PixelSize background,
                                                  const std::function<bool()>& cancelled,
                                                  std::optional<core::svg::RenderTree> drawing, PicturePool* pictures,
                                                  std::optional<core::svg::RenderTree>* drawing_left,
                                                  std::shared_ptr<const FirstFrames> first_frames) {
  if (!drawing) {
    auto tree = core::svg::parse_svg_tree(svg);
    if (!tree) return error("Failed to parse SVG: {}", tree.message());
    drawing = std::move(*tree);
  }
  RenderContext context = make_render_context(std::move(gpu), svg, std::move(*drawing), window, box, background);

  // Drawn ahead in the order the renderers below ask for them, once the
  // face is known to fit with all its frames; a pool of our own is stopped
  // before the context it reads goes away.
  auto jobs = picture_jobs(context, elements);
  TRY(check_texture_budget(context.tree, jobs));
  if (first_frames) jobs = picture_jobs(context, elements, first_frames.get());
  std::optional<PicturePool> own_pictures;
  if (!pictures) pictures = &own_pictures.emplace(context.svg_text, picture_workers());
  pictures->draw_ahead(std::move(jobs));
  context.pictures = pictures;
  context.first_frames = std::move(first_frames);

  ElementRenderers renderers;
  renderers.reserve(elements.size() + 1);
  for (ElementDescription& element : elements) {
    if (cancelled()) return error("Preparation cancelled");
    log::debug(kRendererLogTarget, "  Creating renderer for element '{}'", element.id);
    const auto began = std::chrono::steady_clock::now();
    const std::string id = element.id;
    auto renderer = TRY(create_element_renderer(std::move(element)));
    TRY(renderer->prepare(context));
    renderers.push_back(std::move(renderer));
    log::debug(kRendererLogTarget, "  Element '{}' prepared in {}", id,
               format_duration(std::chrono::steady_clock::now() - began));
  }

  auto badge = std::make_unique<BadgeRenderer>();
  TRY(badge->prepare(context));
  renderers.push_back(std::move(badge));
  if (drawing_left) *drawing_left = std::move(context.tree);
  return renderers;
}

}  // namespace quillmere::core::renderer::svg

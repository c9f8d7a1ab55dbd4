#include "renderer/svg/renderer.h"

#include <algorithm>
#include <cmath>
#include <thread>

#include "log.h"
#include "platform/event_loop.h"
#include "renderer/svg/damage.h"
#include "renderer/svg/element/glyph.h"
#include "renderer/svg/element/pictures.h"
#include "renderer/svg/quad.h"
#include "renderer/svg/renderer_log_target.h"
#include "svg/raster.h"
#include "timing.h"

namespace quillmere::core::renderer::svg {

namespace {

// The share of a frame given to GPU work that the jobs recorded (their
// textures and buffers), so that a frame never waits for all of it.
constexpr auto recorded_work_budget = std::chrono::milliseconds(4);

// The parts drawn in one run of a frame: enough that an ordinary face is one
// run, few enough that a run stays short where drawing costs much a part.
constexpr std::size_t parts_per_run = 256;

// The message a running job sent, once it has come: the job is over then, as
// it is when its thread ended without one.
template <class T>
std::optional<T> take_message(std::optional<Job<T>>& job) {
  if (!job) return std::nullopt;
  auto received = job->try_receive();
  if (received.status == ReceiveStatus::Empty) return std::nullopt;
  job.reset();
  if (received.status == ReceiveStatus::Disconnected) return std::nullopt;
  return std::move(*received.value);
}

}  // namespace

SvgClockRenderer::SvgClockRenderer(Assembly assembly)
    : svg_(std::move(assembly.svg)),
      layer_textures_(std::move(assembly.layer_textures)),
      renderers_(std::move(assembly.renderers)),
      layers_(std::move(assembly.layers)),
      face_(std::move(assembly.face)),
      surface_config_(assembly.surface_config),
      job_started_(Clock::now()),
      last_frame_(job_started_),
      device_(std::move(assembly.device)),
      queue_(std::move(assembly.queue)),
      surface_(std::move(assembly.surface)),
      pipelines_(std::move(assembly.pipelines)),
      clear_(create_clear_colour(*device_, *pipelines_, assembly.background)),
      background_size_(assembly.background_size),
      size_fraction_(assembly.size_fraction) {
  cover_parts();
  // The frames left for later are drawn once the full-size background is,
  // so that the two jobs' pictures are never held at once.
  frames_due_ = std::any_of(renderers_.begin(), renderers_.end(),
                            [](const auto& renderer) { return renderer->unfinished_set() != nullptr; });
}

void SvgClockRenderer::encode_pass(gpu::CommandEncoder& encoder, const std::shared_ptr<gpu::TextureView>& target,
                                   const PipelineSet& pipelines, const ClearColour& clear,
                                   const LayerTextures& layer_textures, const ElementRenderers& renderers,
                                   const Redraw* redraw) {
  encode_run(encoder, target, pipelines, clear, layer_textures, renderers, {0, renderers.size()}, redraw);
}

void SvgClockRenderer::encode_run(gpu::CommandEncoder& encoder, const std::shared_ptr<gpu::TextureView>& target,
                                  const PipelineSet& pipelines, const ClearColour& clear,
                                  const LayerTextures& layer_textures, const ElementRenderers& renderers, PartRun run,
                                  const Redraw* redraw) {
  // A whole frame's first run starts it; the others, and a frame drawn in
  // part, draw over what the target holds.
  const gpu::LoadOp load = run.first == 0 && !redraw ? gpu::LoadOp::Clear : gpu::LoadOp::Load;
  auto pass = encoder.begin_render_pass({"SvgClock Render Pass", {{target, load, gpu::StoreOp::Store, clear.colour}}});
  pass.set_vertex_buffer(0, pipelines.vertex_buffer);
  pass.set_index_buffer(pipelines.index_buffer, gpu::IndexFormat::Uint16);
  // The bottom layer brings the clear colour along, so that a frame drawn in
  // part needs no pass of the clear colour where that layer lies.
  const auto set_layer_pipeline = [&](std::size_t layer) {
    if (layer != 0) {
      pass.set_pipeline(pipelines.static_pipeline);
      return;
    }
    const std::uint32_t no_offset = 0;
    pass.set_pipeline(pipelines.bottom_layer_pipeline);
    pass.set_bind_group(1, clear.uniform, std::span(&no_offset, 1));
  };
  const auto draw_quads = [&](QuadRun run, const std::shared_ptr<gpu::BindGroup>& group,
                              std::span<const std::uint32_t> offsets = {}) {
    pass.set_vertex_buffer(0, redraw->vertices, std::uint64_t{run.first} * 4 * sizeof(VertexInput));
    pass.set_index_buffer(redraw->indices, gpu::IndexFormat::Uint32);
    pass.set_bind_group(0, group, offsets);
    pass.draw_indexed(run.count * 6);
    pass.set_index_buffer(pipelines.index_buffer, gpu::IndexFormat::Uint16);
  };
  if (run.first == 0 && redraw && redraw->clear_quads.count > 0) {
    const std::uint32_t no_offset = 0;
    pass.set_pipeline(pipelines.clear_colour_pipeline);
    draw_quads(redraw->clear_quads, clear.uniform, std::span(&no_offset, 1));
  }

  // Layers are drawn only in this loop, so that layer i lies under element i
  // and over element i - 1; the badge is the last renderer, over the top layer.
  for (std::size_t i = run.first; i < run.end && i < renderers.size(); ++i) {
    if (i < layer_textures.size() && layer_textures[i]) {
      if (!redraw) {
        pass.set_vertex_buffer(0, layer_textures[i]->vertices);
        set_layer_pipeline(i);
        pass.set_bind_group(0, layer_textures[i]->bind_group);
        pass.draw_indexed(6);
      } else if (i < redraw->layer_quads.size() && redraw->layer_quads[i].count > 0) {
        set_layer_pipeline(i);
        draw_quads(redraw->layer_quads[i], layer_textures[i]->bind_group);
      }
    }
    // The parts draw on the face quad, or on a vertex buffer of their own.
    const auto pipeline = pipelines.pipeline(renderers[i]->pipeline_index());
    const auto draw_part = [&] {
      pass.set_vertex_buffer(0, pipelines.vertex_buffer);
      pass.set_pipeline(pipeline);
      renderers[i]->draw(pass);
    };
    if (!pipeline) continue;
    if (!redraw) {
      draw_part();
      continue;
    }
    if (i >= redraw->parts.size()) continue;
    const PartRedraw& part = redraw->parts[i];
    if (part.whole) {
      draw_part();
    } else if (part.texture && part.quads.count > 0) {
      pass.set_pipeline(pipelines.static_pipeline);
      draw_quads(part.quads, part.texture);
    } else if (part.scissored) {
      bool scissored = false;
      for (const PixelRect& rect : redraw->rects) {
        if (part.box && !overlaps(*part.box, rect)) continue;
        pass.set_scissor_rect(static_cast<std::uint32_t>(rect.x), static_cast<std::uint32_t>(rect.y), rect.width,
                              rect.height);
        scissored = true;
        draw_part();
      }
      const auto texture = target->texture();
      if (scissored) pass.set_scissor_rect(0, 0, texture->width(), texture->height());
    }
  }
  pass.end();
}

// ---- A frame -----------------------------------------------------------------------

void SvgClockRenderer::render(const TimeSnapshot& time) {
  queue_->run_recorded_work(Clock::now() + recorded_work_budget);
  if (crossfade_ && crossfade_->finished(Clock::now())) {
    crossfade_.reset();
    redraw_due_ = true;
  }
  take_restyle();
  // While a restyle or a crossfade runs the style stays as it is, so no
  // second restyle can start.
  if (!restyle_job_ && !crossfade_) refresh_style(time);
  if (background_due_) start_background();
  take_background();
  if (frames_due_ && !background_job_ && !background_due_) start_frames();
  take_frames();
  if ((frames_job_ || frames_due_) && std::any_of(renderers_.begin(), renderers_.end(), [&time](const auto& renderer) {
        return renderer->lacks_frame_at(time);
      }))
    await_frames();
  draw_frame(time);
}

void SvgClockRenderer::take_restyle() {
  auto message = take_message(restyle_job_);
  if (!message) return;
  if (auto* failure = std::get_if<Error>(&*message)) {
    log::warn(kRendererLogTarget, "The clock keeps its look: {}", failure->message);
    return;
  }
  install(std::get<NewStyle>(std::move(*message)));
}

void SvgClockRenderer::install(NewStyle style) {
  // The old parts may still fade out: with all their frames.
  await_frames();
  LayerTextures old_textures = std::exchange(
      layer_textures_, upload_layers(*device_, *queue_, std::move(style.layer_pixmaps),
                                     {style.background_size, surface_config_.width, surface_config_.height}));
  ElementRenderers old_renderers = std::exchange(renderers_, std::move(style.renderers));

  // A crossfade needs both styles at one size: a new background size is
  // installed at once.
  if (style.crossfade && style.background_size == background_size_) {
    if (!crossfade_pipeline_) crossfade_pipeline_ = Crossfade::create_pipeline(*device_, surface_config_.format);
    crossfade_ = Crossfade::create(*device_, *crossfade_pipeline_, std::move(old_textures), std::move(old_renderers),
                                   *style.crossfade, window_size(), surface_config_.format);
    log::debug(kRendererLogTarget, "The old style fades out in {}", format_duration(*style.crossfade));
  }

  svg_ = std::move(style.svg);
  layers_ = std::move(style.layers);
  background_size_ = style.background_size;
  size_fraction_ = style.size_fraction;
  // The new style was rasterised at full size.
  background_job_.reset();
  background_due_ = false;
  write_face_quad();
  cover_parts();
  redraw_due_ = true;
  log::info(kRendererLogTarget, "New style drawn in {}", format_duration(Clock::now() - job_started_));
}

void SvgClockRenderer::refresh_style(const TimeSnapshot& time) {
  auto outcome = refresh_layers(face_, time);
  if (std::holds_alternative<Unchanged>(outcome)) return;
  if (auto* failure = std::get_if<Error>(&outcome)) {
    log::warn(kRendererLogTarget, "The clock keeps its look: {}", failure->message);
    return;
  }
  log::info(kRendererLogTarget, "The style of the clock changed, drawing it again");
  restyle_job_ = start_restyle_thread(
      {std::get<RefreshedLayers>(std::move(outcome)), {device_, queue_, pipelines_}, window_size()});
  job_started_ = Clock::now();
}

void SvgClockRenderer::start_background() {
  background_due_ = false;
  const PixelSize box = face_box(window_size(), size_fraction_);
  log::debug(kRendererLogTarget, "Rendering full size background {}x{}...", box.width, box.height);
  background_job_ = start_background_thread({layers_, box, {device_, queue_, pipelines_}, layer_placement()});
  job_started_ = Clock::now();
}

void SvgClockRenderer::take_background() {
  auto message = take_message(background_job_);
  if (!message) return;
  if (auto* full = std::get_if<PreparationResult::Background>(&message->value)) {
    // The face quad stays: the drawing keeps its place and size. A resize or
    // a new style drops the job, so the textures are placed for this window.
    layer_textures_ = std::move(full->layer_textures);
    cover_parts();
    redraw_due_ = true;
    log::info(kRendererLogTarget, "Full size background ready {} after the preview",
              format_duration(Clock::now() - job_started_));
  } else if (auto* failure = std::get_if<PreparationResult::Failed>(&message->value)) {
    log::warn(kRendererLogTarget, "Full size background failed: {}", failure->message);
  }
}

void SvgClockRenderer::start_frames() {
  frames_due_ = false;
  std::vector<std::shared_ptr<const GlyphSet>> unfinished;
  for (const auto& renderer : renderers_)
    if (auto set = renderer->unfinished_set();
        set && std::find(unfinished.begin(), unfinished.end(), set) == unfinished.end())
      unfinished.push_back(std::move(set));
  if (unfinished.empty()) return;
  frames_job_ = start_frames_thread({svg_,
                                     {device_, queue_, pipelines_},
                                     window_size(),
                                     face_box(window_size(), size_fraction_),
                                     background_size_,
                                     std::move(unfinished)});
  frames_started_ = Clock::now();
}

void SvgClockRenderer::take_frames() {
  auto message = take_message(frames_job_);
  if (!message) return;
  if (auto* frames = std::get_if<PreparationResult::Frames>(&message->value)) {
    for (const auto& renderer : renderers_) renderer->finish_set(frames->sets);
    log::info(kRendererLogTarget, "Every frame drawn {} after the preview",
              format_duration(Clock::now() - frames_started_));
  } else if (auto* failure = std::get_if<PreparationResult::Failed>(&message->value)) {
    log::warn(kRendererLogTarget, "The frames after the first ones failed: {}", failure->message);
  }
}

void SvgClockRenderer::await_frames() {
  if (frames_due_) start_frames();
  // The job's uploads are this thread's to carry out meanwhile.
  while (frames_job_) {
    if (!queue_->run_recorded_work(Clock::now() + kFrameInterval))
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    take_frames();
  }
}

bool SvgClockRenderer::update_parts(const TimeSnapshot& time, bool& moved) {
  damage_.clear();
  moved_.assign(renderers_.size(), 0);
  bool known = true;
  for (std::size_t i = 0; i < renderers_.size(); ++i) {
    const auto& renderer = renderers_[i];
    const std::size_t before = damage_.size();
    const bool was_known = renderer->drawn_area(damage_);
    if (!renderer->update(*queue_, time)) {
      damage_.resize(before);
      continue;
    }
    moved = true;
    moved_[i] = 1;
    if (!was_known || !renderer->drawn_area(damage_)) known = false;
  }
  if (crossfade_)
    for (const auto& renderer : crossfade_->old_renderers) renderer->update(*queue_, time);
  return known;
}

SvgClockRenderer::Redraw SvgClockRenderer::plan_redraw() {
  const PixelSize window = window_size();
  merged_ = merge_damage(damage_, window);
  quads_.clear();
  std::size_t largest = 0;
  const auto run_of = [&](std::size_t first) {
    const std::size_t count = quads_.size() / 4 - first;
    largest = std::max(largest, count);
    return QuadRun{static_cast<std::uint32_t>(first), static_cast<std::uint32_t>(count)};
  };

  // The clear colour over every rectangle, but where the bottom layer
  // brings it along.
  const LayerPlacement placement = layer_placement();
  std::optional<PixelRect> bottom;
  if (!layer_textures_.empty() && layer_textures_[0])
    bottom = pixels_within(ink_quad(layer_textures_[0]->ink, layer_textures_[0]->picture, placement), window);
  const std::array<VertexInput, 4> window_quad = centred_quad(window, window);
  for (const PixelRect& rect : merged_) {
    pieces_.clear();
    if (bottom)
      subtract(rect, *bottom, pieces_);
    else
      pieces_.push_back(rect);
    for (const PixelRect& piece : pieces_)
      if (auto part = clipped_quad(window_quad, piece, window)) quads_.insert(quads_.end(), part->begin(), part->end());
  }
  const QuadRun clear = run_of(0);

  layer_quads_.assign(layer_textures_.size(), QuadRun{});
  for (std::size_t i = 0; i < layer_textures_.size(); ++i) {
    const auto& layer = layer_textures_[i];
    if (!layer) continue;
    const std::size_t first = quads_.size() / 4;
    const auto quad = ink_quad(layer->ink, layer->picture, placement);
    for (const PixelRect& rect : merged_)
      if (auto part = clipped_quad(quad, rect, window)) quads_.insert(quads_.end(), part->begin(), part->end());
    layer_quads_[i] = run_of(first);
  }

  part_redraws_.assign(renderers_.size(), PartRedraw{});
  for (std::size_t i = 0; i < renderers_.size(); ++i) {
    PartRedraw& part = part_redraws_[i];
    if (moved_[i]) {
      part.whole = true;
      continue;
    }
    area_.clear();
    if (renderers_[i]->drawn_area(area_)) {
      part.box = bounding_rect(area_);
      // A part that draws nothing, or only outside the rectangles, is left out.
      if (!part.box || std::ranges::none_of(merged_, [&](const PixelRect& r) { return overlaps(*part.box, r); }))
        continue;
    }
    const auto textured = renderers_[i]->textured_quads();
    if (!textured) {
      part.scissored = true;
      continue;
    }
    const std::size_t first = quads_.size() / 4;
    for (std::size_t q = 0; q + 4 <= textured->corners.size(); q += 4) {
      std::array<VertexInput, 4> quad;
      std::copy_n(textured->corners.begin() + static_cast<std::ptrdiff_t>(q), 4, quad.begin());
      for (const PixelRect& rect : merged_) {
        if (part.box && !overlaps(*part.box, rect)) continue;
        if (auto piece = clipped_quad(quad, rect, window)) quads_.insert(quads_.end(), piece->begin(), piece->end());
      }
    }
    part.quads = run_of(first);
    part.texture = textured->texture;
  }

  const std::uint64_t bytes = quads_.size() * sizeof(VertexInput);
  if (!quad_buffer_ || quad_buffer_->size() < bytes)
    quad_buffer_ = device_->create_buffer({"Redraw Vertices", std::max<std::uint64_t>(bytes * 2, 4096),
                                           gpu::BufferUsage::Vertex | gpu::BufferUsage::CopyDst});
  if (bytes > 0) queue_->write_buffer(*quad_buffer_, 0, std::as_bytes(std::span(quads_)));
  if (largest > quad_index_count_) {
    quad_index_count_ = std::max<std::size_t>(largest * 2, 256);
    quad_indices_ = create_quad_list_indices(*device_, quad_index_count_, "Redraw Indices");
  }
  return Redraw{merged_, quad_buffer_, quad_indices_, clear, layer_quads_, part_redraws_};
}

void SvgClockRenderer::draw_frame(const TimeSnapshot& time) {
  last_frame_ = Clock::now();
  // The moving parts are updated before anything is drawn: when none of them
  // moved, the picture on screen is still right and nothing is presented.
  bool moved = false;
  const bool known = update_parts(time, moved);
  if (!moved && !redraw_due_ && !crossfade_) return;

  auto frame = surface_->get_current_texture();
  if (!frame) {
    // A lost or outdated surface: configured again, and the next frame tries.
    (void)surface_->configure(*device_, surface_config_);
    redraw_due_ = true;
    return;
  }

  // Where the surface keeps its last frame, a frame in which only parts
  // moved draws again only where they were and are.
  const bool partial = surface_->keeps_contents() && !redraw_due_ && !crossfade_ && known;
  std::optional<Redraw> redraw;
  if (partial) {
    redraw = plan_redraw();
    if (merged_.empty()) return;  // the parts moved where nothing shows
  }

  const auto view = frame->texture->create_view();
  // A face of very many parts is drawn in runs, each handed to the GPU before
  // the next is recorded; a frame that input waits behind is given up
  // between two runs, so that input is answered within a run's time however
  // long the whole frame takes. The next frame draws everything again.
  const std::size_t parts = renderers_.size();
  const Redraw* in_part = redraw ? &*redraw : nullptr;
  for (std::size_t first = 0; first == 0 || first < parts; first += parts_per_run) {
    if (first > 0 && platform::input_waiting()) {
      redraw_due_ = true;
      return;
    }
    const PartRun run{first, std::min(first + parts_per_run, parts)};
    auto encoder = device_->create_command_encoder({"SvgClock Render Encoder"});
    encode_run(encoder, view, *pipelines_, clear_, layer_textures_, renderers_, run, in_part);
    if (run.end >= parts) {
      if (crossfade_ && crossfade_pipeline_)
        crossfade_->draw(encoder, *queue_, view, *pipelines_, *crossfade_pipeline_, clear_);
      if (dim_) dim_->draw(encoder, view, brightness_, redraw ? redraw->rects : std::span<const PixelRect>{});
    }
    queue_->submit(encoder.finish());
  }
  if (redraw) {
    regions_.clear();
    for (const PixelRect& r : merged_)
      regions_.push_back({static_cast<std::uint32_t>(r.x), static_cast<std::uint32_t>(r.y), r.width, r.height});
    surface_->present(regions_);
    ++frames_drawn_in_part_;
  } else {
    surface_->present();
  }
  redraw_due_ = false;
  ++frames_presented_;
}

void SvgClockRenderer::cover_parts() {
  const LayerPlacement placement = layer_placement();
  // Layer i + 1 lies over part i and over every layer and part under it:
  // from the top down, each part gets the cover of the one above it and the
  // layer between them.
  std::shared_ptr<const Cover> over;
  for (std::size_t i = renderers_.size(); i-- > 0;) {
    const std::size_t above = i + 1;
    if (above < layer_textures_.size() && layer_textures_[above]) {
      const LayerTexture& layer = *layer_textures_[above];
      if (layer.opaque && layer.opaque->any() && maps_one_to_one(layer.picture, placement))
        over = std::make_shared<const Cover>(Cover{
            layer.opaque, static_cast<std::int32_t>((std::int64_t{placement.window.width} - layer.picture.width) / 2),
            static_cast<std::int32_t>((std::int64_t{placement.window.height} - layer.picture.height) / 2), over});
    }
    renderers_[i]->set_cover(over);
  }
}

LayerPlacement SvgClockRenderer::layer_placement() const { return {background_size_, window_size()}; }

void SvgClockRenderer::write_face_quad() const {
  write_centred_quad(*queue_, *pipelines_, background_size_, window_size());
}

// ---- Resize, pacing, brightness ------------------------------------------------------

void SvgClockRenderer::resize(PixelSize size) {
  const auto [width, height] = size;
  if (width == 0 || height == 0) return;  // a minimised window
  if (width == surface_config_.width && height == surface_config_.height) {
    log::debug(kRendererLogTarget, "Resize to unchanged size {}x{} - skipped", width, height);
    return;
  }
  StageTimer timer("Resize");

  if (restyle_job_) {
    // The abandoned restyle was made for the old size; forgetting the values
    // makes the next refresh prepare the same change anew.
    restyle_job_.reset();
    face_.last_values.reset();
  }
  crossfade_.reset();

  surface_config_.width = width;
  surface_config_.height = height;
  (void)surface_->configure(*device_, surface_config_);

  // The next frame already fits: the layers at a third of the face box, until
  // the full-size background arrives from a worker thread.
  const PixelSize box = face_box(size, size_fraction_);
  const PixelSize preview = preview_size(box);
  if (auto size = background_pixel_size(layers_, box)) background_size_ = *size;
  if (auto pixmaps = core::svg::rasterize_layers(layers_, preview)) {
    layer_textures_ = upload_layers(*device_, *queue_, std::move(*pixmaps), layer_placement());
  } else {
    log::warn(kRendererLogTarget, "The layers keep their old size: {}", pixmaps.message());
    place_layers(*device_, *queue_, layer_textures_, layer_placement());
  }
  cover_parts();
  background_job_.reset();
  background_due_ = true;
  redraw_due_ = true;
  timer.stage("background preview");

  pipelines_ = std::make_shared<const PipelineSet>(create_pipelines(*device_, surface_config_.format));
  clear_ = create_clear_colour(*device_, *pipelines_, clear_.colour);
  write_face_quad();

  auto tree = core::svg::parse_svg_tree(svg_);
  if (!tree) {
    log::warn(kRendererLogTarget, "Failed to parse SVG on resize: {}", tree.message());
    return;
  }
  const RenderContext context = make_render_context({device_, queue_, pipelines_}, svg_, std::move(*tree),
                                                    {width, height}, box, background_size_);
  // A size at which the moving parts would take more texture memory than
  // allowed keeps their old textures.
  if (auto fits = check_texture_budget(context.tree, picture_jobs(context, face_.metadata.elements)); !fits) {
    log::warn(kRendererLogTarget, "The moving parts keep their old size: {}", fits.message());
    timer.finish();
    return;
  }
  // Every frame is drawn at the new size: the frames left for later at the
  // old one are not needed.
  frames_job_.reset();
  frames_due_ = false;
  for (const auto& renderer : renderers_)
    if (auto prepared = renderer->prepare(context); !prepared)
      log::warn(kRendererLogTarget, "Failed to re-prepare renderer on resize: {}", prepared.message());
  timer.stage("element renderers");
  timer.finish();
}

std::optional<SvgClockRenderer::Clock::time_point> SvgClockRenderer::next_frame() const {
  const auto soon = last_frame_ + kFrameInterval;
  // A job's result is taken by the next frame, so a running job is polled.
  if (crossfade_ || redraw_due_ || restyle_job_ || background_job_ || background_due_ || frames_job_ || frames_due_ ||
      queue_->has_recorded_work())
    return soon;
  for (const auto& renderer : renderers_)
    if (renderer->needs_every_frame()) return soon;
  return std::nullopt;
}

void SvgClockRenderer::set_brightness(float brightness) {
  if (brightness != brightness_) redraw_due_ = true;
  brightness_ = brightness;
  if (brightness < 1.0f && !dim_) dim_ = DimPass::create(*device_, surface_config_.format);
}

}  // namespace quillmere::core::renderer::svg

#include "renderer/svg/preparing_state.h"

#include <utility>

#include "log.h"
#include "renderer/svg/element/pictures.h"
#include "renderer/svg/quad.h"
#include "renderer/svg/renderer.h"
#include "renderer/svg/renderer_log_target.h"

namespace quillmere::core::renderer::svg {

PreparingState::PreparingState(RefreshedLayers refreshed, PreparedFace face, std::shared_ptr<gpu::Device> device,
                               std::shared_ptr<gpu::Queue> queue, std::shared_ptr<gpu::Surface> surface,
                               gpu::SurfaceConfiguration surface_config, std::shared_ptr<const PipelineSet> pipelines,
                               gpu::Color background, LoadingIndicator loading, StageTimer timer,
                               std::function<void()> wake_loop, std::unique_ptr<PicturePool> pictures,
                               std::optional<PreviewHeadStart> head_start)
    : svg_(std::move(refreshed.svg)),
      layers_(std::move(refreshed.layers)),
      elements_(std::move(refreshed.elements)),
      size_fraction_(refreshed.size_fraction),
      face_(std::move(face)),
      window_{surface_config.width, surface_config.height},
      device_(std::move(device)),
      queue_(std::move(queue)),
      surface_(std::move(surface)),
      surface_config_(surface_config),
      pipelines_(std::move(pipelines)),
      background_(background),
      loading_(std::move(loading)),
      timer_(std::move(timer)),
      pictures_(std::move(pictures)),
      head_start_(std::move(head_start)),
      wake_loop_(std::move(wake_loop)) {}

void PreparingState::start_preparation() {
  // The running preview stops at its next check, while the new one starts;
  // it is joined when the new one replaces it, and whatever it still sends
  // is dropped with its channel.
  if (job_) job_->thread.request_stop();
  auto next = start_preview_thread({svg_,
                                    layers_,
                                    elements_,
                                    {},
                                    {device_, queue_, pipelines_},
                                    window_,
                                    size_fraction_,
                                    std::nullopt,
                                    wake_loop_,
                                    std::move(pictures_),
                                    std::exchange(head_start_, std::nullopt)});
  job_ = std::move(next);
}

void PreparingState::draw_loading_frame() { svg::draw_loading_frame(loading_); }

void PreparingState::run_recorded_work() {
  // The preview is sent only once its uploads have run, and a loading frame
  // takes about a frame interval itself: the uploads get as long between two
  // frames, so that the loop spends as much time on them as on the frames.
  queue_->run_recorded_work(std::chrono::steady_clock::now() + renderer::kFrameInterval);
}

PreparingState::Poll PreparingState::poll() {
  if (!job_) return StillRunning{};
  auto received = job_->try_receive();
  if (received.status == ReceiveStatus::Empty) {
    draw_loading_frame();
    run_recorded_work();
    return StillRunning{};
  }
  if (received.status == ReceiveStatus::Disconnected) return error("Renderer preparation panicked");
  auto& message = received.value->value;
  if (auto* failure = std::get_if<PreparationResult::Failed>(&message)) return Error{failure->message};
  auto* preview = std::get_if<PreparationResult::Preview>(&message);
  if (!preview) return error("Renderer preparation panicked");  // a preview channel carries previews only

  job_.reset();
  timer_.stage("preview preparation");
  timer_.finish();

  // The face drawing centred at its final size, however small the preview's
  // pixmaps are.
  write_centred_quad(*queue_, *pipelines_, preview->background_size, window_);

  SvgClockRenderer::Assembly assembly;
  assembly.layer_textures = upload_layers(*device_, *queue_, std::move(preview->layer_pixmaps),
                                          {preview->background_size, window_});
  assembly.device = device_;
  assembly.queue = queue_;
  assembly.surface = surface_;
  assembly.pipelines = pipelines_;
  assembly.surface_config = surface_config_;
  assembly.renderers = std::move(preview->renderers);
  assembly.background_size = preview->background_size;
  assembly.svg = std::move(svg_);
  assembly.layers = layers_;
  assembly.face = face_;
  assembly.background = background_;
  assembly.size_fraction = size_fraction_;
  return std::make_unique<SvgClockRenderer>(std::move(assembly));
}

void PreparingState::resize(PixelSize size) {
  if (size.width == 0 || size.height == 0 || size == window_) return;
  log::info(kRendererLogTarget, "Resize to {}x{} while preparing, preparing again", size.width, size.height);
  window_ = size;
  surface_config_.width = size.width;
  surface_config_.height = size.height;
  loading_.size = size;
  (void)surface_->configure(*device_, surface_config_);
  start_preparation();
}

}  // namespace quillmere::core::renderer::svg

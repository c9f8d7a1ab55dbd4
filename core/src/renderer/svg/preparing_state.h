#pragma once
// The GPU clock renderer between its set-up and its first preview: the
// preview is prepared on a worker thread while every redraw polls for it and
// draws the loading indicator, and a resize before it arrives starts it again
// for the new size. The finished preview becomes the `SvgClockRenderer`.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "channel.h"
#include "renderer/clock_setup.h"
#include "renderer/gpu.h"
#include "renderer/svg/layers.h"
#include "renderer/svg/loading.h"
#include "renderer/svg/preparation_jobs.h"
#include "timing.h"

namespace quillmere::core::renderer::svg {

class PreparingState final : public renderer::Preparing {
 public:
  // What the set-up hands over; no preview runs until `start_preparation`.
  // `pictures`, when given, is a picture pool started on the refreshed SVG
  // and `head_start` what was begun for the first preview (its drawing, its
  // pictures listed for that pool, its layers): the first preview goes on
  // with them. `wake_loop`, safe from any thread, asks the event loop for a
  // redraw: each preview calls it once it has sent its result, so that the
  // result is taken at once.
  PreparingState(RefreshedLayers refreshed, PreparedFace face, std::shared_ptr<gpu::Device> device,
                 std::shared_ptr<gpu::Queue> queue, std::shared_ptr<gpu::Surface> surface,
                 gpu::SurfaceConfiguration surface_config, std::shared_ptr<const PipelineSet> pipelines,
                 gpu::Color background, LoadingIndicator loading, StageTimer timer,
                 std::function<void()> wake_loop = {}, std::unique_ptr<PicturePool> pictures = nullptr,
                 std::optional<PreviewHeadStart> head_start = std::nullopt);

  std::optional<std::chrono::steady_clock::time_point> last_loading_frame() const override {
    return loading_.last_frame;
  }

  // Stops the running preview, if any, and starts a new one for the current
  // window size on a thread and channel of its own.
  void start_preparation();
  // A loading frame, when one is due.
  void draw_loading_frame();
  // Carries out a share of the GPU work that the preview recorded.
  void run_recorded_work();
  // Still running (after a loading frame when one is due), the assembled
  // renderer, or the preview's failure. Never waits.
  Poll poll() override;
  // A new non-zero size restarts the preview for it.
  void resize(PixelSize size) override;
  void expose() override { loading_.exposed = true; }

 private:
  std::string svg_;
  LayerList layers_;
  std::vector<ElementDescription> elements_;
  float size_fraction_;
  PreparedFace face_;
  PixelSize window_;
  std::shared_ptr<gpu::Device> device_;
  std::shared_ptr<gpu::Queue> queue_;
  std::shared_ptr<gpu::Surface> surface_;
  gpu::SurfaceConfiguration surface_config_;
  std::shared_ptr<const PipelineSet> pipelines_;
  gpu::Color background_;
  LoadingIndicator loading_;
  StageTimer timer_;
  // For the first preview; the head start lists pictures for the pool, so
  // it ends first.
  std::unique_ptr<PicturePool> pictures_;
  std::optional<PreviewHeadStart> head_start_;
  std::function<void()> wake_loop_;
  // The running preview; last, so that its thread is stopped and joined
  // before anything it was given goes.
  std::optional<Job<PreparationResult>> job_;
};

}  // namespace quillmere::core::renderer::svg

// The set-up of the GPU clock renderer: the face's metadata and first layer
// refresh, the GPU instance, adapter, surface and device, the surface format,
// the shared pipelines, the first loading frame and the first preview.

#include <chrono>
#include <future>

#include <fmt/format.h>

#include "log.h"
#include "metadata/parser.h"
#include "platform/software_surface.h"
#include "platform/window.h"
#include "renderer/svg/element/pictures.h"
#include "renderer/svg/loading.h"
#include "renderer/svg/preparing_state.h"
#include "renderer/svg/renderer.h"
#include "renderer/svg/renderer_log_target.h"
#include "settings.h"
#include "timing.h"
#include "worker_thread.h"

namespace quillmere::core::renderer::svg {

namespace {

gpu::Color clear_colour_of(const metadata::ClockMetadata& metadata) {
  if (!metadata.background) return {0.0, 0.0, 0.0, 1.0};
  const Rgb& c = *metadata.background;
  return {c.r / 255.0, c.g / 255.0, c.b / 255.0, 1.0};
}

void log_elements(const metadata::ClockMetadata& metadata) {
  if (metadata.elements.empty()) {
    log::info(kRendererLogTarget, "No clock elements found in metadata - rendering as static SVG");
    return;
  }
  log::info(kRendererLogTarget, "Found {} clock elements in metadata", metadata.elements.size());
  if (!log::enabled(log::Level::Debug, kRendererLogTarget)) return;
  for (const auto& element : metadata.elements)
    log::debug(kRendererLogTarget, "  - {}: {}", element.id, metadata::debug_text(element.motion));
}

// The surface's handle keeps the window it draws into alive: the surface
// refers to the window and must go first.
std::shared_ptr<gpu::Surface> holding_window(std::shared_ptr<gpu::Surface> surface,
                                             std::shared_ptr<platform::Window> window) {
  gpu::Surface* raw = surface.get();
  return std::shared_ptr<gpu::Surface>(
      raw, [surface = std::move(surface), window = std::move(window)](gpu::Surface*) mutable {
        surface.reset();
        window.reset();
      });
}

// The clock's frames are drawn apart and shown as pixels, only the
// rectangles that changed from one frame to the next: a frame that moves a
// few snowflakes then costs those pixels, not a copy of the whole window.
// That is also what a preview's window needs: it lives in its parent, whose
// program may destroy both at any moment, and the GL driver does not survive
// a window destroyed while it draws into it. Where pixels cannot be shown, GL
// draws into the window directly.
gpu::SurfacePresenter presenter_for(const std::shared_ptr<platform::Window>& window) {
  auto shown = platform::SoftwareSurface::create(window);
  if (!shown) {
    log::debug(kRendererLogTarget, "The clock is drawn into its window directly: {}", shown.message());
    return {};
  }
  const auto screen = std::shared_ptr<platform::SoftwareSurface>(std::move(*shown));
  return {[screen](PixelSize size) -> std::span<std::uint8_t> {
            if (screen->size() != size)
              if (auto sized = screen->resize(size); !sized) {
                log::warn(kRendererLogTarget, "The clock's frame cannot be shown: {}", sized.message());
                return {};
              }
            const std::span<std::uint32_t> words = screen->buffer();
            return {reinterpret_cast<std::uint8_t*>(words.data()), words.size_bytes()};
          },
          [screen](std::span<const PixelBox> changed) { (void)screen->present(changed); }};
}

// What the set-up reads from the face before anything is drawn.
struct ReadFace {
  PreparedFace face;
  RefreshedLayers refreshed;  // the first refresh, for the current time
  gpu::Color background;
  std::chrono::steady_clock::duration took;  // the reading's own time
  // The first preview, begun once the face was read.
  PreviewHeadStart head_start;
};

// Whether the pool was begun on the very text that the first preview draws,
// with pictures to draw.
bool pictures_fit(const PicturePool* pictures, const RefreshedLayers& refreshed) {
  return pictures && !refreshed.elements.empty() && pictures->svg_text() == refreshed.svg;
}

// Parses the face's metadata, applies its bounds and makes the first layer
// refresh; then begins the first preview for a window of `window` pixels,
// listing its pictures in `pictures` when that pool was begun on the text it
// draws.
Result<ReadFace> read_face(std::string svg_text, const Settings& settings, PixelSize window, PicturePool* pictures) {
  const auto began = std::chrono::steady_clock::now();
  log::debug(kRendererLogTarget, "Parsing metadata...");
  auto parsed = TRY(metadata::parse_metadata_with_drawing(svg_text, settings));
  metadata::ClockMetadata& metadata = parsed.metadata;
  if (parsed.bounded_svg) svg_text = std::move(*parsed.bounded_svg);
  const gpu::Color background = clear_colour_of(metadata);
  log_elements(metadata);

  PreparedFace face{std::move(svg_text), std::move(metadata), std::nullopt, 0.0f};
  auto first = refresh_layers(face, local_now());
  if (auto* failure = std::get_if<Error>(&first)) return std::move(*failure);
  // A first refresh always changes something: there were no values before.
  RefreshedLayers refreshed = std::get<RefreshedLayers>(std::move(first));
  // The marker lookup's drawing is the first preview's when it drew this very
  // text with the options the preview would parse it with.
  std::optional<core::svg::RenderTree> drawing;
  if (parsed.drawing && refreshed.svg == face.svg && !core::svg::needs_system_fonts(face.svg))
    drawing = std::move(parsed.drawing);
  const auto took = std::chrono::steady_clock::now() - began;
  log::debug(kRendererLogTarget, "Metadata parsed in {}", format_duration(took));
  auto head_start = begin_preview(refreshed, std::move(drawing), pictures_fit(pictures, refreshed) ? pictures : nullptr,
                                  window);
  return ReadFace{std::move(face), std::move(refreshed), background, took, std::move(head_start)};
}

// The face read on a thread of its own, and the pool of the first preview's
// pictures, which the reading lists once it knows the moving parts.
struct FaceReading {
  std::unique_ptr<PicturePool> pictures;
  OwnThread<Result<ReadFace>> reading;  // last: it lists the pool's pictures, so it ends before the pool goes

  Result<ReadFace> get() { return reading.get(); }
};

// `window`: the size the window has or is about to have.
FaceReading start_reading_face(std::string svg_text, const Settings& settings, PixelSize window) {
  auto pictures = start_picture_pool(std::make_shared<const std::string>(svg_text));
  PicturePool* listed = pictures.get();
  return {std::move(pictures),
          start_on_own_thread([svg_text = std::move(svg_text), settings, window, listed]() mutable {
            return read_face(std::move(svg_text), settings, window, listed);
          })};
}

// The pool when the first preview draws the very text it was begun on and
// has pictures to draw; none otherwise.
std::unique_ptr<PicturePool> pictures_for(std::unique_ptr<PicturePool> pictures, const RefreshedLayers& refreshed) {
  if (!pictures_fit(pictures.get(), refreshed)) return nullptr;
  return pictures;
}

// The graphics card's side of the set-up, kept until the set-up ends.
struct GpuStart {
  gpu::Adapter adapter;
  std::shared_ptr<gpu::Surface> surface;
  std::shared_ptr<gpu::Device> device;
  std::shared_ptr<gpu::Queue> queue;
  gpu::SurfaceConfiguration surface_config;
};

// The adapter that draws into a surface on the window, its device and queue,
// and the surface configured for the window's size.
Result<GpuStart> start_gpu(const gpu::Instance& instance, const std::shared_ptr<platform::Window>& window) {
  if (auto probe = instance.request_adapter(); !probe) return error("Failed to find adapter: {}", probe.message());
  auto surface = instance.create_surface(window->sdl_window(), presenter_for(window));
  if (!surface) return error("Failed to create surface: {}", surface.message());
  auto adapter = instance.request_adapter({surface->get()});
  if (!adapter) return error("Failed to find adapter: {}", adapter.message());
  const gpu::AdapterInfo& info = adapter->info();
  log::info(kRendererLogTarget, "GPU adapter: {} ({}, {})", info.name, info.backend, gpu::to_string(info.device_type));
  auto device_and_queue = adapter->request_device();
  if (!device_and_queue) return error("Failed to create device: {}", device_and_queue.message());
  std::shared_ptr<gpu::Device>& device = device_and_queue->device;
  std::shared_ptr<gpu::Queue>& queue = device_and_queue->queue;
  // The GPU work that preparation threads record is carried out by the event
  // loop whenever it would otherwise sleep, besides each frame's share.
  window->set_idle_work([queue = std::weak_ptr<gpu::Queue>(queue)](platform::Clock::time_point until) {
    const auto held = queue.lock();
    return held && held->run_recorded_work(until);
  });

  const PixelSize size = window->inner_size();
  const gpu::SurfaceCapabilities capabilities = (*surface)->capabilities(*adapter);
  const auto format = choose_surface_format(capabilities.formats);
  if (!format || capabilities.present_modes.empty() || capabilities.alpha_modes.empty())
    return error("Failed to configure surface: the surface offers nothing to draw with on this adapter");
  gpu::SurfaceConfiguration surface_config;
  surface_config.usage = gpu::TextureUsage::RenderAttachment;
  surface_config.format = *format;
  surface_config.width = size.width;
  surface_config.height = size.height;
  surface_config.present_mode = capabilities.present_modes.front();
  surface_config.alpha_mode = capabilities.alpha_modes.front();
  surface_config.desired_maximum_frame_latency = 2;
  if (auto configured = (*surface)->configure(*device, surface_config); !configured)
    return error("Failed to configure surface: {}", configured.message());
  return GpuStart{std::move(*adapter), std::move(*surface), std::move(device), std::move(queue), surface_config};
}

}  // namespace

std::optional<gpu::TextureFormat> choose_surface_format(const std::vector<gpu::TextureFormat>& formats) {
  // Without sRGB conversion every colour is stored as written.
  for (const auto format : formats)
    if (!is_srgb(format)) return format;
  if (formats.empty()) return std::nullopt;
  return formats.front();
}

namespace {

// The set-up of a face that is being read (`start_reading_face`).
Result<std::unique_ptr<renderer::Preparing>> set_up(FaceReading face_reading, std::size_t svg_bytes,
                                                    std::shared_ptr<platform::Window> window) {
  log::debug(kRendererLogTarget, "Using SVG content: {} bytes", svg_bytes);
  StageTimer timer("Startup");

  // The face is read on a thread of its own while the graphics card is set
  // up here: neither needs the other. Its failure still comes first, and
  // nothing is drawn before it is known.
  // The set-up's answer when the graphics card fails: the face's failure
  // when it has one, as the face is read first.
  auto graphics_failure = [&face_reading](Error failure) -> Error {
    auto face = face_reading.get();
    return face ? std::move(failure) : face.take_error();
  };

  // The failures from here on are the graphics card's; their first words tell
  // them from the face's (`is_graphics_failure`). Its stages are timed here
  // and logged once the face is read, after the face's own stage.
  using Clock = std::chrono::steady_clock;
  const auto gpu_began = Clock::now();
  const gpu::Instance instance;
  auto started = start_gpu(instance, window);
  if (!started) return graphics_failure(started.take_error());
  auto& [adapter, surface, device, queue, surface_config] = *started;
  const PixelSize size{surface_config.width, surface_config.height};
  const auto gpu_took = Clock::now() - gpu_began;

  log::debug(kRendererLogTarget, "Creating render pipeline...");
  const auto pipelines_began = Clock::now();
  auto pipelines = std::make_shared<const PipelineSet>(create_pipelines(*device, surface_config.format));
  const auto pipelines_took = Clock::now() - pipelines_began;
  log::debug(kRendererLogTarget, "Pipeline created");

  // The preview wakes the loop when it is done.
  auto wake_loop = window->redraw_requester();
  auto shared_surface = holding_window(std::move(surface), std::move(window));
  LoadingIndicator loading{std::nullopt, size, device, queue, shared_surface, pipelines, LoadingIndicator::Clock::now(),
                           std::nullopt};

  auto read = TRY(face_reading.get());
  // Each stage with its own time, in the order of the set-up's steps; the
  // preview's stage starts now.
  timer.stage("metadata parse", read.took);
  timer.stage(fmt::format("{} init", gpu::kImplementationName), gpu_took);
  timer.stage("pipeline creation", pipelines_took);

  // The first preview starts before the first loading picture is made and
  // drawn: it needs nothing from that frame, which is still on screen before
  // any picture of the face.
  auto pictures = pictures_for(std::move(face_reading.pictures), read.refreshed);
  auto state = std::make_unique<PreparingState>(std::move(read.refreshed), std::move(read.face), device, queue,
                                                std::move(shared_surface), surface_config, std::move(pipelines),
                                                read.background, std::move(loading), std::move(timer),
                                                std::move(wake_loop), std::move(pictures), std::move(read.head_start));
  state->start_preparation();
  state->draw_loading_frame();
  return std::unique_ptr<renderer::Preparing>(std::move(state));
}

}  // namespace

Result<std::unique_ptr<renderer::Preparing>> SvgClockRenderer::setup(std::string svg_text,
                                                                     std::shared_ptr<platform::Window> window,
                                                                     const Settings& settings) {
  const std::size_t bytes = svg_text.size();
  const PixelSize size = window->inner_size();
  return set_up(start_reading_face(std::move(svg_text), settings, size), bytes, std::move(window));
}

renderer::ClockSetup SvgClockRenderer::read_ahead(std::string svg_text, const Settings& settings, PixelSize window) {
  // What the reading was started with, to tell the set-up it serves; the
  // text goes once the reading is taken.
  struct Ahead {
    std::string svg;
    Settings settings;
    std::optional<FaceReading> reading;
  };
  auto ahead = std::make_shared<Ahead>(Ahead{svg_text, settings, std::nullopt});
  ahead->reading.emplace(start_reading_face(std::move(svg_text), settings, window));
  return [ahead](std::string svg_text, std::shared_ptr<platform::Window> window, const Settings& settings) {
    if (!ahead->reading || svg_text != ahead->svg || settings != ahead->settings)
      return setup(std::move(svg_text), std::move(window), settings);
    FaceReading reading = std::move(*ahead->reading);
    ahead->reading.reset();
    ahead->svg = std::string();
    return set_up(std::move(reading), svg_text.size(), std::move(window));
  };
}

}  // namespace quillmere::core::renderer::svg

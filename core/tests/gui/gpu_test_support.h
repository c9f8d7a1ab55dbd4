#pragma once
// A GPU device of its own for each test, on the test's thread, drawing into
// offscreen textures that are read back. Tests skip when there is no OpenGL
// 3.3 core context (no display, no driver).

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "geometry.h"
#include "platform/webgpu.h"
#include "svg/pixmap.h"

namespace quillmere::testing {

namespace gpu = core::platform::gpu;

using Rgba = std::array<std::uint8_t, 4>;

class GpuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gpu::Instance instance;
    auto adapter = instance.request_adapter();
    if (!adapter) GTEST_SKIP() << "no OpenGL 3.3 core context: " << adapter.message();
    auto device = adapter->request_device();
    if (!device) GTEST_SKIP() << "no device: " << device.message();
    adapter_.emplace(std::move(*adapter));
    device_ = device->device;
    queue_ = device->queue;
  }

  // A texture to draw into and read back.
  std::shared_ptr<gpu::Texture> target(core::PixelSize size,
                                       gpu::TextureFormat format = gpu::TextureFormat::Rgba8Unorm) {
    return device_->create_texture(
        {"Test Target",
         {size.width, size.height, 1},
         format,
         gpu::TextureUsage::RenderAttachment | gpu::TextureUsage::CopySrc | gpu::TextureUsage::TextureBinding});
  }

  std::vector<std::uint8_t> read(const gpu::Texture& texture) {
    auto bytes = queue_->read_texture(texture);
    EXPECT_TRUE(bytes.ok()) << (bytes.ok() ? "" : bytes.message());
    return bytes.ok() ? *bytes : std::vector<std::uint8_t>();
  }

  // One pass into `target`, cleared to `clear`; `record` adds the draws.
  void draw(const std::shared_ptr<gpu::Texture>& target, const gpu::Color& clear,
            const std::function<void(gpu::RenderPass&)>& record, gpu::LoadOp load = gpu::LoadOp::Clear) {
    auto encoder = device_->create_command_encoder({"Test Encoder"});
    {
      auto pass = encoder.begin_render_pass({"Test Pass", {{target->create_view(), load, gpu::StoreOp::Store, clear}}});
      record(pass);
    }
    run_recorded_work();
    queue_->submit(encoder.finish());
  }

  // What other threads recorded, carried out here, as the event loop does
  // before it draws with their objects.
  void run_recorded_work() {
    while (queue_->run_recorded_work(std::chrono::steady_clock::now())) {
    }
  }

  std::optional<gpu::Adapter> adapter_;
  std::shared_ptr<gpu::Device> device_;
  std::shared_ptr<gpu::Queue> queue_;
};

// A pixmap whose pixel (x, y) is `colour(x, y)`.
inline core::svg::Pixmap pixmap_of(core::PixelSize size,
                                   const std::function<Rgba(std::uint32_t, std::uint32_t)>& colour) {
  core::svg::Pixmap pixmap(size.width, size.height);
  for (std::uint32_t y = 0; y < size.height; ++y)
    for (std::uint32_t x = 0; x < size.width; ++x) {
      const Rgba c = colour(x, y);
      std::copy(c.begin(), c.end(), pixmap.pixel(x, y));
    }
  return pixmap;
}

inline Rgba pixel_at(const std::vector<std::uint8_t>& bytes, std::uint32_t width, std::uint32_t x, std::uint32_t y) {
  const std::size_t at = (static_cast<std::size_t>(y) * width + x) * 4;
  return {bytes[at], bytes[at + 1], bytes[at + 2], bytes[at + 3]};
}

inline std::string to_text(const Rgba& c) {
  return "(" + std::to_string(c[0]) + ", " + std::to_string(c[1]) + ", " + std::to_string(c[2]) + ", " +
         std::to_string(c[3]) + ")";
}

}  // namespace quillmere::testing

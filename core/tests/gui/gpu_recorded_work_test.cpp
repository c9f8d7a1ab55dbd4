// Work of the GPU layer asked for on other threads: recorded there and carried
// out on the context's thread, in order, within deadlines.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "gui/gpu_layer_test_support.h"
#include "platform/gpu/objects.h"
#include "support/log_capture.h"

namespace quillmere::testing {
namespace {

using log::Level;

TEST_F(GpuLayerTest, WritesFromAnotherThreadRunInTheirOrderBeforeTheDraw) {
  auto texture = device_->create_texture(
      {"Written",
       {2, 1, 1},
       gpu::TextureFormat::Rgba8Unorm,
       gpu::TextureUsage::TextureBinding | gpu::TextureUsage::CopyDst | gpu::TextureUsage::CopySrc});
  const std::array<std::uint8_t, 8> red{255, 0, 0, 255, 255, 0, 0, 255};
  const std::array<std::uint8_t, 4> green{0, 255, 0, 255};
  std::thread worker([&] {
    // The whole 2 x 1 texture is written red, then pixel 1 is written green. Had the writes run in
    // reverse, pixel 1 would end up red.
    queue_->write_texture({texture, {}}, std::as_bytes(std::span(red)), {}, {2, 1, 1});
    queue_->write_texture({texture, {1, 0, 0}}, std::as_bytes(std::span(green)), {}, {1, 1, 1});
  });
  worker.join();
  // All zeros here shows that neither write has run yet.
  EXPECT_EQ(read(*texture), (std::vector<std::uint8_t>(8, 0))) << "recorded, not run yet";
  run_recorded_work();
  // Red, then green confirms that both writes ran in the order they were recorded.
  EXPECT_EQ(read(*texture), (std::vector<std::uint8_t>{255, 0, 0, 255, 0, 255, 0, 255}));
}

TEST_F(GpuLayerTest, AnotherThreadRecordsItsWorkAndTheContextThreadCarriesItOut) {
  // The worker's bytes are its own and go when it ends: the recorded write
  // keeps a copy.
  std::shared_ptr<gpu::Texture> texture;
  const std::vector<std::uint8_t> pixels{0, 0, 255, 255, 255, 255, 255, 255};
  std::thread worker([&] {
    texture = device_->create_texture(
        {"Made Elsewhere",
         {2, 1, 1},
         gpu::TextureFormat::Rgba8Unorm,
         gpu::TextureUsage::TextureBinding | gpu::TextureUsage::CopyDst | gpu::TextureUsage::CopySrc});
    // The worker's own buffer is overwritten with 7 after the write is recorded and is freed when
    // the thread ends. A read-back equal to pixels shows that the recorded write holds its own
    // copy.
    std::vector<std::uint8_t> own = pixels;
    queue_->write_texture({texture, {}}, std::as_bytes(std::span(own)), {}, {2, 1, 1});
    std::fill(own.begin(), own.end(), 7);
  });
  worker.join();
  // A GL texture name of 0 means the texture has not yet been made in GL.
  EXPECT_EQ(texture->impl()->texture, 0u) << "no GL call on the worker";
  EXPECT_TRUE(queue_->has_recorded_work());
  run_recorded_work();
  EXPECT_NE(texture->impl()->texture, 0u);
  EXPECT_EQ(read(*texture), pixels);
}

TEST_F(GpuLayerTest, AnUploadSharesItsBytesWithTheOwnerItIsGiven) {
  auto bytes = std::make_shared<std::vector<std::uint8_t>>(std::vector<std::uint8_t>{9, 8, 7, 255});
  std::shared_ptr<gpu::Texture> into;
  std::thread worker([&] {
    into = device_->create_texture(
        {"Shared", {1, 1, 1}, gpu::TextureFormat::Rgba8Unorm, gpu::TextureUsage::CopyDst | gpu::TextureUsage::CopySrc});
    // The last argument hands the shared vector to the recorded write as the owner of the bytes,
    // in place of a copy.
    queue_->write_texture({into, {}}, std::as_bytes(std::span(*bytes)), {}, {1, 1, 1}, bytes);
  });
  worker.join();
  // The count is 2: the test's pointer plus the recorded write's. It drops to 1 once the write has
  // run.
  EXPECT_EQ(bytes.use_count(), 2) << "held by the recorded write, not copied";
  run_recorded_work();
  EXPECT_EQ(bytes.use_count(), 1) << "let go once the write has run";
  EXPECT_EQ(read(*into), *bytes);
}

TEST_F(GpuLayerTest, ObjectsLetGoOnAnotherThreadAreDeletedOnTheContextThread) {
  auto pipeline = full_screen_pipeline("Passed Pipeline", "void fs_main() { out_color = vec4(1.0); }");
  auto passed = device_->create_texture(
      {"Passed Around", {1, 1, 1}, gpu::TextureFormat::Rgba8Unorm, gpu::TextureUsage::TextureBinding});
  const auto pipeline_state = pipeline->impl();
  const auto passed_state = passed->impl();
  std::shared_ptr<gpu::Texture::Impl> own_state;
  // The lambda takes the last references to the pipeline and the texture, so both are let go on
  // the worker.
  std::thread worker([&, pipeline = std::move(pipeline), passed = std::move(passed)]() mutable {
    // Made and let go before the context's thread got to it: never made.
    auto own = device_->create_texture(
        {"Its Own", {1, 1, 1}, gpu::TextureFormat::Rgba8Unorm, gpu::TextureUsage::TextureBinding});
    own_state = own->impl();
    own.reset();
    pipeline.reset();
    passed.reset();
  });
  worker.join();

  // The GL names are still set until the context's thread runs the recorded deletions.
  EXPECT_NE(pipeline_state->program, 0u) << "nothing deleted on the worker";
  EXPECT_NE(passed_state->texture, 0u);
  run_recorded_work();
  EXPECT_EQ(pipeline_state->program, 0u);
  EXPECT_EQ(passed_state->texture, 0u);
  EXPECT_EQ(own_state->texture, 0u);
}

TEST_F(GpuLayerTest, WorkRecordedByManyThreadsRunsWithinItsDeadlinesAndEndsTheirWaits) {
  // Each worker waits, as a preparation does before it hands its objects
  // over, while this thread carries the work out a slice at a time.
  constexpr int threads = 6;
  std::vector<std::shared_ptr<gpu::Texture>> textures(threads);
  std::atomic<int> finished = 0;
  std::vector<std::jthread> workers;
  for (int i = 0; i < threads; ++i)
    workers.emplace_back([&, i](std::stop_token stop) {
      textures[i] = device_->create_texture(
          {"Worker's", {64, 64, 1}, gpu::TextureFormat::Rgba8Unorm, gpu::TextureUsage::TextureBinding});
      if (queue_->wait_for_recorded_work(stop)) ++finished;
    });
  // The 20-second deadline bounds the loop if the waits never end, so the test fails instead of
  // hanging.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (finished < threads && std::chrono::steady_clock::now() < deadline)
    queue_->run_recorded_work(std::chrono::steady_clock::now() + std::chrono::microseconds(100));
  for (auto& worker : workers) worker.join();
  EXPECT_EQ(finished, threads);
  // Every worker's texture received a GL name, which means all the creations ran.
  for (const auto& texture : textures) EXPECT_NE(texture->impl()->texture, 0u);
}

TEST_F(GpuLayerTest, AWaitForRecordedWorkEndsWhenItsStopIsAsked) {
  // The flag starts true, so false can only come from the wait's own result.
  std::atomic<bool> waited = true;
  std::jthread worker([&](std::stop_token stop) {
    device_->create_texture(
        {"Never Made", {1, 1, 1}, gpu::TextureFormat::Rgba8Unorm, gpu::TextureUsage::TextureBinding});
    waited = queue_->wait_for_recorded_work(stop);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // The recorded creation is never run here, so only the stop request can end the worker's wait.
  worker.request_stop();
  worker.join();
  EXPECT_FALSE(waited);
}

TEST_F(GpuLayerTest, DrawingIsRefusedOnOtherThreads) {
  auto into = target({1, 1});
  // The target is cleared blue on the thread that owns the context.
  draw(into, {0.0, 0.0, 1.0, 1.0}, [](gpu::RenderPass&) {});
  LogCapture capture;
  // The red clear, submitted from another thread, is refused with one error, and the target keeps
  // its blue.
  std::thread([&] { draw(into, {1.0, 0.0, 0.0, 1.0}, [](gpu::RenderPass&) {}); }).join();
  EXPECT_EQ(capture.messages(Level::Error),
            std::vector<std::string>{"Command encoder 'Test Encoder' was submitted on another thread than the one "
                                     "that owns the OpenGL context, which alone draws: nothing of it runs"});
  EXPECT_EQ(pixel_at(read(*into), 1, 0, 0), (Rgba{0, 0, 255, 255}));
}

TEST_F(GpuLayerTest, ADeviceMayGoWhileWorkAnotherThreadRecordedStillWaits) {
  std::mutex mutex;
  std::condition_variable changed;
  bool made = false;
  bool device_gone = false;
  std::thread worker([&] {
    // The texture is not kept, so its creation is left recorded while the device goes away.
    device_->create_texture({"Briefly", {1, 1, 1}, gpu::TextureFormat::Rgba8Unorm, gpu::TextureUsage::TextureBinding});
    std::unique_lock lock(mutex);
    made = true;
    changed.notify_all();
    // The worker stays alive, with its work still recorded, until the device is gone. The test
    // passes if nothing fails when the worker then ends.
    changed.wait(lock, [&] { return device_gone; });
  });
  {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return made; });
  }
  // The queue, device and adapter are let go in this order while the worker is still waiting.
  queue_.reset();
  device_.reset();
  adapter_.reset();
  {
    std::lock_guard lock(mutex);
    device_gone = true;
  }
  changed.notify_all();
  worker.join();
}

TEST_F(GpuLayerTest, ReadingBackWorksOnTheContextThreadOnly) {
  auto into = target({1, 1});
  std::optional<std::string> message;
  std::thread([&] {
    auto bytes = queue_->read_texture(*into);
    // The message is set only when the read fails, so a successful read leaves it empty and fails
    // the comparison below.
    if (!bytes) message = bytes.message();
  }).join();
  EXPECT_EQ(message, "texture 'Test Target' can only be read on the thread that owns the OpenGL context");
}

}  // namespace
}  // namespace quillmere::testing

// The GPU layer's adapter: what it says of its driver, the debug labels it
// gives GL objects, and the request that fails without a GL 3.3 core context.

#include <cstdlib>
#include <cstring>

#include "gui/gpu_layer_test_support.h"
#include "platform/gpu/objects.h"

namespace quillmere::testing {
namespace {

TEST_F(GpuLayerTest, TheAdapterDescribesItsDriver) {
  const auto& info = adapter_->info();
  EXPECT_FALSE(info.name.empty());
  EXPECT_EQ(info.backend, "OpenGL");
  if (info.name.find("llvmpipe") != std::string::npos) {
    EXPECT_EQ(info.device_type, gpu::DeviceType::Cpu);
  }
}

TEST_F(GpuLayerTest, LabelsBecomeGlDebugLabels) {
  if (!epoxy_has_gl_extension("GL_KHR_debug")) GTEST_SKIP() << "the driver has no KHR_debug";
  auto texture = target({1, 1});
  auto buffer = device_->create_buffer({"Vertex Buffer", 80, gpu::BufferUsage::Vertex});
  char label[64] = {};
  glGetObjectLabel(GL_TEXTURE, texture->impl()->texture, sizeof label, nullptr, label);
  EXPECT_STREQ(label, "Test Target");
  glGetObjectLabel(GL_BUFFER, buffer->impl()->buffer, sizeof label, nullptr, label);
  EXPECT_STREQ(label, "Vertex Buffer");
}

TEST(GpuAdapter, WithoutAnOpenGL33CoreContextTheRequestFailsWithAText) {
  // Mesa can be told to offer only OpenGL 3.0; each test runs in a process of
  // its own, so the driver reads this afresh.
  setenv("MESA_GL_VERSION_OVERRIDE", "3.0", 1);
  auto adapter = gpu::Instance().request_adapter();
  unsetenv("MESA_GL_VERSION_OVERRIDE");
  if (adapter.ok()) GTEST_SKIP() << "the driver offered OpenGL 3.3 anyway";
  const auto& message = adapter.message();
  if (message.starts_with("no video system: ")) GTEST_SKIP() << message;
  EXPECT_TRUE(message.starts_with("no OpenGL 3.3 core context: ") || message == "OpenGL 3.0 is older than 3.3")
      << message;
}

}  // namespace
}  // namespace quillmere::testing

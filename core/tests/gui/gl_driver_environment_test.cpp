// The software GL driver is loaded and unloaded with each GL context. Kept
// loaded for the whole test run, what it keeps until the process ends can be
// told apart from our own memory (and suppressed by name) when the tests run
// under LeakSanitizer.
#include <dlfcn.h>

#include <gtest/gtest.h>

namespace {

class KeepGlDriverLoaded : public ::testing::Environment {
 public:
  void SetUp() override {
    for (const char* name : {"/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", "swrast_dri.so"})
      if (dlopen(name, RTLD_NOW | RTLD_NODELETE | RTLD_GLOBAL) != nullptr) break;
  }
};

const auto* const keep_gl_driver_loaded = ::testing::AddGlobalTestEnvironment(new KeepGlDriverLoaded);

}  // namespace

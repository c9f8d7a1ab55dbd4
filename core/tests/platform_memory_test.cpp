#include "platform/memory.h"

#include <fstream>
#include <string>

#include <gtest/gtest.h>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUILLMERE_SANITIZED_HEAP 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define QUILLMERE_SANITIZED_HEAP 1
#endif

namespace quillmere::core::platform {
namespace {

// Whether the system maps huge pages where memory is advised to take them,
// and only there.
bool huge_pages_on_advice() {
  std::ifstream setting("/sys/kernel/mm/transparent_hugepage/enabled");
  std::string line;
  return std::getline(setting, line) && line.find("[madvise]") != std::string::npos;
}

// Whether some range of the heap may take huge pages.
bool heap_takes_huge_pages() {
  std::ifstream maps("/proc/self/smaps");
  bool in_heap = false;
  for (std::string line; std::getline(maps, line);) {
    const bool header = !line.empty() && line.find(':') > line.find(' ');
    if (header) in_heap = line.ends_with("[heap]");
    if (in_heap && line.starts_with("THPeligible:") && line.find('1') != std::string::npos) return true;
  }
  return false;
}

TEST(PlatformMemory, TheHeapTakesHugePagesUntilItsFreeMemoryIsReturned) {
#if defined(QUILLMERE_SANITIZED_HEAP)
  GTEST_SKIP() << "the sanitizer's allocator keeps no heap of its own that grows";
#endif
  if (!huge_pages_on_advice()) GTEST_SKIP() << "this system gives huge pages to all memory or to none";
  ASSERT_FALSE(heap_takes_huge_pages());
  tune_allocator();
  EXPECT_TRUE(heap_takes_huge_pages());
  return_free_memory();
  EXPECT_FALSE(heap_takes_huge_pages());
}

}  // namespace
}  // namespace quillmere::core::platform

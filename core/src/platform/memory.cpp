#include "platform/memory.h"

#include <cstdlib>  // defines __GLIBC__ with the C library

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace quillmere::core::platform {

#if defined(__GLIBC__)

void tune_allocator() {
  // A glyph frame is a few hundred kilobytes, a layer several megabytes;
  // the allocator's own threshold rises to the largest block freed so far,
  // after which such pictures would be carved from the heaps.
  constexpr int kOwnMappingFrom = 128 << 10;
  constexpr int kHeaps = 2;
  mallopt(M_MMAP_THRESHOLD, kOwnMappingFrom);
  mallopt(M_ARENA_MAX, kHeaps);
}

void return_free_memory() { malloc_trim(0); }

#else

void tune_allocator() {}
void return_free_memory() {}

#endif

}  // namespace quillmere::core::platform

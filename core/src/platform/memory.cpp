#include "platform/memory.h"

#include <cstdlib>  // defines __GLIBC__ with the C library

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace quillmere::core::platform {

#if defined(__GLIBC__)

void tune_allocator() {
  // A glyph frame is a few hundred kilobytes, a layer several megabytes, and
  // a face's preparation draws, uploads and frees them by the hundred. A
  // block with a mapping of its own costs a page fault for every page it
  // touches and a flush of every core's address cache when it goes, which
  // made up most of the event loop's share of the start-up; carved from the
  // heap, the next picture or texture takes the pages the last one left.
  // With one heap for every thread, the textures the event loop makes take
  // what the preparation threads freed, and the peak stays within a few
  // megabytes of what mappings of their own give. Nor does the heap give its
  // free top back after each free: the next texture would fault its pages in
  // again. Its free pages go back to the system when a preparation ends
  // (`return_free_memory`). Its pages are the system's usual 4 KB ones: room
  // advised for 2 MB pages made the start-up slower where the machine is
  // virtual and its host backs a fresh 2 MB page in milliseconds, and kept
  // more memory resident.
  constexpr int kOwnMappingFrom = 64 << 20;
  constexpr int kHeaps = 1;
  mallopt(M_MMAP_THRESHOLD, kOwnMappingFrom);
  mallopt(M_ARENA_MAX, kHeaps);
  mallopt(M_TRIM_THRESHOLD, kOwnMappingFrom);
}

void return_free_memory() { malloc_trim(0); }

#else

void tune_allocator() {}
void return_free_memory() {}

#endif

}  // namespace quillmere::core::platform

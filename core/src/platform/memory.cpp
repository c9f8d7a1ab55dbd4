#include "platform/memory.h"

#include <cstdlib>  // defines __GLIBC__ with the C library

#if defined(__GLIBC__)
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#endif

namespace quillmere::core::platform {

#if defined(__GLIBC__)

namespace {

constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
constexpr int kDefaultTopPad = 128 << 10;
constexpr int kHugeHeapRoom = 192 << 20;

// Where the heap's room for huge pages begins; 0 when it has none.
std::atomic<std::uintptr_t> huge_from{0};

std::uintptr_t heap_end() { return reinterpret_cast<std::uintptr_t>(sbrk(0)); }

// A start-up draws and uploads some hundred megabytes within a second, and
// in a virtual machine each 4 KB page fault costs about 10 µs: most of the
// start-up's time went on faults. The heap is grown at once by room of its
// own, advised for 2 MB pages, so that a fault there maps 2 MB; the room
// costs address space only until it is used, and is kept while the start-up
// frees and takes memory again.
void advise_huge_pages() {
  const std::uintptr_t before = heap_end();
  mallopt(M_TOP_PAD, kHugeHeapRoom);
  // The heap grows by the room, then keeps it as its free top; the block is
  // volatile, as a compiler may leave out a block freed unused.
  void* volatile block = malloc(kHugePage);
  free(block);
  const std::uintptr_t from = (before + kHugePage - 1) & ~(kHugePage - 1);
  const std::uintptr_t to = heap_end() & ~(kHugePage - 1);
  // Without the room (another allocator, a heap that cannot grow so far) or
  // its advice, the heap grows by small steps as before.
  if (to <= from || madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE) != 0) {
    mallopt(M_TOP_PAD, kDefaultTopPad);
    return;
  }
  huge_from = from;
}

// Once the start-up's memory is freed: the heap grows by small steps again,
// and its pages are no longer gathered into huge ones, which would fill the
// holes that the trim leaves.
void end_huge_pages() {
  mallopt(M_TOP_PAD, kDefaultTopPad);
  const std::uintptr_t from = huge_from.exchange(0);
  if (from == 0) return;
  const std::uintptr_t to = heap_end() & ~(kHugePage - 1);
  if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_NOHUGEPAGE);
}

}  // namespace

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
  // (`return_free_memory`).
  constexpr int kOwnMappingFrom = 64 << 20;
  constexpr int kHeaps = 1;
  mallopt(M_MMAP_THRESHOLD, kOwnMappingFrom);
  mallopt(M_ARENA_MAX, kHeaps);
  mallopt(M_TRIM_THRESHOLD, kOwnMappingFrom);
  advise_huge_pages();
}

void return_free_memory() {
  end_huge_pages();
  malloc_trim(0);
}

#else

void tune_allocator() {}
void return_free_memory() {}

#endif

}  // namespace quillmere::core::platform

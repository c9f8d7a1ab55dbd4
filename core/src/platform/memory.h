#pragma once
// The process's heap as a clock that runs for hours needs it. Faces are
// drawn as pictures of many megabytes that live for a moment, on several
// threads at once; a general-purpose allocator keeps what such pictures
// leave behind. These two calls make it give that memory back.

namespace quillmere::core::platform {

// Once, at the start of the program, before any other thread runs: every
// thread takes its blocks, pictures included, from one heap, so that what
// one thread freed is what the next picture or texture takes, on any thread.
void tune_allocator();

// Returns the free pages of every heap to the system: called when a
// preparation has ended and its pictures and drawings are gone.
void return_free_memory();

}  // namespace quillmere::core::platform

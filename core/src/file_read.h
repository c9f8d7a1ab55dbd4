#pragma once
// Reading a whole file on a thread that must never wait: the face file on the
// event-loop thread, the registry hive while a dialog or the clock starts.

#include <sys/types.h>

#include <cstdint>
#include <string>

namespace quillmere::core {

// What reading a whole file gave: its bytes, or why there are none. Each caller
// words its own message from it.
struct RegularFileRead {
  enum class Outcome {
    read,          // `bytes` holds the whole file
    system_error,  // opening, examining or reading failed: `error_number` says why
    not_regular,   // a folder, named pipe, device or socket: `mode` says which
    too_large,     // larger than the limit, or grew past it while it was read
  };
  Outcome outcome = Outcome::read;
  std::string bytes;
  int error_number = 0;  // the errno of the call that failed
  mode_t mode = 0;       // the file's type bits (test with S_ISDIR, S_ISFIFO, ...)
};

// The whole file at `path`, when it is a regular file of at most `limit`
// bytes. Opening does not wait (a named pipe would wait for a writer), nothing
// but a regular file is read, and never more than one byte past the limit.
RegularFileRead read_regular_file(const std::string& path, std::uint64_t limit);

}  // namespace quillmere::core

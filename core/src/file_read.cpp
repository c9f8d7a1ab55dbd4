#include "file_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace quillmere::core {
namespace {

RegularFileRead failed(RegularFileRead::Outcome outcome, int error_number = 0, mode_t mode = 0) {
  RegularFileRead result;
  result.outcome = outcome;
  result.error_number = error_number;
  result.mode = mode;
  return result;
}

}  // namespace

RegularFileRead read_regular_file(const std::string& path, std::uint64_t limit) {
  using Outcome = RegularFileRead::Outcome;
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return failed(Outcome::system_error, errno);
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};

  struct stat info {};
  if (::fstat(fd, &info) != 0) return failed(Outcome::system_error, errno);
  if (!S_ISREG(info.st_mode)) return failed(Outcome::not_regular, 0, info.st_mode);
  if (static_cast<std::uint64_t>(info.st_size) > limit) return failed(Outcome::too_large);

  // The size is only a hint (a file may grow while it is read, files of the
  // system report none): read to the end, one byte past the limit at most.
  const std::size_t most = static_cast<std::size_t>(limit) + 1;
  std::string text;
  text.resize(static_cast<std::size_t>(info.st_size) + 1);
  std::size_t used = 0;
  while (true) {
    if (used == text.size()) text.resize(std::min(text.size() * 2, most));
    const ssize_t got = ::read(fd, text.data() + used, text.size() - used);
    if (got < 0) {
      if (errno == EINTR) continue;
      return failed(Outcome::system_error, errno);
    }
    if (got == 0) break;
    used += static_cast<std::size_t>(got);
    if (used > limit) return failed(Outcome::too_large);
  }
  text.resize(used);
  RegularFileRead result;
  result.bytes = std::move(text);
  return result;
}

}  // namespace quillmere::core

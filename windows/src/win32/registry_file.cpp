#include "win32/registry_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "file_read.h"
#include "log.h"
#include "text.h"

namespace quillmere::windows::win32 {
namespace {

// A file with many bad lines is reported by its first ones.
constexpr std::size_t skipped_lines_logged = 10;

LSTATUS read_error(int error_number) {
  switch (error_number) {
    case EACCES:
    case EPERM: return ERROR_ACCESS_DENIED;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    default: return ERROR_CANTREAD;
  }
}

LSTATUS write_error(int error_number) {
  switch (error_number) {
    case EACCES:
    case EPERM: return ERROR_ACCESS_DENIED;
    case EROFS: return ERROR_WRITE_PROTECT;
    case ENOSPC:
    case EDQUOT: return ERROR_DISK_FULL;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    default: return ERROR_CANTWRITE;
  }
}

std::string size_limit_text() { return fmt::format("{} MB", registry_file_size_limit / (1024 * 1024)); }

LSTATUS refuse_too_large(const std::filesystem::path& file) {
  log::error(kRegistryLogTarget, "Cannot use the registry file {}: it is larger than {}", shown_path(file),
             size_limit_text());
  return ERROR_FILE_TOO_LARGE;
}

LSTATUS refuse_not_regular(const std::filesystem::path& file) {
  log::error(kRegistryLogTarget, "Cannot use the registry file {}: it is not a regular file", shown_path(file));
  return ERROR_NOT_REGISTRY_FILE;
}

void log_skipped_lines(const std::filesystem::path& file, const std::vector<SkippedLines>& skipped) {
  for (std::size_t i = 0; i < skipped.size() && i < skipped_lines_logged; ++i) {
    const auto& lines = skipped[i];
    if (lines.first == lines.last) {
      log::warn(kRegistryLogTarget, "Skipping line {} of the registry file {}: {}", lines.first, shown_path(file),
                lines.reason);
    } else {
      log::warn(kRegistryLogTarget, "Skipping lines {} to {} of the registry file {}: {}", lines.first, lines.last,
                shown_path(file), lines.reason);
    }
  }
  if (skipped.size() > skipped_lines_logged) {
    log::warn(kRegistryLogTarget, "Skipping {} more unreadable parts of the registry file {}",
              skipped.size() - skipped_lines_logged, shown_path(file));
  }
}

// The whole file, when it is a regular file within the size limit; none when
// there is no file yet.
LSTATUS read_whole_file(const std::filesystem::path& file, std::optional<std::string>& bytes) {
  auto read = core::read_regular_file(file.string(), registry_file_size_limit);
  switch (read.outcome) {
    case core::RegularFileRead::Outcome::read: bytes = std::move(read.bytes); return ERROR_SUCCESS;
    case core::RegularFileRead::Outcome::system_error:
      return read.error_number == ENOENT ? ERROR_SUCCESS : read_error(read.error_number);  // no file yet
    case core::RegularFileRead::Outcome::not_regular: return refuse_not_regular(file);
    case core::RegularFileRead::Outcome::too_large: return refuse_too_large(file);
  }
  return ERROR_CANTREAD;
}

// Creates the missing folders of `folder` (private to the user, as
// configuration folders are).
LSTATUS make_folders(const std::filesystem::path& folder) {
  if (folder.empty()) return ERROR_SUCCESS;
  struct stat info {};
  if (::stat(folder.c_str(), &info) == 0) return S_ISDIR(info.st_mode) ? ERROR_SUCCESS : ERROR_CANTWRITE;
  if (folder.has_parent_path() && folder.parent_path() != folder) {
    if (auto status = make_folders(folder.parent_path()); status != ERROR_SUCCESS) return status;
  }
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return write_error(errno);
  return ERROR_SUCCESS;
}

bool write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const auto n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

std::filesystem::path folder_of(const std::filesystem::path& file) {
  return file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
}

// The file that `file` names: itself, or, when it is a symbolic link (a
// settings file kept in a folder of dotfiles), the file the link leads to,
// through every link on the way. A link that leads nowhere names the file it
// would lead to; a loop of links is given back as it is, and fails as the
// system fails it.
std::filesystem::path linked_file(const std::filesystem::path& file) {
  constexpr int most_links = 40;  // as many as the system follows in one path
  std::filesystem::path current = file;
  for (int followed = 0; followed < most_links; ++followed) {
    std::error_code error;
    if (!std::filesystem::is_symlink(std::filesystem::symlink_status(current, error))) return current;
    std::filesystem::path target = std::filesystem::read_symlink(current, error);
    if (error) return current;
    // A relative target counts from the link's folder as the system finds it,
    // folder links included.
    if (target.is_relative()) {
      const auto folder = std::filesystem::canonical(folder_of(current), error);
      if (error) return current;
      target = folder / target;
    }
    current = target;
  }
  return file;
}

// Temporary files of writers that died before renaming theirs; only a holder
// of the lock may remove them, as it is the only possible writer.
void remove_stale_temporaries(const std::filesystem::path& file) {
  const auto prefix = file.filename().string() + ".tmp-";
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(folder_of(file), ignored)) {
    if (entry.path().filename().string().starts_with(prefix)) std::filesystem::remove(entry.path(), ignored);
  }
}

// Replaces the file by `text`: the old contents stay whole until the rename.
LSTATUS write_atomically(const std::filesystem::path& file, std::string_view text) {
  remove_stale_temporaries(file);
  std::string temporary = file.string() + ".tmp-XXXXXX";
  const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) return write_error(errno);
  struct stat old {};
  if (::stat(file.c_str(), &old) == 0) ::fchmod(fd, old.st_mode & 07777);
  const auto fail = [&](int error_number) {
    ::close(fd);
    ::unlink(temporary.c_str());
    return write_error(error_number);
  };
  if (!write_all(fd, text)) return fail(errno);
  if (::fsync(fd) != 0) return fail(errno);
  if (::close(fd) != 0) {
    const int error_number = errno;
    ::unlink(temporary.c_str());
    return write_error(error_number);
  }
  if (::rename(temporary.c_str(), file.c_str()) != 0) {
    const int error_number = errno;
    ::unlink(temporary.c_str());
    return write_error(error_number);
  }
  // The rename itself reaches the disk with the folder.
  const int folder = ::open(folder_of(file).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0) {
    ::fsync(folder);
    ::close(folder);
  }
  return ERROR_SUCCESS;
}

// Renames a file that is no registry file out of the way, so that it is kept.
LSTATUS move_aside(const std::filesystem::path& file, const std::string& damage) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  std::filesystem::path aside = file.string() + ".damaged-" + stamp;
  std::error_code ignored;
  for (int n = 1; std::filesystem::exists(aside, ignored); ++n)
    aside = file.string() + ".damaged-" + stamp + "-" + std::to_string(n);
  if (::rename(file.c_str(), aside.c_str()) != 0) return write_error(errno);
  log::warn(kRegistryLogTarget, "The registry file {} cannot be parsed ({}); it is kept as {} and a new one is started",
            shown_path(file), damage, shown_path(aside));
  return ERROR_SUCCESS;
}

}  // namespace

std::string shown_path(const std::filesystem::path& file) { return core::plain_or_debug_quoted(file.string()); }

LoadedHive read_hive_file(const std::filesystem::path& file) {
  LoadedHive loaded;
  std::optional<std::string> bytes;
  loaded.status = read_whole_file(file, bytes);
  if (loaded.status != ERROR_SUCCESS || !bytes) return loaded;
  auto parsed = parse_hive(*bytes);
  if (!parsed) {
    loaded.damage = parsed.message();
    return loaded;
  }
  log_skipped_lines(file, parsed->skipped);
  loaded.hive = std::move(parsed->hive);
  return loaded;
}

LSTATUS lock_hive_file(const std::filesystem::path& file, int& lock) {
  // No lock file is put beside what is not a hive file (a device, a folder).
  struct stat info {};
  if (::stat(file.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) return refuse_not_regular(file);
  if (auto status = make_folders(file.parent_path()); status != ERROR_SUCCESS) return status;
  const auto lock_path = std::filesystem::path(file.string() + ".lock");
  const int fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
  if (fd < 0) return write_error(errno);
  int result;
  do {
    result = ::flock(fd, LOCK_EX);
  } while (result != 0 && errno == EINTR);
  if (result != 0) {
    const auto status = write_error(errno);
    ::close(fd);
    return status;
  }
  lock = fd;
  return ERROR_SUCCESS;
}

void unlock_hive_file(int lock) { ::close(lock); }

LSTATUS write_hive_file(const std::filesystem::path& file, const Hive& hive, std::optional<std::string>& damage) {
  const auto text = format_hive(hive);
  if (text.size() > registry_file_size_limit) return refuse_too_large(file);
  // Through a link, the file it names is replaced in its own folder and the
  // link stays as it is.
  const auto target = linked_file(file);
  if (damage) {
    if (auto status = move_aside(target, *damage); status != ERROR_SUCCESS) return status;
    damage.reset();
  }
  return write_atomically(target, text);
}

}  // namespace quillmere::windows::win32

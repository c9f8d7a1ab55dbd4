#pragma once
// The registry file on disk, below the registry calls of registry.h: reading
// it whole and once, within a size limit and only when it is a regular file;
// the lock that writers hold; and writing it back atomically.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "win32/registry.h"
#include "win32/registry_hive.h"

namespace quillmere::windows::win32 {

// The log target of the registry layer.
inline constexpr std::string_view kRegistryLogTarget = "quillmere_windows::platform::registry";

// A path as log lines show it: plain, or in its debug form when it is not
// plain text, so that stray bytes never reach the log raw.
std::string shown_path(const std::filesystem::path& file);

struct LoadedHive {
  // Other than ERROR_SUCCESS when the file could not be read, or was refused
  // as no regular file or as too large; the log then says why.
  LSTATUS status = ERROR_SUCCESS;
  Hive hive;  // empty when there is no file yet
  // Why the file, though there, is no registry file; `hive` is then empty.
  std::optional<std::string> damage;
};

// The file read and parsed once. The lines skipped while parsing are logged.
LoadedHive read_hive_file(const std::filesystem::path& file);

// Takes the writers' lock of `file` (flock on a file beside it, created with
// its missing folders), waiting while another process holds it; gives the
// descriptor that holds it.
LSTATUS lock_hive_file(const std::filesystem::path& file, int& lock);
// Closing the descriptor releases the lock.
void unlock_hive_file(int lock);

// Replaces the file by the text of `hive`: the old contents stay whole until
// a rename puts the new ones in their place. A symbolic link stays a link:
// the file it leads to is replaced, in that file's folder. When the file is damaged, it is
// first moved aside (registry.reg.damaged-<time>) with a warning, and
// `damage` is cleared. Only a holder of the lock may write.
LSTATUS write_hive_file(const std::filesystem::path& file, const Hive& hive, std::optional<std::string>& damage);

}  // namespace quillmere::windows::win32

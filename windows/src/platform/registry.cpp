#include "platform/registry.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "log.h"
#include "platform/registry_hive.h"

namespace quillmere::windows::platform {

// A handle: which hive file, which key in it, and what it may do.
struct OpenKey {
  std::filesystem::path file;  // empty for HKEY_CURRENT_USER: read from the environment at each call
  std::u16string path;         // the full key path, root included
  REGSAM access = 0;
  bool holds_lock = false;
};

namespace {

constexpr std::string_view log_target = "quillmere_windows::platform::registry";
constexpr std::u16string_view current_user_root = u"HKEY_CURRENT_USER";
constexpr REGSAM write_access = KEY_SET_VALUE | KEY_CREATE_SUB_KEY;

OpenKey current_user_key{{}, std::u16string(current_user_root), KEY_ALL_ACCESS, false};

// One mutex for the whole layer: it keeps the handle table, the lock counts
// and the file consistent between threads. Calls are short; the longest waits
// for another process to close its key for writing.
std::mutex layer_mutex;
std::unordered_map<OpenKey*, std::unique_ptr<OpenKey>> open_keys;
std::function<LSTATUS()> write_check;

// ---- Error codes ---------------------------------------------------------------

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

// ---- Handles -------------------------------------------------------------------

struct Target {
  std::filesystem::path file;
  std::u16string path;
  REGSAM access = 0;
};

std::optional<Target> resolve(HKEY key) {
  if (key == &current_user_key) return Target{registry_file_path(), current_user_key.path, KEY_ALL_ACCESS};
  const auto found = open_keys.find(key);
  if (found == open_keys.end()) return std::nullopt;
  return Target{found->second->file, found->second->path, found->second->access};
}

std::u16string_view name_of(LPCWSTR name) { return name ? std::u16string_view(name) : std::u16string_view(); }

// `base` with `sub_key` appended; none when a name of `sub_key` is empty or
// cannot be stored.
std::optional<std::u16string> join_key_path(std::u16string_view base, std::u16string_view sub_key) {
  std::u16string path(base);
  if (sub_key.empty()) return path;
  for (;;) {
    const auto end = sub_key.find(u'\\');
    const auto name = sub_key.substr(0, end);
    if (name.empty() || !is_storable_name(name)) return std::nullopt;
    path += u'\\';
    path += name;
    if (end == std::u16string_view::npos) return path;
    sub_key.remove_prefix(end + 1);
  }
}

bool is_root(std::u16string_view path) { return path.find(u'\\') == std::u16string_view::npos; }

bool key_exists(const Hive& hive, std::u16string_view path) { return is_root(path) || hive.key_exists(path); }

// ---- The file lock ---------------------------------------------------------------

// Per hive file, the lock this process holds on it and how many users share it
// (open write keys and running changes).
struct FileLock {
  int fd = -1;
  int holders = 0;
};
std::map<std::filesystem::path, FileLock> file_locks;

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

LSTATUS acquire_lock(const std::filesystem::path& file) {
  auto& lock = file_locks[file];
  if (lock.holders > 0) {
    ++lock.holders;
    return ERROR_SUCCESS;
  }
  if (auto status = make_folders(file.parent_path()); status != ERROR_SUCCESS) {
    file_locks.erase(file);
    return status;
  }
  const auto lock_path = std::filesystem::path(file.string() + ".lock");
  const int fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    const auto status = write_error(errno);
    file_locks.erase(file);
    return status;
  }
  int result;
  do {
    result = ::flock(fd, LOCK_EX);
  } while (result != 0 && errno == EINTR);
  if (result != 0) {
    const auto status = write_error(errno);
    ::close(fd);
    file_locks.erase(file);
    return status;
  }
  lock = FileLock{fd, 1};
  return ERROR_SUCCESS;
}

void release_lock(const std::filesystem::path& file) {
  const auto found = file_locks.find(file);
  if (found == file_locks.end()) return;
  if (--found->second.holders > 0) return;
  ::close(found->second.fd);  // closing the last descriptor releases the flock
  file_locks.erase(found);
}

// Holds the file lock for the length of one change.
class ChangeLock {
 public:
  explicit ChangeLock(const std::filesystem::path& file) : file_(file), status_(acquire_lock(file)) {}
  ~ChangeLock() {
    if (status_ == ERROR_SUCCESS) release_lock(file_);
  }
  ChangeLock(const ChangeLock&) = delete;
  ChangeLock& operator=(const ChangeLock&) = delete;
  LSTATUS status() const { return status_; }

 private:
  std::filesystem::path file_;
  LSTATUS status_;
};

// ---- Reading and writing the file --------------------------------------------------

struct Loaded {
  LSTATUS status = ERROR_SUCCESS;  // the file could not be read at all
  Hive hive;
  std::optional<std::string> damage;  // set when the file is there but cannot be parsed
};

Loaded load(const std::filesystem::path& file) {
  Loaded loaded;
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno != ENOENT) loaded.status = read_error(errno);
    return loaded;  // no file yet: an empty hive
  }
  std::string bytes;
  char buffer[65536];
  for (;;) {
    const auto n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      loaded.status = read_error(errno);
      ::close(fd);
      return loaded;
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  auto parsed = parse_hive(bytes);
  if (parsed) {
    loaded.hive = std::move(*parsed);
  } else {
    loaded.damage = parsed.message();
  }
  return loaded;
}

// The hive for a read; a damaged file is reported and read as nothing.
LSTATUS load_for_reading(const std::filesystem::path& file, Hive& hive) {
  auto loaded = load(file);
  if (loaded.status != ERROR_SUCCESS) return loaded.status;
  if (loaded.damage) {
    log::warn(log_target, "Cannot read the registry file {}: {}", file.string(), *loaded.damage);
    return ERROR_BADDB;
  }
  hive = std::move(loaded.hive);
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

// Renames a file that cannot be parsed out of the way, so that it is kept.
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
  log::warn(log_target, "The registry file {} cannot be parsed ({}); it is kept as {} and a new one is started",
            file.string(), damage, aside.string());
  return ERROR_SUCCESS;
}

// One change of the file under its lock: `change` edits the hive and says
// whether anything changed; only then is the file written. A file that cannot
// be read is left alone; one that cannot be parsed counts as empty and is
// moved aside before the new one is written.
template <class Change>
LSTATUS change_file(const std::filesystem::path& file, Change&& change) {
  ChangeLock lock(file);
  if (lock.status() != ERROR_SUCCESS) return lock.status();
  auto loaded = load(file);
  if (loaded.status != ERROR_SUCCESS) return loaded.status;
  bool changed = false;
  if (auto status = change(loaded.hive, changed); status != ERROR_SUCCESS || !changed) return status;
  if (loaded.damage) {
    if (auto status = move_aside(file, *loaded.damage); status != ERROR_SUCCESS) return status;
  }
  return write_atomically(file, format_hive(loaded.hive));
}

HKEY new_handle(const std::filesystem::path& file, std::u16string path, REGSAM access, bool holds_lock) {
  auto key = std::make_unique<OpenKey>(OpenKey{file, std::move(path), access, holds_lock});
  auto* handle = key.get();
  open_keys.emplace(handle, std::move(key));
  return handle;
}

// Opens a handle on `sub_key` below `key` once `check(target, path)` finds the
// key there (or makes it). A key for writing holds the lock from here on; it is
// taken before `check` reads the file, so that what was seen stays true, and
// let go again when the key is not opened after all.
template <class Check>
LSTATUS open_handle(HKEY key, LPCWSTR sub_key, REGSAM access, HKEY& result, Check&& check) {
  const auto target = resolve(key);
  if (!target) return ERROR_INVALID_HANDLE;
  const auto path = join_key_path(target->path, name_of(sub_key));
  if (!path) return ERROR_BAD_PATHNAME;

  const bool for_writing = (access & write_access) != 0;
  if (for_writing) {
    if (auto status = acquire_lock(target->file); status != ERROR_SUCCESS) return status;
  }
  if (auto status = check(*target, *path); status != ERROR_SUCCESS) {
    if (for_writing) release_lock(target->file);
    return status;
  }
  result = new_handle(target->file, *path, access, for_writing);
  return ERROR_SUCCESS;
}

// A change to the values of the open `key`: refused without the right to set
// values (or by the write check of a test), and ERROR_KEY_DELETED once the key
// is gone from the file. `change(hive, path, changed)` edits the values under
// the key's full `path` and says whether anything changed, as for change_file.
template <class Change>
LSTATUS change_values(HKEY key, Change&& change) {
  const auto target = resolve(key);
  if (!target) return ERROR_INVALID_HANDLE;
  if ((target->access & KEY_SET_VALUE) == 0) return ERROR_ACCESS_DENIED;
  if (write_check) {
    if (auto status = write_check(); status != ERROR_SUCCESS) return status;
  }
  return change_file(target->file, [&](Hive& hive, bool& changed) {
    if (!key_exists(hive, target->path)) return ERROR_KEY_DELETED;
    return change(hive, target->path, changed);
  });
}

}  // namespace

const HKEY HKEY_CURRENT_USER = &current_user_key;

std::filesystem::path registry_file_path() {
  // Absolute, so that the lock of one file is always found under one name.
  std::error_code ignored;
  if (const char* file = std::getenv("QUILLMERE_REGISTRY_FILE"); file && *file)
    return std::filesystem::absolute(file, ignored).lexically_normal();
  std::filesystem::path config;
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/') {
    config = xdg;
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    config = std::filesystem::path(home) / ".config";
  } else if (const passwd* user = ::getpwuid(::getuid()); user && user->pw_dir) {
    config = std::filesystem::path(user->pw_dir) / ".config";
  } else {
    config = ".config";
  }
  return std::filesystem::absolute(config / "quillmere" / "registry.reg", ignored).lexically_normal();
}

LSTATUS RegOpenKeyExW(HKEY key, LPCWSTR sub_key, DWORD options, REGSAM access, HKEY* result) {
  if (!result) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  if (options != 0) return ERROR_INVALID_PARAMETER;
  std::lock_guard guard(layer_mutex);
  return open_handle(key, sub_key, access, *result, [](const Target& target, const std::u16string& path) {
    Hive hive;
    auto status = load_for_reading(target.file, hive);
    if (status == ERROR_SUCCESS && !key_exists(hive, path)) status = ERROR_FILE_NOT_FOUND;
    return status;
  });
}

LSTATUS RegCreateKeyExW(HKEY key, LPCWSTR sub_key, DWORD reserved, char16_t* /*class_name*/, DWORD options,
                        REGSAM access, const void* /*security_attributes*/, HKEY* result, DWORD* disposition) {
  if (!result) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  if (reserved != 0 || options != REG_OPTION_NON_VOLATILE || !sub_key) return ERROR_INVALID_PARAMETER;
  std::lock_guard guard(layer_mutex);
  DWORD what = REG_OPENED_EXISTING_KEY;
  const auto status =
      open_handle(key, sub_key, access, *result, [&](const Target& target, const std::u16string& path) {
        return change_file(target.file, [&](Hive& hive, bool& changed) {
          if (key_exists(hive, path)) return ERROR_SUCCESS;
          if ((target.access & KEY_CREATE_SUB_KEY) == 0) return ERROR_ACCESS_DENIED;
          hive.keys.push_back(HiveKey{path, {}});
          what = REG_CREATED_NEW_KEY;
          changed = true;
          return ERROR_SUCCESS;
        });
      });
  if (status == ERROR_SUCCESS && disposition) *disposition = what;
  return status;
}

LSTATUS RegQueryValueExW(HKEY key, LPCWSTR value_name, DWORD* reserved, DWORD* type, BYTE* data,
                         DWORD* data_size) {
  if (reserved || (data && !data_size)) return ERROR_INVALID_PARAMETER;
  std::lock_guard guard(layer_mutex);
  const auto target = resolve(key);
  if (!target) return ERROR_INVALID_HANDLE;
  if ((target->access & KEY_QUERY_VALUE) == 0) return ERROR_ACCESS_DENIED;
  Hive hive;
  if (auto status = load_for_reading(target->file, hive); status != ERROR_SUCCESS) return status;
  if (!key_exists(hive, target->path)) return ERROR_KEY_DELETED;
  auto* section = hive.find_key(target->path);
  const auto* value = section ? find_value(*section, name_of(value_name)) : nullptr;
  if (!value) return ERROR_FILE_NOT_FOUND;

  const auto size = static_cast<DWORD>(value->data.size());
  if (type) *type = value->type;
  if (!data) {
    if (data_size) *data_size = size;
    return ERROR_SUCCESS;
  }
  if (*data_size < size) {
    *data_size = size;
    return ERROR_MORE_DATA;
  }
  std::copy(value->data.begin(), value->data.end(), data);
  *data_size = size;
  return ERROR_SUCCESS;
}

LSTATUS RegSetValueExW(HKEY key, LPCWSTR value_name, DWORD reserved, DWORD type, const BYTE* data,
                       DWORD data_size) {
  if (reserved != 0 || (!data && data_size > 0)) return ERROR_INVALID_PARAMETER;
  const auto name = name_of(value_name);
  if (!is_storable_name(name)) return ERROR_INVALID_PARAMETER;
  std::lock_guard guard(layer_mutex);
  return change_values(key, [&](Hive& hive, const std::u16string& path, bool& changed) {
    std::vector<std::uint8_t> bytes(data, data + data_size);
    auto* section = hive.find_key(path);
    if (!section) section = &hive.keys.emplace_back(HiveKey{path, {}});
    if (auto* value = find_value(*section, name)) {
      changed = value->type != type || value->data != bytes;
      value->type = type;
      value->data = std::move(bytes);
    } else {
      section->values.push_back(HiveValue{std::u16string(name), type, std::move(bytes)});
      changed = true;
    }
    return ERROR_SUCCESS;
  });
}

LSTATUS RegDeleteValueW(HKEY key, LPCWSTR value_name) {
  const auto name = name_of(value_name);
  std::lock_guard guard(layer_mutex);
  return change_values(key, [&](Hive& hive, const std::u16string& path, bool& changed) {
    auto* section = hive.find_key(path);
    auto* value = section ? find_value(*section, name) : nullptr;
    if (!value) return ERROR_FILE_NOT_FOUND;
    section->values.erase(section->values.begin() + (value - section->values.data()));
    changed = true;
    return ERROR_SUCCESS;
  });
}

LSTATUS RegCloseKey(HKEY key) {
  std::lock_guard guard(layer_mutex);
  if (key == &current_user_key) return ERROR_SUCCESS;
  const auto found = open_keys.find(key);
  if (found == open_keys.end()) return ERROR_INVALID_HANDLE;
  if (found->second->holds_lock) release_lock(found->second->file);
  open_keys.erase(found);
  return ERROR_SUCCESS;
}

std::string system_error_text(LSTATUS code) {
  static const std::map<LSTATUS, std::string_view> texts = {
      {ERROR_SUCCESS, "The operation completed successfully."},
      {ERROR_FILE_NOT_FOUND, "The system cannot find the file specified."},
      {ERROR_PATH_NOT_FOUND, "The system cannot find the path specified."},
      {ERROR_ACCESS_DENIED, "Access is denied."},
      {ERROR_INVALID_HANDLE, "The handle is invalid."},
      {ERROR_NOT_ENOUGH_MEMORY, "Not enough memory resources are available to process this command."},
      {ERROR_INVALID_DRIVE, "The system cannot find the drive specified."},
      {ERROR_WRITE_PROTECT, "The media is write protected."},
      {ERROR_BAD_NETPATH, "The network path was not found."},
      {ERROR_BAD_NET_NAME, "The network name cannot be found."},
      {ERROR_INVALID_PARAMETER, "The parameter is incorrect."},
      {ERROR_DISK_FULL, "There is not enough space on the disk."},
      {ERROR_BAD_PATHNAME, "The specified path is invalid."},
      {ERROR_MORE_DATA, "More data is available."},
      {ERROR_BADDB, "The configuration registry database is corrupt."},
      {ERROR_CANTREAD, "The configuration registry key could not be read."},
      {ERROR_CANTWRITE, "The configuration registry key could not be written."},
      {ERROR_KEY_DELETED, "Illegal operation attempted on a registry key that has been marked for deletion."},
  };
  const auto found = texts.find(code);
  const std::string_view text = found != texts.end() ? found->second : "Unknown error.";
  return fmt::format("{} (os error {})", text, code);
}

void set_write_check(std::function<LSTATUS()> check) {
  std::lock_guard guard(layer_mutex);
  write_check = std::move(check);
}

}  // namespace quillmere::windows::platform

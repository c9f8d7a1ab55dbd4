#include "win32/registry.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "log.h"
#include "win32/registry_file.h"
#include "win32/registry_hive.h"

namespace quillmere::windows::win32 {

// A handle: which hive file, which key in it, and what it may do.
struct OpenKey {
  std::filesystem::path file;  // empty for HKEY_CURRENT_USER: read from the environment at each call
  std::u16string path;         // the full key path, root included
  REGSAM access = 0;
  // A write key holds its file's session (and with it the lock) until it is
  // closed, and reads and changes the session's hive.
  bool writes = false;
  // What a key opened only for reading reads: the hive as it was when the key
  // was opened.
  Hive snapshot;
};

namespace {

constexpr std::u16string_view current_user_root = u"HKEY_CURRENT_USER";
constexpr REGSAM write_access = KEY_SET_VALUE | KEY_CREATE_SUB_KEY;

OpenKey current_user_key{{}, std::u16string(current_user_root), KEY_ALL_ACCESS, false, {}};

// One mutex for the whole layer: it keeps the handle table, the sessions and
// the file consistent between threads. Calls are short; the longest waits for
// another process to close its key for writing.
std::mutex layer_mutex;
std::unordered_map<OpenKey*, std::unique_ptr<OpenKey>> open_keys;
std::function<LSTATUS()> write_check;

// ---- Sessions ------------------------------------------------------------------

// What this process holds of a hive file while it has write keys on it: the
// lock, and the hive read once when the lock was taken. Every write key of the
// file reads and changes this one hive; a flush writes it whole.
struct Session {
  int lock = -1;
  int holders = 0;  // open write keys and running one-call changes
  Hive hive;
  std::optional<std::string> damage;  // the file is no registry file: it is moved aside by the first write
  bool changed = false;               // the hive holds changes the file lacks
};
std::map<std::filesystem::path, Session> sessions;

Session* session_of(const std::filesystem::path& file) {
  const auto found = sessions.find(file);
  return found == sessions.end() ? nullptr : &found->second;
}

// Joins the session of `file`, starting it (taking the lock, then reading the
// file) when this process has none. The lock is taken before the file is read,
// so that what was read stays true until the session ends.
LSTATUS join_session(const std::filesystem::path& file) {
  if (auto* session = session_of(file)) {
    ++session->holders;
    return ERROR_SUCCESS;
  }
  int lock = -1;
  if (auto status = lock_hive_file(file, lock); status != ERROR_SUCCESS) return status;
  auto loaded = read_hive_file(file);
  if (loaded.status != ERROR_SUCCESS) {
    unlock_hive_file(lock);
    return loaded.status;
  }
  sessions.emplace(file, Session{lock, 1, std::move(loaded.hive), std::move(loaded.damage), false});
  return ERROR_SUCCESS;
}

void leave_session(const std::filesystem::path& file) {
  const auto found = sessions.find(file);
  if (found == sessions.end() || --found->second.holders > 0) return;
  unlock_hive_file(found->second.lock);
  sessions.erase(found);  // changes that could not be written go with it
}

LSTATUS flush_session(const std::filesystem::path& file) {
  auto* session = session_of(file);
  if (!session || !session->changed) return ERROR_SUCCESS;
  if (auto status = write_hive_file(file, session->hive, session->damage); status != ERROR_SUCCESS) return status;
  session->changed = false;
  return ERROR_SUCCESS;
}

// Holds the session of a file for the length of one call.
class SessionHold {
 public:
  explicit SessionHold(const std::filesystem::path& file) : file_(file), status_(join_session(file)) {}
  ~SessionHold() {
    if (status_ == ERROR_SUCCESS) leave_session(file_);
  }
  SessionHold(const SessionHold&) = delete;
  SessionHold& operator=(const SessionHold&) = delete;
  LSTATUS status() const { return status_; }
  Session& session() const { return *session_of(file_); }

 private:
  std::filesystem::path file_;
  LSTATUS status_;
};

// The hive of the file as it is now for this process: its session's when it
// has one, otherwise read from the file. A file that is no registry file is
// reported and gives ERROR_BADDB.
LSTATUS current_hive(const std::filesystem::path& file, Hive& hive) {
  if (const auto* session = session_of(file)) {
    hive = session->hive;
    return ERROR_SUCCESS;
  }
  auto loaded = read_hive_file(file);
  if (loaded.status != ERROR_SUCCESS) return loaded.status;
  if (loaded.damage) {
    log::warn(kRegistryLogTarget, "Cannot read the registry file {}: {}", shown_path(file), *loaded.damage);
    return ERROR_BADDB;
  }
  hive = std::move(loaded.hive);
  return ERROR_SUCCESS;
}

// ---- Handles -------------------------------------------------------------------

// The key a handle names, with its file resolved (HKEY_CURRENT_USER names the
// hive file of the environment at the time of the call).
struct Target {
  const OpenKey* key = nullptr;
  std::filesystem::path file;
};

std::optional<Target> resolve(HKEY key) {
  if (key == &current_user_key) return Target{&current_user_key, registry_file_path()};
  const auto found = open_keys.find(key);
  if (found == open_keys.end()) return std::nullopt;
  return Target{found->second.get(), found->second->file};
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

HKEY new_handle(const std::filesystem::path& file, std::u16string path, REGSAM access, bool writes, Hive snapshot) {
  auto key = std::make_unique<OpenKey>(OpenKey{file, std::move(path), access, writes, std::move(snapshot)});
  auto* handle = key.get();
  open_keys.emplace(handle, std::move(key));
  return handle;
}

// The hive a query through `target` reads: a read key's snapshot; for a write
// key its session's; for HKEY_CURRENT_USER the session's or, without one, the
// file read into `scratch`.
LSTATUS hive_for_reading(const Target& target, Hive& scratch, const Hive*& hive) {
  if (target.key != &current_user_key && !target.key->writes) {
    hive = &target.key->snapshot;
    return ERROR_SUCCESS;
  }
  if (const auto* session = session_of(target.file)) {
    hive = &session->hive;
    return ERROR_SUCCESS;
  }
  hive = &scratch;
  return current_hive(target.file, scratch);
}

// A change to the values of the key `key` names: refused without the right to
// set values (or by the write check of a test). `change(hive, path, changed)`
// edits the values under the key's full `path` in the session's hive and says
// whether anything changed. Through a write key the change waits in the
// session for a flush; through HKEY_CURRENT_USER it is written at once.
template <class Change>
LSTATUS change_values(HKEY key, Change&& change) {
  const auto target = resolve(key);
  if (!target) return ERROR_INVALID_HANDLE;
  if ((target->key->access & KEY_SET_VALUE) == 0) return ERROR_ACCESS_DENIED;
  if (write_check) {
    if (auto status = write_check(); status != ERROR_SUCCESS) return status;
  }
  const SessionHold hold(target->file);
  if (hold.status() != ERROR_SUCCESS) return hold.status();
  auto& session = hold.session();
  bool changed = false;
  const auto status = change(session.hive, target->key->path, changed);
  if (status != ERROR_SUCCESS || !changed) return status;
  session.changed = true;
  return key == HKEY_CURRENT_USER ? flush_session(target->file) : ERROR_SUCCESS;
}

}  // namespace

const HKEY HKEY_CURRENT_USER = &current_user_key;

std::filesystem::path registry_file_path() {
  // Absolute, so that the session of one file is always found under one name.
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
  const auto target = resolve(key);
  if (!target) return ERROR_INVALID_HANDLE;
  auto path = join_key_path(target->key->path, name_of(sub_key));
  if (!path) return ERROR_BAD_PATHNAME;

  if ((access & write_access) != 0) {
    if (auto status = join_session(target->file); status != ERROR_SUCCESS) return status;
    if (!key_exists(session_of(target->file)->hive, *path)) {
      leave_session(target->file);
      return ERROR_FILE_NOT_FOUND;
    }
    *result = new_handle(target->file, std::move(*path), access, true, {});
    return ERROR_SUCCESS;
  }
  Hive snapshot;
  if (auto status = current_hive(target->file, snapshot); status != ERROR_SUCCESS) return status;
  if (!key_exists(snapshot, *path)) return ERROR_FILE_NOT_FOUND;
  *result = new_handle(target->file, std::move(*path), access, false, std::move(snapshot));
  return ERROR_SUCCESS;
}

LSTATUS RegCreateKeyExW(HKEY key, LPCWSTR sub_key, DWORD reserved, char16_t* /*class_name*/, DWORD options,
                        REGSAM access, const void* /*security_attributes*/, HKEY* result, DWORD* disposition) {
  if (!result) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  if (reserved != 0 || options != REG_OPTION_NON_VOLATILE || !sub_key) return ERROR_INVALID_PARAMETER;
  std::lock_guard guard(layer_mutex);
  const auto target = resolve(key);
  if (!target) return ERROR_INVALID_HANDLE;
  auto path = join_key_path(target->key->path, name_of(sub_key));
  if (!path) return ERROR_BAD_PATHNAME;

  const SessionHold hold(target->file);
  if (hold.status() != ERROR_SUCCESS) return hold.status();
  auto& session = hold.session();
  DWORD what = REG_OPENED_EXISTING_KEY;
  if (!key_exists(session.hive, *path)) {
    if ((target->key->access & KEY_CREATE_SUB_KEY) == 0) return ERROR_ACCESS_DENIED;
    session.hive.keys.push_back(HiveKey{*path, {}, {}});
    session.changed = true;
    what = REG_CREATED_NEW_KEY;
  }
  const bool writes = (access & write_access) != 0;
  if (writes) {
    // The new handle keeps the session, and the new key waits in it for a flush.
    if (auto status = join_session(target->file); status != ERROR_SUCCESS) return status;
    *result = new_handle(target->file, std::move(*path), access, true, {});
  } else {
    // A key made for reading only is written at once: its handle does not hold the session.
    if (auto status = flush_session(target->file); status != ERROR_SUCCESS) return status;
    *result = new_handle(target->file, std::move(*path), access, false, session.hive);
  }
  if (disposition) *disposition = what;
  return ERROR_SUCCESS;
}

LSTATUS RegQueryValueExW(HKEY key, LPCWSTR value_name, DWORD* reserved, DWORD* type, BYTE* data, DWORD* data_size) {
  if (reserved || (data && !data_size)) return ERROR_INVALID_PARAMETER;
  std::lock_guard guard(layer_mutex);
  const auto target = resolve(key);
  if (!target) return ERROR_INVALID_HANDLE;
  if ((target->key->access & KEY_QUERY_VALUE) == 0) return ERROR_ACCESS_DENIED;
  Hive scratch;
  const Hive* hive = nullptr;
  if (auto status = hive_for_reading(*target, scratch, hive); status != ERROR_SUCCESS) return status;
  const auto* section = hive->find_key(target->key->path);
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

LSTATUS RegSetValueExW(HKEY key, LPCWSTR value_name, DWORD reserved, DWORD type, const BYTE* data, DWORD data_size) {
  if (reserved != 0 || (!data && data_size > 0)) return ERROR_INVALID_PARAMETER;
  const auto name = name_of(value_name);
  if (!is_storable_name(name)) return ERROR_INVALID_PARAMETER;
  std::lock_guard guard(layer_mutex);
  return change_values(key, [&](Hive& hive, const std::u16string& path, bool& changed) {
    auto* section = hive.find_key(path);
    if (!section) section = &hive.keys.emplace_back(HiveKey{path, {}, {}});
    std::vector<std::uint8_t> bytes(data, data + data_size);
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

LSTATUS RegFlushKey(HKEY key) {
  std::lock_guard guard(layer_mutex);
  const auto target = resolve(key);
  if (!target) return ERROR_INVALID_HANDLE;
  if (key != HKEY_CURRENT_USER && !target->key->writes) return ERROR_SUCCESS;
  return flush_session(target->file);
}

LSTATUS RegCloseKey(HKEY key) {
  std::lock_guard guard(layer_mutex);
  if (key == &current_user_key) return ERROR_SUCCESS;
  const auto found = open_keys.find(key);
  if (found == open_keys.end()) return ERROR_INVALID_HANDLE;
  LSTATUS status = ERROR_SUCCESS;
  if (found->second->writes) {
    const auto file = found->second->file;
    status = flush_session(file);
    if (status != ERROR_SUCCESS && session_of(file)->holders == 1)
      log::warn(kRegistryLogTarget, "Changes to the registry file {} are lost: {}", shown_path(file),
                system_error_text(status));
    leave_session(file);
  }
  open_keys.erase(found);
  return status;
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
      {ERROR_FILE_TOO_LARGE, "The file size exceeds the limit allowed and cannot be saved."},
      {ERROR_MORE_DATA, "More data is available."},
      {ERROR_BADDB, "The configuration registry database is corrupt."},
      {ERROR_CANTREAD, "The configuration registry key could not be read."},
      {ERROR_CANTWRITE, "The configuration registry key could not be written."},
      {ERROR_NOT_REGISTRY_FILE,
       "The system has attempted to load or restore a file into the registry, but the specified file is not in a "
       "registry file format."},
  };
  const auto found = texts.find(code);
  const std::string_view text = found != texts.end() ? found->second : "Unknown error.";
  return fmt::format("{} (os error {})", text, code);
}

void set_write_check(std::function<LSTATUS()> check) {
  std::lock_guard guard(layer_mutex);
  write_check = std::move(check);
}

}  // namespace quillmere::windows::win32

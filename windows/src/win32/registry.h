#pragma once
// The current user's registry, as the Win32 calls the host makes: the same
// functions, arguments, results and error codes, so that the code above this
// header reads as it would on Windows and another platform could put the real
// registry behind it.
//
// Here the hive is one file in the text format of registry exports (see
// registry_hive.h), at $XDG_CONFIG_HOME/quillmere/registry.reg (~/.config
// when XDG_CONFIG_HOME is unset), or wherever QUILLMERE_REGISTRY_FILE names.
//
// - A key opened only for reading reads the file once, when it is opened, and
//   answers every query from what it read: it sees the values as they were
//   then, never a mix of two saves.
// - A key opened or created with write access holds a lock (flock on
//   registry.reg.lock) until it is closed, so two processes that save at the
//   same time take turns instead of mixing their values. The file is read once
//   when the lock is taken; the changes made through the write keys of the
//   file are kept in memory and written together by RegFlushKey or when a
//   write key is closed. Writing is atomic: a temporary file beside the hive is
//   written, flushed to disk and renamed over it, so the file always holds
//   either the old or the new contents, and every key and value the changes do
//   not touch stays as it was. A change made through HKEY_CURRENT_USER itself
//   is written at once.
// - A line of the file that cannot be read is skipped with a warning in the
//   log, and kept as it stands when the file is written (see registry_hive.h).
//   A file that is no registry file at all is never overwritten: reading it
//   fails with ERROR_BADDB, and the first change moves it aside
//   (registry.reg.damaged-...) with a warning in the log and starts a new file.
// - A hive path that names no regular file (a folder, a device, a pipe), or a
//   file larger than registry_file_size_limit, is neither read nor written:
//   every call that needs the file fails with ERROR_NOT_REGISTRY_FILE or
//   ERROR_FILE_TOO_LARGE, and the log says why.
// - Key and value names compare without regard to case, as in Windows.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

namespace quillmere::windows::win32 {

using BYTE = std::uint8_t;
using DWORD = std::uint32_t;
using LSTATUS = std::int32_t;
using REGSAM = DWORD;
using LPCWSTR = const char16_t*;

struct OpenKey;
using HKEY = OpenKey*;

// The predefined root key; closing it does nothing.
extern const HKEY HKEY_CURRENT_USER;

// Value types.
inline constexpr DWORD REG_NONE = 0;
inline constexpr DWORD REG_SZ = 1;
inline constexpr DWORD REG_EXPAND_SZ = 2;
inline constexpr DWORD REG_BINARY = 3;
inline constexpr DWORD REG_DWORD = 4;
inline constexpr DWORD REG_DWORD_BIG_ENDIAN = 5;
inline constexpr DWORD REG_LINK = 6;
inline constexpr DWORD REG_MULTI_SZ = 7;
inline constexpr DWORD REG_QWORD = 11;

// Access rights.
inline constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
inline constexpr REGSAM KEY_SET_VALUE = 0x0002;
inline constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
inline constexpr REGSAM KEY_READ = 0x20019;
inline constexpr REGSAM KEY_WRITE = 0x20006;
inline constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;

// Key options and what RegCreateKeyExW did.
inline constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
inline constexpr DWORD REG_CREATED_NEW_KEY = 1;
inline constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

// System error codes.
inline constexpr LSTATUS ERROR_SUCCESS = 0;
inline constexpr LSTATUS ERROR_FILE_NOT_FOUND = 2;
inline constexpr LSTATUS ERROR_PATH_NOT_FOUND = 3;
inline constexpr LSTATUS ERROR_ACCESS_DENIED = 5;
inline constexpr LSTATUS ERROR_INVALID_HANDLE = 6;
inline constexpr LSTATUS ERROR_NOT_ENOUGH_MEMORY = 8;
inline constexpr LSTATUS ERROR_INVALID_DRIVE = 15;
inline constexpr LSTATUS ERROR_WRITE_PROTECT = 19;
inline constexpr LSTATUS ERROR_BAD_NETPATH = 53;
inline constexpr LSTATUS ERROR_BAD_NET_NAME = 67;
inline constexpr LSTATUS ERROR_INVALID_PARAMETER = 87;
inline constexpr LSTATUS ERROR_DISK_FULL = 112;
inline constexpr LSTATUS ERROR_BAD_PATHNAME = 161;
inline constexpr LSTATUS ERROR_FILE_TOO_LARGE = 223;
inline constexpr LSTATUS ERROR_MORE_DATA = 234;
inline constexpr LSTATUS ERROR_BADDB = 1009;
inline constexpr LSTATUS ERROR_CANTREAD = 1012;
inline constexpr LSTATUS ERROR_CANTWRITE = 1013;
inline constexpr LSTATUS ERROR_NOT_REGISTRY_FILE = 1017;

// The largest hive file that is read or written. Settings take a few hundred
// bytes; anything near this size is not a settings file, and reading it whole
// at every start would keep the screensaver waiting.
inline constexpr std::uint64_t registry_file_size_limit = 16 * 1024 * 1024;

// Opens an existing key below `key` (`sub_key` null or empty: `key` itself
// again). `options` must be 0. Missing key: ERROR_FILE_NOT_FOUND.
LSTATUS RegOpenKeyExW(HKEY key, LPCWSTR sub_key, DWORD options, REGSAM access, HKEY* result);

// Opens `sub_key` below `key`, creating it (and its missing parents) when it
// does not exist; `disposition` (may be null) tells which. `reserved` must be
// 0 and `options` REG_OPTION_NON_VOLATILE; the class and the security
// attributes are not kept.
LSTATUS RegCreateKeyExW(HKEY key, LPCWSTR sub_key, DWORD reserved, char16_t* class_name, DWORD options, REGSAM access,
                        const void* security_attributes, HKEY* result, DWORD* disposition);

// Reads a value (`value_name` null or empty: the key's default value). `type`
// receives its type; `data_size` holds the buffer's size and receives the
// data's size. With `data` null only the size is answered; a buffer that is
// too small gives ERROR_MORE_DATA with the needed size in `data_size` (and
// the type in `type`). Strings come as stored, without a null added.
LSTATUS RegQueryValueExW(HKEY key, LPCWSTR value_name, DWORD* reserved, DWORD* type, BYTE* data, DWORD* data_size);

// Creates or replaces a value with these bytes of this type.
LSTATUS RegSetValueExW(HKEY key, LPCWSTR value_name, DWORD reserved, DWORD type, const BYTE* data, DWORD data_size);

// Deletes a value; a missing one gives ERROR_FILE_NOT_FOUND.
LSTATUS RegDeleteValueW(HKEY key, LPCWSTR value_name);

// Writes the changes made through the write keys of `key`'s file to the file,
// when there are any; answers the first error of writing it. A key opened
// only for reading has nothing to write.
LSTATUS RegFlushKey(HKEY key);

// Releases a key from RegOpenKeyExW or RegCreateKeyExW (and its lock). A write
// key first writes the changes not yet written, as RegFlushKey does; its
// error is answered, and the key is released all the same.
LSTATUS RegCloseKey(HKEY key);

// The system's text for an error code, as users are shown it:
// "Access is denied. (os error 5)".
std::string system_error_text(LSTATUS code);

// Where the hive file is, from the environment at the time of the call.
std::filesystem::path registry_file_path();

// For tests: called before every RegSetValueExW and RegDeleteValueW; an
// answer other than ERROR_SUCCESS fails that call with it, nothing changed.
// An empty function (the default) lets every call through.
void set_write_check(std::function<LSTATUS()> check);

}  // namespace quillmere::windows::win32

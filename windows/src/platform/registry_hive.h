#pragma once
// The registry file: the keys and values of one per-user hive, held in memory
// and read from or written to the text of a registry export:
//
//   Windows Registry Editor Version 5.00
//
//   [HKEY_CURRENT_USER\Software\Quillmere\Tindravel]
//   "backgroundcolor"="#202020"
//   "seconds"=dword:00000001
//   "data"=hex(7):61,00,00,00,00,00
//
// Every value keeps its type and its data bytes exactly: a value whose bytes a
// readable form would not give back (a string without its terminating null, a
// DWORD of another size, any other type) is written as `hex(type):` bytes.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "result.h"

namespace quillmere::windows::platform {

struct HiveValue {
  std::u16string name;  // empty: the key's default value, written @
  std::uint32_t type = 0;
  std::vector<std::uint8_t> data;
};

// One section of the file: a key by its full path, root included
// ("HKEY_CURRENT_USER\Software\Quillmere"), with its values in file order.
struct HiveKey {
  std::u16string path;
  std::vector<HiveValue> values;
};

struct Hive {
  std::vector<HiveKey> keys;  // in file order

  // The key with this full path (compared as the registry compares names),
  // or null.
  HiveKey* find_key(std::u16string_view path);
  // True when the key or any key below it is listed: a parent of a listed key
  // exists even without a section of its own.
  bool key_exists(std::u16string_view path) const;
};

// The value of that name (compared as the registry compares names), or null.
HiveValue* find_value(HiveKey& key, std::u16string_view name);

// Key and value names compare without regard to case, letter by letter
// through the simple upper-case mapping, as the registry does.
bool same_name(std::u16string_view a, std::u16string_view b);

// The roots a file may name; only HKEY_CURRENT_USER is served, sections under
// the others are kept as they are.
bool is_root_name(std::u16string_view name);

// True when a name can be written to the file and read back: valid UTF-16
// without control characters. (A key name must further be non-empty and free
// of backslashes, which separate the names of a path.)
bool is_storable_name(std::u16string_view name);

// Reads the text of a file (UTF-8, with or without a byte-order mark, or
// UTF-16 little-endian with its mark, as the Windows registry editor saves
// it). Sections of the same path are merged and a later value replaces an
// earlier one of the same name, as importing the file would. Fails with the
// line and the reason.
Result<Hive> parse_hive(std::string_view text);

// The file's text (UTF-8, line feeds): the header, then each key with its
// values, a blank line after each.
std::string format_hive(const Hive& hive);

}  // namespace quillmere::windows::platform

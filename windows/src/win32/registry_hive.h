#pragma once
// The hive: the keys and values of one per-user registry, held in memory and
// read from or written to the text of a registry export:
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

namespace quillmere::windows::win32 {

struct HiveValue {
  std::u16string name;  // empty: the key's default value, written @
  std::uint32_t type = 0;
  std::vector<std::uint8_t> data;
  bool operator==(const HiveValue&) const = default;
};

// One section of the file: a key by its full path, root included
// ("HKEY_CURRENT_USER\Software\Quillmere"), with its values in file order.
struct HiveKey {
  std::u16string path;
  std::vector<HiveValue> values;
  // Lines of the file that could not be read, found below this key: each
  // entry is one run of lines (a value continued over several lines, or a key
  // line that cannot be read with the lines under it), as it stood. They are
  // written back after the values, so that a change to the hive loses nothing
  // that a person may still mend by hand.
  std::vector<std::string> unread;
  bool operator==(const HiveKey&) const = default;
};

struct Hive {
  std::vector<std::string> unread;  // runs of unreadable lines before the first key
  std::vector<HiveKey> keys;        // in file order

  // The key with this full path (compared as the registry compares names),
  // or null.
  HiveKey* find_key(std::u16string_view path);
  const HiveKey* find_key(std::u16string_view path) const;
  // True when the key or any key below it is listed: a parent of a listed key
  // exists even without a section of its own.
  bool key_exists(std::u16string_view path) const;
  bool operator==(const Hive&) const = default;
};

// Lines `first` to `last` (counted from 1) could not be read, for `reason`.
struct SkippedLines {
  std::size_t first = 0;
  std::size_t last = 0;
  std::string reason;
};

struct ParsedHive {
  Hive hive;
  std::vector<SkippedLines> skipped;  // in file order
};

// The value of that name (compared as the registry compares names), or null.
HiveValue* find_value(HiveKey& key, std::u16string_view name);
const HiveValue* find_value(const HiveKey& key, std::u16string_view name);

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
// earlier one of the same name, as importing the file would. A line that
// cannot be read (bad data, a name that is not text, a value cut short at the
// end of a truncated file) is skipped and kept in `unread`, and the rest of the
// file is read. Fails only when the text is not a registry file at all: its
// first line is not the header. A file of blank lines is an empty hive.
Result<ParsedHive> parse_hive(std::string_view text);

// The file's text (UTF-8, line feeds): the header, the unread lines found
// before the first key, then each key with its values and its unread lines, a
// blank line after each. Reading it gives the same hive back.
std::string format_hive(const Hive& hive);

}  // namespace quillmere::windows::win32

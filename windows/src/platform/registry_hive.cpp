/*
 * Reads and writes the text of a registry export, keeping each value's type and bytes exactly.
 * parse_hive first turns the file into UTF-8 with decode_file, then Reader splits it into lines
 * and walks them once: it checks the header, then either opens a section through read_section or
 * adds a value line through read_value. Sections with the same path are merged, and a repeated
 * value name overwrites the earlier one. format_hive goes the other way, and format_value picks
 * the quoted, dword: or hex form whose reading gives the same bytes back. Every name comparison
 * goes through after_name_prefix, so letter case never matters.
 */
#include "platform/registry_hive.h"

#include <unicode/uchar.h>
#include <unicode/utf16.h>

#include <cctype>
#include <optional>

#include <fmt/format.h>

#include "text.h"

namespace quillmere::windows::platform {
namespace {

using core::utf16_from_utf8;
using core::utf8_from_utf16;

// Both the line read() requires before any other non-blank line and the first line format_hive
// writes. It is compared exactly after blanks are trimmed.
constexpr std::string_view header = "Windows Registry Editor Version 5.00";
// These are the registry's type numbers for string, binary and DWORD data. Any other type is read
// and written only as hex(type) bytes.
constexpr std::uint32_t reg_sz = 1;
constexpr std::uint32_t reg_binary = 3;
constexpr std::uint32_t reg_dword = 4;

// The whole name, or the part of `text` after `prefix` when `text` starts with
// it (compared as names are); none otherwise.
std::optional<std::u16string_view> after_name_prefix(std::u16string_view text, std::u16string_view prefix) {
  // The lengths are cast because ICU's U16_NEXT takes int32 indexes.
  const auto text_length = static_cast<std::int32_t>(text.size());
  const auto prefix_length = static_cast<std::int32_t>(prefix.size());
  std::int32_t i = 0;
  std::int32_t j = 0;
  // Both strings are walked by code point, each index advancing by the units of its own letter, so
  // a surrogate pair compares as one letter.
  while (j < prefix_length) {
    // If the text runs out first there is no match: the text "HKEY" against the prefix
    // "HKEY_USERS" fails here.
    if (i >= text_length) return std::nullopt;
    UChar32 a;
    UChar32 b;
    U16_NEXT(text.data(), i, text_length, a);
    U16_NEXT(prefix.data(), j, prefix_length, b);
    // u_toupper is the simple one-to-one mapping, so "ß" does not match "SS".
    if (a != b && u_toupper(a) != u_toupper(b)) return std::nullopt;
  }
  // An empty rest means the whole text matched. key_exists also accepts a rest that starts with a
  // backslash.
  return text.substr(static_cast<std::size_t>(i));
}

// ---- Reading --------------------------------------------------------------------

bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::string_view trim_blanks(std::string_view s) {
  while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
  return s;
}

// Only the text is lowered, so the prefix must already be lower case, as "dword:" and "hex(" are.
bool starts_with_no_case(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    const auto a = static_cast<unsigned char>(text[i]);
    if (std::tolower(a) != prefix[i]) return false;
  }
  return true;
}

std::optional<unsigned> hex_digit(char c) {
  if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<unsigned>(c - 'A' + 10);
  return std::nullopt;
}

// 1 to `max_digits` hexadecimal digits and nothing else.
std::optional<std::uint32_t> parse_hex(std::string_view text, std::size_t max_digits) {
  // At most 8 digits fit a uint32 without overflow. For example, "1f" gives 31 and "123456789" is
  // refused.
  if (text.empty() || text.size() > max_digits) return std::nullopt;
  std::uint32_t value = 0;
  for (char c : text) {
    const auto digit = hex_digit(c);
    if (!digit) return std::nullopt;
    value = value * 16 + *digit;
  }
  return value;
}

// The text in UTF-8: the file's own, or converted from the UTF-16 that the
// Windows registry editor saves.
Result<std::string> decode_file(std::string_view bytes) {
  if (bytes.starts_with("\xFF\xFE")) {
    bytes.remove_prefix(2);
    if (bytes.size() % 2 != 0) return error("the UTF-16 text has an odd number of bytes");
    std::u16string units(bytes.size() / 2, u'\0');
    for (std::size_t i = 0; i < units.size(); ++i) {
      // The units are little-endian, low byte first: the bytes 41 00 give u'A'.
      units[i] = static_cast<char16_t>(static_cast<std::uint8_t>(bytes[2 * i]) |
                                       static_cast<std::uint8_t>(bytes[2 * i + 1]) << 8);
    }
    auto text = utf8_from_utf16(units);
    if (!text) return error("the UTF-16 text holds an unpaired surrogate");
    return std::move(*text);
  }
  // The UTF-8 byte-order mark is dropped so that the header comparison sees the text itself.
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
  if (!core::is_valid_utf8(bytes)) return error("the text is not UTF-8");
  return std::string(bytes);
}

class Reader {
 public:
  // A CR before each LF is dropped, so CRLF files read the same. Because the loop stops once the
  // text is empty, a final line feed adds no empty line. The stored views point into `text`, which
  // must outlive the Reader.
  explicit Reader(std::string_view text) {
    while (!text.empty()) {
      const auto end = text.find('\n');
      auto line = text.substr(0, end);
      if (line.ends_with('\r')) line.remove_suffix(1);
      lines_.push_back(line);
      if (end == std::string_view::npos) break;
      text.remove_prefix(end + 1);
    }
  }

  Result<Hive> read() {
    while (next_ < lines_.size() && trim_blanks(lines_[next_]).empty()) ++next_;
    if (next_ >= lines_.size() || trim_blanks(lines_[next_]) != header)
      return error("the first line is not \"{}\"", header);
    ++next_;
    Hive hive;
    HiveKey* key = nullptr;
    while (next_ < lines_.size()) {
      const auto line = trim_blanks(lines_[next_++]);
      // next_ was already advanced, so this is the 1-based number of the line. It is set before
      // read_value, which may use more lines, so errors name the first line of the value.
      line_number_ = next_;
      if (line.empty() || line.starts_with(';')) continue;
      if (line.starts_with('[')) {
        auto found = read_section(line, hive);
        if (!found) return fail(found.message());
        key = *found;
        continue;
      }
      if (!key) return fail("a value before the first key");
      auto value = read_value(line);
      if (!value) return fail(value.message());
      // A repeated name takes the new type and data but keeps the earlier value's place and
      // spelling.
      if (auto* existing = find_value(*key, value->name)) {
        existing->type = value->type;
        existing->data = std::move(value->data);
      } else {
        key->values.push_back(std::move(*value));
      }
    }
    return hive;
  }

 private:
  Error fail(std::string_view why) const { return error("line {}: {}", line_number_, why); }

  // The number of the line being read (the first one of a continued value).
  std::size_t line_number_ = 0;
  std::vector<std::string_view> lines_;
  std::size_t next_ = 0;

  // The returned pointer into hive.keys is used only until the next section line. Only this method
  // grows hive.keys, so a push_back that reallocates cannot leave read() holding a stale key.
  Result<HiveKey*> read_section(std::string_view line, Hive& hive) {
    if (!line.ends_with(']')) return error("a key line that does not end with ]");
    // The brackets are stripped. "[]" leaves an empty path, which fails at the first name check.
    const auto path_text = line.substr(1, line.size() - 2);
    if (path_text.starts_with('-')) return error("a key deletion, which a registry file does not hold");
    auto path = utf16_from_utf8(path_text);
    if (!path) return error("a key path that is not UTF-8");
    // Every name of the path must be a storable, non-empty name; the first one a root.
    std::u16string_view rest = *path;
    bool first = true;
    for (;;) {
      // "HKEY_CURRENT_USER\Software" splits into two names. A trailing or doubled backslash gives
      // an empty name and fails.
      const auto end = rest.find(u'\\');
      const auto name = rest.substr(0, end);
      if (name.empty() || !is_storable_name(name)) return error("a key path with an empty or unreadable name");
      if (first && !is_root_name(name)) return error("a key outside the registry's roots");
      first = false;
      if (end == std::u16string_view::npos) break;
      rest.remove_prefix(end + 1);
    }
    // A path repeated in any letter case reuses the earlier section, so their values merge.
    if (auto* existing = hive.find_key(*path)) return existing;
    hive.keys.push_back(HiveKey{std::move(*path), {}});
    return &hive.keys.back();
  }

  // A quoted text starting at `text[0] == '"'`; `text` is left after the closing quote.
  static Result<std::string> read_quoted(std::string_view& text) {
    std::string out;
    std::size_t i = 1;
    while (i < text.size()) {
      const char c = text[i++];
      if (c == '"') {
        text.remove_prefix(i);
        return out;
      }
      // A backslash at the very end is kept as is, and the loop then ends without a closing quote.
      if (c == '\\' && i < text.size()) {
        const char escaped = text[i];
        if (escaped == '\\' || escaped == '"') {
          out += escaped;
          ++i;
          continue;
        }
      }
      out += c;
    }
    return error("a text without its closing quote");
  }

  Result<HiveValue> read_value(std::string_view line) {
    HiveValue value;
    // After @ the name stays empty, which marks the default value.
    if (line.starts_with('@')) {
      line.remove_prefix(1);
    } else if (line.starts_with('"')) {
      auto name = read_quoted(line);
      if (!name) return name.take_error();
      auto name16 = utf16_from_utf8(*name);
      // "" names the default value, as @ does.
      if (!name16 || !is_storable_name(*name16)) return error("an unreadable value name");
      value.name = std::move(*name16);
    } else {
      return error("a line that is neither a key in [ ] nor a value");
    }
    line = trim_blanks(line);
    if (!line.starts_with('=')) return error("a value name without =");
    // Blanks are allowed on either side of =.
    line = trim_blanks(line.substr(1));

    if (line.starts_with('"')) {
      auto text = read_quoted(line);
      if (!text) return text.take_error();
      if (!trim_blanks(line).empty()) return error("text after the closing quote");
      const auto units = utf16_from_utf8(*text);
      if (!units) return error("a text that is not UTF-8");
      value.type = reg_sz;
      // The text is stored as UTF-16 little-endian plus a two-byte null, the form readable_string
      // expects: "ab" becomes 61 00 62 00 00 00.
      for (char16_t unit : *units) {
        value.data.push_back(static_cast<std::uint8_t>(unit & 0xFF));
        value.data.push_back(static_cast<std::uint8_t>(unit >> 8));
      }
      value.data.push_back(0);
      value.data.push_back(0);
      return value;
    }
    if (line == "-") return error("a value deletion, which a registry file does not hold");
    if (starts_with_no_case(line, "dword:")) {
      const auto number = parse_hex(trim_blanks(line.substr(6)), 8);
      if (!number) return error("a dword that is not 1 to 8 hexadecimal digits");
      value.type = reg_dword;
      // The number is stored little-endian: dword:1 becomes 01 00 00 00.
      for (int shift = 0; shift < 32; shift += 8) value.data.push_back(static_cast<std::uint8_t>(*number >> shift));
      return value;
    }
    if (starts_with_no_case(line, "hex:")) {
      value.type = reg_binary;
      line.remove_prefix(4);
    } else if (starts_with_no_case(line, "hex(")) {
      const auto close = line.find("):");
      // The type digits lie between "hex(" and "):", so "hex(7):" gives type 7. Without "):" no
      // type is found.
      const auto type = close == std::string_view::npos ? std::nullopt : parse_hex(line.substr(4, close - 4), 8);
      if (!type) return error("a hex( ) type that is not 1 to 8 hexadecimal digits");
      value.type = *type;
      line.remove_prefix(close + 2);
    } else {
      return error("value data that is none of \"text\", dword:, hex: or hex(type):");
    }
    auto bytes = read_bytes(line);
    if (!bytes) return bytes.take_error();
    value.data = std::move(*bytes);
    return value;
  }

  // Comma-separated bytes of two hexadecimal digits; a line ending in a
  // backslash goes on on the next one.
  Result<std::vector<std::uint8_t>> read_bytes(std::string_view segment) {
    std::vector<std::uint8_t> out;
    for (;;) {
      // Every segment is trimmed, so the indentation of continuation lines is ignored.
      segment = trim_blanks(segment);
      const bool continued = segment.ends_with('\\');
      if (continued) segment.remove_suffix(1);
      while (true) {
        const auto comma = segment.find(',');
        const auto item = trim_blanks(segment.substr(0, comma));
        const bool last = comma == std::string_view::npos;
        // "01,02," accepts an empty last item and "hex:" gives no bytes, but "01,,02" fails.
        if (item.empty()) {
          // Only after a final comma (or in an empty list) may an item be empty.
          if (!last) return error("an empty item in a list of bytes");
        } else {
          const auto byte = parse_hex(item, 2);
          if (!byte) return error("a byte that is not two hexadecimal digits");
          out.push_back(static_cast<std::uint8_t>(*byte));
        }
        if (last) break;
        segment.remove_prefix(comma + 1);
      }
      if (!continued) return out;
      if (next_ >= lines_.size()) return error("bytes that go on past the end of the file");
      // The continuation is taken straight from lines_. Advancing next_ keeps read() from seeing
      // that line again.
      segment = lines_[next_++];
    }
  }
};

// ---- Writing ----------------------------------------------------------------------

std::string quoted(std::string_view text) {
  // This is the reverse of read_quoted: only a backslash or a quote gets a backslash before it.
  std::string out = "\"";
  for (char c : text) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  out += '"';
  return out;
}

bool has_control_character(std::u16string_view text) {
  for (char16_t unit : text)
    if (unit < 0x20 || unit == 0x7F) return true;
  return false;
}

// The text of REG_SZ data when the quoted form gives these bytes back:
// UTF-16 with exactly one terminating null and nothing that breaks a line.
std::optional<std::string> readable_string(const std::vector<std::uint8_t>& data) {
  // The data needs an even size and a final null unit: 61 00 00 00 gives "a". A missing terminator
  // or an embedded null gives none, and format_value writes hex(1) instead.
  if (data.size() < 2 || data.size() % 2 != 0) return std::nullopt;
  std::u16string units(data.size() / 2, u'\0');
  for (std::size_t i = 0; i < units.size(); ++i)
    units[i] = static_cast<char16_t>(data[2 * i] | data[2 * i + 1] << 8);
  if (units.back() != u'\0') return std::nullopt;
  units.pop_back();
  if (units.find(u'\0') != std::u16string::npos || has_control_character(units)) return std::nullopt;
  // An unpaired surrogate also gives none, with the same fallback to hex.
  return utf8_from_utf16(units);
}

void append_bytes(std::string& out, std::size_t column, const std::vector<std::uint8_t>& data) {
  // Lines of at most about 80 columns, as the registry editor writes them.
  constexpr std::size_t width = 77;
  for (std::size_t i = 0; i < data.size(); ++i) {
    out += fmt::format("{:02x}", data[i]);
    column += 2;
    // No comma follows the last byte.
    if (i + 1 == data.size()) break;
    out += ',';
    ++column;
    if (column >= width) {
      out += "\\\n  ";
      column = 2;
    }
  }
}

std::string format_value(const HiveValue& value) {
  // An empty name is written as @ and any other is quoted; read_value accepts both.
  std::string line = value.name.empty() ? "@" : quoted(*utf8_from_utf16(value.name));
  line += '=';
  if (value.type == reg_sz) {
    if (auto text = readable_string(value.data)) return line + quoted(*text);
  }
  if (value.type == reg_dword && value.data.size() == 4) {
    // Byte 3 is widened before the shift by 24 so that it does not shift into an int's sign bit.
    // Data of any size other than 4 is written as hex(4).
    const std::uint32_t number = value.data[0] | value.data[1] << 8 | value.data[2] << 16 |
                                 static_cast<std::uint32_t>(value.data[3]) << 24;
    return line + fmt::format("dword:{:08x}", number);
  }
  // The type is written in lower-case hex: type 7 gives "hex(7):". Empty data leaves nothing after
  // the colon, which read_bytes reads back as no bytes.
  line += value.type == reg_binary ? std::string("hex:") : fmt::format("hex({:x}):", value.type);
  append_bytes(line, line.size(), value.data);
  return line;
}

}  // namespace

bool same_name(std::u16string_view a, std::u16string_view b) {
  // b must match all of a, which makes the two names equal.
  const auto rest = after_name_prefix(a, b);
  return rest && rest->empty();
}

bool is_root_name(std::u16string_view name) {
  static constexpr std::u16string_view roots[] = {u"HKEY_CURRENT_USER", u"HKEY_LOCAL_MACHINE", u"HKEY_CLASSES_ROOT",
                                                  u"HKEY_USERS", u"HKEY_CURRENT_CONFIG"};
  for (auto root : roots)
    if (same_name(name, root)) return true;
  return false;
}

bool is_storable_name(std::u16string_view name) {
  // This does not check for an empty name or a backslash; read_section checks those for key names.
  return !has_control_character(name) && utf8_from_utf16(name).has_value();
}

HiveKey* Hive::find_key(std::u16string_view path) {
  for (auto& key : keys)
    if (same_name(key.path, path)) return &key;
  return nullptr;
}

bool Hive::key_exists(std::u16string_view path) const {
  for (const auto& key : keys) {
    const auto rest = after_name_prefix(key.path, path);
    // The listed "HKEY_CURRENT_USER\Software\Quillmere" makes "HKEY_CURRENT_USER\Software" exist,
    // since the rest starts with a backslash. "HKEY_CURRENT_USER\Soft" does not exist, since its
    // rest starts with 'w'.
    if (rest && (rest->empty() || rest->front() == u'\\')) return true;
  }
  return false;
}

HiveValue* find_value(HiveKey& key, std::u16string_view name) {
  for (auto& value : key.values)
    if (same_name(value.name, name)) return &value;
  return nullptr;
}

Result<Hive> parse_hive(std::string_view text) {
  auto decoded = decode_file(text);
  if (!decoded) return decoded.take_error();
  // The Reader's line views point into `decoded`, which lives until read() returns. The Hive holds
  // its own copies of every name and byte.
  return Reader(*decoded).read();
}

std::string format_hive(const Hive& hive) {
  std::string out(header);
  out += "\n\n";
  for (const auto& key : hive.keys) {
    out += '[';
    // The path is written without escapes, since read_section takes everything between the
    // brackets.
    out += *utf8_from_utf16(key.path);
    out += "]\n";
    for (const auto& value : key.values) {
      out += format_value(value);
      out += '\n';
    }
    out += '\n';
  }
  return out;
}

}  // namespace quillmere::windows::platform

#include "win32/registry_hive.h"

#include <unicode/uchar.h>
#include <unicode/utf16.h>

#include <optional>
#include <unordered_map>
#include <utility>

#include <fmt/format.h>

#include "text.h"

namespace quillmere::windows::win32 {
namespace {

using core::utf16_from_utf8;
using core::utf8_from_utf16;

constexpr std::string_view header = "Windows Registry Editor Version 5.00";
constexpr std::uint32_t reg_sz = 1;
constexpr std::uint32_t reg_binary = 3;
constexpr std::uint32_t reg_dword = 4;

// The whole name, or the part of `text` after `prefix` when `text` starts with
// it (compared as names are); none otherwise.
std::optional<std::u16string_view> after_name_prefix(std::u16string_view text, std::u16string_view prefix) {
  const auto text_length = static_cast<std::int32_t>(text.size());
  const auto prefix_length = static_cast<std::int32_t>(prefix.size());
  std::int32_t i = 0;
  std::int32_t j = 0;
  while (j < prefix_length) {
    if (i >= text_length) return std::nullopt;
    UChar32 a;
    UChar32 b;
    U16_NEXT(text.data(), i, text_length, a);
    U16_NEXT(prefix.data(), j, prefix_length, b);
    if (a != b && u_toupper(a) != u_toupper(b)) return std::nullopt;
  }
  return text.substr(static_cast<std::size_t>(i));
}

// ---- Reading --------------------------------------------------------------------

// 1 to `max_digits` hexadecimal digits and nothing else.
std::optional<std::uint32_t> parse_hex(std::string_view text, std::size_t max_digits) {
  if (text.empty() || text.size() > max_digits) return std::nullopt;
  std::uint32_t value = 0;
  for (char c : text) {
    const int digit = core::hex_digit_value(c);
    if (digit < 0) return std::nullopt;
    value = value * 16 + static_cast<std::uint32_t>(digit);
  }
  return value;
}

// The UTF-16 units of little-endian bytes; an odd last byte is left out.
std::u16string units_from_little_endian(std::string_view bytes) {
  std::u16string units(bytes.size() / 2, u'\0');
  for (std::size_t i = 0; i < units.size(); ++i) {
    units[i] = static_cast<char16_t>(static_cast<std::uint8_t>(bytes[2 * i]) |
                                     static_cast<std::uint8_t>(bytes[2 * i + 1]) << 8);
  }
  return units;
}

// A name as the registry compares it: every character through the simple
// upper-case mapping, so that two names are the same name exactly when their
// folded forms are equal.
std::u16string folded_name(std::u16string_view name) { return core::simple_upper_case(name); }

// One line of the file: its text without the line break and the carriage
// returns before it, and where that text lies in the whole. `readable` is false
// when the line is not well-formed text: it is then kept as it stands and
// never read.
struct Line {
  std::string_view text;
  std::size_t begin = 0;
  std::size_t end = 0;
  bool readable = true;
};

// The file's text as UTF-8 lines: the file's own bytes, or converted from the
// UTF-16 little-endian text that the Windows registry editor saves. Lines are
// taken one at a time, so that a file of many lines costs no more than its text.
class Lines {
 public:
  explicit Lines(std::string_view bytes) {
    if (bytes.starts_with("\xFF\xFE")) {
      decode_utf16(bytes.substr(2));
      text_ = converted_;
      unreadable_reason_ = "a line that is not UTF-16 text";
    } else {
      if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
      text_ = bytes;
      unreadable_reason_ = "a line that is not UTF-8 text";
    }
  }
  Lines(const Lines&) = delete;  // the text may be `converted_`
  Lines& operator=(const Lines&) = delete;

  bool at_end() const { return position_ >= text_.size(); }
  // The number of lines taken so far: the number of the last one taken.
  std::size_t taken() const { return taken_; }
  std::string_view unreadable_reason() const { return unreadable_reason_; }
  // The text from `begin` to `end`, as the file has it.
  std::string_view text(std::size_t begin, std::size_t end) const { return text_.substr(begin, end - begin); }

  Line peek() const {
    Line line;
    line.begin = position_;
    const auto line_break = text_.find('\n', position_);
    line.end = line_break == std::string_view::npos ? text_.size() : line_break;
    while (line.end > line.begin && text_[line.end - 1] == '\r') --line.end;
    line.text = text_.substr(line.begin, line.end - line.begin);
    line.readable = core::is_valid_utf8(line.text);
    return line;
  }

  Line take() {
    const Line line = peek();
    const auto line_break = text_.find('\n', position_);
    position_ = line_break == std::string_view::npos ? text_.size() : line_break + 1;
    ++taken_;
    return line;
  }

 private:
  void decode_utf16(std::string_view bytes) {
    // An odd last byte is half a character of a file cut short. An unpaired
    // surrogate is kept as the three bytes its number would take: not UTF-8,
    // so its line is never read as text, but nothing of it is lost when it
    // is kept.
    converted_ = core::utf8_from_utf16_keeping_surrogates(units_from_little_endian(bytes));
  }

  std::string converted_;
  std::string_view text_;
  std::string_view unreadable_reason_;
  std::size_t position_ = 0;
  std::size_t taken_ = 0;
};

bool is_blank_line(const Line& line) { return core::trim_blanks(line.text).empty(); }

class Reader {
 public:
  explicit Reader(std::string_view bytes) : lines_(bytes) {}

  Result<ParsedHive> read() {
    while (!lines_.at_end() && is_blank_line(lines_.peek())) lines_.take();
    if (lines_.at_end()) return std::move(parsed_);  // nothing but blank lines: an empty hive
    const auto first_line = lines_.take();
    if (!first_line.readable || core::trim_blanks(first_line.text) != header)
      return error("the first line is not \"{}\"", header);
    while (!lines_.at_end()) {
      const Line line = lines_.take();
      run_ = Run{line.begin, line.end, lines_.taken(), lines_.taken()};
      const auto text = core::trim_blanks(line.text);
      if (text.empty() || (line.readable && text.starts_with(';'))) continue;
      if (text.starts_with('[')) {
        auto key = line.readable ? read_section(text) : Result<std::size_t>(Error{std::string(unreadable_reason())});
        if (key) {
          key_ = *key;
          continue;
        }
        // The values below a key that cannot be named have no place: the key
        // line and every line up to the next key are skipped together.
        while (!lines_.at_end() && !core::trim_blanks(lines_.peek().text).starts_with('[')) take_into_run();
        skip(key.message());
        continue;
      }
      if (!line.readable) {
        skip(unreadable_reason());
        continue;
      }
      auto value = read_value(text);
      if (!key_) {
        skip("a value before the first key");
      } else if (!value) {
        skip(value.message());
      } else {
        store(std::move(*value));
      }
    }
    return std::move(parsed_);
  }

 private:
  // The lines being read as one entry: where they lie in the text and the
  // numbers of the first and the last. Blank lines at its end are not part of it.
  struct Run {
    std::size_t begin = 0;
    std::size_t end = 0;
    std::size_t first_line = 0;
    std::size_t last_line = 0;
  };

  Lines lines_;
  Run run_;
  ParsedHive parsed_;
  std::optional<std::size_t> key_;  // the index of the key that the lines read belong to
  // The keys and, per key, the values by their folded names.
  std::unordered_map<std::u16string, std::size_t> key_index_;
  std::vector<std::unordered_map<std::u16string, std::size_t>> value_index_;

  std::string_view unreadable_reason() const { return lines_.unreadable_reason(); }

  void take_into_run() {
    const Line line = lines_.take();
    if (!is_blank_line(line)) {
      run_.end = line.end;
      run_.last_line = lines_.taken();
    }
  }

  // Keeps the lines of the run, as they stand, below the current key, and
  // notes them as skipped.
  void skip(std::string_view reason) {
    (key_ ? parsed_.hive.keys[*key_].unread : parsed_.hive.unread).emplace_back(lines_.text(run_.begin, run_.end));
    parsed_.skipped.push_back(SkippedLines{run_.first_line, run_.last_line, std::string(reason)});
  }

  // A value replaces an earlier one of the same name below the same key.
  void store(HiveValue value) {
    auto& key = parsed_.hive.keys[*key_];
    auto& index = value_index_[*key_];
    const auto [found, added] = index.emplace(folded_name(value.name), key.values.size());
    if (added) {
      key.values.push_back(std::move(value));
    } else {
      auto& existing = key.values[found->second];
      existing.type = value.type;
      existing.data = std::move(value.data);
    }
  }

  // The index of the key a key line names (the first section of that path).
  Result<std::size_t> read_section(std::string_view line) {
    if (!line.ends_with(']')) return error("a key line that does not end with ]");
    const auto path_text = line.substr(1, line.size() - 2);
    if (path_text.starts_with('-')) return error("a key deletion, which a registry file does not hold");
    auto path = utf16_from_utf8(path_text);
    if (!path) return error("a key path that is not UTF-8");
    // Every name of the path must be a storable, non-empty name; the first one a root.
    std::u16string_view rest = *path;
    bool first = true;
    for (;;) {
      const auto end = rest.find(u'\\');
      const auto name = rest.substr(0, end);
      if (name.empty() || !is_storable_name(name)) return error("a key path with an empty or unreadable name");
      if (first && !is_root_name(name)) return error("a key outside the registry's roots");
      first = false;
      if (end == std::u16string_view::npos) break;
      rest.remove_prefix(end + 1);
    }
    auto& keys = parsed_.hive.keys;
    const auto [found, added] = key_index_.emplace(folded_name(*path), keys.size());
    if (added) {
      keys.push_back(HiveKey{std::move(*path), {}, {}});
      value_index_.emplace_back();
    }
    return found->second;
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
    if (line.starts_with('@')) {
      line.remove_prefix(1);
    } else if (line.starts_with('"')) {
      const std::string name = TRY(read_quoted(line));
      auto name16 = utf16_from_utf8(name);
      // "" names the default value, as @ does.
      if (!name16 || !is_storable_name(*name16)) return error("an unreadable value name");
      value.name = std::move(*name16);
    } else {
      return error("a line that is neither a key in [ ] nor a value");
    }
    line = core::trim_blanks(line);
    if (!line.starts_with('=')) return error("a value name without =");
    line = core::trim_blanks(line.substr(1));

    if (line.starts_with('"')) {
      const std::string text = TRY(read_quoted(line));
      if (!core::trim_blanks(line).empty()) return error("text after the closing quote");
      const auto units = utf16_from_utf8(text);
      if (!units) return error("a text that is not UTF-8");
      value.type = reg_sz;
      for (char16_t unit : *units) {
        value.data.push_back(static_cast<std::uint8_t>(unit & 0xFF));
        value.data.push_back(static_cast<std::uint8_t>(unit >> 8));
      }
      value.data.push_back(0);
      value.data.push_back(0);
      return value;
    }
    if (line == "-") return error("a value deletion, which a registry file does not hold");
    if (core::starts_with_ignoring_ascii_case(line, "dword:")) {
      const auto number = parse_hex(core::trim_blanks(line.substr(6)), 8);
      if (!number) return error("a dword that is not 1 to 8 hexadecimal digits");
      value.type = reg_dword;
      for (int shift = 0; shift < 32; shift += 8) value.data.push_back(static_cast<std::uint8_t>(*number >> shift));
      return value;
    }
    if (core::starts_with_ignoring_ascii_case(line, "hex:")) {
      value.type = reg_binary;
      line.remove_prefix(4);
    } else if (core::starts_with_ignoring_ascii_case(line, "hex(")) {
      const auto close = line.find("):");
      const auto type = close == std::string_view::npos ? std::nullopt : parse_hex(line.substr(4, close - 4), 8);
      if (!type) return error("a hex( ) type that is not 1 to 8 hexadecimal digits");
      value.type = *type;
      line.remove_prefix(close + 2);
    } else {
      return error("value data that is none of \"text\", dword:, hex: or hex(type):");
    }
    value.data = TRY(read_bytes(line));
    return value;
  }

  // Comma-separated bytes of two hexadecimal digits; a line ending in a
  // backslash goes on on the next one. The lines of the value are taken first,
  // so that a value with a bad byte is skipped whole. The end of the file, a
  // blank line or a key line is no continuation: the value was cut short.
  Result<std::vector<std::uint8_t>> read_bytes(std::string_view first_segment) {
    std::vector<std::string_view> segments{core::trim_blanks(first_segment)};
    while (segments.back().ends_with('\\')) {
      segments.back().remove_suffix(1);
      const auto more = lines_.at_end() ? std::string_view() : core::trim_blanks(lines_.peek().text);
      if (more.empty() || more.starts_with('[')) return error("bytes that go on past the end of the value");
      take_into_run();
      segments.push_back(more);
    }
    std::vector<std::uint8_t> out;
    for (auto segment : segments) {
      while (true) {
        const auto comma = segment.find(',');
        const auto item = core::trim_blanks(segment.substr(0, comma));
        const bool last = comma == std::string_view::npos;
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
    }
    return out;
  }
};

// ---- Writing ----------------------------------------------------------------------

std::string quoted(std::string_view text) {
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
  if (data.size() < 2 || data.size() % 2 != 0) return std::nullopt;
  std::u16string units = units_from_little_endian(
      std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
  if (units.back() != u'\0') return std::nullopt;
  units.pop_back();
  if (units.find(u'\0') != std::u16string::npos || has_control_character(units)) return std::nullopt;
  return utf8_from_utf16(units);
}

void append_bytes(std::string& out, std::size_t column, const std::vector<std::uint8_t>& data) {
  // Lines of at most about 80 columns, as the registry editor writes them.
  constexpr std::size_t width = 77;
  for (std::size_t i = 0; i < data.size(); ++i) {
    out += fmt::format("{:02x}", data[i]);
    column += 2;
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
  std::string line = value.name.empty() ? "@" : quoted(*utf8_from_utf16(value.name));
  line += '=';
  if (value.type == reg_sz) {
    if (auto text = readable_string(value.data)) return line + quoted(*text);
  }
  if (value.type == reg_dword && value.data.size() == 4) {
    const std::uint32_t number = value.data[0] | value.data[1] << 8 | value.data[2] << 16 |
                                 static_cast<std::uint32_t>(value.data[3]) << 24;
    return line + fmt::format("dword:{:08x}", number);
  }
  line += value.type == reg_binary ? std::string("hex:") : fmt::format("hex({:x}):", value.type);
  append_bytes(line, line.size(), value.data);
  return line;
}

}  // namespace

bool same_name(std::u16string_view a, std::u16string_view b) {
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
  return !has_control_character(name) && utf8_from_utf16(name).has_value();
}

const HiveKey* Hive::find_key(std::u16string_view path) const {
  for (const auto& key : keys)
    if (same_name(key.path, path)) return &key;
  return nullptr;
}

HiveKey* Hive::find_key(std::u16string_view path) { return const_cast<HiveKey*>(std::as_const(*this).find_key(path)); }

bool Hive::key_exists(std::u16string_view path) const {
  for (const auto& key : keys) {
    const auto rest = after_name_prefix(key.path, path);
    if (rest && (rest->empty() || rest->front() == u'\\')) return true;
  }
  return false;
}

const HiveValue* find_value(const HiveKey& key, std::u16string_view name) {
  for (const auto& value : key.values)
    if (same_name(value.name, name)) return &value;
  return nullptr;
}

HiveValue* find_value(HiveKey& key, std::u16string_view name) {
  return const_cast<HiveValue*>(find_value(std::as_const(key), name));
}

Result<ParsedHive> parse_hive(std::string_view text) { return Reader(text).read(); }

std::string format_hive(const Hive& hive) {
  // A run of unread lines that ends in a backslash is followed by a blank
  // line, so that nothing written after it is read as its continuation.
  const auto append_unread = [](std::string& out, const std::vector<std::string>& runs) {
    for (const auto& run : runs) {
      out += run;
      out += '\n';
      const auto last_line = std::string_view(run).substr(run.rfind('\n') + 1);  // the whole run without a line feed
      if (core::trim_blanks(last_line).ends_with('\\')) out += '\n';
    }
  };
  std::string out(header);
  out += "\n\n";
  append_unread(out, hive.unread);
  if (!hive.unread.empty()) out += '\n';
  for (const auto& key : hive.keys) {
    out += '[';
    out += *utf8_from_utf16(key.path);
    out += "]\n";
    for (const auto& value : key.values) {
      out += format_value(value);
      out += '\n';
    }
    append_unread(out, key.unread);
    out += '\n';
  }
  return out;
}

}  // namespace quillmere::windows::win32

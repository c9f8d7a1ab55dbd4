#include "metadata/formula/dialect.h"

#include <array>
#include <utility>

#include "settings.h"

namespace quillmere::core::metadata::formula {

namespace {

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool is_word_char(char c) { return is_ascii_letter(c) || is_ascii_digit(c) || c == '_' || c == ':'; }

// The end of the run of characters accepted by `accept` that starts at `from`.
template <class Accept>
std::size_t run_end(std::string_view text, std::size_t from, Accept accept) {
  while (from < text.size() && accept(text[from])) ++from;
  return from;
}

std::string_view operator_for_word(std::string_view word) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 7> words{{
      {"and", "&&"},
      {"or", "||"},
      {"not", "!"},
      {"lt", "<"},
      {"le", "<="},
      {"gt", ">"},
      {"ge", ">="},
  }};
  for (const auto& [name, op] : words)
    if (name == word) return op;
  return {};
}

}  // namespace

// Every character the rewrite looks at is ASCII, and no byte of a multi-byte
// UTF-8 character is, so walking bytes reads the same as walking characters.
std::string rewrite_dialect(std::string_view formula) {
  std::string out;
  out.reserve(formula.size() + formula.size() / 4 + 8);
  bool in_text = false;
  std::size_t i = 0;
  while (i < formula.size()) {
    const char c = formula[i];
    if (in_text) {
      if (c == '\\') {
        // The escaped character goes with the backslash, so \" does not end the text.
        const std::size_t n = i + 1 < formula.size() ? 2 : 1;
        out.append(formula.substr(i, n));
        i += n;
        continue;
      }
      if (c == '"') in_text = false;
      out += c;
      ++i;
      continue;
    }
    if (c == '"') {
      in_text = true;
      out += c;
      ++i;
    } else if (c == '$') {
      const std::size_t end = run_end(formula, i + 1, is_word_char);
      out += "__";
      out.append(formula.substr(i + 1, end - i - 1));
      i = end;
    } else if (is_ascii_letter(c)) {
      const std::size_t end = run_end(formula, i, is_word_char);
      const std::string_view word = formula.substr(i, end - i);
      const std::string_view op = operator_for_word(word);
      if (op.empty()) {
        out.append(word);
      } else {
        out += ' ';
        out.append(op);
        out += ' ';
      }
      i = end;
    } else if (c == '#') {
      const std::size_t end = run_end(formula, i + 1, [](char d) { return is_ascii_letter(d) || is_ascii_digit(d); });
      const std::string_view run = formula.substr(i + 1, end - i - 1);
      const auto color = run.size() == 6 ? parse_color(run) : std::nullopt;
      if (color) {
        out += '"';
        out += format_color(*color);
        out += '"';
      } else {
        out += '#';
        out.append(run);
      }
      i = end;
    } else {
      out += c;
      ++i;
    }
  }
  return out;
}

}  // namespace quillmere::core::metadata::formula

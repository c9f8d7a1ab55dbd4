#include "svg/stylesheet_ids.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "text.h"

namespace quillmere::core::svg {
namespace {

constexpr std::size_t kNone = std::string_view::npos;
// Places of one selector beyond which not every choice gets its own copy.
constexpr std::size_t kMostPlacesChosen = 4;

bool is_css_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// A character that continues a name: letters, digits, "-", "_" and every
// byte of a non-ASCII character.
bool is_name_char(char c) {
  const auto u = static_cast<unsigned char>(c);
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
         u >= 0x80;
}

bool starts_escape(std::string_view css, std::size_t i) {
  return i + 1 < css.size() && css[i] == '\\' && css[i + 1] != '\n' && css[i + 1] != '\r' && css[i + 1] != '\f';
}

void append_utf8(std::string& out, std::uint32_t c) {
  if (c == 0 || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) c = 0xFFFD;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Reads the name that starts at `i`, escapes decoded, into `name`; gives the
// index after it.
std::size_t read_name(std::string_view css, std::size_t i, std::string& name) {
  name.clear();
  while (i < css.size()) {
    if (is_name_char(css[i])) {
      name += css[i++];
    } else if (starts_escape(css, i)) {
      ++i;
      if (hex_digit_value(css[i]) < 0) {
        name += css[i++];
        continue;
      }
      std::uint32_t c = 0;
      for (int digits = 0; digits < 6 && i < css.size() && hex_digit_value(css[i]) >= 0; ++digits, ++i)
        c = c * 16 + static_cast<std::uint32_t>(hex_digit_value(css[i]));
      append_utf8(name, c);
      // One white space after a hexadecimal escape belongs to it.
      if (i + 1 < css.size() && css[i] == '\r' && css[i + 1] == '\n')
        i += 2;
      else if (i < css.size() && is_css_space(css[i]))
        ++i;
    } else {
      break;
    }
  }
  return i;
}

// The index after the comment or string that starts at `i`, or `i` itself
// when none starts there. An unclosed one runs to the end.
std::size_t skip_comment_or_string(std::string_view css, std::size_t i) {
  if (css.substr(i).starts_with("/*")) {
    const std::size_t end = css.find("*/", i + 2);
    return end == kNone ? css.size() : end + 2;
  }
  if (css[i] == '"' || css[i] == '\'') {
    const char quote = css[i++];
    while (i < css.size() && css[i] != quote && css[i] != '\n') i += css[i] == '\\' ? 2 : 1;
    return std::min(i + 1, css.size());
  }
  return i;
}

// Walks `css` from `i` over comments, strings and escapes, keeping count of
// open blocks, and hands every other character to `visit` with its index and
// the number of blocks open around it (before it, for an opening bracket).
// The walk ends at the end of the text or when `visit` answers false; gives
// the index where it ended.
template <class Visit>
std::size_t walk(std::string_view css, std::size_t i, Visit&& visit) {
  std::vector<char> closers;
  while (i < css.size()) {
    const std::size_t skipped = skip_comment_or_string(css, i);
    if (skipped != i) {
      i = skipped;
      continue;
    }
    const char c = css[i];
    if (!visit(i, closers.size())) return i;
    if (c == '\\') {
      i += 2;
      continue;
    }
    if (c == '(' || c == '[' || c == '{') {
      closers.push_back(c == '(' ? ')' : c == '[' ? ']' : '}');
    } else if (!closers.empty() && c == closers.back()) {
      closers.pop_back();
    }
    ++i;
  }
  return css.size();
}

// The index after the block that opens at `open`.
std::size_t end_of_block(std::string_view css, std::size_t open) {
  bool started = false;
  const std::size_t end = walk(css, open, [&](std::size_t at, std::size_t depth) {
    if (started && depth == 1 && css[at] == '}') return false;
    started = true;
    return true;
  });
  return std::min(end + 1, css.size());
}

// The index of the "{" that opens the block of the rule starting at `i`, or
// of the ";" that ends an at-rule without a block; none at the end.
std::size_t end_of_prelude(std::string_view css, std::size_t i, bool at_rule) {
  const std::size_t end = walk(css, i, [&](std::size_t at, std::size_t depth) {
    return depth > 0 || !(css[at] == '{' || (at_rule && css[at] == ';'));
  });
  return end < css.size() ? end : kNone;
}

// One place where a selector names a renamed id.
struct Place {
  std::size_t start, end;  // the hash token
  std::string_view new_id;
  bool negated;  // inside a :not()
};

// A :not() that names a renamed id, outermost.
struct Negation {
  std::size_t start, end;  // from its ":" to just after its ")"
};

bool is_not_function(std::string_view selector, std::size_t open) {
  std::size_t name = open;
  while (name > 0 && is_name_char(selector[name - 1])) --name;
  if (name == 0 || selector[name - 1] != ':' || open - name != 3) return false;
  return equals_ignoring_ascii_case(selector.substr(name, 3), "not");
}

// The selector with every place in `chosen` renamed, each negation followed
// by its renamed copy.
std::string render(std::string_view selector, const std::vector<Place>& places, const std::vector<Negation>& negations,
                   const std::vector<bool>& chosen) {
  auto renamed_negation = [&](const Negation& negation) {
    std::string out;
    std::size_t at = negation.start;
    for (const Place& place : places) {
      if (place.start < negation.start || place.end > negation.end) continue;
      out.append(selector.substr(at, place.start - at));
      out += '#';
      out += place.new_id;
      at = place.end;
    }
    out.append(selector.substr(at, negation.end - at));
    return out;
  };
  std::string out;
  std::size_t at = 0;
  std::size_t next_negation = 0;
  auto flush_negations_until = [&](std::size_t position) {
    while (next_negation < negations.size() && negations[next_negation].end <= position) {
      const Negation& negation = negations[next_negation++];
      out.append(selector.substr(at, negation.end - at));
      out += renamed_negation(negation);
      at = negation.end;
    }
  };
  for (std::size_t k = 0; k < places.size(); ++k) {
    const Place& place = places[k];
    if (place.negated) continue;
    flush_negations_until(place.start);
    out.append(selector.substr(at, place.start - at));
    if (chosen[k]) {
      out += '#';
      out += place.new_id;
    } else {
      out.append(selector.substr(place.start, place.end - place.start));
    }
    at = place.end;
  }
  flush_negations_until(selector.size());
  out.append(selector.substr(at));
  return out;
}

// The selector carried over, or none when it names no renamed id.
std::optional<std::string> carry_selector(std::string_view selector, const IdRenames& renames) {
  std::vector<Place> places;
  std::vector<Negation> negations;
  // The open brackets: whether each is a :not() and where the outermost
  // :not() began.
  struct Open {
    char closer;
    bool negation;
  };
  std::vector<Open> open;
  std::size_t negation_start = kNone;  // of the outermost open :not()
  bool negation_named = false;
  std::string name;
  std::size_t i = 0;
  while (i < selector.size()) {
    const std::size_t skipped = skip_comment_or_string(selector, i);
    if (skipped != i) {
      i = skipped;
      continue;
    }
    const char c = selector[i];
    const bool in_attribute = !open.empty() && open.back().closer == ']';
    if (c == '#' && !in_attribute) {
      const std::size_t end = read_name(selector, i + 1, name);
      const auto renamed = renames.find(name);
      if (renamed != renames.end()) {
        places.push_back(Place{i, end, renamed->second, negation_start != kNone});
        negation_named = negation_named || negation_start != kNone;
      }
      i = std::max(end, i + 1);
      continue;
    }
    if (c == '\\') {
      i += 2;
      continue;
    }
    if (c == '(' || c == '[') {
      const bool negation = c == '(' && is_not_function(selector, i);
      if (negation && negation_start == kNone) {
        std::size_t colon = i;
        while (selector[colon] != ':') --colon;
        negation_start = colon;
        negation_named = false;
      }
      open.push_back(Open{c == '(' ? ')' : ']', negation});
    } else if (!open.empty() && c == open.back().closer) {
      const bool closes_outermost_negation = open.back().negation &&
                                             std::none_of(open.begin(), open.end() - 1,
                                                          [](const Open& o) { return o.negation; });
      open.pop_back();
      if (closes_outermost_negation) {
        if (negation_named) negations.push_back(Negation{negation_start, i + 1});
        negation_start = kNone;
      }
    }
    ++i;
  }
  // Places inside a :not() that never closes stay as they are: the selector
  // is no valid one anyway.
  if (negation_start != kNone) {
    for (Place& place : places)
      if (place.start > negation_start) place.negated = true;
  }
  if (places.empty()) return std::nullopt;

  std::vector<std::size_t> free;  // the places outside negations
  for (std::size_t k = 0; k < places.size(); ++k)
    if (!places[k].negated) free.push_back(k);
  std::vector<bool> chosen(places.size(), false);
  std::string out = render(selector, places, negations, chosen);
  if (free.empty()) return out;
  std::vector<std::uint32_t> choices;
  if (free.size() <= kMostPlacesChosen) {
    for (std::uint32_t mask = 1; mask < (1u << free.size()); ++mask) choices.push_back(mask);
  } else {
    choices.push_back(~0u);
  }
  for (const std::uint32_t mask : choices) {
    for (std::size_t bit = 0; bit < free.size(); ++bit) chosen[free[bit]] = bit >= 32 || (mask >> bit & 1) != 0;
    out += ", ";
    out += render(selector, places, negations, chosen);
  }
  return out;
}

// The prelude of a rule carried over selector by selector, or none when no
// selector names a renamed id.
std::optional<std::string> carry_prelude(std::string_view prelude, const IdRenames& renames) {
  std::string out;
  bool changed = false;
  std::size_t start = 0;
  auto take = [&](std::size_t end) {
    const std::string_view piece = prelude.substr(start, end - start);
    std::size_t first = 0, last = piece.size();
    while (first < last && is_css_space(piece[first])) ++first;
    while (last > first && is_css_space(piece[last - 1])) --last;
    if (auto carried = carry_selector(piece.substr(first, last - first), renames)) {
      out.append(piece.substr(0, first));
      out += *carried;
      out.append(piece.substr(last));
      changed = true;
    } else {
      out.append(piece);
    }
  };
  walk(prelude, 0, [&](std::size_t at, std::size_t depth) {
    if (depth == 0 && prelude[at] == ',') {
      take(at);
      out += ',';
      start = at + 1;
    }
    return true;
  });
  take(prelude.size());
  if (!changed) return std::nullopt;
  return out;
}

}  // namespace

std::string carry_id_selectors(std::string_view css, const IdRenames& renames) {
  if (renames.empty()) return std::string(css);
  std::string out;
  bool changed = false;
  std::size_t copied = 0;  // css up to here is in `out`
  std::size_t i = 0;
  while (i < css.size()) {
    // Between rules: blanks, comments and the markers of an HTML comment.
    const std::size_t skipped = skip_comment_or_string(css, i);
    if (is_css_space(css[i]) || (skipped != i && css[i] == '/')) {
      i = std::max(skipped, i + 1);
      continue;
    }
    if (css.substr(i).starts_with("<!--") || css.substr(i).starts_with("-->")) {
      i += css[i] == '<' ? 4 : 3;
      continue;
    }
    const bool at_rule = css[i] == '@';
    const std::size_t prelude_end = end_of_prelude(css, i, at_rule);
    if (prelude_end == kNone) break;
    if (!at_rule) {
      if (auto carried = carry_prelude(css.substr(i, prelude_end - i), renames)) {
        out.append(css.substr(copied, i - copied));
        out += *carried;
        copied = prelude_end;
        changed = true;
      }
    }
    i = css[prelude_end] == '{' ? end_of_block(css, prelude_end) : prelude_end + 1;
  }
  if (!changed) return std::string(css);
  out.append(css.substr(copied));
  return out;
}

}  // namespace quillmere::core::svg

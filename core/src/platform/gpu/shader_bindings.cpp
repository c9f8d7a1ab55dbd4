#include "platform/gpu/shader_bindings.h"

#include <charconv>

namespace quillmere::core::platform::gpu::detail {

namespace {

// Newlines are not counted as space, because each reader sees one line with its '\n' already cut
// off; '\r' is skipped so that CRLF sources parse the same way.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r'; }
bool is_identifier_start(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool is_identifier_char(char c) { return is_identifier_start(c) || (c >= '0' && c <= '9'); }

// Reads through one line of the source.
class LineReader {
 public:
  explicit LineReader(std::string_view line) : rest_(line) {}

  void skip_space() {
    while (!rest_.empty() && is_space(rest_.front())) rest_.remove_prefix(1);
  }

  char peek() {
    skip_space();
    return rest_.empty() ? '\0' : rest_.front();
  }

  bool consume(char c) {
    skip_space();
    if (rest_.empty() || rest_.front() != c) return false;
    rest_.remove_prefix(1);
    return true;
  }

  // If the next character cannot start an identifier, this returns an empty view and consumes
  // nothing; callers treat empty as missing.
  std::string_view identifier() {
    skip_space();
    std::size_t n = 0;
    if (!rest_.empty() && is_identifier_start(rest_.front()))
      while (n < rest_.size() && is_identifier_char(rest_[n])) ++n;
    auto word = rest_.substr(0, n);
    rest_.remove_prefix(n);
    return word;
  }

  // "(N)" after a key.
  std::optional<std::uint32_t> argument() {
    // from_chars takes no leading spaces or sign, which is why spaces are skipped first: "( 3 )"
    // gives 3, while "(-1)", "(x)" or a value above the uint32 range gives nullopt.
    if (!consume('(')) return std::nullopt;
    skip_space();
    std::uint32_t value = 0;
    auto [end, ec] = std::from_chars(rest_.data(), rest_.data() + rest_.size(), value);
    if (ec != std::errc()) return std::nullopt;
    rest_.remove_prefix(static_cast<std::size_t>(end - rest_.data()));
    if (!consume(')')) return std::nullopt;
    return value;
  }

  // True at the end of the line or at a trailing comment.
  bool at_end() {
    skip_space();
    // A trailing "// note" after the last argument is accepted, but a block comment is not.
    return rest_.empty() || rest_.starts_with("//");
  }

 private:
  std::string_view rest_;
};

// The rest of a binding pragma after its kind word.
Result<ShaderBinding> parse_pragma(ShaderBinding::Kind kind, LineReader& reader) {
  const char* what = kind == ShaderBinding::Kind::Texture ? "texture" : "uniform";
  ShaderBinding binding;
  binding.kind = kind;
  binding.name = std::string(reader.identifier());
  // "group(0)" right after the kind: the name was left out.
  if (binding.name.empty() || reader.peek() == '(') return error("#pragma {} needs a name", what);

  std::optional<std::uint32_t> group, number, sampler;
  while (!reader.at_end()) {
    auto key = reader.identifier();
    std::optional<std::uint32_t>* slot = nullptr;
    if (key == "group")
      slot = &group;
    else if (key == "binding")
      slot = &number;
    else if (key == "sampler" && kind == ShaderBinding::Kind::Texture)
      slot = &sampler;
    // An empty key means the next character is not an identifier, for example a bare number or a
    // stray symbol.
    if (key.empty()) return error("#pragma {} {}: a key such as group(N) was expected", what, binding.name);
    if (!slot) return error("#pragma {} {}: unknown key '{}'", what, binding.name, key);
    if (slot->has_value()) return error("#pragma {} {}: {} given twice", what, binding.name, key);
    *slot = reader.argument();
    if (!slot->has_value()) return error("#pragma {} {}: {} needs a number in parentheses", what, binding.name, key);
  }
  // sampler is optional, while group and binding are both required.
  if (!group || !number) return error("#pragma {} {}: needs group(N) and binding(N)", what, binding.name);
  binding.group = *group;
  binding.binding = *number;
  binding.sampler = sampler;
  return binding;
}

}  // namespace

Result<std::vector<ShaderBinding>> parse_shader_bindings(std::string_view source) {
  std::vector<ShaderBinding> bindings;
  std::size_t line_number = 0;
  while (!source.empty()) {
    ++line_number;
    auto end = source.find('\n');
    // On a last line without a newline, end is npos, and substr(0, npos) takes the rest of the
    // line.
    LineReader reader(source.substr(0, end));
    source.remove_prefix(end == std::string_view::npos ? source.size() : end + 1);

    if (!reader.consume('#') || reader.identifier() != "pragma") continue;
    auto kind_word = reader.identifier();
    ShaderBinding::Kind kind;
    if (kind_word == "texture")
      kind = ShaderBinding::Kind::Texture;
    else if (kind_word == "uniform")
      kind = ShaderBinding::Kind::Uniform;
    else
      continue;

    auto parsed = parse_pragma(kind, reader);
    if (!parsed) return error("line {}: {}", line_number, parsed.message());
    // Every earlier binding is checked regardless of kind, so a texture and a uniform block cannot
    // share a group and binding.
    for (const auto& earlier : bindings) {
      if (earlier.name == parsed->name) return error("line {}: {} is bound twice", line_number, parsed->name);
      if (earlier.group == parsed->group && earlier.binding == parsed->binding)
        return error("line {}: group {} binding {} is given to both {} and {}", line_number, parsed->group,
                     parsed->binding, earlier.name, parsed->name);
    }
    bindings.push_back(std::move(*parsed));
  }
  return bindings;
}

}  // namespace quillmere::core::platform::gpu::detail

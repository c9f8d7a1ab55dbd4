/*
 * Turns formula text into tokens in two passes. CharacterReader splits the characters into items:
 * literals, single signs, white space and text literals, with comments read as white space.
 * tokenize then walks those items, classifies literals through classify_literal, and merges sign
 * items that sit directly next to each other into compound operators. Space items exist only so
 * the second pass can tell adjacent signs from separated ones, so "<=" becomes one token while "<
 * =" stays two. A failure in either pass ends the run, and the error is returned instead of
 * tokens.
 */
#include "metadata/formula/expression/tokenizer.h"

#include <unicode/utf8.h>

#include <optional>

#include "metadata/formula/expression/numbers.h"
#include "text.h"

namespace quillmere::core::metadata::formula::expression {
namespace {

// Every character here is read as a sign item of its own, one character long. tokenize maps each
// one through single_sign, through with_equals, or through the doubling of '&' and '|'.
constexpr std::string_view kSigns = "(),;+-*/%^=!<>&|";

// What the characters read as before signs are combined and literals classified.
struct Item {
  // A Space item stands for any run of white space and comments, collapsed into one.
  enum class Kind { Literal, Sign, Space, String };
  Kind kind;
  std::string text;     // a literal's characters, a text literal's content, or the sign
  std::string written;  // the item as the formula writes it, for messages
};

// Splits the text into literals, single signs, white space (comments count as
// white space) and text literals.
class CharacterReader {
 public:
  explicit CharacterReader(std::string_view text) : text_(text) {}

  // Reads one character per turn of the loop. Characters that are not special collect in literal_
  // until a quote, comment, sign or space ends the literal, so "ab+c" gives Literal ab, Sign +,
  // Literal c.
  Result<std::vector<Item>> read() {
    while (position_ < text_.size()) {
      const std::size_t start = position_;
      const char32_t c = next_character();
      const std::string_view written = text_.substr(start, position_ - start);
      if (c == '"') {
        end_literal();
        // An Error comes back only on failure; otherwise the text literal has been pushed and
        // position_ stands past its closing quote.
        if (auto failure = read_text_literal(start)) return std::move(*failure);
      } else if (c == '/' && peek("*")) {
        end_literal();
        const std::size_t close = text_.find("*/", position_ + 1);
        if (close == std::string_view::npos) return error("Error: {}", "unmatched inline comment");
        position_ = close + 2;
        add_space();
      } else if (c == '/' && peek("/")) {
        end_literal();
        const std::size_t line_end = text_.find('\n', position_);
        // The newline is consumed with the comment; without one, the rest of the text is comment.
        position_ = line_end == std::string_view::npos ? text_.size() : line_end + 1;
        add_space();
      } else if (c < 0x80 && kSigns.find(static_cast<char>(c)) != std::string_view::npos) {
        end_literal();
        items_.push_back({Item::Kind::Sign, std::string(written), std::string(written)});
      } else if (c != kInvalid && is_white_space(c)) {
        end_literal();
        add_space();
      } else {
        // The raw bytes are appended, so an undecodable byte stays in the literal exactly as
        // written.
        literal_ += written;
      }
    }
    end_literal();
    return std::move(items_);
  }

 private:
  // Lies above every Unicode code point, so it can only mean a byte that failed to decode.
  static constexpr char32_t kInvalid = 0xFFFFFFFF;

  // The next Unicode character; a byte that is not valid UTF-8 reads as a
  // character of its own kind, part of a literal.
  char32_t next_character() {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text_.data());
    auto offset = static_cast<std::int32_t>(position_);
    UChar32 c;
    // ICU's U8_NEXT advances offset past one character, or past an ill-formed sequence, and sets c
    // negative for the latter.
    U8_NEXT(bytes, offset, static_cast<std::int32_t>(text_.size()), c);
    position_ = static_cast<std::size_t>(offset);
    return c < 0 ? kInvalid : static_cast<char32_t>(c);
  }

  // substr clamps at the end of the text, so near the end this is simply false; position_ is not
  // moved.
  bool peek(std::string_view what) const { return text_.substr(position_, what.size()) == what; }

  void end_literal() {
    // Returning on an empty literal lets every non-literal branch call this unconditionally.
    if (literal_.empty()) return;
    items_.push_back({Item::Kind::Literal, literal_, literal_});
    literal_.clear();
  }

  void add_space() {
    if (items_.empty() || items_.back().kind != Item::Kind::Space) items_.push_back({Item::Kind::Space, " ", " "});
  }

  // Reads a text literal whose opening quote starts at `start`.
  std::optional<Error> read_text_literal(std::size_t start) {
    std::string content;
    while (true) {
      if (position_ >= text_.size()) return error("Found an unmatched double quote '\"'");
      const std::size_t at = position_;
      const char32_t c = next_character();
      if (c == '"') break;
      if (c == '\\') {
        if (position_ >= text_.size()) return error("Illegal escape sequence: {}", "\\");
        const std::size_t escaped = position_;
        const char32_t e = next_character();
        if (e != '"' && e != '\\')
          return error("Illegal escape sequence: \\{}", text_.substr(escaped, position_ - escaped));
        // e is an ASCII character at this point, so the narrowing is exact.
        content += static_cast<char>(e);
      } else {
        content += text_.substr(at, position_ - at);
      }
    }
    items_.push_back({Item::Kind::String, std::move(content), std::string(text_.substr(start, position_ - start))});
    return std::nullopt;
  }

  std::string_view text_;
  std::size_t position_ = 0;
  std::string literal_;
  std::vector<Item> items_;
};

// Operator tokens carry no text.
Token sign_token(TokenKind kind) { return Token{kind, {}}; }

std::optional<TokenKind> single_sign(char sign) {
  switch (sign) {
    case '(': return TokenKind::LeftParen;
    case ')': return TokenKind::RightParen;
    case ',': return TokenKind::Comma;
    case ';': return TokenKind::Semicolon;
    case '+': return TokenKind::Plus;
    case '-': return TokenKind::Minus;
    case '*': return TokenKind::Star;
    case '/': return TokenKind::Slash;
    case '%': return TokenKind::Percent;
    case '^': return TokenKind::Hat;
    case '=': return TokenKind::Assign;
    case '!': return TokenKind::Not;
    case '<': return TokenKind::Less;
    case '>': return TokenKind::Greater;
    default: return std::nullopt;  // '&' and '|' only exist doubled
  }
}

// A sign followed directly by "=" that forms one operator with it.
std::optional<TokenKind> with_equals(char sign) {
  switch (sign) {
    case '+': return TokenKind::PlusAssign;
    case '-': return TokenKind::MinusAssign;
    case '*': return TokenKind::StarAssign;
    case '/': return TokenKind::SlashAssign;
    case '%': return TokenKind::PercentAssign;
    case '^': return TokenKind::HatAssign;
    case '=': return TokenKind::Equal;
    case '!': return TokenKind::NotEqual;
    case '<': return TokenKind::LessEqual;
    case '>': return TokenKind::GreaterEqual;
    default: return std::nullopt;
  }
}

// Whole numbers are tried first, so "12" is an Int and never a Float. Only the exact lowercase
// words are booleans, and anything the two number parsers reject becomes a Name.
Token classify_literal(const std::string& literal) {
  if (auto whole = parse_whole_number(literal)) {
    Token token{TokenKind::Int, {}};
    token.integer = *whole;
    return token;
  }
  if (auto decimal = parse_decimal(literal)) {
    Token token{TokenKind::Float, {}};
    token.number = *decimal;
    return token;
  }
  if (literal == "true" || literal == "false") {
    Token token{TokenKind::Boolean, {}};
    token.truth = literal == "true";
    return token;
  }
  return Token{TokenKind::Name, literal};
}

// Sign items always hold exactly one character, so looking at text[0] is enough.
bool is_sign(const Item& item, char sign) { return item.kind == Item::Kind::Sign && item.text[0] == sign; }

}  // namespace

// These nine kinds assign; Equal is a comparison and is not among them.
bool is_assignment(TokenKind kind) {
  switch (kind) {
    case TokenKind::Assign:
    case TokenKind::PlusAssign:
    case TokenKind::MinusAssign:
    case TokenKind::StarAssign:
    case TokenKind::SlashAssign:
    case TokenKind::PercentAssign:
    case TokenKind::HatAssign:
    case TokenKind::AndAssign:
    case TokenKind::OrAssign: return true;
    default: return false;
  }
}

Result<std::vector<Token>> tokenize(std::string_view text) {
  const std::vector<Item> items = TRY(CharacterReader(text).read());

  std::vector<Token> tokens;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const Item& item = items[i];
    const Item* next = i + 1 < items.size() ? &items[i + 1] : nullptr;
    switch (item.kind) {
      // Spaces are dropped here; they have already done their work by sitting between signs.
      case Item::Kind::Space: break;
      case Item::Kind::String: tokens.push_back(Token{TokenKind::String, item.text}); break;
      case Item::Kind::Literal: {
        Token token = classify_literal(item.text);
        // An exponent with its sign, such as 1e-3: the literal, the sign
        // right behind it and the item after that read as one float.
        if (token.kind == TokenKind::Name && next && (is_sign(*next, '+') || is_sign(*next, '-')) &&
            i + 2 < items.size()) {
          // The third item is joined by its written form, whatever its kind. If the joined text
          // does not parse, nothing is consumed, and the items read as a name, a sign and whatever
          // follows.
          if (auto number = parse_decimal(item.text + next->text + items[i + 2].written)) {
            token = Token{TokenKind::Float, {}};
            token.number = *number;
            i += 2;
          }
        }
        tokens.push_back(std::move(token));
        break;
      }
      case Item::Kind::Sign: {
        const char sign = item.text[0];
        // Both characters must be directly adjacent, so "& &" fails; an '=' directly behind them
        // makes the assignment form, so "&&=" gives AndAssign.
        if (sign == '&' || sign == '|') {
          if (!next) return error("Found a partial token '{}' that should be followed by another partial token.", sign);
          if (!is_sign(*next, sign))
            return error("Found a partial token '{}' that should not be followed by '{}'.", sign, next->written);
          ++i;
          const bool assigns = i + 1 < items.size() && is_sign(items[i + 1], '=');
          if (assigns) ++i;
          if (sign == '&')
            tokens.push_back(sign_token(assigns ? TokenKind::AndAssign : TokenKind::And));
          else
            tokens.push_back(sign_token(assigns ? TokenKind::OrAssign : TokenKind::Or));
        } else if (auto combined = with_equals(sign); combined && next && is_sign(*next, '=')) {
          tokens.push_back(sign_token(*combined));
          ++i;
        } else {
          // single_sign covers every sign in kSigns except '&' and '|', which are handled above,
          // so the dereference always has a value.
          tokens.push_back(sign_token(*single_sign(sign)));
        }
        break;
      }
    }
  }
  return tokens;
}

}  // namespace quillmere::core::metadata::formula::expression

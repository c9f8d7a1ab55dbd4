#pragma once
// The first step of compiling: characters to tokens. White space and comments
// separate tokens; signs combine into operators only when nothing stands
// between them; runs of other characters are literals, classified as whole
// numbers, decimal numbers, booleans or names.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "result.h"

namespace quillmere::core::metadata::formula::expression {

enum class TokenKind : std::uint8_t {
  // signs and the operators made of them
  Plus,
  Minus,
  Star,
  Slash,
  Percent,
  Hat,
  Equal,
  NotEqual,
  Less,
  Greater,
  LessEqual,
  GreaterEqual,
  And,
  Or,
  Not,
  Assign,
  PlusAssign,
  MinusAssign,
  StarAssign,
  SlashAssign,
  PercentAssign,
  HatAssign,
  AndAssign,
  OrAssign,
  LeftParen,
  RightParen,
  Comma,
  Semicolon,
  // values
  Name,
  Int,
  Float,
  Boolean,
  String,
};

struct Token {
  TokenKind kind;
  std::string text;          // a name, or the content of a text literal
  std::int64_t integer = 0;  // Int
  double number = 0;         // Float
  bool truth = false;        // Boolean
};

bool is_assignment(TokenKind kind);

Result<std::vector<Token>> tokenize(std::string_view text);

}  // namespace quillmere::core::metadata::formula::expression

#include "log/line_shape.h"

#include <cctype>

namespace {

std::vector<LineShape::Token> Tokens(std::string_view format) {
  std::vector<LineShape::Token> tokens;
  std::size_t literalStart = 0;
  const auto flush = [&](std::size_t end) {
    if (end > literalStart) {
      tokens.push_back(
          {LineShape::Token::kLiteral, format.substr(literalStart, end - literalStart)});
    }
  };
  for (std::size_t i = 0; i < format.size();) {
    if (format[i] != '%') {
      ++i;
      continue;
    }
    const std::string_view rest = format.substr(i);
    struct Conversion {
      std::string_view text;
      LineShape::Token::Kind kind;
    };
    constexpr Conversion kConversions[] = {
        {"%s", LineShape::Token::kText},     {"%ls", LineShape::Token::kText},
        {"%ws", LineShape::Token::kText},    {"%i", LineShape::Token::kInteger},
        {"%f", LineShape::Token::kDecimal6}, {"%.1f", LineShape::Token::kDecimal1}};
    bool found = false;
    for (const Conversion& c : kConversions) {
      if (rest.substr(0, c.text.size()) == c.text) {
        flush(i);
        tokens.push_back({c.kind, {}});
        i += c.text.size();
        literalStart = i;
        found = true;
        break;
      }
    }
    if (!found) {
      ++i;  // "%%" and the like stay part of the literal; the log's formats have none
    }
  }
  flush(format.size());
  return tokens;
}

// The end of a number that printf writes for the conversion, from pos, or npos.
std::size_t NumberEnd(std::string_view text, std::size_t pos, LineShape::Token::Kind kind) {
  std::size_t i = pos;
  if (i < text.size() && text[i] == '-') {
    ++i;
  }
  const std::size_t digits = i;
  while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])) != 0) {
    ++i;
  }
  if (i == digits) {
    return std::string_view::npos;
  }
  if (kind == LineShape::Token::kInteger) {
    return i;
  }
  const std::size_t decimals = kind == LineShape::Token::kDecimal6 ? 6 : 1;
  if (i >= text.size() || text[i] != '.') {
    return std::string_view::npos;
  }
  ++i;
  for (std::size_t d = 0; d < decimals; ++d, ++i) {
    if (i >= text.size() || std::isdigit(static_cast<unsigned char>(text[i])) == 0) {
      return std::string_view::npos;
    }
  }
  return i;
}

// One pass: each string ends where the literal after it first stands (the last takes the rest),
// so no place is tried twice. The checker escapes the separators inside the values it cannot
// vouch for (a certificate's), so the first place is the boundary it wrote.
bool MatchTokens(std::string_view text, const std::vector<LineShape::Token>& tokens,
                 std::vector<std::string>* fields) {
  std::size_t pos = 0;
  for (std::size_t t = 0; t < tokens.size(); ++t) {
    const LineShape::Token& token = tokens[t];
    std::size_t end = std::string_view::npos;
    switch (token.kind) {
      case LineShape::Token::kLiteral:
        if (text.substr(pos, token.literal.size()) != token.literal) {
          return false;
        }
        pos += token.literal.size();
        continue;
      case LineShape::Token::kInteger:
      case LineShape::Token::kDecimal6:
      case LineShape::Token::kDecimal1:
        end = NumberEnd(text, pos, token.kind);
        break;
      case LineShape::Token::kText:
        if (t + 1 == tokens.size()) {
          end = text.size();
        } else if (tokens[t + 1].kind == LineShape::Token::kLiteral) {
          end = text.find(tokens[t + 1].literal, pos);
        }  // else two conversions in a row: not a shape the log has
        break;
    }
    if (end == std::string_view::npos) {
      return false;
    }
    fields->emplace_back(text.substr(pos, end - pos));
    pos = end;
  }
  return pos == text.size();
}

}  // namespace

LineShape::LineShape(std::string_view format) : tokens_(Tokens(format)) {}

bool LineShape::Match(std::string_view message, std::vector<std::string>* fields) const {
  return MatchTokens(message, tokens_, fields);
}

bool MatchLine(std::string_view message, std::string_view format,
               std::vector<std::string>* fields) {
  fields->clear();
  return LineShape(format).Match(message, fields);
}

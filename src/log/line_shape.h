// A line shape of the log: one of the printf formats log_lines.h holds, split once, that a log
// message (the line without its timestamp) is matched against. Each conversion (%s, %ls, %ws, %i,
// %f, %.1f) gives one field, in order: a string ends where the literal after it first stands, the
// last one takes the rest; numbers take what printf writes for them. One pass over the message,
// no place tried twice, whatever it holds; the checker escapes the separators inside the values it
// cannot vouch for (a certificate's), so the first place is the boundary it wrote. Stateless
// after construction; any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

class LineShape {
 public:
  struct Token {
    enum Kind { kLiteral, kText, kInteger, kDecimal6, kDecimal1 } kind;
    std::string_view literal;  // of a kLiteral, inside the format
  };

  LineShape() = default;
  // `format` must outlive the shape: log_lines.h's are constants.
  explicit LineShape(std::string_view format);

  // Whether the message has this shape; its fields appended to `fields` when it has.
  bool Match(std::string_view message, std::vector<std::string>* fields) const;

 private:
  std::vector<Token> tokens_;
};

// The same for one format, once: `fields` cleared first.
bool MatchLine(std::string_view message, std::string_view format, std::vector<std::string>* fields);

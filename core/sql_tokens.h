#pragma once
// The tokens of an SQL statement as the SQLite library's tokenizer splits
// them: names and numbers, the four quotings ("...", [...], `...`, '...')
// with doubled quotes, parentheses and commas; blanks and both kinds of
// comment separate them. Works on UTF-8 and UTF-16 texts alike; positions
// are in the text's own units.

#include <cstddef>
#include <string>
#include <string_view>
#include <type_traits>

#include "core/text_codec.h"

namespace korvel::sql {

enum class TokenKind { Word, Quoted, String, Open, Close, Comma, Other, End };

struct Token {
  TokenKind kind = TokenKind::End;
  size_t begin = 0;
  size_t end = 0;
  bool unterminated = false;  // a quote or comment that the text ends inside
};

template <typename Ch>
bool IdChar(Ch c) {
  const auto u = static_cast<std::make_unsigned_t<Ch>>(c);
  return (u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || u == '_' ||
         u == '$' || u >= 0x80;
}

template <typename Ch>
bool Space(Ch c) {
  return c == ' ' || (c >= 9 && c <= 13);
}

// The tokens of a statement, as the library's tokenizer splits them;
// blanks and comments separate them.
template <typename Ch>
class Tokenizer {
 public:
  using View = std::basic_string_view<Ch>;
  Tokenizer(View text, size_t from) : t_(text), p_(from) {}

  Token Next() {
    SkipSpaceAndComments();
    Token k;
    k.begin = p_;
    if (p_ >= t_.size()) {
      k.kind = TokenKind::End;
      k.end = p_;
      k.unterminated = unterminated_;
      return k;
    }
    const Ch c = t_[p_];
    if (c == '"' || c == '`' || c == '\'' || c == '[') {
      const Ch close = c == '[' ? Ch(']') : c;
      size_t q = p_ + 1;
      bool closed = false;
      while (q < t_.size()) {
        if (t_[q] == close) {
          if (close != ']' && q + 1 < t_.size() && t_[q + 1] == close) {
            q += 2;
            continue;
          }
          closed = true;
          ++q;
          break;
        }
        ++q;
      }
      k.kind = c == '\'' ? TokenKind::String : TokenKind::Quoted;
      k.unterminated = !closed;
      p_ = q;
    } else if (c >= '0' && c <= '9') {
      size_t q = p_;
      while (q < t_.size() &&
             (IdChar(t_[q]) || t_[q] == '.' ||
              ((t_[q] == '+' || t_[q] == '-') && (t_[q - 1] == 'e' || t_[q - 1] == 'E')))) {
        ++q;
      }
      k.kind = TokenKind::Word;
      p_ = q;
    } else if (IdChar(c)) {
      size_t q = p_;
      while (q < t_.size() && IdChar(t_[q])) ++q;
      k.kind = TokenKind::Word;
      p_ = q;
    } else {
      k.kind = c == '('   ? TokenKind::Open
               : c == ')' ? TokenKind::Close
               : c == ',' ? TokenKind::Comma
                          : TokenKind::Other;
      ++p_;
    }
    k.end = p_;
    return k;
  }

 private:
  void SkipSpaceAndComments() {
    for (;;) {
      while (p_ < t_.size() && Space(t_[p_])) ++p_;
      if (p_ + 1 < t_.size() && t_[p_] == '-' && t_[p_ + 1] == '-') {
        while (p_ < t_.size() && t_[p_] != '\n') ++p_;
        continue;
      }
      if (p_ + 1 < t_.size() && t_[p_] == '/' && t_[p_ + 1] == '*') {
        size_t q = p_ + 2;
        while (q + 1 < t_.size() && !(t_[q] == '*' && t_[q + 1] == '/')) ++q;
        if (q + 1 >= t_.size()) {
          p_ = t_.size();
          unterminated_ = true;
          return;
        }
        p_ = q + 2;
        continue;
      }
      return;
    }
  }

  View t_;
  size_t p_;
  bool unterminated_ = false;
};

template <typename Ch>
bool IsWord(std::basic_string_view<Ch> t, const Token& k, std::string_view word) {
  if (k.kind != TokenKind::Word || k.end - k.begin != word.size()) return false;
  for (size_t i = 0; i < word.size(); ++i) {
    if (AsciiUpper(static_cast<char16_t>(t[k.begin + i])) !=
        AsciiUpper(static_cast<char16_t>(word[i]))) {
      return false;
    }
  }
  return true;
}

// The text of a name token without its quotes, doubled quotes made single;
// a quoted name the text ends inside gives what there is of it.
template <typename Ch>
std::basic_string<Ch> Unquoted(std::basic_string_view<Ch> t, const Token& k) {
  const std::basic_string_view<Ch> v = t.substr(k.begin, k.end - k.begin);
  if (v.empty() || (v[0] != '"' && v[0] != '`' && v[0] != '\'' && v[0] != '[')) {
    return std::basic_string<Ch>(v);
  }
  const Ch close = v[0] == '[' ? Ch(']') : v[0];
  std::basic_string<Ch> name;
  for (size_t i = 1; i < v.size(); ++i) {
    if (v[i] != close) {
      name += v[i];
    } else if (close != ']' && i + 1 < v.size() && v[i + 1] == close) {
      name += close;
      ++i;
    } else {
      break;
    }
  }
  return name;
}

}  // namespace korvel::sql

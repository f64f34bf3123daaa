// The Jet dialect that the programs write, rewritten into SQLite's in one place.
#include "platform/ado/JetSql.h"

#include <cctype>
#include <cstdio>
#include <vector>

#include "platform/core/Text.h"

namespace platform::ado {
namespace {

enum class Kind { Space, Text, Identifier, QuotedName, Number, Date, Parameter, Punct };

struct Token {
  Kind kind;
  std::string text;    // as it will be written
  std::string word;    // bare identifiers: the name; texts: the value
  std::string prefix;  // written before text (Null-safe concatenation)
  std::string suffix;
};

bool IsIdentStart(unsigned char c) { return std::isalpha(c) || c == '_' || c >= 0x80; }
bool IsIdentChar(unsigned char c) { return std::isalnum(c) || c == '_' || c >= 0x80; }

std::string QuoteText(std::string_view value) {
  std::string out = "'";
  for (char c : value) {
    out += c;
    if (c == '\'') out += '\'';
  }
  out += '\'';
  return out;
}

// #m/d/yyyy#, #m/d/yyyy h:n[:s]#, #yyyy-m-d[ h:n[:s]]# with an optional AM/PM.
std::optional<std::string> JetDate(std::string_view body) {
  // Splits the body into three numbers joined by one separator, which must be '/' or '-' and the
  // same both times. A first number above 31 is read as the year (yyyy-m-d); otherwise the order
  // is m/d/yyyy. A year below 100 is rejected, so two-digit years fail.
  std::string text(Trim(body));
  int a = 0, b = 0, c = 0, h = 0, n = 0, s = 0;
  char sep1 = 0, sep2 = 0;
  int used = 0;
  // %n records how many characters the date used, so the time is read from what follows.
  if (std::sscanf(text.c_str(), "%d%c%d%c%d%n", &a, &sep1, &b, &sep2, &c, &used) != 5 ||
      sep1 != sep2 || (sep1 != '/' && sep1 != '-'))
    return std::nullopt;
  int year, month, day;
  if (a > 31) {
    year = a, month = b, day = c;
  } else {
    month = a, day = b, year = c;
  }
  std::string rest(Trim(std::string_view(text).substr(static_cast<std::size_t>(used))));
  if (!rest.empty()) {
    int timeUsed = 0;
    // Tries h:n:s first; when fewer than three numbers are read, it rereads as h:n with seconds 0,
    // and timeUsed then comes from that second read.
    int got = std::sscanf(rest.c_str(), "%d:%d:%d%n", &h, &n, &s, &timeUsed);
    if (got != 3) {
      s = 0;
      if (std::sscanf(rest.c_str(), "%d:%d%n", &h, &n, &timeUsed) != 2) return std::nullopt;
    }
    std::string ampm = ToUpperAscii(Trim(std::string_view(rest).substr(static_cast<std::size_t>(timeUsed))));
    // 3 PM becomes 15 and 12 AM becomes 0; 12 PM stays 12. Any trailing word other than AM or PM
    // rejects the date.
    if (ampm == "PM" && h < 12) h += 12;
    else if (ampm == "AM" && h == 12) h = 0;
    else if (!ampm.empty() && ampm != "AM" && ampm != "PM") return std::nullopt;
  }
  if (month < 1 || month > 12 || day < 1 || day > 31 || h > 23 || n > 59 || s > 59 || year < 100)
    return std::nullopt;
  char out[96];
  // Zero-padded and single-quoted, so the date becomes a SQLite text literal of the form
  // 'yyyy-mm-dd hh:nn:ss'.
  std::snprintf(out, sizeof out, "'%04d-%02d-%02d %02d:%02d:%02d'", year, month, day, h, n, s);
  return std::string(out);
}

// Keeps every piece of the statement, spaces included, as a token, so concatenating the tokens'
// texts rebuilds the statement with only the rewritten tokens changed. Returns false with error at
// the first unterminated text, [name] or #date#, and tokens may then hold a partial list.
bool Tokenize(std::string_view sql, std::vector<Token>& tokens, std::string& error) {
  std::size_t i = 0;
  while (i < sql.size()) {
    unsigned char c = static_cast<unsigned char>(sql[i]);
    std::size_t start = i;
    if (std::isspace(c)) {
      while (i < sql.size() && std::isspace(static_cast<unsigned char>(sql[i]))) ++i;
      tokens.push_back({Kind::Space, std::string(sql.substr(start, i - start)), {}, {}, {}});
    } else if (c == '\'' || c == '"') {
      std::string value;
      ++i;
      bool closed = false;
      while (i < sql.size()) {
        if (sql[i] == static_cast<char>(c)) {
          if (i + 1 < sql.size() && sql[i + 1] == static_cast<char>(c)) {
            value += static_cast<char>(c);
            i += 2;
            continue;
          }
          ++i;
          closed = true;
          break;
        }
        value += sql[i++];
      }
      if (!closed) {
        error = "unterminated text in the statement";
        return false;
      }
      tokens.push_back({Kind::Text, QuoteText(value), value, {}, {}});
    } else if (c == '[') {
      std::size_t end = sql.find(']', i + 1);
      if (end == std::string_view::npos) {
        error = "unterminated [name] in the statement";
        return false;
      }
      std::string name(sql.substr(i + 1, end - i - 1));
      i = end + 1;
      tokens.push_back({Kind::QuotedName, QuoteName(name), name, {}, {}});
    } else if (c == '#') {
      std::size_t end = sql.find('#', i + 1);
      std::optional<std::string> date;
      if (end != std::string_view::npos) date = JetDate(sql.substr(i + 1, end - i - 1));
      if (!date) {
        error = "a #date# that is not a date";
        return false;
      }
      i = end + 1;
      tokens.push_back({Kind::Date, *date, {}, {}, {}});
    } else if (std::isdigit(c) || (c == '.' && i + 1 < sql.size() && std::isdigit(static_cast<unsigned char>(sql[i + 1])))) {
      while (i < sql.size() && (std::isalnum(static_cast<unsigned char>(sql[i])) || sql[i] == '.')) ++i;
      tokens.push_back({Kind::Number, std::string(sql.substr(start, i - start)), {}, {}, {}});
    } else if (IsIdentStart(c)) {
      while (i < sql.size() && IsIdentChar(static_cast<unsigned char>(sql[i]))) ++i;
      std::string word(sql.substr(start, i - start));
      tokens.push_back({Kind::Identifier, word, word, {}, {}});
    } else if (c == '?') {
      ++i;
      tokens.push_back({Kind::Parameter, "?", {}, {}, {}});
    } else {
      // Only these two-character operators are kept together; every other character becomes a
      // one-character token.
      static const char* const pairs[] = {"<>", "<=", ">=", "!=", "||"};
      std::size_t len = 1;
      for (const char* p : pairs)
        if (sql.substr(i, 2) == p) len = 2;
      i += len;
      std::string text(sql.substr(start, len));
      // Jet has no comments: "--" is two minus signs and "/*" a division, never the
      // start of a comment that would hide the rest of the statement.
      if ((text == "-" || text == "/") && i < sql.size() && (sql[i] == '-' || sql[i] == '*')) text += ' ';
      tokens.push_back({Kind::Punct, text, {}, {}, {}});
    }
  }
  return true;
}

// Only bare identifiers match a keyword, and case is ignored, so a [Select] name or a 'Select'
// text never counts as the word SELECT.
bool IsWord(const Token& t, std::string_view word) {
  return t.kind == Kind::Identifier && EqualsNoCase(t.word, word);
}
bool IsPunct(const Token& t, std::string_view p) { return t.kind == Kind::Punct && t.text == p; }

// Indexes of the significant (non-space) tokens.
std::vector<std::size_t> Significant(const std::vector<Token>& tokens) {
  std::vector<std::size_t> sig;
  for (std::size_t i = 0; i < tokens.size(); ++i)
    if (tokens[i].kind != Kind::Space) sig.push_back(i);
  return sig;
}

// First significant position of the operand that ends at position end.
std::size_t OperandStart(const std::vector<Token>& tokens, const std::vector<std::size_t>& sig, std::size_t end) {
  std::size_t p = end;
  if (IsPunct(tokens[sig[p]], ")")) {
    int depth = 0;
    for (;; --p) {
      if (IsPunct(tokens[sig[p]], ")")) ++depth;
      if (IsPunct(tokens[sig[p]], "(") && --depth == 0) break;
      if (p == 0) return 0;
    }
    if (p > 0 && tokens[sig[p - 1]].kind == Kind::Identifier) --p;
    return p;
  }
  while (p >= 2 && IsPunct(tokens[sig[p - 1]], ".") &&
         (tokens[sig[p - 2]].kind == Kind::Identifier || tokens[sig[p - 2]].kind == Kind::QuotedName))
    p -= 2;
  return p;
}

// Last significant position of the operand that starts at position start.
std::size_t OperandEnd(const std::vector<Token>& tokens, const std::vector<std::size_t>& sig, std::size_t start) {
  std::size_t p = start;
  if (tokens[sig[p]].kind == Kind::Identifier && p + 1 < sig.size() && IsPunct(tokens[sig[p + 1]], "(")) ++p;
  if (IsPunct(tokens[sig[p]], "(")) {
    int depth = 0;
    for (; p < sig.size(); ++p) {
      if (IsPunct(tokens[sig[p]], "(")) ++depth;
      if (IsPunct(tokens[sig[p]], ")") && --depth == 0) return p;
    }
    return sig.size() - 1;
  }
  while (p + 2 < sig.size() && IsPunct(tokens[sig[p + 1]], ".") &&
         (tokens[sig[p + 2]].kind == Kind::Identifier || tokens[sig[p + 2]].kind == Kind::QuotedName))
    p += 2;
  return p;
}

// The prefix is prepended and the suffix appended, so wrapping one token twice nests evenly. a & b
// & c yields COALESCE(a,'')||COALESCE(COALESCE(b,''),'')||COALESCE(c,'').
void Wrap(Token& first, Token& last) {
  first.prefix = "COALESCE(" + first.prefix;
  last.suffix += ",'')";
}

}  // namespace

std::string JetLikePattern(std::string_view pattern) {
  std::string out;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    char c = pattern[i];
    if (c == '[' && i + 2 < pattern.size() && pattern[i + 2] == ']') {
      char literal = pattern[i + 1];
      if (literal == '%' || literal == '_' || literal == '\\') out += '\\';
      out += literal;
      i += 2;
    } else if (c == '*') {
      out += '%';
    } else if (c == '?') {
      out += '_';
    } else if (c == '%' || c == '_' || c == '\\') {
      out += '\\';
      out += c;
    } else {
      out += c;
    }
  }
  return out;
}

// One pass over the significant tokens edits their texts in place, and the tokens are then joined.
// A failure can come only from tokenizing.
std::optional<std::string> TranslateJetSql(std::string_view jet, std::string* error) {
  std::vector<Token> tokens;
  std::string problem;
  if (!Tokenize(jet, tokens, problem)) {
    if (error) *error = problem;
    return std::nullopt;
  }
  std::vector<std::size_t> sig = Significant(tokens);
  std::string limit;

  for (std::size_t p = 0; p < sig.size(); ++p) {
    Token& t = tokens[sig[p]];
    const Token* before = p > 0 ? &tokens[sig[p - 1]] : nullptr;
    const Token* after = p + 1 < sig.size() ? &tokens[sig[p + 1]] : nullptr;
    // A name after '.' is a qualified column, so only Index is quoted there; True and False are
    // not rewritten in that position.
    bool qualified = before && IsPunct(*before, ".");
    if (t.kind == Kind::Identifier && qualified) {
      if (EqualsNoCase(t.word, "Index")) t.text = QuoteName(t.word);
    } else if (t.kind == Kind::Identifier) {
      // A name followed by '(' is a call, so a function named True or False is left as it is.
      bool call = after && IsPunct(*after, "(");
      if (!call && EqualsNoCase(t.word, "True")) {
        t.text = "-1";
      } else if (!call && EqualsNoCase(t.word, "False")) {
        t.text = "0";
      } else if (EqualsNoCase(t.word, "Index") &&
                 !(before && (IsWord(*before, "CREATE") || IsWord(*before, "UNIQUE") || IsWord(*before, "DROP")))) {
        t.text = QuoteName(t.word);
      } else if (call && EqualsNoCase(t.word, "Now") && p + 2 < sig.size() && IsPunct(tokens[sig[p + 2]], ")")) {
        t.text = "datetime('now','localtime')";
        tokens[sig[p + 1]].text.clear();
        tokens[sig[p + 2]].text.clear();
      } else if (EqualsNoCase(t.word, "TOP") && before &&
                 (IsWord(*before, "SELECT") || IsWord(*before, "DISTINCT")) && after && after->kind == Kind::Number) {
        limit = after->text;
        t.text.clear();
        if (sig[p] + 1 < tokens.size() && tokens[sig[p] + 1].kind == Kind::Space) tokens[sig[p] + 1].text.clear();
        tokens[sig[p + 1]].text.clear();
        // Drop the blank that followed the removed number.
        if (sig[p + 1] + 1 < tokens.size() && tokens[sig[p + 1] + 1].kind == Kind::Space) tokens[sig[p + 1] + 1].text.clear();
      } else if (EqualsNoCase(t.word, "LIKE") && after && after->kind == Kind::Text) {
        Token& pattern = tokens[sig[p + 1]];
        pattern.text = QuoteText(JetLikePattern(pattern.word)) + " ESCAPE '\\'";
      }
    } else if (IsPunct(t, "&") && p > 0 && p + 1 < sig.size()) {
      std::size_t leftStart = OperandStart(tokens, sig, p - 1);
      std::size_t rightEnd = OperandEnd(tokens, sig, p + 1);
      Wrap(tokens[sig[leftStart]], tokens[sig[p - 1]]);
      Wrap(tokens[sig[p + 1]], tokens[sig[rightEnd]]);
      t.text = "||";
    }
  }

  std::string out;
  // Prefix and suffix surround each token's text, and a cleared token disappears from the output.
  for (const Token& t : tokens) out += t.prefix + t.text + t.suffix;
  if (!limit.empty()) {
    // Trailing blanks and semicolons are cut so that LIMIT ends the statement; the semicolon is
    // dropped.
    std::size_t end = out.find_last_not_of(" \t\r\n;");
    out = out.substr(0, end == std::string::npos ? 0 : end + 1) + " LIMIT " + limit;
  }
  return out;
}

// A double quote inside the name is doubled: a"b becomes "a""b".
std::string QuoteName(std::string_view name) {
  std::string out = "\"";
  for (char c : name) {
    out += c;
    if (c == '"') out += '"';
  }
  out += '"';
  return out;
}

}  // namespace platform::ado

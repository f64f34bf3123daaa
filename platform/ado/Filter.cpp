// The criteria of a Recordset's Filter property, evaluated on rows held in memory.
#include "platform/ado/Filter.h"

#include <cctype>
#include <vector>

#include "platform/ado/JetSql.h"
#include "platform/core/Text.h"

namespace platform::ado {

// Node of the parse tree: And and Or nodes use only left and right, and comparison nodes leave
// them null and use field, op and value instead. Children are held as shared pointers to const, so
// copies of a FilterExpression share one tree and never change it.
struct FilterExpression::Node {
  enum class Op { And, Or, Eq, Ne, Lt, Gt, Le, Ge, Like } op;
  std::shared_ptr<const Node> left, right;  // And / Or
  std::string field;                        // comparisons
  Value value;
};

namespace {

using Node = FilterExpression::Node;

// Cursor over the criteria text. Every query skips whitespace first, so the parser never deals
// with blanks between tokens.
struct Lexer {
  std::string_view text;
  std::size_t pos = 0;

  void SkipSpace() {
    while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos]))) ++pos;
  }
  bool AtEnd() {
    SkipSpace();
    return pos >= text.size();
  }
  bool Peek(char c) {
    SkipSpace();
    return pos < text.size() && text[pos] == c;
  }
  // Matches the word without regard to case only when no letter, digit or "_" follows it, so
  // "ORDER" is not read as OR followed by "DER". On failure only the blanks are consumed.
  bool Keyword(std::string_view word) {
    SkipSpace();
    if (pos + word.size() > text.size()) return false;
    if (!EqualsNoCase(text.substr(pos, word.size()), word)) return false;
    std::size_t end = pos + word.size();
    if (end < text.size() && (std::isalnum(static_cast<unsigned char>(text[end])) || text[end] == '_')) return false;
    pos = end;
    return true;
  }
};

// Recursive descent with OR binding looser than AND, so "A=1 OR B=2 AND C=3" groups as A=1 OR (B=2
// AND C=3). Each Parse method returns null or false after recording the first error through Fail.
class Parser {
 public:
  explicit Parser(std::string_view text) { lex_.text = text; }

  // A tree comes back only when the whole text is consumed and no error was recorded. For "A=1
  // B=2", ParseOr stops after A=1, the text is not at its end, and the error reads "unexpected
  // text after the criteria at position 5".
  std::shared_ptr<const Node> ParseAll(std::string& error) {
    auto node = ParseOr();
    if (node && !lex_.AtEnd()) Fail("unexpected text after the criteria");
    if (!error_.empty()) {
      error = error_;
      return nullptr;
    }
    return node;
  }

 private:
  // Only the first failure is kept, because the callers that unwind after it may call Fail again.
  // The position is 1-based.
  void Fail(const std::string& why) {
    if (error_.empty()) error_ = why + " at position " + std::to_string(lex_.pos + 1);
  }

  // Left-associative: "A=1 OR B=2 OR C=3" builds Or(Or(A,B),C). A failed right side discards the
  // whole tree, since its error is already recorded.
  std::shared_ptr<const Node> ParseOr() {
    auto left = ParseAnd();
    while (left && lex_.Keyword("OR")) {
      auto right = ParseAnd();
      if (!right) return nullptr;
      left = std::make_shared<Node>(Node{Node::Op::Or, left, right, {}, {}});
    }
    return left;
  }

  std::shared_ptr<const Node> ParseAnd() {
    auto left = ParseFactor();
    while (left && lex_.Keyword("AND")) {
      auto right = ParseFactor();
      if (!right) return nullptr;
      left = std::make_shared<Node>(Node{Node::Op::And, left, right, {}, {}});
    }
    return left;
  }

  // Either a parenthesised group or one clause "field op value". Stepping over "(" or ")" directly
  // is sound only because Peek has already skipped the blanks in front of it.
  std::shared_ptr<const Node> ParseFactor() {
    if (lex_.Peek('(')) {
      ++lex_.pos;
      auto inner = ParseOr();
      if (!inner) return nullptr;
      if (!lex_.Peek(')')) {
        Fail("missing )");
        return nullptr;
      }
      ++lex_.pos;
      return inner;
    }
    std::string field;
    if (!ParseName(field)) return nullptr;
    Node::Op op;
    if (!ParseOperator(op)) return nullptr;
    Value value;
    if (!ParseValue(value)) return nullptr;
    return std::make_shared<Node>(Node{op, nullptr, nullptr, field, value});
  }

  // A bracketed name takes every character up to the first "]", with no escape. A bare name takes
  // letters, digits, "_", "." and any byte of 0x80 or above, so UTF-8 names pass whole.
  bool ParseName(std::string& name) {
    lex_.SkipSpace();
    std::string_view t = lex_.text;
    if (lex_.pos < t.size() && t[lex_.pos] == '[') {
      std::size_t end = t.find(']', lex_.pos);
      if (end == std::string_view::npos) {
        Fail("missing ]");
        return false;
      }
      name = std::string(t.substr(lex_.pos + 1, end - lex_.pos - 1));
      lex_.pos = end + 1;
      return true;
    }
    std::size_t start = lex_.pos;
    while (lex_.pos < t.size() &&
           (std::isalnum(static_cast<unsigned char>(t[lex_.pos])) || t[lex_.pos] == '_' || t[lex_.pos] == '.' ||
            static_cast<unsigned char>(t[lex_.pos]) >= 0x80))
      ++lex_.pos;
    if (start == lex_.pos) {
      Fail("a field name was expected");
      return false;
    }
    name = std::string(t.substr(start, lex_.pos - start));
    return true;
  }

  bool ParseOperator(Node::Op& op) {
    lex_.SkipSpace();
    std::string_view rest = lex_.text.substr(lex_.pos);
    struct Entry { std::string_view text; Node::Op op; };
    // Two-character operators come first: otherwise "<=" would match "<" and leave "=5" to be read
    // as the value, which fails. Symbol operators need no blank after them, while LIKE needs a
    // word boundary.
    static const Entry entries[] = {{"<>", Node::Op::Ne}, {"<=", Node::Op::Le}, {">=", Node::Op::Ge},
                                    {"=", Node::Op::Eq},  {"<", Node::Op::Lt},  {">", Node::Op::Gt}};
    for (const Entry& e : entries) {
      if (rest.substr(0, e.text.size()) == e.text) {
        lex_.pos += e.text.size();
        op = e.op;
        return true;
      }
    }
    if (lex_.Keyword("LIKE")) {
      op = Node::Op::Like;
      return true;
    }
    Fail("a comparison operator was expected");
    return false;
  }

  bool ParseValue(Value& value) {
    lex_.SkipSpace();
    std::string_view t = lex_.text;
    if (lex_.pos >= t.size()) {
      Fail("a value was expected");
      return false;
    }
    char c = t[lex_.pos];
    // Either quote opens a text, and a doubled quote of the same kind stands for one: 'O''Brien'
    // reads as O'Brien.
    if (c == '\'' || c == '"') {
      std::string text;
      ++lex_.pos;
      while (lex_.pos < t.size()) {
        if (t[lex_.pos] == c) {
          if (lex_.pos + 1 < t.size() && t[lex_.pos + 1] == c) {
            text += c;
            lex_.pos += 2;
            continue;
          }
          ++lex_.pos;
          value = Value(text);
          return true;
        }
        text += t[lex_.pos++];
      }
      Fail("unterminated text");
      return false;
    }
    // The whole #...#, delimiters included, goes through TranslateJetSql. The first and last
    // characters of the translation are then dropped, and the rest is kept as a text value. A
    // failed translation, or one shorter than two characters, is refused.
    if (c == '#') {
      std::size_t end = t.find('#', lex_.pos + 1);
      if (end == std::string_view::npos) {
        Fail("unterminated #date#");
        return false;
      }
      std::string sql(t.substr(lex_.pos, end - lex_.pos + 1));
      auto translated = TranslateJetSql(sql);
      if (!translated || translated->size() < 2) {
        Fail("a #date# that is not a date");
        return false;
      }
      value = Value(translated->substr(1, translated->size() - 2));
      lex_.pos = end + 1;
      return true;
    }
    if (lex_.Keyword("NULL")) {
      value = Value::Null();
      return true;
    }
    if (lex_.Keyword("TRUE")) {
      value = Value(true);
      return true;
    }
    if (lex_.Keyword("FALSE")) {
      value = Value(false);
      return true;
    }
    // An optional sign, then digits and dots, at least one of them a digit. Any dot makes a
    // Double: "-12" becomes Integer -12 and "1.5" becomes Double 1.5. A lone sign or dot restores
    // the position before failing, so the error points at the value.
    std::size_t start = lex_.pos;
    if (c == '-' || c == '+') ++lex_.pos;
    bool digits = false, dot = false;
    while (lex_.pos < t.size() && (std::isdigit(static_cast<unsigned char>(t[lex_.pos])) || t[lex_.pos] == '.')) {
      if (t[lex_.pos] == '.') dot = true; else digits = true;
      ++lex_.pos;
    }
    if (!digits) {
      lex_.pos = start;
      Fail("a value was expected");
      return false;
    }
    std::string number(t.substr(start, lex_.pos - start));
    value = dot ? Value(std::stod(number)) : Value(static_cast<long long>(std::stoll(number)));
    return true;
  }

  Lexer lex_;
  std::string error_;
};

// Booleans count as numeric, so they compare through Double() with numbers.
bool IsNumeric(const Value& v) {
  return v.kind() == Value::Kind::Integer || v.kind() == Value::Kind::Double || v.kind() == Value::Kind::Boolean;
}

// An optional sign, then digits and dots, with at least one digit, blanks around them ignored: "
// 42 " qualifies, while "4a" and "." do not.
bool LooksNumeric(const std::string& text) {
  std::string_view t = Trim(text);
  if (t.empty()) return false;
  std::size_t i = (t[0] == '-' || t[0] == '+') ? 1 : 0;
  bool digit = false;
  for (; i < t.size(); ++i) {
    if (std::isdigit(static_cast<unsigned char>(t[i]))) digit = true;
    else if (t[i] != '.') return false;
  }
  return digit;
}

// Wildcards * and % match any run of characters, _ and ? one character.
bool LikeMatch(std::string_view text, std::string_view pattern) {
  // Backtracking match: starP and starT remember the last star and the text position it was tried
  // from. On a mismatch the star absorbs one more character. For "abcd" against "a*d", the star
  // absorbs "b", then "c", and then "d" matches. The match is anchored at both ends,
  // case-insensitive, and a wildcard character cannot be escaped.
  std::size_t t = 0, p = 0, starP = std::string_view::npos, starT = 0;
  while (t < text.size()) {
    if (p < pattern.size() && (pattern[p] == '*' || pattern[p] == '%')) {
      starP = p++;
      starT = t;
    } else if (p < pattern.size() &&
               (pattern[p] == '_' || pattern[p] == '?' ||
                std::toupper(static_cast<unsigned char>(pattern[p])) == std::toupper(static_cast<unsigned char>(text[t])))) {
      ++p;
      ++t;
    } else if (starP != std::string_view::npos) {
      p = starP + 1;
      t = ++starT;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && (pattern[p] == '*' || pattern[p] == '%')) ++p;
  return p == pattern.size();
}

// Compares as numbers only when one side is typed numeric and both read as numbers. Otherwise it
// compares upper-cased texts. So a field holding text "10" is greater than the value 9, but less
// than the text '9'.
int Compare(const Value& field, const Value& value) {
  if (IsNumeric(field) || IsNumeric(value)) {
    bool fieldOk = IsNumeric(field) || LooksNumeric(field.Text());
    bool valueOk = IsNumeric(value) || LooksNumeric(value.Text());
    if (fieldOk && valueOk) {
      double a = field.Double(), b = value.Double();
      return a < b ? -1 : (a > b ? 1 : 0);
    }
  }
  std::string a = ToUpperAscii(field.Text()), b = ToUpperAscii(value.Text());
  return a < b ? -1 : (a > b ? 1 : 0);
}

// And and Or short-circuit. A field the lookup does not know makes its clause false, even for
// "<>". With NULL on either side, "=" holds only when both are null, "<>" holds unless both are,
// and every other operator is false.
bool Evaluate(const Node& node, const FilterExpression::FieldLookup& lookup) {
  switch (node.op) {
    case Node::Op::And: return Evaluate(*node.left, lookup) && Evaluate(*node.right, lookup);
    case Node::Op::Or: return Evaluate(*node.left, lookup) || Evaluate(*node.right, lookup);
    default: break;
  }
  const Value* field = lookup(node.field);
  if (!field) return false;
  if (node.value.IsNull() || field->IsNull()) {
    bool bothNull = node.value.IsNull() && field->IsNull();
    if (node.op == Node::Op::Eq) return bothNull;
    if (node.op == Node::Op::Ne) return !bothNull;
    return false;
  }
  // LIKE works on the field's text, bypassing Compare's numeric rule.
  if (node.op == Node::Op::Like) return LikeMatch(field->Text(), node.value.Text());
  int c = Compare(*field, node.value);
  switch (node.op) {
    case Node::Op::Eq: return c == 0;
    case Node::Op::Ne: return c != 0;
    case Node::Op::Lt: return c < 0;
    case Node::Op::Gt: return c > 0;
    case Node::Op::Le: return c <= 0;
    case Node::Op::Ge: return c >= 0;
    default: return false;
  }
}

// Depth-first, left before right, so names come in the order they are written, duplicates kept. A
// clause on the empty bracketed name "[]" is not listed.
void CollectFields(const Node& node, std::vector<std::string>& out) {
  if (node.left) CollectFields(*node.left, out);
  if (node.right) CollectFields(*node.right, out);
  if (!node.field.empty()) out.push_back(node.field);
}

}  // namespace

// error is written only on failure and only when given.
std::optional<FilterExpression> FilterExpression::Parse(std::string_view criteria, std::string* error) {
  Parser parser(criteria);
  std::string why;
  auto root = parser.ParseAll(why);
  if (!root) {
    if (error) *error = why;
    return std::nullopt;
  }
  FilterExpression expression;
  expression.root_ = root;
  return expression;
}

// A FilterExpression that was not produced by Parse has no root and matches nothing.
bool FilterExpression::Matches(const FieldLookup& lookup) const { return root_ && Evaluate(*root_, lookup); }

std::vector<std::string> FilterExpression::FieldNames() const {
  std::vector<std::string> names;
  if (root_) CollectFields(*root_, names);
  return names;
}

// O'Brien becomes 'O''Brien', which ParseValue reads back as O'Brien.
std::string FilterExpression::QuoteValue(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out + "'";
}

}  // namespace platform::ado

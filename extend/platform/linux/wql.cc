/*
 * Turns a query text into a class name and a condition tree, then tests objects against that tree.
 * The Lexer feeds the Parser one lexeme at a time, and the Parser descends through Condition, Term
 * and Factor, building Nodes and noting the property names it meets. Parse hands over the finished
 * Query only on success. Query::Matches later walks the tree and fetches values through the
 * caller's reader, so this code needs no knowledge of where properties come from.
 */
#include "wql.h"

#include <cwctype>

namespace linux_layer {
namespace wql {

namespace {

wchar_t Fold(wchar_t c) { return static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c))); }

enum class Token { End, Word, Text, Star, Open, Close, Equal, NotEqual, Bad };

struct Lexeme {
  Token token = Token::End;
  std::wstring text;
};

class Lexer {
 public:
  explicit Lexer(const std::wstring& text) : text_(text) {}

  Lexeme Next() {
    while (pos_ < text_.size() && std::iswspace(static_cast<wint_t>(text_[pos_]))) ++pos_;
    Lexeme lex;
    // At the end of the text the position stays put, so further calls keep returning End.
    if (pos_ >= text_.size()) return lex;
    const wchar_t c = text_[pos_];
    if (c == L'*') return Single(Token::Star);
    if (c == L'(') return Single(Token::Open);
    if (c == L')') return Single(Token::Close);
    if (c == L'=') return Single(Token::Equal);
    if (c == L'<' || c == L'!') {
      // Only "<>" and "!=" are accepted; a lone "<" or "<=" becomes Bad, which no grammar rule
      // takes, so the parse fails.
      if (pos_ + 1 < text_.size() && text_[pos_ + 1] == (c == L'<' ? L'>' : L'=')) {
        pos_ += 2;
        lex.token = Token::NotEqual;
        return lex;
      }
      return Single(Token::Bad);
    }
    if (c == L'\'' || c == L'"') {
      // A quote inside the text is written twice.
      ++pos_;
      for (;;) {
        if (pos_ >= text_.size()) {
          lex.token = Token::Bad;
          return lex;
        }
        if (text_[pos_] == c) {
          // 'O''Brien' yields O'Brien. Only the quote that opened the text needs doubling; the
          // other kind is an ordinary character.
          if (pos_ + 1 < text_.size() && text_[pos_ + 1] == c) {
            lex.text += c;
            pos_ += 2;
            continue;
          }
          ++pos_;
          break;
        }
        lex.text += text_[pos_++];
      }
      lex.token = Token::Text;
      return lex;
    }
    // Digits may continue a word but not start one: Win32_Processor is a word, 32bit is Bad.
    if (IsWordChar(c) && !(c >= L'0' && c <= L'9')) {
      while (pos_ < text_.size() && IsWordChar(text_[pos_])) lex.text += text_[pos_++];
      lex.token = Token::Word;
      return lex;
    }
    return Single(Token::Bad);
  }

 private:
  static bool IsWordChar(wchar_t c) {
    return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') || c == L'_';
  }
  Lexeme Single(Token token) {
    ++pos_;
    Lexeme lex;
    lex.token = token;
    return lex;
  }

  // A reference, not a copy: the query text must outlive the lexer.
  const std::wstring& text_;
  size_t pos_ = 0;
};

}  // namespace

bool SameName(const std::wstring& a, const std::wstring& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Fold(a[i]) != Fold(b[i])) return false;
  }
  return true;
}

bool Like(const std::wstring& value, const std::wstring& pattern) {
  // Greedy matching with one back-track point for the last '%' seen.
  size_t v = 0, p = 0;
  size_t starP = std::wstring::npos, starV = 0;
  while (v < value.size()) {
    // The wildcard is tested before the literal comparison, so a '%' in the value cannot use up a
    // '%' of the pattern.
    if (p < pattern.size() && pattern[p] == L'%') {
      starP = p++;
      starV = v;
    } else if (p < pattern.size() && (pattern[p] == L'_' || Fold(pattern[p]) == Fold(value[v]))) {
      ++p;
      ++v;
    } else if (starP != std::wstring::npos) {
      // On a mismatch the last '%' takes one more character and the rest of the pattern is tried
      // again. With "abcbd" and "%bd", the 'b' at index 1 matches but 'c' is not 'd', so matching
      // resumes at index 2 and succeeds from index 3.
      p = starP + 1;
      v = ++starV;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == L'%') ++p;
  return p == pattern.size();
}

// And and Or use both children and Not only `left`. The other kinds are leaves that use `property`
// and, except for the null tests, `text`.
struct Node {
  enum Kind { And, Or, Not, IsNull, IsNotNull, LikeText, Equal, NotEqual } kind;
  std::unique_ptr<Node> left, right;
  std::wstring property;
  std::wstring text;

  bool Eval(const PropertyReader& read) const {
    switch (kind) {
      case And:
        // Short-circuiting matters here: when the left side decides, the reader is not called for
        // the right side, so its properties need not be read.
        return left->Eval(read) && right->Eval(read);
      case Or:
        return left->Eval(read) || right->Eval(read);
      case Not:
        return !left->Eval(read);
      default:
        break;
    }
    const std::optional<std::wstring> value = read(property);
    switch (kind) {
      case IsNull:
        return !value;
      case IsNotNull:
        return value.has_value();
      case LikeText:
        return value && Like(*value, text);
      case Equal:
        return value && SameName(*value, text);
      case NotEqual:
        // For a null property both = and <> are false, so <> is not simply the opposite of =.
        return value && !SameName(*value, text);
      default:
        return false;
    }
  }
};

namespace {

class Parser {
 public:
  Parser(const std::wstring& text, std::vector<std::wstring>* properties)
      : lexer_(text), properties_(properties) {
    // Loads the first lexeme, since every test below looks at `current_`.
    Advance();
  }

  // Consumes the word only on a match, so callers can try alternatives in turn. A quoted 'OR' is a
  // Text token and is never taken for a keyword.
  bool Keyword(const wchar_t* word) {
    if (current_.token == Token::Word && SameName(current_.text, word)) {
      Advance();
      return true;
    }
    return false;
  }
  bool Is(Token token) const { return current_.token == token; }
  bool Take(Token token) {
    if (!Is(token)) return false;
    Advance();
    return true;
  }
  bool Name(std::wstring* out) {
    if (!Is(Token::Word) || IsReserved(current_.text)) return false;
    *out = current_.text;
    Advance();
    return true;
  }

  // The parser, the evaluation and the tree's destruction all recurse, so
  // both the nesting and the size of a condition are bounded: a text beyond
  // either is refused instead of running the stack out.
  static constexpr int kMaxDepth = 64;
  static constexpr int kMaxNodes = 1024;

  // OR binds loosest because its operands are whole Terms: a OR b AND c becomes Or(a, And(b, c)).
  // A null result means failure and passes up unchanged, including when Join refuses a node.
  std::unique_ptr<Node> Condition() {
    std::unique_ptr<Node> left = Term();
    while (left && Keyword(L"OR")) {
      std::unique_ptr<Node> right = Term();
      if (!right) return nullptr;
      left = Join(Node::Or, std::move(left), std::move(right));
    }
    return left;
  }

 private:
  static bool IsReserved(const std::wstring& word) {
    for (const wchar_t* reserved : {L"SELECT", L"FROM", L"WHERE", L"AND", L"OR", L"NOT", L"IS", L"NULL", L"LIKE"}) {
      if (SameName(word, reserved)) return true;
    }
    return false;
  }
  std::unique_ptr<Node> Join(Node::Kind kind, std::unique_ptr<Node> left, std::unique_ptr<Node> right) {
    // Leaves and joining nodes share this counter. 512 comparisons linked by AND need 512 + 511 =
    // 1023 nodes and fit; 513 need 1025 and are refused.
    if (++nodes_ > kMaxNodes) return nullptr;
    auto node = std::make_unique<Node>();
    node->kind = kind;
    node->left = std::move(left);
    node->right = std::move(right);
    return node;
  }

  std::unique_ptr<Node> Term() {
    std::unique_ptr<Node> left = Factor();
    while (left && Keyword(L"AND")) {
      std::unique_ptr<Node> right = Factor();
      if (!right) return nullptr;
      left = Join(Node::And, std::move(left), std::move(right));
    }
    return left;
  }

  // Counts the nesting of NOT and parentheses while a factor is parsed.
  struct Nesting {
    explicit Nesting(int* depth) : depth_(depth) { ++*depth_; }
    ~Nesting() { --*depth_; }
    int* depth_;
  };

  std::unique_ptr<Node> Factor() {
    // The destructor lowers the depth on every return path. The innermost comparison counts as a
    // level too, so 63 parentheses around it pass and 64 do not.
    const Nesting nesting(&depth_);
    if (depth_ > kMaxDepth) return nullptr;
    if (Keyword(L"NOT")) {
      // Calling Factor rather than Condition makes NOT bind tighter than AND: NOT a AND b means
      // (NOT a) AND b.
      std::unique_ptr<Node> inner = Factor();
      if (!inner) return nullptr;
      return Join(Node::Not, std::move(inner), nullptr);
    }
    if (Take(Token::Open)) {
      std::unique_ptr<Node> inner = Condition();
      if (!inner || !Take(Token::Close)) return nullptr;
      return inner;
    }
    if (++nodes_ > kMaxNodes) return nullptr;
    auto node = std::make_unique<Node>();
    if (!Name(&node->property)) return nullptr;
    // Names are kept as written and in order, with repeats.
    properties_->push_back(node->property);
    if (Keyword(L"IS")) {
      const bool negated = Keyword(L"NOT");
      if (!Keyword(L"NULL")) return nullptr;
      node->kind = negated ? Node::IsNotNull : Node::IsNull;
      return node;
    }
    if (Keyword(L"NOT")) {
      if (!Keyword(L"LIKE") || !Is(Token::Text)) return nullptr;
      node->kind = Node::LikeText;
      // The text must be copied before Advance overwrites `current_`, which is why the token is
      // tested with Is and not Take.
      node->text = current_.text;
      Advance();
      return Join(Node::Not, std::move(node), nullptr);
    }
    if (Keyword(L"LIKE")) {
      node->kind = Node::LikeText;
    } else if (Take(Token::Equal)) {
      node->kind = Node::Equal;
    } else if (Take(Token::NotEqual)) {
      node->kind = Node::NotEqual;
    } else {
      return nullptr;
    }
    if (!Is(Token::Text)) return nullptr;
    node->text = current_.text;
    Advance();
    return node;
  }

  void Advance() { current_ = lexer_.Next(); }

  Lexer lexer_;
  Lexeme current_;
  std::vector<std::wstring>* properties_;
  int depth_ = 0;
  int nodes_ = 0;
};

}  // namespace

// Defaulted here because Node is only declared in the header, and destroying a unique_ptr to it
// needs the complete type.
Query::Query() = default;
Query::~Query() = default;
Query::Query(Query&&) noexcept = default;
Query& Query::operator=(Query&&) noexcept = default;

bool Query::Matches(const PropertyReader& read) const { return !where_ || where_->Eval(read); }

bool Parse(const std::wstring& text, Query* out) {
  // Built in a local, so `*out` stays untouched on failure. The parser holds a pointer to the
  // local's property list, so the query is moved out only once parsing is done.
  Query query;
  Parser parser(text, &query.properties_);
  if (!parser.Keyword(L"SELECT") || !parser.Take(Token::Star) || !parser.Keyword(L"FROM") ||
      !parser.Name(&query.className_)) {
    return false;
  }
  if (parser.Keyword(L"WHERE")) {
    query.where_ = parser.Condition();
    // A null tree after WHERE is a failure; it must not be kept, because Matches takes null to
    // mean no condition.
    if (!query.where_) return false;
  }
  // Anything left over, such as an unmatched ")" or a Bad lexeme, makes the whole query invalid.
  if (!parser.Is(Token::End)) return false;
  *out = std::move(query);
  return true;
}

}  // namespace wql
}  // namespace linux_layer

// Sections: tokens; the lexer; the parser (or, and, not, comparison, sum, unary, primary).
#include "formula_parser.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <vector>

namespace qv::formula {

// Positions are kept as offsets from 0 and shown counted from 1, so an error at offset 0 reads "at
// position 1". The "but found" part is dropped when the error carries no found text.
std::string FormulaError::Message() const {
  std::string m = "at position " + std::to_string(position + 1) + ": expected " + expected;
  if (!found.empty()) m += " but found " + found;
  return m;
}

namespace {

// ---- Tokens -------------------------------------------------------------------------------

enum class TokenKind { kEnd, kNumber, kText, kField, kWord, kSymbol, kBad };

// One lexical unit. It owns a copy of its text, so tokens do not depend on the formula text
// staying alive. For kEnd the text is empty and position is the length of the formula.
struct Token {
  TokenKind kind = TokenKind::kEnd;
  size_t position = 0;
  std::string text;  // kText: the content; kField: between the braces; kWord/kSymbol: as written
  // Set for kNumber only; text then holds the digits that were converted, for use in messages.
  double number = 0;
};

// Works byte by byte. The cast to unsigned char is needed because tolower is undefined for
// negative values, which bytes above 127 would give where char is signed.
std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Words a token for the "but found" part of an error. A text is named without its content, while
// the other tokens are quoted as they stand.
std::string Describe(const Token& t) {
  switch (t.kind) {
    case TokenKind::kEnd:
      return "end of formula";
    case TokenKind::kNumber:
      return "the number " + t.text;
    case TokenKind::kText:
      return "a text";
    case TokenKind::kField:
      return "the field {" + t.text + "}";
    case TokenKind::kWord:
    case TokenKind::kSymbol:
    case TokenKind::kBad:
      return "\"" + t.text + "\"";
  }
  return "?";
}

// ---- The lexer ----------------------------------------------------------------------------

// Splits the whole text first; a bad token stops the list and carries its own error.
class Lexer {
 public:
  explicit Lexer(std::string_view text) : text_(text) {}

  // Each pass skips white space and picks the token kind from the next character. A successful
  // list ends with a kEnd token, so it is never empty; the parser relies on that to look at the
  // current token without a bounds check.
  std::variant<std::vector<Token>, FormulaError> Run() {
    std::vector<Token> tokens;
    for (;;) {
      while (pos_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[pos_]))) ++pos_;
      Token t;
      t.position = pos_;
      if (pos_ >= text_.size()) {
        tokens.push_back(t);
        return tokens;
      }
      char c = text_[pos_];
      if (c == '"' || c == '\'') {
        // A text runs to the next quote of the same kind, and there is no escape character. The
        // other kind of quote may stand inside: 'say "hi"' is one token.
        size_t end = text_.find(c, pos_ + 1);
        if (end == std::string_view::npos)
          return FormulaError{text_.size(), std::string("a closing quote ") + c, "end of formula"};
        t.kind = TokenKind::kText;
        t.text = std::string(text_.substr(pos_ + 1, end - pos_ - 1));
        pos_ = end + 1;
      } else if (c == '{') {
        size_t end = text_.find('}', pos_ + 1);
        if (end == std::string_view::npos)
          return FormulaError{text_.size(), "a closing brace \"}\"", "end of formula"};
        t.kind = TokenKind::kField;
        t.text = std::string(text_.substr(pos_ + 1, end - pos_ - 1));
        // Refuses {} and braces around spaces alone. Any other content is kept exactly as written,
        // including spaces at its ends, because resolving the reference is left to binding.
        if (t.text.find_first_not_of(' ') == std::string::npos)
          return FormulaError{pos_ + 1, "a field name", "\"}\""};
        pos_ = end + 1;
      } else if (std::isdigit(static_cast<unsigned char>(c)) ||
                 (c == '.' && pos_ + 1 < text_.size() &&
                  std::isdigit(static_cast<unsigned char>(text_[pos_ + 1])))) {
        // Only the run that can belong to the number (digits, a point, an exponent with its
        // sign) is copied for the conversion.
        size_t run = pos_;
        auto digit = [&](size_t at) {
          return at < text_.size() && std::isdigit(static_cast<unsigned char>(text_[at]));
        };
        while (digit(run) || (run < text_.size() && text_[run] == '.')) ++run;
        // The exponent joins the number only if a digit follows the "e" and its optional sign.
        // "2e+5" is taken whole; for "2e+" the run stops after "2" and the letter check below
        // refuses the "e".
        if (run < text_.size() && (text_[run] == 'e' || text_[run] == 'E')) {
          size_t exponent = run + 1;
          if (exponent < text_.size() && (text_[exponent] == '+' || text_[exponent] == '-'))
            ++exponent;
          if (digit(exponent)) {
            run = exponent;
            while (digit(run)) ++run;
          }
        }
        std::string s(text_.substr(pos_, run - pos_));
        char* end = nullptr;
        t.number = std::strtod(s.c_str(), &end);
        // strtod may stop before the end of the run. For "1.2.3" it converts "1.2", so length is 3
        // and ".3" becomes a second number token, which the parser then refuses for want of an
        // operator.
        size_t length = static_cast<size_t>(end - s.c_str());
        t.kind = TokenKind::kNumber;
        t.text = s.substr(0, length);
        // strtod gives infinity on overflow, as for "1e999". Stopping it here keeps infinities out
        // of number literals.
        if (!std::isfinite(t.number))
          return FormulaError{t.position, "a number of at most about 1e308",
                              "the number " + t.text};
        pos_ += length;
        // A letter or underscore may not touch a number. "12abc" is refused at the "a" instead of
        // being split into a number and a word, and "0x10" is refused at the "x".
        if (pos_ < text_.size() &&
            (std::isalpha(static_cast<unsigned char>(text_[pos_])) || text_[pos_] == '_'))
          return FormulaError{pos_, "an operator or the end of the number",
                              "\"" + std::string(1, text_[pos_]) + "\""};
      } else if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
        size_t start = pos_;
        while (pos_ < text_.size() &&
               (std::isalnum(static_cast<unsigned char>(text_[pos_])) || text_[pos_] == '_'))
          ++pos_;
        t.kind = TokenKind::kWord;
        t.text = std::string(text_.substr(start, pos_ - start));
      } else {
        // The two-character symbols must come before their one-character beginnings, since the
        // first match wins. With "<" ahead of "<=", the text "<=" would split into "<" and "=".
        static const char* const kSymbols[] = {"<>", "<=", ">=", "=", "<", ">",
                                               "(",  ")",  ",",  "+", "-"};
        // Starts out as bad and is overwritten when a symbol matches, so a token still kBad after
        // the loop matched none of them.
        t.kind = TokenKind::kBad;
        t.text = std::string(1, c);
        for (const char* s : kSymbols) {
          if (text_.substr(pos_).starts_with(s)) {
            t.kind = TokenKind::kSymbol;
            t.text = s;
            break;
          }
        }
        if (t.kind == TokenKind::kBad)
          return FormulaError{pos_, "a field, a value, an operator or a bracket", Describe(t)};
        pos_ += t.text.size();
      }
      tokens.push_back(std::move(t));
    }
  }

 private:
  std::string_view text_;
  size_t pos_ = 0;
};

// ---- The parser ---------------------------------------------------------------------------

struct FunctionName {
  const char* name;  // in lower case, as words are compared
  Function function;
  // The exact number of arguments; ParseCall accepts neither fewer nor more.
  size_t arguments;
};
// A new function needs a row here, an enumerator in Function and a case in FunctionText. The
// spelling there must equal this name once lowered, or rendered calls would not parse again. The
// row order is also the order in which the unknown-function error lists the names.
constexpr FunctionName kFunctions[] = {
    {"lowercase", Function::kLowerCase, 1},
    {"uppercase", Function::kUpperCase, 1},
    {"isnull", Function::kIsNull, 1},
    {"remainder", Function::kRemainder, 2},
    {"length", Function::kLength, 1},
    {"domain", Function::kDomain, 1},
    {"day", Function::kDay, 1},
    {"week", Function::kWeek, 1},
    {"month", Function::kMonth, 1},
    {"year", Function::kYear, 1},
};

// Brackets, "not", signs and the terms of a sum nest the tree; past this depth a formula is
// refused rather than exhausting the stack of the recursive parser, binder and evaluator.
constexpr int kMaxDepth = 256;

// Recursive descent with one token of lookahead, plus a second one to recognize an unknown call.
// Each level calls the next tighter one: or, and, not, comparison, sum, unary minus, primary. A
// null node means failure, with error_ already set, so callers just pass the null upward.
class Parser {
 public:
  explicit Parser(std::vector<Token> tokens) : tokens_(std::move(tokens)) {}

  ParseResult Run() {
    // An empty or blank formula gets its own message; otherwise ParsePrimary would ask for a field
    // or a value.
    if (Peek().kind == TokenKind::kEnd) {
      Fail("a formula");
      return *error_;
    }
    auto node = ParseOr();
    if (error_) return *error_;
    // ParseOr stops at the first token it cannot use. Without this check the rest of a text such
    // as "{a} {b}" would be dropped silently.
    if (Peek().kind != TokenKind::kEnd) {
      Fail("an operator (and, or, =, ...) or the end of the formula");
      return *error_;
    }
    return node;
  }

 private:
  using NodePtr = std::unique_ptr<Node>;

  // Counts one level of nesting while it lives.
  class Nesting {
   public:
    explicit Nesting(int& depth) : depth_(depth) { ++depth_; }
    ~Nesting() { --depth_; }
    Nesting(const Nesting&) = delete;
    Nesting& operator=(const Nesting&) = delete;

   private:
    int& depth_;
  };
  // Asked after a Nesting has counted the new level, so level 256 passes and level 257 is refused.
  bool TooDeep() const { return depth_ > kMaxDepth; }
  NodePtr FailDeep() {
    return Fail("at most " + std::to_string(kMaxDepth) +
                " levels of brackets, \"not\", signs and terms");
  }

  const Token& Peek() const { return tokens_[index_]; }
  // Does not move past the final kEnd token, so Peek stays in range however often this is called.
  // The reference stays valid because the token list is not changed during parsing.
  const Token& Take() { return tokens_[index_ < tokens_.size() - 1 ? index_++ : index_]; }
  // The word must be given in lower case. The check of the kind keeps a quoted "and" from being
  // taken for the operator.
  bool IsWord(const char* word) const {
    return Peek().kind == TokenKind::kWord && Lower(Peek().text) == word;
  }
  bool IsSymbol(const char* symbol) const {
    return Peek().kind == TokenKind::kSymbol && Peek().text == symbol;
  }
  // Keeps the first error only, which is the one closest to the cause; later calls while the
  // recursion unwinds cannot replace it. It returns null so that a parse method can fail in one
  // return statement.
  NodePtr Fail(std::string expected) {
    if (!error_) error_ = FormulaError{Peek().position, std::move(expected), Describe(Peek())};
    return nullptr;
  }
  static NodePtr Make(NodeKind kind, size_t position) {
    auto n = std::make_unique<Node>();
    n->kind = kind;
    n->position = position;
    return n;
  }

  // A chain of one operator word: a or b or c gives one node with three children.
  template <typename Next>
  NodePtr ParseChain(const char* word, NodeKind kind, Next next) {
    size_t position = Peek().position;
    NodePtr first = (this->*next)();
    // Without the operator word the operand is returned as it is, so a kAnd or kOr node from here
    // has at least two children. It is also how a failure of the first operand is passed on.
    if (!first || !IsWord(word)) return first;
    NodePtr chain = Make(kind, position);
    chain->children.push_back(std::move(first));
    while (IsWord(word)) {
      Take();
      NodePtr operand = (this->*next)();
      if (!operand) return nullptr;
      chain->children.push_back(std::move(operand));
    }
    return chain;
  }

  NodePtr ParseOr() { return ParseChain("or", NodeKind::kOr, &Parser::ParseAnd); }
  NodePtr ParseAnd() { return ParseChain("and", NodeKind::kAnd, &Parser::ParseNot); }

  // "not" binds looser than a comparison: not {a} = 1 means not ({a} = 1). It is not accepted
  // inside a sum, so {a} = not {b} needs brackets around the "not".
  NodePtr ParseNot() {
    if (!IsWord("not")) return ParseComparison();
    Nesting nesting(depth_);
    if (TooDeep()) return FailDeep();
    NodePtr n = Make(NodeKind::kNot, Take().position);
    NodePtr operand = ParseNot();
    if (!operand) return nullptr;
    n->children.push_back(std::move(operand));
    return n;
  }

  // Only looks and leaves the token in place. Whole tokens are compared, so "<" does not match
  // "<=" and the order of the tables does not matter.
  std::optional<CompareOp> PeekCompareOp() const {
    static const std::pair<const char*, CompareOp> kSymbolOps[] = {
        {"=", CompareOp::kEq},  {"<>", CompareOp::kNe}, {"<", CompareOp::kLt},
        {"<=", CompareOp::kLe}, {">", CompareOp::kGt},  {">=", CompareOp::kGe}};
    static const std::pair<const char*, CompareOp> kWordOps[] = {
        {"in", CompareOp::kIn}, {"startswith", CompareOp::kStartsWith}, {"like", CompareOp::kLike}};
    for (auto& [s, op] : kSymbolOps)
      if (IsSymbol(s)) return op;
    for (auto& [w, op] : kWordOps)
      if (IsWord(w)) return op;
    return std::nullopt;
  }

  NodePtr ParseComparison() {
    size_t position = Peek().position;
    NodePtr left = ParseSum();
    if (!left) return nullptr;
    auto op = PeekCompareOp();
    if (!op) return left;
    Take();
    NodePtr right = ParseSum();
    if (!right) return nullptr;
    NodePtr n = Make(NodeKind::kCompare, position);
    n->op = *op;
    n->children.push_back(std::move(left));
    n->children.push_back(std::move(right));
    // Comparisons do not chain: 1 < 2 < 3 is refused at the second "<". With brackets, (1 < 2) =
    // true gets through the parser, and the types are left to binding.
    if (PeekCompareOp())
      return Fail("\"and\", \"or\" or a closing bracket between two comparisons");
    return n;
  }

  NodePtr ParseSum() {
    size_t position = Peek().position;
    NodePtr left = ParseUnary();
    // Each term of a sum nests the tree one level deeper (a + b + c is (a + b) + c).
    int terms = 0;
    while (left && (IsSymbol("+") || IsSymbol("-"))) {
      // The loop adds tree levels without recursing, so they are counted here on top of the
      // nesting already open. At depth_ 0 a sum may have 256 operators; at depth_ 10 it may have
      // 246.
      if (depth_ + ++terms > kMaxDepth) return FailDeep();
      NodeKind kind = Take().text == "+" ? NodeKind::kAdd : NodeKind::kSubtract;
      NodePtr right = ParseUnary();
      if (!right) return nullptr;
      NodePtr n = Make(kind, position);
      n->children.push_back(std::move(left));
      n->children.push_back(std::move(right));
      // The sum so far becomes the left child of the next operator, which makes subtraction group
      // from the left: 5 - 2 - 1 is (5 - 2) - 1 = 2.
      left = std::move(n);
    }
    return left;
  }

  // The lexer produces no signed numbers, so -5 becomes kNegate over the literal 5. The sign binds
  // tighter than a sum: -{a} + {b} is (-{a}) + {b}.
  NodePtr ParseUnary() {
    if (!IsSymbol("-")) return ParsePrimary();
    Nesting nesting(depth_);
    if (TooDeep()) return FailDeep();
    NodePtr n = Make(NodeKind::kNegate, Take().position);
    NodePtr operand = ParseUnary();
    if (!operand) return nullptr;
    n->children.push_back(std::move(operand));
    return n;
  }

  NodePtr ParsePrimary() {
    // This reference still names the same token after Take, which moves the index and not the
    // tokens.
    const Token& t = Peek();
    switch (t.kind) {
      case TokenKind::kNumber: {
        NodePtr n = Make(NodeKind::kLiteral, t.position);
        n->literal = Value::Number(Take().number);
        return n;
      }
      case TokenKind::kText: {
        NodePtr n = Make(NodeKind::kLiteral, t.position);
        n->literal = Value::Text(Take().text);
        return n;
      }
      case TokenKind::kField: {
        NodePtr n = Make(NodeKind::kField, t.position);
        // The field number stays -1 until binding resolves this text.
        n->fieldText = Take().text;
        return n;
      }
      case TokenKind::kSymbol:
        if (t.text == "(") {
          Nesting nesting(depth_);
          if (TooDeep()) return FailDeep();
          Take();
          // Brackets restart at the loosest level. They leave no node of their own, so the inner
          // node is returned with its own position, after the bracket.
          NodePtr inner = ParseOr();
          if (!inner) return nullptr;
          if (!IsSymbol(")")) return Fail("a closing bracket \")\"");
          Take();
          return inner;
        }
        break;
      case TokenKind::kWord: {
        std::string word = Lower(t.text);
        if (word == "true" || word == "false") {
          NodePtr n = Make(NodeKind::kLiteral, t.position);
          n->literal = Value::Boolean(word == "true");
          Take();
          return n;
        }
        for (const FunctionName& f : kFunctions)
          if (word == f.name) return ParseCall(f);
        // A word before a bracket is meant as a call: say which functions there are.
        if (index_ + 1 < tokens_.size() && tokens_[index_ + 1].kind == TokenKind::kSymbol &&
            tokens_[index_ + 1].text == "(") {
          std::string known;
          for (const FunctionName& f : kFunctions)
            known += (known.empty() ? "" : ", ") + std::string(FunctionText(f.function));
          // Set directly because the found text here says more than Describe would. The test keeps
          // the rule of Fail that the first error stands.
          if (!error_)
            error_ = FormulaError{t.position, "a function (" + known + ")",
                                  "the unknown function \"" + t.text + "\""};
          return nullptr;
        }
        return Fail("a field, a value, a function or an opening bracket");
      }
      default:
        break;
    }
    return Fail("a field, a value, a function or an opening bracket");
  }

  // REQUIRES: the current token is the function's name, as ParsePrimary has checked.
  NodePtr ParseCall(const FunctionName& f) {
    Nesting nesting(depth_);
    if (TooDeep()) return FailDeep();
    NodePtr n = Make(NodeKind::kCall, Take().position);
    n->function = f.function;
    if (!IsSymbol("("))
      return Fail(std::string("an opening bracket \"(\" after ") + FunctionText(f.function));
    Take();
    for (size_t i = 0; i < f.arguments; ++i) {
      if (i > 0) {
        if (!IsSymbol(",")) return Fail("a comma \",\" before the next argument");
        Take();
      }
      // An argument may be a whole formula, conditions included. It ends at a comma or bracket
      // because neither is an operator.
      NodePtr argument = ParseOr();
      if (!argument) return nullptr;
      n->children.push_back(std::move(argument));
    }
    if (!IsSymbol(")")) {
      // A comma here means too many arguments: Length({a}, {b}) fails at the comma and the message
      // says that Length takes 1. Too few are caught in the loop, so Remainder({a}) fails at the
      // ")" for want of a comma.
      return Fail(IsSymbol(",")
                      ? std::string("a closing bracket \")\": ") + FunctionText(f.function) +
                            " takes " + std::to_string(f.arguments) + " argument(s)"
                      : "a closing bracket \")\"");
    }
    Take();
    return n;
  }

  std::vector<Token> tokens_;
  size_t index_ = 0;
  // Open levels of "not", minus, brackets and calls, raised and lowered through Nesting, so early
  // returns restore it too.
  int depth_ = 0;
  std::optional<FormulaError> error_;
};

}  // namespace

// The whole text is split before any parsing, so a lexical error is reported ahead of a syntax
// error that stands earlier: "+ #" complains about the "#".
ParseResult ParseFormula(std::string_view text) {
  auto lexed = Lexer(text).Run();
  if (auto* e = std::get_if<FormulaError>(&lexed)) return *e;
  return Parser(std::move(std::get<std::vector<Token>>(lexed))).Run();
}

// The spellings must stay those that PeekCompareOp accepts, so that a rendered comparison parses
// again.
const char* CompareOpText(CompareOp op) {
  switch (op) {
    case CompareOp::kEq:
      return "=";
    case CompareOp::kNe:
      return "<>";
    case CompareOp::kLt:
      return "<";
    case CompareOp::kLe:
      return "<=";
    case CompareOp::kGt:
      return ">";
    case CompareOp::kGe:
      return ">=";
    case CompareOp::kIn:
      return "in";
    case CompareOp::kStartsWith:
      return "startswith";
    case CompareOp::kLike:
      return "like";
  }
  return "?";
}

const char* FunctionText(Function f) {
  switch (f) {
    case Function::kLowerCase:
      return "LowerCase";
    case Function::kUpperCase:
      return "UpperCase";
    case Function::kIsNull:
      return "IsNull";
    case Function::kRemainder:
      return "Remainder";
    case Function::kLength:
      return "Length";
    case Function::kDomain:
      return "Domain";
    case Function::kDay:
      return "Day";
    case Function::kWeek:
      return "Week";
    case Function::kMonth:
      return "Month";
    case Function::kYear:
      return "Year";
  }
  return "?";
}

namespace {

// A text literal in the language: quotes that the text holds are joined in from the other kind.
std::string QuoteText(const std::string& s) {
  if (s.find('"') == std::string::npos) return "\"" + s + "\"";
  if (s.find('\'') == std::string::npos) return "'" + s + "'";
  // With both kinds of quote inside, each double quote is cut out as a text of its own: a"b'c
  // becomes "a" + '"' + "b'c". Parsed again, this is a sum of texts and no longer a single
  // literal.
  std::string out = "\"";
  for (char c : s) out += c == '"' ? std::string("\" + '\"' + \"") : std::string(1, c);
  return out + "\"";
}

std::string RenderLiteral(const Value& v) {
  switch (v.type()) {
    case ValueType::kText:
      return QuoteText(v.text());
    // Written as a quoted text, since the language has no date literal; the parser would read it
    // back as a text.
    case ValueType::kDateTime:
      return "\"" + FormatDateTimeText(v.time()) + "\"";
    case ValueType::kNull:
      return "null";
    case ValueType::kNumber: {
      // The shortest form that reads back as the same number.
      char buffer[40];
      // 17 significant digits always identify a double, and fewer often do. 0.1 is settled at 15
      // digits, while the sum of 0.1 and 0.2 reads back unequal at 15 and 16 and needs
      // 0.30000000000000004.
      for (int digits = 15; digits <= 17; ++digits) {
        std::snprintf(buffer, sizeof buffer, "%.*g", digits, v.number());
        if (std::strtod(buffer, nullptr) == v.number()) break;
      }
      return buffer;
    }
    default:
      return DisplayText(v);
  }
}

}  // namespace

// Recurses through the tree and relies on each node having the children its kind calls for; the
// count is not checked. {a} or {b} and not {c} = 1 gives ({a} or ({b} and (not ({c} = 1)))). A
// chain gets one pair of brackets around all its terms.
std::string RenderNode(const Node& n) {
  auto child = [&](size_t i) { return RenderNode(*n.children[i]); };
  switch (n.kind) {
    case NodeKind::kLiteral:
      return RenderLiteral(n.literal);
    case NodeKind::kField:
      return "{" + n.fieldText + "}";
    case NodeKind::kNot:
      return "(not " + child(0) + ")";
    case NodeKind::kAnd:
    case NodeKind::kOr: {
      std::string out = "(";
      for (size_t i = 0; i < n.children.size(); ++i) {
        if (i > 0) out += n.kind == NodeKind::kAnd ? " and " : " or ";
        out += child(i);
      }
      return out + ")";
    }
    case NodeKind::kCompare:
      return "(" + child(0) + " " + CompareOpText(n.op) + " " + child(1) + ")";
    case NodeKind::kAdd:
      return "(" + child(0) + " + " + child(1) + ")";
    case NodeKind::kSubtract:
      return "(" + child(0) + " - " + child(1) + ")";
    case NodeKind::kNegate:
      return "(-" + child(0) + ")";
    case NodeKind::kCall: {
      std::string out = std::string(FunctionText(n.function)) + "(";
      for (size_t i = 0; i < n.children.size(); ++i) out += (i ? ", " : "") + child(i);
      return out + ")";
    }
  }
  return std::string();
}

}  // namespace qv::formula

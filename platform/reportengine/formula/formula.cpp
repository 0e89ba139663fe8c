// Sections: table fields; binding and type checks; evaluation; functions; conditions.
#include "formula.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

#include "qv/calendar.h"

namespace qv::formula {

namespace {

// The casts to unsigned char are needed because std::tolower is undefined for negative values
// other than EOF, which a plain char above 127 can be.
bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}
std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

// ---- Table fields -------------------------------------------------------------------------

TableFields::TableFields(std::string alias, std::vector<std::pair<std::string, ValueType>> fields)
    : alias_(std::move(alias)), fields_(std::move(fields)) {}

// The position in the list becomes the field index; of two names that differ only in case the
// first one wins.
int TableFields::Find(std::string_view name) const {
  for (size_t i = 0; i < fields_.size(); ++i)
    if (EqualNoCase(fields_[i].first, name)) return static_cast<int>(i);
  return -1;
}

std::optional<FieldSlot> TableFields::Resolve(std::string_view reference) const {
  // The alias is tried first so that a field whose own name holds a dot stays reachable as
  // {alias.name}; a bare name is tried last.
  if (reference.size() > alias_.size() && reference[alias_.size()] == '.' &&
      EqualNoCase(reference.substr(0, alias_.size()), alias_)) {
    // With the alias "Inbox", "inbox.Size" has its dot at index 5 and looks up "Size". If that
    // finds nothing, the whole reference is still tried as a plain name below.
    int i = Find(reference.substr(alias_.size() + 1));
    if (i >= 0) return FieldSlot{i, fields_[static_cast<size_t>(i)].second};
  }
  int i = Find(reference);
  if (i >= 0) return FieldSlot{i, fields_[static_cast<size_t>(i)].second};
  return std::nullopt;
}

// ---- Binding and type checks --------------------------------------------------------------

namespace {

// Gives each node its type and each field node its index, writing into the tree that the parser
// built. Children are bound before their parent, so a parent's check can rely on their types, and
// the first error met ends the walk. Operations whose operands are all literals are replaced by
// their result on the way up.
class Binder {
 public:
  explicit Binder(const FieldResolver& fields) : fields_(fields) {}

  std::optional<FormulaError> Bind(Node& n) {
    for (auto& c : n.children)
      if (auto e = Bind(*c)) return e;
    switch (n.kind) {
      case NodeKind::kLiteral:
        n.type = n.literal.type();
        return std::nullopt;
      case NodeKind::kField: {
        auto slot = fields_.Resolve(n.fieldText);
        if (!slot)
          return FormulaError{n.position, "a field of the table",
                              "the unknown field {" + n.fieldText + "}"};
        // Evaluation reads fields by this index alone, so the records given to a formula must
        // number their fields as the resolver does.
        n.fieldIndex = slot->index;
        n.type = slot->type;
        return std::nullopt;
      }
      case NodeKind::kNot:
      case NodeKind::kAnd:
      case NodeKind::kOr:
        for (auto& c : n.children)
          if (auto e = Expect(*c, ValueType::kBoolean)) return e;
        n.type = ValueType::kBoolean;
        return std::nullopt;
      case NodeKind::kCompare:
        return BindCompare(n);
      case NodeKind::kAdd:
        // The left operand decides what "+" means: a text asks for a text on the right and joins
        // them, and anything else falls through to the number rule.
        if (n.children[0]->type == ValueType::kText) {
          if (auto e = Expect(*n.children[1], ValueType::kText)) return e;
          n.type = ValueType::kText;
          return Fold(n);
        }
        [[fallthrough]];
      case NodeKind::kSubtract:
      case NodeKind::kNegate:
        for (auto& c : n.children)
          if (auto e = Expect(*c, ValueType::kNumber)) return e;
        n.type = ValueType::kNumber;
        return Fold(n);
      case NodeKind::kCall:
        return BindCall(n);
    }
    return std::nullopt;
  }

 private:
  // The error points at the operand, not at the operator that needed another type.
  static std::optional<FormulaError> Expect(const Node& n, ValueType type) {
    if (n.type == type) return std::nullopt;
    return FormulaError{n.position, std::string(TypeName(type)), std::string(TypeName(n.type))};
  }

  // A date-time compared with a text literal reads the literal as a date-time text.
  static std::optional<FormulaError> MakeTime(Node& literal) {
    // The literal is converted once, in place, so evaluation compares two times and does not parse
    // the text for each record. A text that is no date-time becomes an error of the formula.
    auto t = ParseDateTimeText(literal.literal.text());
    if (!t)
      return FormulaError{literal.position, "a date-time text such as \"1996/02/29  13:05:09\"",
                          "\"" + literal.literal.text() + "\""};
    literal.literal = Value::Time(*t);
    literal.type = ValueType::kDateTime;
    return std::nullopt;
  }

  std::optional<FormulaError> BindCompare(Node& n) {
    Node& a = *n.children[0];
    Node& b = *n.children[1];
    n.type = ValueType::kBoolean;
    // These three work on texts only, so a date-time field is refused here and no literal is
    // converted for them.
    if (n.op == CompareOp::kIn || n.op == CompareOp::kStartsWith || n.op == CompareOp::kLike) {
      if (auto e = Expect(a, ValueType::kText)) return e;
      return Expect(b, ValueType::kText);
    }
    // Only a literal is converted, on whichever side it stands; a text field against a date-time
    // field goes on to the mismatch error below.
    if (a.type == ValueType::kDateTime && b.type == ValueType::kText &&
        b.kind == NodeKind::kLiteral)
      return MakeTime(b);
    if (b.type == ValueType::kDateTime && a.type == ValueType::kText &&
        a.kind == NodeKind::kLiteral)
      return MakeTime(a);
    // The left side sets the expectation and the right side gets the blame: in "{Inbox.Subject} >
    // 2" the error stands at the "2" and asks for a text.
    if (a.type != b.type)
      return FormulaError{b.position, std::string(TypeName(a.type)) + " to compare with",
                          std::string(TypeName(b.type))};
    return std::nullopt;
  }

  // Arguments are taken by fixed index, so the tree must already hold as many as the function
  // needs.
  std::optional<FormulaError> BindCall(Node& n) {
    switch (n.function) {
      case Function::kLowerCase:
      case Function::kUpperCase:
      case Function::kDomain:
        if (auto e = Expect(*n.children[0], ValueType::kText)) return e;
        n.type = ValueType::kText;
        break;
      case Function::kLength:
        if (auto e = Expect(*n.children[0], ValueType::kText)) return e;
        n.type = ValueType::kNumber;
        break;
      // The argument may have any type, so nothing is checked.
      case Function::kIsNull:
        n.type = ValueType::kBoolean;
        break;
      case Function::kRemainder:
        for (auto& c : n.children)
          if (auto e = Expect(*c, ValueType::kNumber)) return e;
        n.type = ValueType::kNumber;
        break;
      case Function::kDay:
      case Function::kWeek:
      case Function::kMonth:
      case Function::kYear:
        if (auto e = Expect(*n.children[0], ValueType::kDateTime)) return e;
        // A year is a number, while day, week and month are texts like "2026-03"; comparing a
        // month with a number is therefore a type error.
        n.type = n.function == Function::kYear ? ValueType::kNumber : ValueType::kText;
        break;
    }
    // IsNull stays a call even over a literal; the other functions are folded when they can be.
    return n.function == Function::kIsNull ? std::nullopt : Fold(n);
  }

  // An operation over literals becomes a literal, so that "a" + '"' + "b" compares as one text
  // and a condition on it can be passed down.
  static std::optional<FormulaError> Fold(Node& n);

  const FieldResolver& fields_;
};

// Stands in for a record while folding. Fold evaluates only nodes whose children are literals, so
// no field is read through it.
class NoFields : public Record {
 public:
  const Value& Field(int) const override { return null_; }

 private:
  Value null_;
};

// Declared ahead because Fold runs the evaluator, which is defined further down.
Value EvaluateNode(const Node& n, const Record& r);

// Since children are bound first, a chain folds step by step: "a" + "b" becomes "ab" before the
// next "+" looks at it. The node keeps the type set by the binder even when the value is null, as
// for a remainder by 0, so the checks above it still see a number.
std::optional<FormulaError> Binder::Fold(Node& n) {
  for (auto& c : n.children)
    if (c->kind != NodeKind::kLiteral) return std::nullopt;
  Value v = EvaluateNode(n, NoFields());
  // The value is computed before the children go, as evaluation reads them.
  n.children.clear();
  n.kind = NodeKind::kLiteral;
  n.literal = std::move(v);
  return std::nullopt;
}

// ---- Evaluation ---------------------------------------------------------------------------

// <0, 0, >0; REQUIRES: both of one type and not null.
int CompareValues(const Value& a, const Value& b) {
  switch (a.type()) {
    case ValueType::kBoolean:
      return int(a.boolean()) - int(b.boolean());
    case ValueType::kNumber:
      return a.number() < b.number() ? -1 : a.number() > b.number() ? 1 : 0;
    case ValueType::kText:
      // Texts compare byte by byte, so case matters; a formula that should ignore it has to fold
      // both sides with a function.
      return a.text().compare(b.text());
    case ValueType::kDateTime:
      return a.time() < b.time() ? -1 : a.time() > b.time() ? 1 : 0;
    case ValueType::kNull:
      return 0;
  }
  return 0;
}

bool Compare(CompareOp op, const Value& a, const Value& b) {
  // A comparison with null is false for each operator, "not equal" included. The negation of such
  // a comparison is therefore true, so the two ways of writing "differs" select different rows
  // when a field is null.
  if (a.IsNull() || b.IsNull() || a.type() != b.type()) return false;
  switch (op) {
    case CompareOp::kIn:
      // The left text is looked for inside the right one, and an empty left text is found in any
      // text.
      return b.text().find(a.text()) != std::string::npos;
    case CompareOp::kStartsWith:
      return a.text().starts_with(b.text());
    case CompareOp::kLike:
      return LikeMatches(a.text(), b.text());
    default:
      break;
  }
  int c = CompareValues(a, b);
  switch (op) {
    case CompareOp::kEq:
      return c == 0;
    case CompareOp::kNe:
      return c != 0;
    case CompareOp::kLt:
      return c < 0;
    case CompareOp::kLe:
      return c <= 0;
    case CompareOp::kGt:
      return c > 0;
    case CompareOp::kGe:
      return c >= 0;
    default:
      return false;
  }
}

// ---- Functions ----------------------------------------------------------------------------

// The domain of an address: what follows the last "@" (before a closing ">"), in lower case.
Value DomainOf(const std::string& address) {
  size_t at = address.rfind('@');
  if (at == std::string::npos) return Value();
  std::string domain = address.substr(at + 1);
  // With "Sales.Corp>" after the last "@" this leaves "Sales.Corp", which is then lowered. When
  // none of the end characters occurs, find_first_of gives npos and the whole rest is kept.
  domain = domain.substr(0, domain.find_first_of("> \t"));
  if (domain.empty()) return Value();
  return Value::Text(Lower(domain));
}

// The ISO 8601 week of a local date, as "2026-W51".
std::string IsoWeek(const LocalTime& l) {
  auto daysFromCivil = [](int y, int m, int d) {
    return static_cast<int>(
        calendar::DaysFromCivil({y, static_cast<unsigned>(m), static_cast<unsigned>(d)}));
  };
  int days = daysFromCivil(l.year, l.month, l.day);
  int weekday = ((days % 7) + 11) % 7;  // 0 Monday .. 6 Sunday (1970-01-01 was a Thursday)
  int thursday = days - weekday + 3;
  // The ISO year is the year of that week's Thursday.
  int y = l.year + 1;
  while (daysFromCivil(y, 1, 1) > thursday) --y;
  int week = (thursday - daysFromCivil(y, 1, 1)) / 7 + 1;
  char buffer[32];  // room for any int the formats print
  std::snprintf(buffer, sizeof buffer, "%04d-W%02d", y, week);
  return buffer;
}

Value CallFunction(const Node& n, const Record& r) {
  Value a = EvaluateNode(*n.children[0], r);
  // This must come before the null check below, which would otherwise turn IsNull of a null into
  // null instead of true.
  if (n.function == Function::kIsNull) return Value::Boolean(a.IsNull());
  // The other functions pass a null argument on as a null result, so the cases below can read the
  // value directly.
  if (a.IsNull()) return Value();
  char buffer[32];  // room for any int the formats print
  switch (n.function) {
    case Function::kLowerCase:
      return Value::Text(Lower(a.text()));
    case Function::kUpperCase:
      return Value::Text(Upper(a.text()));
    case Function::kLength:
      return Value::Number(static_cast<double>(a.text().size()));
    case Function::kDomain:
      return DomainOf(a.text());
    case Function::kRemainder: {
      Value b = EvaluateNode(*n.children[1], r);
      // A remainder by 0 is null instead of the NaN that fmod gives, so a comparison with it is
      // false.
      if (b.IsNull() || b.number() == 0) return Value();
      // The remainder takes the divisor's sign, so that Remainder ( x , 8 ) < 4 tests bit 2 of
      // a negative 32-bit value as well.
      double m = std::fmod(a.number(), b.number());
      // fmod takes the sign of the first argument: -1 by 8 gives -1, and adding 8 makes it 7. A
      // remainder of 0 has nothing to correct.
      if (m != 0 && ((m < 0) != (b.number() < 0))) m += b.number();
      return Value::Number(m);
    }
    case Function::kDay:
    case Function::kWeek:
    case Function::kMonth:
    case Function::kYear: {
      auto l = ToLocalTime(a.time());
      // A time that cannot be turned into local time gives null, like a missing one.
      if (!l) return Value();
      if (n.function == Function::kYear) return Value::Number(l->year);
      if (n.function == Function::kWeek) return Value::Text(IsoWeek(*l));
      if (n.function == Function::kMonth)
        std::snprintf(buffer, sizeof buffer, "%04d-%02d", l->year, l->month);
      else
        std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", l->year, l->month, l->day);
      return Value::Text(buffer);
    }
    case Function::kIsNull:
      break;
  }
  return Value();
}

// Walks a bound tree for one record. The binder has settled the types, but a field can still be
// null in a given record, so the operators test for that themselves.
Value EvaluateNode(const Node& n, const Record& r) {
  switch (n.kind) {
    case NodeKind::kLiteral:
      return n.literal;
    case NodeKind::kField:
      return r.Field(n.fieldIndex);
    case NodeKind::kNot: {
      Value v = EvaluateNode(*n.children[0], r);
      // Null counts as false, so its negation is true; And and Or treat it the same way and give
      // true or false, not null.
      return Value::Boolean(!(v.type() == ValueType::kBoolean && v.boolean()));
    }
    case NodeKind::kAnd:
      for (auto& c : n.children) {
        Value v = EvaluateNode(*c, r);
        // The first term that is not true decides, and later terms are not evaluated.
        if (!(v.type() == ValueType::kBoolean && v.boolean())) return Value::Boolean(false);
      }
      return Value::Boolean(true);
    case NodeKind::kOr:
      for (auto& c : n.children) {
        Value v = EvaluateNode(*c, r);
        if (v.type() == ValueType::kBoolean && v.boolean()) return Value::Boolean(true);
      }
      return Value::Boolean(false);
    case NodeKind::kCompare: {
      // Fields are read by reference where they can be: texts are long.
      const Node& left = *n.children[0];
      const Node& right = *n.children[1];
      // Computed operands are stored here so that the references below stay valid until Compare
      // has run; a field's value is used where it lies and not copied.
      Value lv, rv;
      const Value& a =
          left.kind == NodeKind::kField ? r.Field(left.fieldIndex) : (lv = EvaluateNode(left, r));
      const Value& b = right.kind == NodeKind::kField ? r.Field(right.fieldIndex)
                                                      : (rv = EvaluateNode(right, r));
      return Value::Boolean(Compare(n.op, a, b));
    }
    case NodeKind::kAdd:
    case NodeKind::kSubtract: {
      Value a = EvaluateNode(*n.children[0], r);
      Value b = EvaluateNode(*n.children[1], r);
      if (a.IsNull() || b.IsNull()) return Value();
      // Looking at one side is enough, because the binder allows "+" only on two texts or two
      // numbers.
      if (a.type() == ValueType::kText) return Value::Text(a.text() + b.text());
      return Value::Number(n.kind == NodeKind::kAdd ? a.number() + b.number()
                                                    : a.number() - b.number());
    }
    case NodeKind::kNegate: {
      Value a = EvaluateNode(*n.children[0], r);
      return a.IsNull() ? Value() : Value::Number(-a.number());
    }
    case NodeKind::kCall:
      return CallFunction(n, r);
  }
  return Value();
}

// Lists each field index once, in the order of first appearance from left to right.
void CollectFields(const Node& n, std::vector<int>& out) {
  if (n.kind == NodeKind::kField && std::find(out.begin(), out.end(), n.fieldIndex) == out.end())
    out.push_back(n.fieldIndex);
  for (auto& c : n.children) CollectFields(*c, out);
}

// Swapping the sides turns the operator round but does not negate it: 5 < x becomes x > 5, not x
// >= 5. Equality and inequality read the same both ways.
CompareOp Mirror(CompareOp op) {
  switch (op) {
    case CompareOp::kLt:
      return CompareOp::kGt;
    case CompareOp::kLe:
      return CompareOp::kGe;
    case CompareOp::kGt:
      return CompareOp::kLt;
    case CompareOp::kGe:
      return CompareOp::kLe;
    default:
      return op;
  }
}

}  // namespace

std::variant<Formula, FormulaError> Formula::Compile(std::string_view text,
                                                     const FieldResolver& fields) {
  auto parsed = ParseFormula(text);
  if (auto* e = std::get_if<FormulaError>(&parsed)) return *e;
  auto root = std::move(std::get<std::unique_ptr<Node>>(parsed));
  // Binding must succeed before a Formula exists, since evaluation depends on the indexes and
  // converted literals it writes. The resolver is used only during this call and need not outlive
  // it.
  if (auto e = Binder(fields).Bind(*root)) return *e;
  return Formula(std::move(root));
}

Value Formula::Evaluate(const Record& record) const { return EvaluateNode(*root_, record); }

bool Formula::Selects(const Record& record) const {
  Value v = Evaluate(record);
  // A null or a value that is not Boolean selects nothing; Compile itself does not insist that a
  // formula is a condition.
  return v.type() == ValueType::kBoolean && v.boolean();
}

// ---- Conditions ---------------------------------------------------------------------------

std::vector<SimpleCondition> Formula::TopLevelConditions() const {
  // A formula is true only if each term of its top-level And is, so each condition returned must
  // hold for a selected record. Terms that do not fit are left out, so the list can narrow the
  // records but does not replace Selects. A formula without a top-level And counts as one term.
  std::vector<const Node*> terms;
  if (root_->kind == NodeKind::kAnd)
    for (auto& c : root_->children) terms.push_back(c.get());
  else
    terms.push_back(root_.get());
  std::vector<SimpleCondition> out;
  for (const Node* t : terms) {
    // Or, Not and bare Boolean fields are not comparisons and end here.
    if (t->kind != NodeKind::kCompare) continue;
    if (t->op == CompareOp::kIn || t->op == CompareOp::kStartsWith || t->op == CompareOp::kLike)
      continue;
    const Node* a = t->children[0].get();
    const Node* b = t->children[1].get();
    CompareOp op = t->op;
    // Conditions are given with the field first, so 1000 < {Inbox.Size} comes out as {Inbox.Size}
    // > 1000.
    if (a->kind == NodeKind::kLiteral && b->kind == NodeKind::kField) {
      std::swap(a, b);
      op = Mirror(op);
    }
    // Leaves out comparisons between two fields or with a function of a field, as they have no
    // fixed value to compare with.
    if (a->kind != NodeKind::kField || b->kind != NodeKind::kLiteral) continue;
    // The literal is the bound one: joined texts are already one text, and a text compared with a
    // date-time field is already a time.
    out.push_back(SimpleCondition{a->fieldIndex, a->fieldText, op, b->literal});
  }
  return out;
}

std::vector<int> Formula::FieldsUsed() const {
  std::vector<int> out;
  CollectFields(*root_, out);
  return out;
}

// The pattern must cover the whole text: "*" stands for any run, even an empty one, "?" for one
// character, and other bytes for themselves with case kept.
bool LikeMatches(std::string_view text, std::string_view pattern) {
  // Iterative matching with one backtrack point: the last "*" seen.
  auto next = [](std::string_view s, size_t i) {
    // Bytes of the form 10xxxxxx continue a UTF-8 character, so "?" and the growth of "*" step
    // over a whole character and do not stop inside it.
    ++i;
    while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
    return i;
  };
  size_t t = 0, p = 0, starP = std::string_view::npos, starT = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      // The star begins by matching nothing, and both places are remembered for a later retry. A
      // newer star replaces the older one, since giving the older one more text could not help.
      starP = p++;
      starT = t;
    } else if (p < pattern.size() && pattern[p] == '?') {
      ++p;
      t = next(text, t);
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (starP != std::string_view::npos) {
      // On a mismatch the last star takes one more character and matching resumes behind it. With
      // "*bd" on "abcbd" the star grows from "" to "abc" before "bd" fits.
      p = starP + 1;
      t = starT = next(text, starT);
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // Only stars can match the empty rest of the text, so any other pattern character left over
  // means no match.
  return p == pattern.size();
}

}  // namespace qv::formula

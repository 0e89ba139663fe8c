/*
 * Compares the exact formula text and the selectsMore flag that BuildSelectionFormula gives for
 * restriction trees built in memory. Most tests hand a list of cases to Check, which passes each
 * through Convert against the fields of FormulaTable. An empty text with selectsMore true means
 * that the filter was given up; with false there was nothing to filter. The texts are compared
 * whole, so spaces, line breaks and parentheses are part of what is fixed here.
 */
#include "extension/view/selection_formula.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "extension/view/testing/restriction_tree.h"
#include "fields/engine_field_type.h"

namespace {

using testing_formula::RestrictionTree;

// The upper half of a tag is the property's identifier and the lower half its type: 0x0037001E is
// property 0x0037 with type 0x001E, an 8-bit text. Type 0x0003 is a long, 0x000B a boolean, 0x0040
// a time and 0x0102 binary.
constexpr ULONG kSubject = 0x0037001E;
constexpr ULONG kImportance = 0x00170003;
constexpr ULONG kSize = 0x0E080003;
constexpr ULONG kAttachment = 0x0E1B000B;
constexpr ULONG kFlags = 0x0E070003;
constexpr ULONG kBody = 0x1000001E;
constexpr ULONG kReceived = 0x0E060040;
constexpr ULONG kKeywords = 0x1001101E;  // multi-valued texts
// The table has no field for this key or the recipient one. Conditions on them are expressed
// through other fields: the sender's address type and address, or the To and Cc lists.
constexpr ULONG kSenderKey = 0x003B0102;
constexpr ULONG kRecipientKey = 0x300B0102;
constexpr ULONG kUnknown = 0x6666001E;  // no field of the table

// A table source with a few message fields, as a folder's would have.
class FormulaTable : public MapiTableSource {
 public:
  FormulaTable() {
    Add(kSubject, "Subject");
    Add(kImportance, "Importance");
    Add(kSize, "Size");
    Add(kAttachment, "Attachment");
    Add(kFlags, "Message Flags");
    Add(kKeywords, "Keywords");
    Add(0x0064001E, "Sender Address Type");
    Add(0x0065001E, "Sender Email Address");
    Add(0x0E04001E, "To");
    Add(0x0E03001E, "Cc");
    Add(kBody, "Item Text", kFieldMemo);
    Add(kReceived, "Received", kFieldDate);
  }

 private:
  // Splits the tag into the two halves that the descriptor stores separately. Numbers and the
  // boolean take the default string field type too; only the memo and the date name their own.
  void Add(ULONG tag, const char* name, uint16_t type = kFieldString) {
    auto field = std::make_unique<FieldDescriptor>();
    field->name = name;
    field->fieldType = type;
    field->mapiId = static_cast<uint16_t>(tag >> 16);
    field->mapiType = static_cast<uint16_t>(tag & 0xFFFF);
    fields.push_back(std::move(field));
  }
};

struct Result {
  std::string text;
  bool selectsMore;
};

// Takes the root by value, so pruning changes the count in a copy, but the nodes below are still
// the caller's and are pruned in place. The flag starts as true, so a false result must have been
// written by the function. "(none)" stands for a result without a text, which is not the same as
// an empty one.
Result Convert(SRestriction restriction, const TableSourceBase& table) {
  bool selectsMore = true;
  std::optional<std::string> text = BuildSelectionFormula(&restriction, table, "A", selectsMore);
  EXPECT_TRUE(text.has_value());
  return {text.value_or("(none)"), selectsMore};
}

// One restriction with the formula text and flag expected for it; `what` names the case in a
// failure message.
struct Case {
  const char* what;
  SRestriction restriction;
  std::string text;
  bool selectsMore;
};

// All cases share one table, while each restriction should have nodes of its own, because
// converting one may alter its children. That is why the tests build repeated conditions through
// lambdas.
void Check(const std::vector<Case>& cases) {
  FormulaTable table;
  for (const Case& c : cases) {
    Result r = Convert(c.restriction, table);
    EXPECT_EQ(r.text, c.text) << c.what;
    EXPECT_EQ(r.selectsMore, c.selectsMore) << c.what;
  }
}

// The low half of the level selects full string (0), substring (1) or prefix (2), and the high
// half holds the flags: 0x00010001 is FL_IGNORECASE with FL_SUBSTRING. So 0x00020000 is a
// full-string match with FL_IGNORENONSPACE alone, 0x00040000 one with FL_LOOSE alone, and 3 is no
// defined match.
TEST(SelectionFormulaTest, ContentLevels) {
  RestrictionTree t;
  auto abc = [&] { return t.Text(kSubject, "abc"); };
  Check({
      {"full, plain", t.Content(FL_FULLSTRING, kSubject, abc()), "{A.Subject} = \"abc\"", false},
      {"full, ignoring case", t.Content(FL_FULLSTRING | FL_IGNORECASE, kSubject, abc()),
       "LowerCase( {A.Subject} ) = LowerCase( \"abc\" )", false},
      {"substring, plain", t.Content(FL_SUBSTRING, kSubject, abc()), "\"abc\" in {A.Subject}",
       false},
      {"substring, ignoring case", t.Content(0x00010001, kSubject, abc()),
       "LowerCase( \"abc\" ) in LowerCase( {A.Subject} )", false},
      {"prefix, plain", t.Content(FL_PREFIX, kSubject, abc()), "{A.Subject} startswith \"abc\"",
       false},
      {"prefix, ignoring case", t.Content(FL_PREFIX | FL_IGNORECASE, kSubject, abc()),
       "LowerCase( {A.Subject} ) startswith LowerCase( \"abc\" )", false},
      {"ignoring diacritics: plain", t.Content(FL_SUBSTRING | FL_IGNORENONSPACE, kSubject, abc()),
       "\"abc\" in {A.Subject}", false},
      {"loose: ignoring case", t.Content(FL_PREFIX | FL_LOOSE, kSubject, abc()),
       "LowerCase( {A.Subject} ) startswith LowerCase( \"abc\" )", false},
      // The store ignores case under FL_LOOSE even with FL_IGNORENONSPACE beside it.
      {"loose and diacritics: ignoring case",
       t.Content(FL_SUBSTRING | FL_IGNORENONSPACE | FL_LOOSE, kSubject, abc()),
       "LowerCase( \"abc\" ) in LowerCase( {A.Subject} )", false},
      {"exactly 0x00020000: nothing", t.Content(0x00020000, kSubject, abc()), "", true},
      {"exactly 0x00040000: full, ignoring case", t.Content(0x00040000, kSubject, abc()),
       "LowerCase( {A.Subject} ) = LowerCase( \"abc\" )", false},
      {"undefined match", t.Content(3, kSubject, abc()), "", true},
      {"no value", t.Content(FL_SUBSTRING, kSubject, nullptr), "", true},
      {"value without literal", t.Content(FL_SUBSTRING, kSubject, t.Binary(0x00370102, "x")), "",
       true},
      {"multi-valued property", t.Content(FL_SUBSTRING, kKeywords, t.Text(kSubject, "a")), "",
       true},
  });
}

// Each of the six plain comparisons has its own operator in the formula. Operator 7 has none, and
// neither a missing value nor one whose type differs from the property's can be compared, so these
// cases end without a filter.
TEST(SelectionFormulaTest, RelationalOperators) {
  RestrictionTree t;
  auto size = [&] { return t.Long(kSize, 1000); };
  // Set up by hand, with the tag of the property it is compared with; the literal is expected as
  // TRUE, not as a number.
  SPropValue yes{};
  yes.ulPropTag = kAttachment;
  yes.Value.b = 1;
  Check({
      {"<", t.Property(RELOP_LT, kSize, size()), "{A.Size} < 1000", false},
      {"<=", t.Property(RELOP_LE, kSize, size()), "{A.Size} <= 1000", false},
      {">", t.Property(RELOP_GT, kSize, size()), "{A.Size} > 1000", false},
      {">=", t.Property(RELOP_GE, kSize, size()), "{A.Size} >= 1000", false},
      {"=", t.Property(RELOP_EQ, kSize, size()), "{A.Size} = 1000", false},
      {"<>", t.Property(RELOP_NE, kSize, size()), "{A.Size} <> 1000", false},
      {"boolean", t.Property(RELOP_EQ, kAttachment, t.Value(yes)), "{A.Attachment} = TRUE", false},
      // The store compares texts in property conditions without regard to case.
      {"text =", t.Property(RELOP_EQ, kSubject, t.Text(kSubject, "Budget")),
       "LowerCase( {A.Subject} ) = LowerCase( \"Budget\" )", false},
      {"text <", t.Property(RELOP_LT, kSubject, t.Text(kSubject, "M")),
       "LowerCase( {A.Subject} ) < LowerCase( \"M\" )", false},
      {"text <>", t.Property(RELOP_NE, kSubject, t.Text(kSubject, "a\"b")),
       "LowerCase( {A.Subject} ) <> LowerCase( \"a\" + '\"' + \"b\" )", false},
      // A regular expression is searched; "like" matches whole patterns and would lose rows.
      {"regular expression", t.Property(RELOP_RE, kSubject, t.Text(kSubject, "a.c")), "", true},
      {"other operator", t.Property(7, kSize, size()), "", true},
      {"value of another type", t.Property(RELOP_EQ, kSize, t.Text(kSubject, "1")), "", true},
      {"no value", t.Property(RELOP_EQ, kSize, nullptr), "", true},
  });
}

// Times are written to the second, in local time; a time between two seconds moves to the
// second that keeps every row.
TEST(SelectionFormulaTest, Times) {
  // A zone five hours behind UTC without daylight saving, so 10:00:00 UTC is expected as 05:00:00
  // on any machine.
  setenv("TZ", "EST5", 1);
  RestrictionTree t;
  // 2024-03-02 10:00:00 UTC, and half a second later.
  constexpr unsigned long long kWhole = 133538472000000000ULL;
  // A FILETIME counts units of 100 nanoseconds in two 32-bit halves, low half first; 10,000,000 of
  // them make a second, so adding 5,000,000 moves the time by half a second.
  auto at = [&](ULONG relop, unsigned long long ticks) {
    SPropValue v{};
    v.ulPropTag = kReceived;
    v.Value.ft = FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
    return t.Property(relop, kReceived, t.Value(v));
  };
  // "Before 05:00:00.5" must keep a row of 05:00:00.3, so the bound moves up to 05:00:01; "after"
  // moves down to 05:00:00 even from 9,999,999 units past it, so this is not rounding to the
  // nearest second. Equality with a fraction has no whole second that would do, and is given up.
  Check({
      {"whole second", at(RELOP_EQ, kWhole), "{A.Received} = \"2024/03/02  05:00:00\"", false},
      {"whole second, <>", at(RELOP_NE, kWhole), "{A.Received} <> \"2024/03/02  05:00:00\"", false},
      {"before a fraction: the next second", at(RELOP_LT, kWhole + 5000000),
       "{A.Received} < \"2024/03/02  05:00:01\"", false},
      {"up to a fraction: the next second", at(RELOP_LE, kWhole + 1),
       "{A.Received} <= \"2024/03/02  05:00:01\"", false},
      {"after a fraction: the second before", at(RELOP_GT, kWhole + 9999999),
       "{A.Received} > \"2024/03/02  05:00:00\"", false},
      {"from a fraction: the second before", at(RELOP_GE, kWhole + 5000000),
       "{A.Received} >= \"2024/03/02  05:00:00\"", false},
      {"equal to a fraction", at(RELOP_EQ, kWhole + 5000000), "", true},
      {"other than a fraction", at(RELOP_NE, kWhole + 5000000), "", true},
  });
}

// Bit n is set when the remainder by 2^(n+1) is at least 2^n. For bit 2, a value of 12 leaves 4
// when divided by 8, so the bit is set; 9 leaves 1, so it is clear.
TEST(SelectionFormulaTest, BitMasks) {
  RestrictionTree t;
  // A mask of several bits gives one term for each: 0x0C gives the terms for 4 and 8, joined by
  // "and" when all must be clear and by "or" when one set bit is enough. An empty mask gives no
  // term, and relation 2 is neither BMR_EQZ nor BMR_NEZ.
  Check({
      {"bit 2 clear", t.BitMask(BMR_EQZ, kFlags, 0x04),
       "( Remainder ( {A.Message Flags} , 8 ) < 4 )", false},
      {"bits 2 and 3 clear", t.BitMask(BMR_EQZ, kFlags, 0x0C),
       "( Remainder ( {A.Message Flags} , 8 ) < 4 )\r\n"
       "and ( Remainder ( {A.Message Flags} , 16 ) < 8 )",
       false},
      // Not zero over several bits: any one of them set.
      {"bit 2 or 3 set", t.BitMask(BMR_NEZ, kFlags, 0x0C),
       "( Remainder ( {A.Message Flags} , 8 ) >= 4 )\r\n"
       "or ( Remainder ( {A.Message Flags} , 16 ) >= 8 )",
       false},
      // The powers are 64-bit: bit 31 is tested against 2^32.
      {"bit 31 set", t.BitMask(BMR_NEZ, kFlags, 0x80000000),
       "( Remainder ( {A.Message Flags} , 4294967296 ) >= 2147483648 )", false},
      {"bits 0 and 31 clear", t.BitMask(BMR_EQZ, kFlags, 0x80000001),
       "( Remainder ( {A.Message Flags} , 2 ) < 1 )\r\n"
       "and ( Remainder ( {A.Message Flags} , 4294967296 ) < 2147483648 )",
       false},
      {"other relation", t.BitMask(2, kFlags, 0x0C), "", true},
      {"empty mask", t.BitMask(BMR_NEZ, kFlags, 0), "", true},
      {"not a number", t.BitMask(BMR_NEZ, kSubject, 1), "", true},
      {"unknown property", t.BitMask(BMR_NEZ, 0x66660003, 1), "", true},
  });
}

TEST(SelectionFormulaTest, OtherTypes) {
  RestrictionTree t;
  // The value attached to the comment restriction below. It has no part in the expected formula,
  // which comes from the restriction inside the comment.
  SPropValue comment{};
  comment.ulPropTag = kSubject;
  // The size and two-property cases name known fields, so pruning keeps them and they are given up
  // when the formula is built. An empty "and" holds for every row: no text, yet nothing more is
  // selected than the view shows.
  Check({
      {"existence", t.Exist(kSubject), "not IsNull( {A.Subject} )", false},
      {"existence, unknown", t.Exist(kUnknown), "", true},
      // A memo field reads as an empty text without a value: the test widens, and negated it
      // would narrow.
      {"existence of a memo", t.Exist(kBody), "not IsNull( {A.Item Text} )", false},
      {"no memo", t.Not(t.Exist(kBody)), "", true},
      {"size", t.Size(RELOP_GT, kSubject, 10), "", true},
      {"two properties", t.CompareProps(RELOP_EQ, kSize, kImportance), "", true},
      {"sub-object: as the message's",
       t.Sub(PR_MESSAGE_RECIPIENTS, t.Property(RELOP_GE, kImportance, t.Long(kImportance, 1))),
       "{A.Importance} >= 1", false},
      {"comment: its restriction", t.Comment(t.Exist(kSize), t.Value(comment), 1),
       "not IsNull( {A.Size} )", false},
      {"empty and", t.And({}), "", false},
  });
}

// Fixes the layout around "not": a line break comes before the word, also when it stands first
// inside the parentheses of an "and". An "or" below it keeps the parentheses of its own terms, so
// double ones appear.
TEST(SelectionFormulaTest, NotRendering) {
  RestrictionTree t;
  auto x = [&] { return t.Property(RELOP_EQ, kImportance, t.Long(kImportance, 2)); };
  auto y = [&] { return t.Property(RELOP_GT, kSize, t.Long(kSize, 10)); };
  Check({
      {"not", t.Not(x()), "\r\nnot ( {A.Importance} = 2 )", false},
      {"not first in and", t.And({t.Not(x()), y()}),
       "( \r\nnot ( {A.Importance} = 2 ) )\r\nand ( {A.Size} > 10 )", false},
      {"not of or", t.Not(t.Or({x(), y()})),
       "\r\nnot ( ( {A.Importance} = 2 )\r\nor ( {A.Size} > 10 ) )", false},
  });
}

// Conditions that cannot be expressed are left out where that only widens the selection; where
// it would lose rows, the whole filter goes.
TEST(SelectionFormulaTest, Pruning) {
  RestrictionTree t;
  auto x = [&] { return t.Property(RELOP_EQ, kImportance, t.Long(kImportance, 2)); };
  // Taken out by PruneRestrictions, since the table has no field for the property.
  auto unknown = [&] { return t.Content(FL_SUBSTRING, kUnknown, t.Text(kUnknown, "q")); };
  // Its property is a known field, so it passes the pruning and is refused only when the formula
  // is built. The cases use both kinds, because a condition lost at either stage must follow the
  // same rule.
  auto size = [&] { return t.Size(RELOP_GT, kSubject, 10); };
  // Leaving q out of and(x, q) keeps a superset of the rows. Leaving it out of or(x, q) loses
  // those that only q matches, and out of not(and(x, q)) those where x holds and q does not. In
  // or(and(x, q), x) the loss happens in the inner "and", so it only widens; that "and" keeps its
  // parentheses around the one term left.
  Check({
      {"unknown property alone", unknown(), "", true},
      {"and: the rest stays", t.And({x(), unknown()}), "( {A.Importance} = 2 )", true},
      {"and: the first left out", t.And({unknown(), x()}), "( {A.Importance} = 2 )", true},
      {"and: inexpressible left out", t.And({size(), x()}), "( {A.Importance} = 2 )", true},
      {"or: all unknown", t.Or({unknown(), unknown()}), "", true},
      {"or: one unknown would narrow", t.Or({x(), unknown()}), "", true},
      {"or: one inexpressible would narrow", t.Or({x(), size()}), "", true},
      {"or inside and", t.And({x(), t.Or({x(), unknown()})}), "", true},
      {"not: unknown", t.Not(unknown()), "", true},
      {"not of and: would narrow", t.Not(t.And({x(), unknown()})), "", true},
      {"and inside or: widens", t.Or({t.And({x(), unknown()}), x()}),
       "( ( {A.Importance} = 2 ) )\r\nor ( {A.Importance} = 2 )", true},
      {"sub-object of unknown", t.Sub(PR_MESSAGE_RECIPIENTS, unknown()), "", true},
      {"not of loose text would narrow",
       t.Not(t.Content(FL_SUBSTRING | FL_LOOSE, kSubject, t.Text(kSubject, "a"))), "", true},
      {"not of exact text stays",
       t.Not(t.Content(FL_SUBSTRING | FL_IGNORECASE, kSubject, t.Text(kSubject, "a"))),
       "\r\nnot ( LowerCase( \"a\" ) in LowerCase( {A.Subject} ) )", false},
  });
}

TEST(SelectionFormulaTest, PruningCompactsTheTreeInPlace) {
  RestrictionTree t;
  SPropValue comment{};
  comment.ulPropTag = kSubject;
  // Children 1 and 3 of the four survive: the size condition moves to place 0 and the comment to
  // place 1. The root is passed by its own address, not through Convert, so the changed tree can
  // be inspected afterwards.
  SRestriction root = t.And({t.Exist(kUnknown), t.Exist(kSize), t.Exist(kUnknown),
                             t.Comment(t.Exist(kSubject), t.Value(comment), 1)});
  FormulaTable table;
  bool selectsMore = false;
  ASSERT_EQ(BuildSelectionFormula(&root, table, "A", selectsMore),
            "( not IsNull( {A.Size} ) )\r\nand ( not IsNull( {A.Subject} ) )");
  // An assertion that stops the test, because the lines below read the first two children.
  ASSERT_EQ(root.res.resAnd.cRes, 2u);
  EXPECT_EQ(root.res.resAnd.lpRes[0].res.resExist.ulPropTag, kSize);
  EXPECT_EQ(root.res.resAnd.lpRes[1].rt, ULONG{RES_COMMENT});
  // Pruning clears the comment's values and keeps the node itself, with its restriction still
  // below it.
  EXPECT_EQ(root.res.resAnd.lpRes[1].res.resComment.cValues, 0u);
}

// A sender key is taken apart at its colon into an address type and an address, and each part is
// compared with its own field without regard to case.
TEST(SelectionFormulaTest, SenderConditions) {
  RestrictionTree t;
  auto key = [&](const std::string& bytes) { return t.Binary(kSenderKey, bytes); };
  const std::string ann =
      "( LowerCase( {A.Sender Address Type} ) = LowerCase( \"SMTP\" ) )\r\n"
      "and ( LowerCase( {A.Sender Email Address} ) = LowerCase( \"ANN@ALPHA.EXAMPLE\" ) )";
  // The first key needs its length spelled out, 22 characters and the zero byte, or the string
  // would end before that byte. "EX:" has a colon and so an empty address, which is still a
  // condition; "ANN" has none and is given up. RELOP_NE is written as a "not" around the pair,
  // whereas a separate "not" above the equality makes the filter go.
  Check({
      {"is", t.Property(RELOP_EQ, kSenderKey, key(std::string("SMTP:ANN@ALPHA.EXAMPLE\0", 23))),
       ann, false},
      // The key is its byte count long, terminated or not.
      {"without terminator", t.Property(RELOP_EQ, kSenderKey, key("SMTP:ANN@ALPHA.EXAMPLE")), ann,
       false},
      {"is not", t.Property(RELOP_NE, kSenderKey, key("SMTP:ANN@ALPHA.EXAMPLE")),
       "\r\nnot ( " + ann + " )", false},
      // The address type is a literal like any other value.
      {"quote in the address type", t.Property(RELOP_EQ, kSenderKey, key("X\"Y:A")),
       "( LowerCase( {A.Sender Address Type} ) = LowerCase( \"X\" + '\"' + \"Y\" ) )\r\n"
       "and ( LowerCase( {A.Sender Email Address} ) = LowerCase( \"A\" ) )",
       false},
      {"empty address", t.Property(RELOP_EQ, kSenderKey, key("EX:")),
       "( LowerCase( {A.Sender Address Type} ) = LowerCase( \"EX\" ) )\r\n"
       "and ( LowerCase( {A.Sender Email Address} ) = LowerCase( \"\" ) )",
       false},
      {"no colon", t.Property(RELOP_EQ, kSenderKey, key("ANN")), "", true},
      {"no bytes", t.Property(RELOP_EQ, kSenderKey, key("")), "", true},
      {"other relation", t.Property(RELOP_LT, kSenderKey, key("SMTP:A")), "", true},
      {"under not", t.Not(t.Property(RELOP_EQ, kSenderKey, key("SMTP:A"))), "", true},
      // Unresolved: the process's resolver is not attached here.
      {"recipient not found", t.Property(RELOP_EQ, kRecipientKey, key("SMTP:A")), "", true},
  });
}

// With no fields in the table there is nothing to compare the address type and address with, so
// the condition is left out and no formula names a missing field.
TEST(SelectionFormulaTest, SenderConditionNeedsTheSenderFields) {
  MapiTableSource bare;
  RestrictionTree t;
  Result r = Convert(t.Property(RELOP_EQ, kSenderKey, t.Binary(kSenderKey, "SMTP:A")), bare);
  EXPECT_EQ(r.text, "");
  EXPECT_TRUE(r.selectsMore);
}

TEST(SelectionFormulaTest, NoRestrictionNoFormula) {
  FormulaTable table;
  // Starts as true to show that the early return for a null restriction also writes the flag. The
  // expected result is an empty text, not a missing one, which is kept for running out of memory.
  bool selectsMore = true;
  EXPECT_EQ(BuildSelectionFormula(nullptr, table, "A", selectsMore), std::string());
  EXPECT_FALSE(selectsMore);
}

}  // namespace

/*
 * Compiles formula texts against one fixed table and checks what comes out: the selection made on
 * a sample record, the error position and wording, the rendered tree, and the conditions that can
 * be handed down. The table's fields and the record's values are tied only by index, so both lists
 * must keep the same order. Most cases pass through a helper that turns a failed compile into a
 * test failure, while the error cases look at the returned variant themselves. The last tests
 * cover pattern matching, date-time texts and display texts without any formula.
 */
#include "formula.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <vector>

namespace qv::formula {
namespace {

// A message with the fields the system's generated formulas name.
class Message : public Record {
 public:
  Message() {
    // The time is given in local time, and date texts in formulas are read in local time too, so
    // the Received cases expect the same answers in whatever time zone the test runs.
    auto t = FromLocalTime(LocalTime{1996, 2, 29, 13, 5, 9});
    values_ = {
        Value::Text("Quarterly \"numbers\" inside"),  // 0 Subject
        Value::Text("Alice Example"),                 // 1 From
        Value::Number(1500),                          // 2 Size
        Value::Time(*t),                              // 3 Received
        Value::Boolean(true),                         // 4 Attachment
        Value(),                                      // 5 Cc (null)
        Value::Number(0x0C | 0x01),                   // 6 Message Flags: bits 0, 2, 3
        Value::Text("SMTP"),                          // 7 Sender Address Type
        Value::Text("alice@Example.COM"),             // 8 Sender Email Address
        Value::Text("Bob; Carol Jones"),              // 9 To
        Value::Number(12.3456),                       // 10 Amount (currency)
        Value::Number(-1),                            // 11 Signed flags: every bit set
    };
  }
  // The index is used as it comes, so it must be a position in MessageFields, 0 to 11.
  const Value& Field(int index) const override { return values_[static_cast<size_t>(index)]; }
  // Lets a test change one field after construction; NullPropagatesThroughOperations empties Size
  // this way.
  Value& at(size_t i) { return values_[i]; }

 private:
  std::vector<Value> values_;
};

// A field's place in this list is the index that a compiled formula passes to Message::Field. A
// new field therefore goes at the same place in both lists, and its value there must have the
// declared type or be null, as Cc is.
TableFields MessageFields() {
  return TableFields("Inbox", {{"Subject", ValueType::kText},
                               {"From", ValueType::kText},
                               {"Size", ValueType::kNumber},
                               {"Received", ValueType::kDateTime},
                               {"Attachment", ValueType::kBoolean},
                               {"Cc", ValueType::kText},
                               {"Message Flags", ValueType::kNumber},
                               {"Sender Address Type", ValueType::kText},
                               {"Sender Email Address", ValueType::kText},
                               {"To", ValueType::kText},
                               {"Amount", ValueType::kNumber},
                               {"Signed Flags", ValueType::kNumber}});
}

// Records a failure but still returns a usable formula, the constant TRUE, so that a table of
// cases runs on past a bad entry. ASSERT macros can't be used here, because they need a function
// that returns void.
Formula Compile(const std::string& text) {
  auto result = Formula::Compile(text, MessageFields());
  if (auto* e = std::get_if<FormulaError>(&result)) {
    ADD_FAILURE() << text << ": " << e->Message();
    return std::get<Formula>(Formula::Compile("TRUE", MessageFields()));
  }
  // std::get gives a reference into the local variant, so without the move this return would ask
  // for a copy.
  return std::move(std::get<Formula>(result));
}

struct SelectCase {
  const char* formula;
  bool selects;
};

// Every form the view conversion writes, with CR LF line breaks where it writes them.
const SelectCase kGenerated[] = {
    {"{Inbox.Size} > 1000", true},
    {"{Inbox.Size} > 1500", false},
    {"{Inbox.Size} >= 1500", true},
    {"{Inbox.Size} < 1500", false},
    {"{Inbox.Size} <= 1500", true},
    {"{Inbox.Size} = 1500", true},
    {"{Inbox.Size} <> 1500", false},
    {"{Inbox.Size} = 1.500000e+03", true},  // a 32-bit float written with %e
    {"{Inbox.Amount} = 12.3456", true},     // currency
    {"{Inbox.Amount} > -1.2345", true},
    {"{Inbox.Attachment} = TRUE", true},
    {"{Inbox.Attachment} = FALSE", false},
    {"{Inbox.From} = \"Alice Example\"", true},
    {"{Inbox.From} = \"alice example\"", false},
    {"LowerCase( {Inbox.From} ) = LowerCase( \"ALICE example\" )", true},
    {"\"\" + '\"' + \"numbers\" + '\"' + \"\" in {Inbox.Subject}", true},
    {"{Inbox.Subject} = \"Quarterly \" + '\"' + \"numbers\" + '\"' + \" inside\"", true},
    {"LowerCase( \"QUARTERLY\" ) in LowerCase( {Inbox.Subject} )", true},
    {"{Inbox.Subject} startswith \"Quarterly\"", true},
    {"{Inbox.Subject} startswith \"quarterly\"", false},
    {"LowerCase( {Inbox.Subject} ) startswith LowerCase( \"QUARTERLY\" )", true},
    {"{Inbox.Subject} like \"Quarterly*inside\"", true},
    {"{Inbox.Subject} like \"Q?arterly*\"", true},
    {"{Inbox.Subject} like \"Quarterly\"", false},
    {"not IsNull( {Inbox.Subject} )", true},
    {"not IsNull( {Inbox.Cc} )", false},
    {"IsNull( {Inbox.Cc} )", true},
    {"( Remainder ( {Inbox.Message Flags} , 8 ) >= 4 )\r\nand ( Remainder ( {Inbox.Message Flags} "
     ", 16 ) >= 8 )",
     true},
    {"( Remainder ( {Inbox.Message Flags} , 4 ) < 2 )", true},
    {"( Remainder ( {Inbox.Message Flags} , 2 ) < 1 )", false},
    {"Remainder ( {Inbox.Signed Flags} , 8 ) >= 4", true},  // bit 2 of a negative value
    {"{Inbox.Received} = \"1996/02/29  13:05:09\"", true},
    {"{Inbox.Received} > \"1996/02/29  13:05:08\"", true},
    {"{Inbox.Received} < \"1996/02/29  13:05:10\"", true},
    {"{Inbox.Received} >= \"1996/03/01  00:00:00\"", false},
    {"{Inbox.Received} > \"1996/02/29\"", true},
    {"{Inbox.Received} <= \"1996/02/29  13:05:09\"", true},
    {"\r\nnot ( {Inbox.Size} > 2000 )", true},
    {"( \r\nnot ( {Inbox.Size} > 2000 ) )\r\nand ( {Inbox.Attachment} = TRUE )", true},
    {"( {Inbox.Size} > 2000 )\r\nor ( {Inbox.Attachment} = TRUE )", true},
    {"( {Inbox.Size} > 2000 )\r\nor ( {Inbox.Attachment} = FALSE )", false},
    // Sender and recipient conditions.
    {"( LowerCase( {Inbox.Sender Address Type} ) = LowerCase( \"SMTP\" ) )\r\nand ( LowerCase( "
     "{Inbox.Sender Email Address} ) = LowerCase( \"ALICE@EXAMPLE.COM\" ) )",
     true},
    {"( LowerCase( \"Carol Jones\" ) in LowerCase( {Inbox.To} ) )\r\nor ( ( not IsNull( {Inbox.Cc} "
     ") "
     ")\r\nand ( LowerCase( \"Carol Jones\" ) in LowerCase( {Inbox.Cc} ) ) )",
     true},
    {"( LowerCase( \"Dave\" ) in LowerCase( {Inbox.To} ) )\r\nor ( ( not IsNull( {Inbox.Cc} ) "
     ")\r\nand ( LowerCase( \"Dave\" ) in LowerCase( {Inbox.Cc} ) ) )",
     false},
    // A command-line formula may leave the alias out and spell keywords in any case.
    {"{Size} > 1000 AND {attachment} = true", true},
    // Comparisons with a null value are false both ways; "not" of such a test is true.
    {"{Inbox.Cc} = \"x\"", false},
    {"{Inbox.Cc} <> \"x\"", false},
    {"not ( {Inbox.Cc} = \"x\" )", true},
    {"\"x\" in {Inbox.Cc}", false},
    // Functions beyond the generated set.
    {"Domain( {Inbox.Sender Email Address} ) = \"example.com\"", true},
    {"Month( {Inbox.Received} ) = \"1996-02\"", true},
    {"Day( {Inbox.Received} ) = \"1996-02-29\"", true},
    {"Week( {Inbox.Received} ) = \"1996-W09\"", true},
    {"Year( {Inbox.Received} ) = 1996", true},
    {"Length( {Inbox.From} ) = 13", true},
    {"UpperCase( {Inbox.Sender Address Type} ) = \"SMTP\"", true},
    {"{Inbox.Size} - 500 = 1000", true},
    {"-{Inbox.Size} < 0", true},
};

// Flag bits are tested by remainder. Message Flags holds 13, so 13 mod 8 = 5 is at least 4 and bit
// 2 is set, while 13 mod 4 = 1 is below 2 and bit 1 is clear. For Signed Flags, -1 mod 8 has to
// come out as 4 or more for the case to pass; a remainder that took the sign of the dividend, -1,
// would fail it.
TEST(FormulaTest, GeneratedFormsSelectAsExpected) {
  Message m;
  for (const SelectCase& c : kGenerated) {
    Formula f = Compile(c.formula);
    EXPECT_EQ(f.type(), ValueType::kBoolean) << c.formula;
    // The rendering is added to the failure text because a wrong answer often comes from a wrong
    // grouping, which the formula as typed does not show.
    EXPECT_EQ(f.Selects(m), c.selects) << c.formula << "\nread as " << f.Render();
  }
}

struct ErrorCase {
  const char* formula;
  size_t position;  // offset, counted from 0
  // A part of the message, not the whole of it; the test searches for it in Message().
  const char* expected;
};

// Where something is missing at the end, the position is the text's length: "{Inbox.Size} > 1000
// and" has 23 characters and fails at 23. Where an operand has the wrong type or names no field,
// it is the operand's first character, so "{Inbox.Size} = \"big\"" fails at 15, the opening quote.
// The field cases need the table, so they can be found by Formula::Compile but not by ParseFormula
// alone.
const ErrorCase kMalformed[] = {
    {"", 0, "a formula"},
    {"{Inbox.Size} >", 14, "a field, a value"},
    {"{Inbox.Size} > 1000 and", 23, "a field, a value"},
    {"( {Inbox.Size} > 1000", 21, "a closing bracket"},
    {"{Inbox.Size} > 1000 )", 20, "an operator"},
    {"{Inbox.Size > 1000", 18, "a closing brace"},
    {"{Inbox.From} = \"Alice", 21, "a closing quote \""},
    {"{Inbox.Size} # 3", 13, "a field, a value, an operator"},
    {"LowerCase {Inbox.From}", 10, "an opening bracket"},
    {"Remainder ( {Inbox.Size} 8 )", 25, "a comma"},
    {"LowerCase( {Inbox.From}, 2 )", 23, "LowerCase takes 1"},
    {"{Inbox.Size} > 1 < 2", 17, "between two comparisons"},
    {"{}", 1, "a field name"},
    {"12abc = 3", 2, "end of the number"},
    {"{Inbox.Nothing} = 1", 0, "a field of the table"},
    {"{Other.Size} = 1", 0, "a field of the table"},
    {"{Inbox.Size} = \"big\"", 15, "a number to compare with"},
    {"{Inbox.Size} and TRUE", 0, "a boolean"},
    {"{Inbox.Received} > \"yesterday\"", 19, "a date-time text"},
    {"{Inbox.Received} > \"1996/02/30\"", 19, "a date-time text"},
    {"{Inbox.Size} in {Inbox.From}", 0, "a text"},
    {"Month( {Inbox.Size} ) = \"x\"", 7, "a date-time"},
    {"{Inbox.Size} = 1e400", 15, "a number of at most"},
};

TEST(FormulaTest, MalformedFormulasNamePositionAndExpectation) {
  for (const ErrorCase& c : kMalformed) {
    auto result = Formula::Compile(c.formula, MessageFields());
    auto* e = std::get_if<FormulaError>(&result);
    // Must be an ASSERT: the lines below dereference the pointer, which is null when the formula
    // compiled after all.
    ASSERT_NE(e, nullptr) << c.formula;
    EXPECT_EQ(e->position, c.position) << c.formula << ": " << e->Message();
    EXPECT_NE(e->Message().find(c.expected), std::string::npos)
        << c.formula << ": " << e->Message();
  }
}

// Each shape nests through a different construct: brackets, "not", the minus sign and a function
// call. All four must count towards the same limit, since input nested 100000 deep has to come
// back as an ordinary error and not exhaust the stack.
TEST(FormulaTest, NestingDeeperThanTheLimitIsRefused) {
  struct {
    std::string head, tail, inner;
  } shapes[] = {
      {"(", ")", "1"}, {"not ", "", "TRUE"}, {"-", "", "1"}, {"LowerCase(", ")", "{From}"}};
  for (auto& shape : shapes) {
    // Builds n heads, the inner text and n tails, so n = 2 gives "((1))" for brackets and "not not
    // TRUE" for "not", whose tail is empty.
    auto nested = [&](int n) {
      std::string text;
      for (int i = 0; i < n; ++i) text += shape.head;
      text += shape.inner;
      for (int i = 0; i < n; ++i) text += shape.tail;
      return text;
    };
    // ParseFormula knows no table, so {From} need not exist here and only the nesting decides.
    EXPECT_TRUE(std::holds_alternative<std::unique_ptr<Node>>(ParseFormula(nested(200))))
        << shape.head;
    auto deep = ParseFormula(nested(100000));
    auto* e = std::get_if<FormulaError>(&deep);
    ASSERT_NE(e, nullptr) << shape.head;
    EXPECT_NE(e->Message().find("at most 256 levels"), std::string::npos) << e->Message();
  }
  // A long chain of + signs is limited as well, though it has no brackets. In "1+1+1..." the terms
  // stand at even offsets and the k-th plus at 2k - 1, so offset 513 is the 257th plus: 256
  // additions are accepted and the next one is refused.
  std::string sum = "1";
  for (int i = 0; i < 100000; ++i) sum += "+1";
  auto result = ParseFormula(sum);
  auto* e = std::get_if<FormulaError>(&result);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->position, 2u * 256u + 1u);  // the "+" that would start the 258th term
}

// The rendering needs enough digits to give back the same double. 123456789012345678 shows why:
// fifteen digits, as DisplayText writes, would give 1.23456789012346e+17, which is a different
// number.
TEST(FormulaTest, RenderedNumbersReadBackTheSame) {
  for (const char* text : {"123456789012345678 > 1", "0.1 + 0.2 > 0", "1e300 > 1", "12.3456 > 1"}) {
    Formula f = Compile(text);
    auto again = Formula::Compile(f.Render(), MessageFields());
    ASSERT_TRUE(std::holds_alternative<Formula>(again)) << f.Render();
    EXPECT_EQ(std::get<Formula>(again).Render(), f.Render());
    // Equal renderings alone would not prove it, because a form that drops digits can repeat
    // itself from then on. The left operand's literal is therefore compared as a value too.
    EXPECT_EQ(std::get<Formula>(again).root().children[0]->literal, f.root().children[0]->literal)
        << text;
  }
}

TEST(FormulaTest, ErrorMessageCountsPositionsFromOne) {
  FormulaError e{4, "a closing bracket \")\"", "end of formula"};
  EXPECT_EQ(e.Message(),
            "at position 5: expected a closing bracket \")\" but found end of formula");
}

// The brackets in the rendering show the precedence: comparisons bind tightest, then "not", then
// "and", then "or". Constant parts are already joined, so \"a\" + '\"' + \"b\" appears as one
// text, in single quotes because it contains a double quote, and the minus sign has become part of
// -5.
TEST(FormulaTest, RenderShowsTheReadingTaken) {
  struct {
    const char* formula;
    const char* rendered;
  } cases[] = {
      {"not {Size} > 1 and {Attachment} = TRUE or {Size} = 2",
       "(((not ({Size} > 1)) and ({Attachment} = TRUE)) or ({Size} = 2))"},
      {"{Subject} = \"a\" + '\"' + \"b\"", "({Subject} = 'a\"b')"},
      {"LowerCase( {From} ) in \"x\"", "(LowerCase({From}) in \"x\")"},
      {"{Size} = -5", "({Size} = -5)"},
  };
  for (auto& c : cases) EXPECT_EQ(Compile(c.formula).Render(), c.rendered) << c.formula;
}

// Six terms give four conditions. The test for "x" in a field and the comparison of two fields are
// left out, since a condition holds one field, one comparison and one literal. The indexes below
// thus count the remaining terms, not the written ones.
TEST(FormulaTest, TopLevelAndTermsBecomeConditions) {
  Formula f = Compile(
      "( {Inbox.Size} > 1000 )\r\nand ( 5 <= {Inbox.Message Flags} )\r\nand ( \"x\" in "
      "{Inbox.From} )"
      "\r\nand ( {Inbox.Subject} = \"a\" + '\"' )\r\nand ( {Inbox.Size} = {Inbox.Amount} )"
      "\r\nand ( {Inbox.Received} >= \"2000/01/01\" )");
  auto conditions = f.TopLevelConditions();
  // An ASSERT, because the checks that follow index the list up to 3.
  ASSERT_EQ(conditions.size(), 4u);
  EXPECT_EQ(conditions[0].fieldIndex, 2);
  EXPECT_EQ(conditions[0].op, CompareOp::kGt);
  EXPECT_EQ(conditions[0].literal, Value::Number(1000));
  EXPECT_EQ(conditions[1].fieldIndex, 6);  // mirrored: the field is put on the left
  // Turning 5 <= {Message Flags} around changes the operator as well: it becomes {Message Flags}
  // >= 5.
  EXPECT_EQ(conditions[1].op, CompareOp::kGe);
  EXPECT_EQ(conditions[2].literal, Value::Text("a\""));
  EXPECT_EQ(conditions[3].fieldIndex, 3);
  // The date was written as a text, but comparing it with a date-time field has already made it a
  // date-time value.
  EXPECT_EQ(conditions[3].literal.type(), ValueType::kDateTime);
}

// One side of an "or" can't be used as a filter, because it would drop records that only the other
// side selects. A "not" can't simply be turned into the opposite comparison either: for a null
// Size, not ( {Size} > 1 ) is true while {Size} <= 1 is false.
TEST(FormulaTest, OrAtTheTopPassesNothingDown) {
  EXPECT_TRUE(Compile("{Size} > 1 or {Size} < 0").TopLevelConditions().empty());
  EXPECT_TRUE(Compile("not ( {Size} > 1 )").TopLevelConditions().empty());
  EXPECT_EQ(Compile("{Size} > 1").TopLevelConditions().size(), 1u);
}

// The order is that of first use: Size, index 2, comes before From, index 1, and its second use
// adds nothing.
TEST(FormulaTest, FieldsUsedListsEachOnce) {
  EXPECT_EQ(Compile("{Size} > 1 and ({From} = \"a\" or {Size} < 9)").FieldsUsed(),
            (std::vector<int>{2, 1}));
}

// A remainder by zero counts as null too, not as an error. Once Size is null, both > 0 and <= 0
// are false, so neither comparison may be rewritten as the negation of the other.
TEST(FormulaTest, NullPropagatesThroughOperations) {
  Message m;
  EXPECT_TRUE(Compile("LowerCase( {Cc} )").Evaluate(m).IsNull());
  EXPECT_TRUE(Compile("{Cc} + \"x\"").Evaluate(m).IsNull());
  EXPECT_TRUE(Compile("Remainder( {Size}, 0 )").Evaluate(m).IsNull());
  m.at(2) = Value();
  EXPECT_FALSE(Compile("{Size} > 0").Selects(m));
  EXPECT_FALSE(Compile("{Size} <= 0").Selects(m));
}

// A dot does not always end an alias. "a.b" is found as a whole field name, "Inbox.a.b" is the
// same field behind its alias, and "Outbox.Size" is refused although a field named Size exists.
TEST(FormulaTest, AliasAndFieldNamesCompareWithoutCase) {
  TableFields fields("Inbox", {{"Size", ValueType::kNumber}, {"a.b", ValueType::kText}});
  EXPECT_EQ(fields.Resolve("INBOX.size")->index, 0);
  EXPECT_EQ(fields.Resolve("Inbox.a.b")->index, 1);
  EXPECT_EQ(fields.Resolve("a.b")->index, 1);
  EXPECT_FALSE(fields.Resolve("Outbox.Size"));
}

// The pattern must cover the whole text, * may stand for nothing, and ? takes one character and
// not one byte, as "é" shows. "abcbc" with "a*bc" needs a second try: the first "bc" leaves text
// over, so * has to grow until the last "bc" matches.
TEST(LikeTest, Patterns) {
  struct {
    const char* text;
    const char* pattern;
    bool matches;
  } cases[] = {
      {"", "", true},        {"", "*", true},      {"abc", "a*c", true},   {"abc", "a?c", true},
      {"abc", "a?", false},  {"abc", "*b*", true}, {"abc", "abc*", true},  {"abcbc", "a*bc", true},
      {"abd", "a*c", false}, {"é", "?", true},     {"aXb", "a*X*b", true}, {"ab", "a**b", true},
  };
  for (auto& c : cases)
    EXPECT_EQ(LikeMatches(c.text, c.pattern), c.matches) << c.text << " " << c.pattern;
}

TEST(DateTimeTextTest, ReadsTheSystemsForms) {
  auto t = ParseDateTimeText("1996/02/29  13:05:09");
  ASSERT_TRUE(t);
  EXPECT_EQ(FormatDateTimeText(*t), "1996/02/29  13:05:09");
  EXPECT_EQ(ParseDateTimeText("1996/02/29 13:05:09"), t);
  EXPECT_EQ(ParseDateTimeText("1996-02-29 13:05:09"), t);
  EXPECT_EQ(FormatDateTimeText(*ParseDateTimeText("1996/02/29")), "1996/02/29  00:00:00");
  EXPECT_EQ(FormatDateTimeText(*ParseDateTimeText("1996/02/29 13:05")), "1996/02/29  13:05:00");
  // These fail for different reasons: dates or hours that do not exist, a part that is missing,
  // text left over at the end, and in the last one a time that follows the day without a blank.
  for (const char* bad : {"1996/02/30", "1996/13/01", "1996/02/29  25:00:00", "1996/02", "x",
                          "1996/02/29x", "1996/02/29  13:05:09 extra", "1996/02/2913:05"})
    EXPECT_FALSE(ParseDateTimeText(bad)) << bad;
}

TEST(DisplayTextTest, Values) {
  EXPECT_EQ(DisplayText(Value::Number(1500)), "1500");
  EXPECT_EQ(DisplayText(Value::Number(12.3456)), "12.3456");
  EXPECT_EQ(DisplayText(Value::Boolean(false)), "FALSE");
  EXPECT_EQ(DisplayText(Value()), "");
}

// Numbers and dates are formatted without printf; they read exactly as printf writes them,
// at the edges of the whole-number form and of the year's width too.
TEST(DisplayTextTest, WritesNumbersAndDatesAsPrintfDoes) {
  // 1e15 - 1 is the largest value here that is written digit by digit, and 1e15 itself already
  // becomes "1e+15". 4294967296 would not fit in 32 bits, and -0.0 has to keep its sign.
  for (double n :
       {0.0, -0.0, 7.0, -7.0, 10.0, 1e15 - 1, -(1e15 - 1), 1e15, 4294967296.0, 0.5, -1.25, 1e300}) {
    char expected[64];
    // This is the same split that DisplayText makes, so a change to the limit there must be made
    // here too.
    if (n == std::trunc(n) && std::fabs(n) < 1e15)
      std::snprintf(expected, sizeof expected, "%.0f", n);
    else
      std::snprintf(expected, sizeof expected, "%.15g", n);
    EXPECT_EQ(DisplayText(Value::Number(n)), expected) << n;
  }
  // 1601 and 30827 are the first and last years FromLocalTime accepts. The last has five digits
  // and so is wider than the four places "%4d" asks for.
  for (LocalTime l : {LocalTime{1601, 1, 1, 0, 0, 0}, LocalTime{1996, 2, 29, 13, 5, 9},
                      LocalTime{2024, 12, 31, 23, 59, 59}, LocalTime{30827, 12, 31, 23, 59, 59}}) {
    auto t = FromLocalTime(l);
    ASSERT_TRUE(t) << l.year;
    char date[24], dateTime[40];
    std::snprintf(date, sizeof date, "%4d/%02d/%02d", l.year, l.month, l.day);
    std::snprintf(dateTime, sizeof dateTime, "%s  %02d:%02d:%02d", date, l.hour, l.minute,
                  l.second);
    EXPECT_EQ(FormatDateText(*t), date);
    EXPECT_EQ(FormatDateTimeText(*t), dateTime);
  }
}

}  // namespace
}  // namespace qv::formula

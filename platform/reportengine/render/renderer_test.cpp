/*
 * Checks the output forms by feeding renderers hand-made events and comparing what they write.
 * Play sends one fixed grouped report, and Render runs it through MakeRenderer for a given format,
 * so the CSV, JSON, HTML and text tests can expect the same figures. Tests of special layouts
 * drive a renderer themselves, in the order Begin, headers, rows, footers, End. Renderers do no
 * summing here: the totals are passed in and must agree with the rows by hand.
 */
#include "renderer.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>

#include "csv_renderer.h"
#include "html_renderer.h"

namespace qv::render {
namespace {

using formula::Value;

// A report of two groups by sender with a total of sizes: Ann (2 rows), Bob (1 row).
ReportLayout GroupedLayout() {
  // The numbers in groups and summed are column indexes: the key is shown by column 0, From, and
  // the totals belong to column 2, Size.
  ReportLayout layout;
  layout.title = "Inbox by sender";
  layout.columns = {
      {"From", ColumnKind::kText}, {"Subject", ColumnKind::kText}, {"Size", ColumnKind::kNumber}};
  layout.groups = {{"From", 0}};
  layout.summed = {2};
  return layout;
}

// The leading 2 is the Size column's index and has to match the layout's summed list. The row
// count doubles as the count of non-null values, since every Size in Play is set.
Totals Total(uint64_t count, double sum, double min, double max) {
  return Totals{count, {ColumnTotals{2, count, sum, min, max}}};
}

// The figures follow from the rows: 100 + 300 is 400 for Ann, and adding Bob's -5 gives 395 over
// three rows. Changing a row means changing its footer, the grand total and the expectations
// below.
void Play(Renderer& r) {
  r.Begin(GroupedLayout());
  r.GroupHeader(0, Value::Text("Ann"));
  r.Row({Value::Text("Ann"), Value::Text("=HYPERLINK(\"x\")"), Value::Number(100)});
  r.Row({Value::Text("Ann"), Value::Text("plain, with comma"), Value::Number(300)});
  r.GroupFooter(0, Value::Text("Ann"), Total(2, 400, 100, 300));
  r.GroupHeader(0, Value::Text("Bob"));
  // The empty Value is a null Subject, which lets each form show how it writes a missing cell.
  r.Row({Value::Text("Bob"), Value(), Value::Number(-5)});
  r.GroupFooter(0, Value::Text("Bob"), Total(1, -5, -5, -5));
  r.End(Total(3, 395, -5, 300), false);
}

std::string Render(Format f) {
  // Declared before the renderer, so the stream outlives the object that writes to it.
  std::ostringstream out;
  auto r = MakeRenderer(f, out, RenderOptions{});
  Play(*r);
  return out.str();
}

// Two steps are checked together: an apostrophe goes before a leading character that could start a
// formula, and quotes go around a field with commas, quotes or line breaks. "\rx" needs both,
// while "a=b" needs neither because its sign is not in front.
TEST(CsvTest, NeutralisesCellsASpreadsheetWouldRun) {
  struct {
    const char* cell;
    const char* field;
  } cases[] = {
      {"=1+2", "'=1+2"},
      {"+1", "'+1"},
      {"-1", "'-1"},
      {"@SUM(A1)", "'@SUM(A1)"},
      {"\tx", "'\tx"},
      {"\rx", "\"'\rx\""},
      {"a=b", "a=b"},
      {"", ""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"a,b", "\"a,b\""},
      {"line\nbreak", "\"line\nbreak\""},
  };
  for (auto& c : cases) EXPECT_EQ(CsvRenderer::Field(c.cell, true), c.field) << c.cell;
  // A number the report computed is data, not text: -5 stays -5.
  EXPECT_EQ(CsvRenderer::Field("-5", false), "-5");
}

// Group and total records reuse the row columns: the key stands under From, the sum under Size,
// and the row count in the added last column, which plain rows leave empty.
TEST(CsvTest, GroupedReportHasRecordAndCountColumns) {
  EXPECT_EQ(Render(Format::kCsv),
            "Record,From,Subject,Size,Count\r\n"
            "row,Ann,\"'=HYPERLINK(\"\"x\"\")\",100,\r\n"
            "row,Ann,\"plain, with comma\",300,\r\n"
            "group,Ann,,400,2\r\n"
            "row,Bob,,-5,\r\n"
            "group,Bob,,-5,1\r\n"
            "total,,,395,3\r\n");
}

TEST(CsvTest, AGroupKeyNoColumnShowsGetsAColumn) {
  std::ostringstream out;
  CsvRenderer r(out);
  ReportLayout layout;
  layout.columns = {{"Subject", ColumnKind::kText}};
  // Column -1 says that no shown column holds the key, so the key's text has to be repeated on
  // each row from the group header.
  layout.groups = {{"Domain({From})", -1}};
  r.Begin(layout);
  r.GroupHeader(0, Value::Text("example.com"));
  r.Row({Value::Text("hi")});
  r.GroupFooter(0, Value::Text("example.com"), Totals{1, {}});
  r.End(Totals{1, {}}, false);
  EXPECT_EQ(out.str(),
            "Record,Domain({From}),Subject,Count\r\n"
            "row,example.com,hi,\r\n"
            "group,example.com,,1\r\n"
            "total,,,1\r\n");
}

// With no groups and no sums the Record and Count columns disappear, and End adds no total record
// although it receives a count of 1.
TEST(CsvTest, PlainReportIsJustHeaderAndRows) {
  std::ostringstream out;
  CsvRenderer r(out);
  ReportLayout layout;
  layout.columns = {{"Subject", ColumnKind::kText}, {"Received", ColumnKind::kDate}};
  r.Begin(layout);
  r.Row({Value::Text("hi"), Value()});
  r.End(Totals{1, {}}, false);
  EXPECT_EQ(out.str(), "Subject,Received\r\nhi,\r\n");
}

TEST(JsonTest, GroupsNestRowsWithCountsAndTotals) {
  auto doc = nlohmann::json::parse(Render(Format::kJson));
  EXPECT_EQ(doc["title"], "Inbox by sender");
  ASSERT_EQ(doc["groups"].size(), 2u);
  EXPECT_EQ(doc["groups"][0]["key"], "Ann");
  EXPECT_EQ(doc["groups"][0]["count"], 2);
  EXPECT_EQ(doc["groups"][0]["rows"].size(), 2u);
  EXPECT_EQ(doc["groups"][0]["rows"][0]["Subject"], "=HYPERLINK(\"x\")");
  EXPECT_EQ(doc["groups"][0]["totals"]["Size"]["sum"], 400);
  // The average is derived from the totals passed in: 400 over 2 values is 200.
  EXPECT_EQ(doc["groups"][0]["totals"]["Size"]["average"], 200);
  EXPECT_TRUE(doc["groups"][1]["rows"][0]["Subject"].is_null());
  EXPECT_EQ(doc["count"], 3);
  EXPECT_EQ(doc["totals"]["Size"]["minimum"], -5);
  EXPECT_EQ(doc["complete"], true);
}

TEST(JsonTest, TwoLevelsAndInterruptionStayOneDocument) {
  std::ostringstream out;
  auto r = MakeRenderer(Format::kJson, out, RenderOptions{});
  ReportLayout layout;
  layout.columns = {{"Size", ColumnKind::kNumber}};
  layout.groups = {{"A", -1}, {"B", -1}};
  r->Begin(layout);
  r->GroupHeader(0, Value::Text("a1"));
  r->GroupHeader(1, Value::Text("b1"));
  r->Row({Value::Number(1)});
  // Footers close from the inside out, level 1 before level 0, as the nested JSON objects must be
  // closed.
  r->GroupFooter(1, Value::Text("b1"), Totals{1, {}});
  r->GroupFooter(0, Value::Text("a1"), Totals{1, {}});
  // All groups are closed before End even in an interrupted run; the flag then shows only as
  // "complete" being false.
  r->End(Totals{1, {}}, true);
  auto doc = nlohmann::json::parse(out.str());
  EXPECT_EQ(doc["groups"][0]["groups"][0]["rows"][0]["Size"], 1);
  EXPECT_EQ(doc["complete"], false);
}

TEST(HtmlTest, OneEscapedSelfContainedPage) {
  std::string html = Render(Format::kHtml);
  // Searching backwards from position 0 can match only at the start, so this checks what the page
  // begins with.
  EXPECT_EQ(html.rfind("<!DOCTYPE html>", 0), 0u);
  EXPECT_NE(html.find("<style>"), std::string::npos);
  // Neither scripts nor src attributes may appear, which keeps the page free of parts loaded that
  // way.
  EXPECT_EQ(html.find("<script"), std::string::npos);
  EXPECT_EQ(html.find("src="), std::string::npos);
  EXPECT_NE(html.find("=HYPERLINK(&quot;x&quot;)"), std::string::npos);
  EXPECT_NE(html.find("From: Ann</th>"), std::string::npos);
  EXPECT_NE(html.find("Ann: 2 rows"), std::string::npos);
  EXPECT_NE(html.find("Total: 3 rows"), std::string::npos);
  EXPECT_NE(html.find("sum 395"), std::string::npos);
  EXPECT_EQ(HtmlRenderer::Escape("<a href='x'>&</a>"), "&lt;a href=&#39;x&#39;&gt;&amp;&lt;/a&gt;");
  EXPECT_NE(html.rfind("</html>"), std::string::npos);
}

TEST(TextTest, ColumnsFitTheirCellsAndLongCellsAreCut) {
  std::ostringstream out;
  auto r = MakeRenderer(Format::kText, out, RenderOptions{});
  ReportLayout layout;
  layout.columns = {{"Subject", ColumnKind::kText}, {"Size", ColumnKind::kNumber}};
  r->Begin(layout);
  r->Row({Value::Text(std::string(60, 'x')), Value::Number(7)});
  // 12345 widens the Size column to five, so the 7 above gets four blanks of padding after the gap
  // of two: the six blanks expected below.
  r->Row({Value::Text("short\nline"), Value::Number(12345)});
  r->End(Totals{2, {}}, false);
  std::string text = out.str();
  // 48 characters at most: 47 and the ellipsis.
  EXPECT_NE(text.find(std::string(47, 'x') + "…      7"), std::string::npos) << text;
  EXPECT_NE(text.find("short line"), std::string::npos);
  EXPECT_NE(text.find("Total: 2 rows"), std::string::npos);
  EXPECT_EQ(text.find("\x1b["), std::string::npos);  // no colour unless asked
}

// Escape sequences are planted in the title, a heading, a group key and cells, because each
// reaches the output by its own path.
TEST(TextTest, ControlCharactersOfValuesAndNamesAreShownEscaped) {
  std::ostringstream out;
  auto r = MakeRenderer(Format::kText, out, RenderOptions{});
  ReportLayout layout;
  layout.title = "Mailbox@In\x1b[2Jbox";
  layout.columns = {{"Sub\x07ject", ColumnKind::kText}, {"From", ColumnKind::kText}};
  layout.groups = {{"From", 1}};
  r->Begin(layout);
  r->GroupHeader(0, Value::Text("Ann\x1b]0;title\x07"));
  r->Row({Value::Text("\x1b]0;retitled\x07 and \x1b[2J cleared"), Value::Text("Ann")});
  // The digit 2 is written as \x32 because a plain 2 after \x9b would be read as part of that hex
  // escape. The bytes c2 9b are the UTF-8 form of the control character U+009B.
  r->Row({Value::Text("C1 \xc2\x9b\x32J, memo\nlines\tand tab"), Value::Text("Ann")});
  r->GroupFooter(0, Value::Text("Ann"), Totals{2, {}});
  r->End(Totals{2, {}}, false);
  std::string text = out.str();
  for (const char* shown :
       {"Mailbox@In\\x1b[2Jbox\n", "Sub\\x07ject", "From: Ann\\x1b]0;title\\x07\n",
        "\\x1b]0;retitled\\x07 and \\x1b[2J cleared", "C1 \\u009b2J, memo lines and tab"})
    EXPECT_NE(text.find(shown), std::string::npos) << shown << "\n" << text;
  // Nothing but line ends is left for the terminal to obey.
  for (char c : text) EXPECT_TRUE(c == '\n' || static_cast<unsigned char>(c) >= 0x20) << text;
  // The loop above cannot catch this one: both its bytes are above 0x20, so the pair is looked for
  // as a whole.
  EXPECT_EQ(text.find("\xc2\x9b"), std::string::npos) << text;
}

TEST(TextTest, GroupHeadersFootersAndTotals) {
  std::string text = Render(Format::kText);
  EXPECT_NE(text.find("From: Ann\n"), std::string::npos) << text;
  // The footer is indented by two blanks at level 0, one step deeper than its header.
  EXPECT_NE(text.find("  2 rows; Size: sum 400, average 200, minimum 100, maximum 300"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("Total: 3 rows; Size: sum 395"), std::string::npos) << text;
}

TEST(FormatTest, NamesAndExtensions) {
  EXPECT_EQ(FormatFromName("csv"), Format::kCsv);
  // A name must match in full; one that merely starts with a format name is refused.
  EXPECT_FALSE(FormatFromName("pdfx"));
  EXPECT_EQ(FormatFromPath("out/report.HTML"), Format::kHtml);
  EXPECT_EQ(FormatFromPath("r.htm"), Format::kHtml);
  EXPECT_EQ(FormatFromPath("r.json"), Format::kJson);
  EXPECT_EQ(FormatFromPath("r.txt"), Format::kText);
  EXPECT_FALSE(FormatFromPath("dir.d/report"));
}

}  // namespace
}  // namespace qv::render

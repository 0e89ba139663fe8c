// qvreport's PDF output from end to end, read back with the PDF tools (pdftotext, pdfinfo): the
// fixture's grouped Inbox (tests/report/fixtures/mail.json) and a generated folder of 10,000
// messages.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <sstream>

#include "report_cli_harness.h"
#include "temp_home.h"

namespace qv::testing {
namespace {

// Makes PDF reports with qvreport on the fixture's store and checks them by turning them back into
// text, then into pages and non-blank lines. The grouped test takes its expected lines from a JSON
// run with the same options, so two output forms are held against each other; the bulk test checks
// page numbers and counts rows across pages; the last test looks only at the exit code, the
// message and the first bytes of the files. CommandOutput gives an empty text when the command
// cannot be started, which the callers' checks on page counts and bytes then report.
std::string CommandOutput(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  pclose(pipe);
  return out;
}

// The text of each page of a PDF, as pdftotext lays it out.
std::vector<std::string> Pages(const std::string& pdf) {
  // pdftotext ends each page with a form feed, so only text closed by one counts as a page and
  // anything after the last is dropped: "a\fb\f" gives "a" and "b", and empty output gives no
  // pages.
  std::string text = CommandOutput("pdftotext -layout " + Quote(pdf) + " -");
  std::vector<std::string> pages;
  size_t start = 0;
  for (size_t end; (end = text.find('\f', start)) != std::string::npos; start = end + 1)
    pages.push_back(text.substr(start, end - start));
  return pages;
}

// The lines of a page's text that hold something.
std::vector<std::string> Lines(const std::string& page) {
  std::vector<std::string> lines;
  std::istringstream in(page);
  for (std::string line; std::getline(in, line);)
    if (line.find_first_not_of(' ') != std::string::npos) lines.push_back(line);
  return lines;
}

class PdfOutputTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(LoadFixture("mail.json", TestHome() / "mail.store")); }

  ProgramRun Query(const char* table, std::vector<std::string> arguments) {
    std::vector<std::string> all = {"query", "--profile", "Reports", "--table", table};
    all.insert(all.end(), arguments.begin(), arguments.end());
    return RunProgram("qvreport", all);
  }

  TempDir dir_;
};

TEST_F(PdfOutputTest, AGroupedReportReadsBackWithItsRowsGroupsAndTotals) {
  std::vector<std::string> report = {"--group", "From",      "--fields", "Subject,Importance",
                                     "--sum",   "Importance"};
  std::vector<std::string> json = report;
  json.insert(json.end(), {"--format", "json"});
  // Takes the same options as the PDF run below; only the output form differs, so the JSON can say
  // which lines the PDF must hold.
  ProgramRun expected = Query("Mailbox@Inbox", json);
  ASSERT_EQ(expected.exitCode, 0) << expected.err;
  auto doc = nlohmann::json::parse(expected.out);
  std::vector<std::string> pdf = report;
  pdf.insert(pdf.end(), {"-o", dir_.file("inbox.pdf")});
  ProgramRun run = Query("Mailbox@Inbox", pdf);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, "");

  auto pages = Pages(dir_.file("inbox.pdf"));
  ASSERT_EQ(pages.size(), 1u);
  auto lines = Lines(pages[0]);
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0], "Mailbox@Inbox");
  EXPECT_EQ(lines[1].substr(0, 7), "Subject");
  EXPECT_NE(lines[1].find("Importance"), std::string::npos);
  // The JSON's groups, rows and totals, line by line in the same order.
  std::vector<std::string> wanted;
  for (const auto& g : doc["groups"]) {
    std::string key = g["key"].is_null() ? "(none)" : g["key"].get<std::string>();
    // A group adds its key line first, then its rows, then its footer, because the search below
    // depends on this order.
    wanted.push_back("From: " + key);
    for (const auto& row : g["rows"]) {
      std::string subject = row["Subject"].is_null() ? "" : row["Subject"].get<std::string>();
      wanted.push_back(subject + "|" + std::to_string(row["Importance"].get<int>()));
    }
    int count = g["count"];
    wanted.push_back(key + ": " + std::to_string(count) + (count == 1 ? " row" : " rows") + "|" +
                     std::to_string(g["totals"]["Importance"]["sum"].get<int>()));
  }
  int count = doc["count"];
  wanted.push_back("Total: " + std::to_string(count) + " rows|" +
                   std::to_string(doc["totals"]["Importance"]["sum"].get<int>()));
  // Starts below the title and the column headings. The position is not reset between wanted lines
  // and moves past each match, so a line must stand below the one matched before it; the right
  // lines in the wrong order fail.
  size_t at = 2;
  for (const std::string& w : wanted) {
    // A line holds the text before "|" at its start, and the number after it at its end.
    size_t bar = w.find('|');
    std::string head = w.substr(0, bar);
    std::string tail = bar == std::string::npos ? "" : w.substr(bar + 1);
    bool found = false;
    for (; at < lines.size() && !found; ++at) {
      const std::string& line = lines[at];
      // For "Quarterly report|2" the line must begin with "Quarterly report" and end in "2",
      // whatever the column spacing between them. The size test comes first because a line shorter
      // than the tail would make the subtraction wrap round and compare throw.
      found = line.find(head) == 0 && line.size() >= tail.size() &&
              line.compare(line.size() - tail.size(), tail.size(), tail) == 0;
    }
    EXPECT_TRUE(found) << w << "\n" << pages[0];
  }
  EXPECT_NE(lines.back().find("Page 1"), std::string::npos) << pages[0];
  EXPECT_NE(lines.back().find("Run 20"), std::string::npos) << pages[0];
}

TEST_F(PdfOutputTest, TenThousandRowsMakeNumberedPagesEachWithItsHeadings) {
  ProgramRun generated =
      RunProgram("qvstore", {"generate", "--messages", "10000", "--seed", "3", "--folder",
                             "Mailbox@Bulk", "--profile", "Reports"});
  ASSERT_EQ(generated.exitCode, 0) << generated.err;
  // The file name has no extension, so --format alone decides that this is a PDF.
  ProgramRun run = Query("Mailbox@Bulk", {"--fields", "Subject,Size", "--sort", "Size", "--sum",
                                          "Size", "--format", "pdf", "-o", dir_.file("bulk")});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  auto pages = Pages(dir_.file("bulk"));
  ASSERT_GT(pages.size(), 100u);
  size_t rows = 0;
  bool total = false;
  for (size_t i = 0; i < pages.size(); ++i) {
    auto lines = Lines(pages[i]);
    ASSERT_GE(lines.size(), 3u) << i;
    EXPECT_EQ(lines[0], "Mailbox@Bulk") << i;
    EXPECT_EQ(lines[1].substr(0, 7), "Subject") << i;
    EXPECT_EQ(lines[1].substr(lines[1].size() - 4), "Size") << i;
    std::string number = "Page " + std::to_string(i + 1);
    // Compares the end of the foot line, so on page 1 a foot ending in "Page 11" does not pass.
    EXPECT_EQ(lines.back().substr(lines.back().size() - number.size()), number) << i;
    // Rows are the lines between the headings and the foot, before the total, that end in a size.
    for (size_t l = 2; l + 1 < lines.size() && !total; ++l) {
      // Set before the row count on the next line, because the total line also ends in a digit and
      // must not count as a row. The flag lives outside the page loop, so nothing after the total
      // is counted on later pages either.
      total = lines[l].rfind("Total: ", 0) == 0;
      rows += !total && std::isdigit(static_cast<unsigned char>(lines[l].back()));
    }
  }
  EXPECT_EQ(rows, 10000u);
  EXPECT_NE(pages.back().find("Total: 10000 rows"), std::string::npos) << pages.back();
}

TEST_F(PdfOutputTest, TheOutputFormComesFromTheOptionOrAKnownExtension) {
  struct {
    std::vector<std::string> arguments;
    int code;
    const char* message;
  } cases[] = {
      {{"-o", dir_.file("inbox.docx")}, 2, "the extension \".docx\""},
      {{"-o", dir_.file("inbox.docx"), "--format", "csv"}, 0, ""},
      {{"-o", dir_.file("inbox.PDF")}, 0, ""},
      {{"-o", dir_.file("inbox"), "--format", "Pdf"}, 0, ""},
      {{"-o", dir_.file("inbox.pdf"), "--paper", "tabloid"}, 2, "tabloid"},
  };
  // The order of the cases matters: the first is refused for inbox.docx and the second writes CSV
  // to that same path, which the check after the loop reads. An empty message is found in any
  // text, so those cases rest on the exit code.
  for (auto& c : cases) {
    ProgramRun run = Query("Mailbox@Inbox", c.arguments);
    EXPECT_EQ(run.exitCode, c.code) << c.arguments[1] << "\n" << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  }
  // The refused run wrote nothing; the file is the CSV asked for after it.
  EXPECT_EQ(CommandOutput("head -c 5 " + Quote(dir_.file("inbox.docx"))), "From,");
  EXPECT_EQ(CommandOutput("head -c 4 " + Quote(dir_.file("inbox.PDF"))), "%PDF");
  EXPECT_EQ(CommandOutput("head -c 4 " + Quote(dir_.file("inbox"))), "%PDF");
}

}  // namespace
}  // namespace qv::testing

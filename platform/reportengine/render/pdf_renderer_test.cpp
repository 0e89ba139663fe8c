/*
 * Renders tiny reports through MakeRenderer and judges the finished PDF from outside: Render
 * collects the bytes, PdfFile saves them, and pdftotext, pdfinfo and pdffonts, which must be
 * installed, report the text, page size and fonts for the assertions to search. The write-failure
 * test instead gives the renderer a stream that refuses its bytes and looks at the stream's state.
 */
#include "pdf_renderer.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <streambuf>

#include "temp_home.h"

namespace qv::render {
namespace {

using formula::Value;

// What a command writes to standard output.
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

// A rendered PDF in a file of the test's own directory, and what the PDF tools read in it.
class PdfFile {
 public:
  explicit PdfFile(const std::string& bytes) : path_(dir_.file("report.pdf")) {
    // The temporary stream is closed at the end of the statement, so the file is complete before a
    // tool opens it.
    std::ofstream(path_, std::ios::binary) << bytes;
  }
  std::string Text() const { return CommandOutput("pdftotext -layout '" + path_ + "' -"); }
  std::string Info() const { return CommandOutput("pdfinfo '" + path_ + "'"); }
  std::string Fonts() const { return CommandOutput("pdffonts '" + path_ + "'"); }

 private:
  testing::TempDir dir_;
  std::string path_;
};

std::string Render(const ReportLayout& layout, const std::vector<Cells>& rows,
                   const RenderOptions& options = {}) {
  std::ostringstream out;
  auto r = MakeRenderer(Format::kPdf, out, options);
  r->Begin(layout);
  for (const Cells& row : rows) r->Row(row);
  // The grand total counts the rows but holds no column totals. End must run before the bytes are
  // taken, since it finishes the last page and the surface.
  r->End(Totals{rows.size(), {}}, false);
  return out.str();
}

// The words of a long text, numbered so that their order can be checked.
std::string Words(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += (i ? " word" : "word") + std::to_string(i);
  return text;
}

TEST(PdfTest, ALongCellWrapsOntoLinesOfItsColumnAndKeepsEveryWord) {
  ReportLayout layout;
  layout.title = "Wrapped";
  layout.columns = {{"Subject", ColumnKind::kText}, {"Size", ColumnKind::kNumber}};
  // The 60 words make 409 characters, too long for one line across the page.
  PdfFile pdf(Render(layout, {{Value::Text(Words(60)), Value::Number(7)}}));
  std::string text = pdf.Text();
  // Every word, in order, and over several lines.
  size_t at = 0;
  for (int i = 0; i < 60; ++i) {
    std::string word = "word" + std::to_string(i);
    size_t found = text.find(word, at);
    // A digit after the match means a longer word: word1 must not be found in word10. At the end
    // of the text the index reads the terminating null, which is no digit.
    while (found != std::string::npos && std::isdigit(text[found + word.size()]))
      found = text.find(word, found + 1);
    ASSERT_NE(found, std::string::npos) << i << "\n" << text;
    at = found;
  }
  std::string body = text.substr(text.find("word0"), at - text.find("word0"));
  // Two line breaks between the first and the last word mean at least three lines.
  EXPECT_GE(std::count(body.begin(), body.end(), '\n'), 2) << text;
  EXPECT_NE(pdf.Info().find("\nPages:           1\n"), std::string::npos) << pdf.Info();
}

TEST(PdfTest, PaperAndOrientationFollowTheOptionsAndTheColumns) {
  ReportLayout narrow;
  narrow.columns = {{"Subject", ColumnKind::kText}};
  ReportLayout wide;
  std::vector<Value> cells;
  for (int i = 0; i < 6; ++i) {
    wide.columns.push_back({"Column " + std::to_string(i), ColumnKind::kText});
    // Six such texts of 34 characters need more than the 540 points between the margins of an
    // upright Letter page (612 - 2 * 36), so the page is turned.
    cells.push_back(Value::Text("a text of some length for column " + std::to_string(i)));
  }
  struct {
    const ReportLayout& layout;
    Cells row;
    Paper paper;
    // As pdfinfo prints it, rounded to six digits: 841.8898 becomes 841.89.
    const char* size;
  } cases[] = {
      {narrow, {Value::Text("hi")}, Paper::kA4, "595.276 x 841.89 pts (A4)"},
      {narrow, {Value::Text("hi")}, Paper::kLetter, "612 x 792 pts (letter)"},
      {wide, cells, Paper::kA4, "841.89 x 595.276 pts (A4)"},
      {wide, cells, Paper::kLetter, "792 x 612 pts (letter)"},
  };
  for (auto& c : cases) {
    RenderOptions options;
    options.paper = c.paper;
    PdfFile pdf(Render(c.layout, {c.row}, options));
    EXPECT_NE(pdf.Info().find(c.size), std::string::npos) << c.size << "\n" << pdf.Info();
  }
}

TEST(PdfTest, FontsAreEmbeddedAndOddTextIsShownNotRefused) {
  ReportLayout layout;
  layout.title = "Mail\x1b[2J";
  layout.columns = {{"Subject", ColumnKind::kText}};
  RenderOptions options;
  options.runDate = "2024-07-03 13:49 +02:00";
  PdfFile pdf(Render(layout,
                     {{Value::Text("bad \xff\xfe bytes")},
                      {Value::Text("Grüße, 東京, ünïcödé")},
                      {Value::Text("tab\there")}},
                     options));
  std::string text = pdf.Text();
  // The escape byte shows as the four characters \x1b, each of the two invalid bytes as its own
  // U+FFFD (ef bf bd), the tab as a blank.
  for (const char* shown : {"Mail\\x1b[2J", "bad \xef\xbf\xbd\xef\xbf\xbd bytes", "Grüße",
                            "tab here", "Run 2024-07-03 13:49 +02:00", "Page 1"})
    EXPECT_NE(text.find(shown), std::string::npos) << shown << "\n" << text;
  // Below the heading line of pdffonts, every font says "yes" under "emb".
  std::istringstream fonts(pdf.Fonts());
  std::string line;
  std::getline(fonts, line);
  size_t emb = line.find("emb");
  ASSERT_NE(emb, std::string::npos) << pdf.Fonts();
  // Skips the line of dashes under the headings.
  std::getline(fonts, line);
  int listed = 0;
  while (std::getline(fonts, line)) {
    ++listed;
    EXPECT_EQ(line.substr(emb, 3), "yes") << line;
  }
  // Without this an empty font list would pass, as the loop would check nothing.
  EXPECT_GT(listed, 0);
}

// A stream buffer that takes nothing: every write fails.
class FullBuffer : public std::streambuf {
 protected:
  // Both ways in must fail: overflow takes single characters, xsputn the blocks handed over by
  // ostream::write.
  int_type overflow(int_type) override { return traits_type::eof(); }
  std::streamsize xsputn(const char*, std::streamsize) override { return 0; }
};

TEST(PdfTest, AFailedWriteLeavesTheStreamBad) {
  FullBuffer full;
  std::ostream out(&full);
  auto r = MakeRenderer(Format::kPdf, out, RenderOptions{});
  ReportLayout layout;
  layout.columns = {{"Subject", ColumnKind::kText}};
  r->Begin(layout);
  r->Row({Value::Text("hi")});
  r->End(Totals{1, {}}, false);
  // The write itself sets badbit when the buffer takes fewer bytes than offered, and End sets it
  // again from the surface's error status.
  EXPECT_TRUE(out.bad());
}

}  // namespace
}  // namespace qv::render

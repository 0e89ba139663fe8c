/*
 * Runs SplitIntoPages over a table of small texts and page sizes, covering empty input, full pages
 * and mixed line breaks.
 */
#include "report_pages.h"

#include <gtest/gtest.h>

namespace qv::viewer {
namespace {

TEST(ReportPagesTest, CutsTheTextIntoPagesOfWholeLines) {
  struct Case {
    const char* name;
    std::string text;
    std::size_t linesPerPage;
    std::vector<std::string> pages;
  };
  // In the CR LF case the lines are a, a blank, b and c. At two lines a page, the first page is a
  // and a break, since the blank line adds nothing else.
  const std::vector<Case> cases = {
      {"nothing is one empty page", "", 3, {""}},
      {"a last line without its break", "a\nb", 3, {"a\r\nb"}},
      {"a page exactly full", "a\nb\nc\n", 3, {"a\r\nb\r\nc"}},
      {"one line over", "a\nb\nc\nd\n", 3, {"a\r\nb\r\nc", "d"}},
      {"CR LF read as one break, blank lines kept", "a\r\n\r\nb\r\nc\n", 2, {"a\r\n", "b\r\nc"}},
      {"a page a line", "x\ny\nz", 1, {"x", "y", "z"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SplitIntoPages(c.text, c.linesPerPage), c.pages);
  }
}

}  // namespace
}  // namespace qv::viewer

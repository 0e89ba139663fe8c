/*
 * Checks that control characters in a report's texts come out of DescribeReport as visible
 * escapes, leaving the line breaks it adds itself.
 */
#include "report_description.h"

#include <gtest/gtest.h>

namespace qv::cli {
namespace {

TEST(DescribeReportTest, TextsOfTheFileAreShownEscapedOneItemALine) {
  report::ReportDefinition r;
  r.title = "Sales\x1b]0;owned\x07";
  r.comments = "two\nlines";
  r.database.emplace();
  r.database->tableLocation = "Mailbox@In\nbox";
  r.groups.push_back({"{Inbox.From}\x1b[2J", 0, true});
  r.selectionFormula = "{Inbox.Size} > 1\r\nor {Inbox.Size} = 0";
  const std::string text = DescribeReport(r);
  for (const char* line : {"Title: \"Sales\\x1b]0;owned\\x07\"\n", "Comments: two\\nlines\n",
                           "Table: \"Mailbox@In\\nbox\"\n", "Group 1: by {Inbox.From}\\x1b[2J\n",
                           "Selection: {Inbox.Size} > 1\\r\\nor {Inbox.Size} = 0\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
  // The cast matters where char is signed: a byte of 0x80 or more would be negative there and fail
  // the comparison.
  for (char c : text) EXPECT_TRUE(c == '\n' || static_cast<unsigned char>(c) >= 0x20) << text;
}

}  // namespace
}  // namespace qv::cli

/*
 * Checks how a saved report is read back, both as a spec for a run and as text for the user. One
 * sample definition from Saved feeds the two larger tests, so a change to it has to fit the
 * expectations of both. The remaining tests cover a report without a database section and the
 * forms a field reference can take. PointReportAt is not exercised here.
 */
#include "report_spec_file.h"

#include <gtest/gtest.h>

#include "report_description.h"
#include "reportfile/engine_record_tags.h"

namespace qv::cli {
namespace {

// Holds a value for each part that SpecFromReport reads, along with objects and summaries it must
// pass over or merge.
report::ReportDefinition Saved() {
  report::ReportDefinition r;
  r.title = "Big mail";
  report::DatabaseSection db;
  db.serverType = report::kExchangeServerType;
  db.profileName = "Work";
  db.serverPath = "Mailbox@Inbox";
  db.tableLocation = "Mailbox@Inbox";
  db.alias = "Inbox";
  db.SetDatesAsText(true);
  db.fields.push_back(report::StoredField{"Size", 4, 4, 1, 0, 1, 3, 0, 4, 0x0E08});
  r.database = db;
  r.options = report::ReportOptions{1, 500};
  // Columns placed out of order: they are read left to right.
  r.objects.push_back(
      {report::ObjectKind::kField, 1, "Subject", report::kSectionDetails, 0, 3000, 100});
  // This heading and the group header field "Size" below are there to be ignored: neither is a
  // field of the detail section, so neither may appear among the columns.
  r.objects.push_back(
      {report::ObjectKind::kHeading, 2, "Subject", report::kSectionPageHeader, 3, 3000, 100});
  // Added after "Subject" but at left 0 against 3000, so it has to come out first.
  r.objects.push_back({report::ObjectKind::kField, 3, "From", report::kSectionDetails, 0, 0, 100});
  r.objects.push_back(
      {report::ObjectKind::kField, 4, "Size", report::kSectionGroupHeader, 0, 0, 100});
  r.groups.push_back({"{Inbox.From}", 0, true});
  r.sortFields.push_back({"{Inbox.Received}", false});
  r.selectionFormula = "{Inbox.Size} > 1000";
  // Count, sum and maximum together cover the three paths: the count is skipped, the sum adds
  // "Size", and the maximum finds "Size" already there.
  r.summaries.push_back({report::SummaryKind::kCount, "{Inbox.Subject}", 1});
  r.summaries.push_back({report::SummaryKind::kSum, "{Inbox.Size}", 0});
  r.summaries.push_back({report::SummaryKind::kMaximum, "{Inbox.Size}", 1});
  // The join field is a reference and the key field a bare name, the forms in which a report
  // stores them.
  r.linkedTable = report::LinkedTable{"Address Book@Contacts", "Contacts",
                                      "{Inbox.Sender Email Address}", "E-mail Address"};
  return r;
}

TEST(SpecFromReportTest, ReadsEveryPartOfTheReport) {
  std::string error;
  auto spec = SpecFromReport(Saved(), &error);
  ASSERT_TRUE(spec) << error;
  EXPECT_EQ(spec->title, "Big mail");
  EXPECT_EQ(spec->connection.databaseName, "Exchange Folders/Address Book");
  EXPECT_EQ(spec->connection.profile, "Work");
  EXPECT_EQ(spec->connection.tablePath, "Mailbox@Inbox");
  EXPECT_TRUE(spec->connection.datesAsText);
  EXPECT_TRUE(spec->connection.confirmLargeResult);
  EXPECT_EQ(spec->connection.largeResultLimit, 500);
  EXPECT_EQ(spec->alias, "Inbox");
  ASSERT_EQ(spec->storedFields.size(), 1u);
  EXPECT_EQ(spec->storedFields[0].mapiId, 0x0E08);
  // Shows both rules at once: sorted by left edge, and without "Size" from the group header.
  EXPECT_EQ(spec->fields, (std::vector<std::string>{"From", "Subject"}));
  ASSERT_EQ(spec->groups.size(), 1u);
  // The key keeps its braces and alias, unlike the join field below.
  EXPECT_EQ(spec->groups[0].key, "{Inbox.From}");
  ASSERT_EQ(spec->sort.size(), 1u);
  EXPECT_FALSE(spec->sort[0].ascending);
  EXPECT_EQ(spec->where, "{Inbox.Size} > 1000");
  EXPECT_EQ(spec->sums,
            (std::vector<std::string>{"Size"}));  // counts are always shown; one total per field
  ASSERT_TRUE(spec->link);
  // The alias and braces are gone, spaces inside the name are kept.
  EXPECT_EQ(spec->link->joinField, "Sender Email Address");
  EXPECT_EQ(spec->link->keyField, "E-mail Address");
}

// The empty definition has no database section at all, and the message still has to mention the
// server type.
TEST(SpecFromReportTest, AReportWithoutServerTypeIsRefused) {
  report::ReportDefinition r;
  std::string error;
  EXPECT_FALSE(SpecFromReport(r, &error));
  EXPECT_NE(error.find("server type"), std::string::npos);
}

TEST(BareFieldNameTest, References) {
  EXPECT_EQ(BareFieldName("{Inbox.From}"), "From");
  EXPECT_EQ(BareFieldName("{From}"), "From");
  EXPECT_EQ(BareFieldName("From"), "From");
}

// Looks for single lines in the text, so their order is not tested. The two summaries of "Size"
// are both expected here, although the spec merges them into one total.
TEST(DescribeReportTest, SaysWhatTheReportHolds) {
  std::string text = DescribeReport(Saved());
  for (const char* line :
       {"Title: \"Big mail\"\n", "Profile: \"Work\"\n", "Table: \"Mailbox@Inbox\"\n",
        "Dates are read as text\n", "Asks before reading more than 500 rows\n",
        "Columns: From, Subject\n", "Group 1: by {Inbox.From}\n",
        "Sort 1: {Inbox.Received} descending\n", "Selection: {Inbox.Size} > 1000\n",
        "Summary: sum of {Inbox.Size} over the report\n",
        "Summary: maximum of {Inbox.Size} per group of level 1\n",
        "Linked table: \"Address Book@Contacts\" where {Inbox.Sender Email Address} = E-mail "
        "Address\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line << "\nin\n" << text;
}

}  // namespace
}  // namespace qv::cli

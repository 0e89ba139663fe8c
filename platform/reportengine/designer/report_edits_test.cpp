/*
 * Runs edit lines against a small report and compares the whole report afterwards, not just the
 * part a line is about. Most lines sit in tables of cases, which Check applies to a fresh report
 * each while the expected change is made by hand on a second one. Lines that depend on earlier
 * ones, such as clearing a list or adding the same total twice, run in order on one shared report.
 */
#include "report_edits.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "reportfile/engine_record_tags.h"

namespace qv::designer {
namespace {

using report::ObjectKind;
using report::ReportDefinition;
using report::ReportObject;

// A report of the Inbox showing From, with the stored fields From, Subject, Unread, Size and
// Item Text.
ReportDefinition InboxReport() {
  // The report is built anew on each call, so no case sees what another one changed.
  ReportDefinition r;
  r.title = "Inbox";
  r.database.emplace();
  r.database->serverType = "Exchange Folders/Address Book";
  r.database->alias = "Inbox";
  r.database->hasFieldList = true;
  report::StoredField from;
  from.name = "From";
  from.fieldType = 11;
  from.length = 40;
  // Copying a field carries over its type and length, so the lines below a copy set only what
  // differs. Item Text copies Subject and so has length 80.
  report::StoredField subject = from;
  subject.name = "Subject";
  subject.length = 80;
  report::StoredField unread = from;
  unread.name = "Unread";
  unread.fieldType = 8;
  unread.length = 2;
  report::StoredField size = from;
  size.name = "Size";
  size.fieldType = 4;
  size.length = 4;
  report::StoredField text = subject;
  text.name = "Item Text";
  r.database->fields = {from, subject, unread, size, text};
  // The one column uses handles 1 and 2 and ends at 4800, which is why added columns are expected
  // with handles 3 and 4 and a left edge of 4840.
  r.objects = {{ObjectKind::kField, 1, "From", report::kSectionDetails, 0, 0, 4800},
               {ObjectKind::kHeading, 2, "From", report::kSectionPageHeader, 3, 0, 4800}};
  return r;
}

struct Case {
  const char* line;
  EditResult result;
  // Null means that the report must come out unchanged.
  std::function<void(ReportDefinition&)> change;  // what the line does to the report
  // A part of the message that must occur; it is looked at only for refused lines, so the other
  // cases leave it empty.
  const char* errorHas = "";
};

void Check(const Case& c) {
  SCOPED_TRACE(c.line);
  ReportDefinition report = InboxReport();
  ReportDefinition expected = InboxReport();
  // The expected report is changed directly, without ApplyEdit, so that the two results are
  // reached independently.
  if (c.change) c.change(expected);
  std::string error;
  EXPECT_EQ(ApplyEdit(report, c.line, &error), c.result);
  // Comparing whole definitions also catches a refused line that changed something before it gave
  // up.
  EXPECT_EQ(report, expected);
  if (c.result == EditResult::kRefused) {
    EXPECT_NE(error.find(c.errorHas), std::string::npos) << error;
  }
}

TEST(ReportEditsTest, EditsChangeWhatTheySay) {
  const std::vector<Case> cases = {
      {"title Weekly mail, by sender", EditResult::kEdited,
       [](auto& r) { r.title = "Weekly mail, by sender"; }},
      {"  title  ", EditResult::kEdited, [](auto& r) { r.title.reset(); }},
      {"field Subject", EditResult::kEdited,
       [](auto& r) {
         // Length 80 gives width 4800 here, and length 4 gives 720 in the Size case below.
         r.objects.push_back(
             {ObjectKind::kField, 3, "Subject", report::kSectionDetails, 0, 4840, 4800});
         r.objects.push_back(
             {ObjectKind::kHeading, 4, "Subject", report::kSectionPageHeader, 3, 4840, 4800});
       }},
      {"field size", EditResult::kEdited,
       [](auto& r) {
         // The line says "size", but the objects must carry the stored spelling "Size".
         r.objects.push_back(
             {ObjectKind::kField, 3, "Size", report::kSectionDetails, 0, 4840, 720});
         r.objects.push_back(
             {ObjectKind::kHeading, 4, "Size", report::kSectionPageHeader, 3, 4840, 720});
       }},
      {"remove {Inbox.From}", EditResult::kEdited, [](auto& r) { r.objects.clear(); }},
      {"sort {Inbox.Item Text} desc", EditResult::kEdited,
       [](auto& r) {
         // The reference holds a blank and must still count as one word, or "desc" would not be
         // read as the direction.
         r.sortFields.push_back({"{Inbox.Item Text}", false});
       }},
      {"sort Subject desc", EditResult::kEdited,
       [](auto& r) {
         r.sortFields.push_back({"{Inbox.Subject}", false});
       }},
      {"sort SIZE", EditResult::kEdited,
       [](auto& r) {
         r.sortFields.push_back({"{Inbox.Size}", true});
       }},
      {"group Unread desc", EditResult::kEdited,
       [](auto& r) {
         // Unread is the Boolean field, so its group expects condition 1; From below expects 0.
         r.groups.push_back({"{Inbox.Unread}", 1, false});
       }},
      {"group From asc", EditResult::kEdited,
       [](auto& r) {
         r.groups.push_back({"{Inbox.From}", 0, true});
       }},
      {"formula {Inbox.Size} > 1000 and not {Inbox.Unread}", EditResult::kEdited,
       [](auto& r) { r.selectionFormula = "{Inbox.Size} > 1000 and not {Inbox.Unread}"; }},
      {"total Size", EditResult::kEdited,
       [](auto& r) {
         r.summaries.push_back({report::SummaryKind::kSum, "{Inbox.Size}", 0});
       }},
      {"save", EditResult::kSave, nullptr},
      {" close ", EditResult::kClose, nullptr},
      {"", EditResult::kNothing, nullptr},
      {"# field Subject", EditResult::kNothing, nullptr},
  };
  for (const Case& c : cases) Check(c);
}

TEST(ReportEditsTest, ClearingEditsEmptyTheirList) {
  ReportDefinition report = InboxReport();
  std::string error;
  // The first four lines fill the sort, group, total and formula parts, and the last four empty
  // them in the same order. ASSERT stops at the first failure, as the later lines build on the
  // earlier ones.
  for (const char* line : {"sort From", "group Subject", "total Size", "formula {Inbox.Size} > 1",
                           "nosort", "nogroups", "nototals", "formula"})
    ASSERT_EQ(ApplyEdit(report, line, &error), EditResult::kEdited) << line << ": " << error;
  // Equality with a fresh report shows that each clearing line removed its own entries and left
  // the columns and title alone.
  EXPECT_EQ(report, InboxReport());
}

TEST(ReportEditsTest, LinesThatCannotBeDoneLeaveTheReportAndSayWhy) {
  // A blank in a bare name makes "field Item Text" three words, one too many. Formula positions
  // count from 1 within the formula text, not the line: in "({Inbox.Size} > 1" the 17 characters
  // end without the bracket, so the error is at 18. The mismatch at 40 is the "2", the right side
  // of the second comparison.
  const std::vector<Case> cases = {
      {"field From", EditResult::kRefused, nullptr, "shows \"From\" already"},
      {"field Subjet", EditResult::kRefused, nullptr, "no field \"Subjet\"; did you mean"},
      {"field", EditResult::kRefused, nullptr, "takes one field"},
      {"field From Subject", EditResult::kRefused, nullptr, "takes one field"},
      {"field Item Text", EditResult::kRefused, nullptr, "takes one field"},
      {"field {Inbox.Item Text", EditResult::kRefused, nullptr, "takes one field"},
      {"remove Subject", EditResult::kRefused, nullptr, "no column \"Subject\""},
      {"sort Subject up", EditResult::kRefused, nullptr, "asc or desc"},
      {"sort Nothing", EditResult::kRefused, nullptr, "no field \"Nothing\""},
      {"group From asc more", EditResult::kRefused, nullptr, "asc or desc"},
      {"formula {Inbox.Size} >", EditResult::kRefused, nullptr,
       "at position 15: expected a field, a value, a function or an opening bracket but found "
       "end of formula:\n"
       "{Inbox.Size} >\n"
       "              ^"},
      {"formula ({Inbox.Size} > 1", EditResult::kRefused, nullptr, "at position 18"},
      {"formula {Inbox.Sise} > 1", EditResult::kRefused, nullptr,
       "at position 1: expected a field of the table but found the unknown field {Inbox.Sise}"},
      {"formula {Inbox.Size} > 1 and {Inbox.Subject} > 2", EditResult::kRefused, nullptr,
       "at position 40: expected a text to compare with but found a number"},
      {"formula {Inbox.Subject}", EditResult::kRefused, nullptr,
       "the formula is a text, not a condition"},
      {"save now", EditResult::kRefused, nullptr, "unknown edit \"save\""},
      {"frobnicate 1", EditResult::kRefused, nullptr, "unknown edit \"frobnicate\""},
  };
  for (const Case& c : cases) Check(c);

  ReportDefinition report = InboxReport();
  std::string error;
  ASSERT_EQ(ApplyEdit(report, "total Size", &error), EditResult::kEdited);
  // The second total names the same field in its other written form, so this checks that the
  // comparison works on the resolved reference and not on the word typed.
  EXPECT_EQ(ApplyEdit(report, "total {Inbox.Size}", &error), EditResult::kRefused);
  EXPECT_NE(error.find("totals \"Size\" already"), std::string::npos) << error;
  // The refused line must not have added a second entry.
  EXPECT_EQ(report.summaries.size(), 1u);
}

}  // namespace
}  // namespace qv::designer

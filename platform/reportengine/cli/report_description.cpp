/*
 * Builds the text that shows a report definition to a user. DescribeReport appends to one string
 * from top to bottom: title and comments, database section, options, columns, groups, sorts,
 * selection, summaries and linked table. Texts of the file go through V, directly or by way of Or,
 * before they join the string, and a new line that prints such a text has to do the same. The
 * definition is only read.
 */
#include "report_description.h"

#include <algorithm>

#include "reportfile/engine_record_tags.h"
#include "visible_text.h"

namespace qv::cli {

namespace {

// A text of the report file, on its line: control characters are shown as escapes, so that a
// file can neither steer the terminal nor make lines of its own.
std::string V(const std::string& s) { return render::Escaped(s); }

// A missing text and an empty one both give `none`, which is printed without quotes. A title that
// really reads (none) appears inside quotes, so it can be told from no title.
std::string Or(const std::optional<std::string>& s, const char* none) {
  return s && !s->empty() ? "\"" + V(*s) + "\"" : std::string(none);
}

// A kind outside the five cases falls out of the switch and is described as "summary".
const char* SummaryName(report::SummaryKind k) {
  switch (k) {
    case report::SummaryKind::kCount:
      return "count";
    case report::SummaryKind::kSum:
      return "sum";
    case report::SummaryKind::kAverage:
      return "average";
    case report::SummaryKind::kMinimum:
      return "minimum";
    case report::SummaryKind::kMaximum:
      return "maximum";
  }
  return "summary";
}

}  // namespace

std::string DescribeReport(const report::ReportDefinition& r) {
  std::string s;
  s += "Title: " + Or(r.title, "(none)") + "\n";
  if (r.comments && !r.comments->empty()) s += "Comments: " + V(*r.comments) + "\n";
  if (r.database) {
    const report::DatabaseSection& db = *r.database;
    s += "Database: " + Or(db.serverType, "(none named)") + "\n";
    s += "Profile: " + Or(db.profileName, "(the default profile)") + "\n";
    s += "Table: " + Or(db.tableLocation, "(not chosen yet)") + "\n";
    s += "Alias in formulas: " + Or(db.alias, "(none)") + "\n";
    s += std::string("Dates are read ") + (db.DatesAsText() ? "as text" : "as dates") + "\n";
    s += "Stored fields: " + std::to_string(db.fields.size()) +
         ", stored indexes: " + std::to_string(db.indexes.size()) + "\n";
  } else {
    s += "Database: (the report has no database section)\n";
  }
  // A report without options gets neither line, since nothing is known about its limit.
  if (r.options)
    s += r.options->confirmLargeResult ? "Asks before reading more than " +
                                             std::to_string(r.options->largeResultLimit) + " rows\n"
                                       : std::string("Reads every result without asking\n");
  // Pointers into r.objects, so that sorting leaves the report's own order alone.
  std::vector<const report::ReportObject*> details;
  for (const auto& o : r.objects)
    if (o.kind == report::ObjectKind::kField && o.section == report::kSectionDetails)
      details.push_back(&o);
  // Columns at the same left edge keep the order they have in the file. SpecFromReport sorts the
  // same way, so the columns shown here match the fields of a run.
  std::stable_sort(details.begin(), details.end(),
                   [](auto* a, auto* b) { return a->left < b->left; });
  s += "Columns:";
  if (details.empty()) s += " (none)";
  for (size_t i = 0; i < details.size(); ++i) s += (i ? ", " : " ") + V(details[i]->fieldName);
  s += "\n";
  for (size_t i = 0; i < r.groups.size(); ++i)
    s += "Group " + std::to_string(i + 1) + ": by " + V(r.groups[i].field) +
         (r.groups[i].ascending ? "" : ", descending") + "\n";
  for (size_t i = 0; i < r.sortFields.size(); ++i)
    s += "Sort " + std::to_string(i + 1) + ": " + V(r.sortFields[i].field) +
         (r.sortFields[i].ascending ? " ascending" : " descending") + "\n";
  s += "Selection: " +
       (r.selectionFormula && !r.selectionFormula->empty() ? V(*r.selectionFormula)
                                                           : std::string("every row")) +
       "\n";
  // Level 0 means a total over the whole report; a level of 1 or more is printed as the group
  // level.
  for (const auto& sum : r.summaries)
    s += std::string("Summary: ") + SummaryName(sum.kind) + " of " + V(sum.field) +
         (sum.groupLevel ? " per group of level " + std::to_string(sum.groupLevel)
                         : std::string(" over the report")) +
         "\n";
  // The table location is wrapped in an optional only to reuse Or, which prints an empty location
  // as (none).
  if (r.linkedTable)
    s += "Linked table: " + Or(std::optional<std::string>(r.linkedTable->tableLocation), "(none)") +
         " where " + V(r.linkedTable->joinField) + " = " + V(r.linkedTable->keyField) + "\n";
  return s;
}

}  // namespace qv::cli

/*
 * Builds the standard templates in memory; writing them to disk is left to the caller. Blank makes
 * the part they share, and Template.rpt is nothing more than that. Each persona function starts
 * from Blank, places its columns with PlaceColumns and then adds its sorting, summaries and, where
 * it has one, a group or selection formula. Fields in those are named through Ref, which must get
 * the same alias that was given to Blank.
 */
#include "report_templates.h"

#include <initializer_list>
#include <utility>

#include "reportfile/engine_record_tags.h"

namespace qv::report {
namespace {

// Twips per character of a column, and the gap between columns, as views are laid out.
constexpr int kTwipsPerCharacter = 120;
constexpr int kColumnGap = 40;

ReportDefinition Blank(const char* alias) {
  ReportDefinition report;
  DatabaseSection database;
  database.serverType = kExchangeServerType;
  database.profileName = "";
  database.serverPath = "";
  database.tableLocation = "";
  database.alias = alias;
  database.SetDatesAsText(true);
  database.hasFieldList = true;
  database.hasIndexList = true;
  report.database = std::move(database);
  report.options = ReportOptions{1, 500};
  return report;
}

struct Column {
  const char* field;
  int characters;
};

// One field and its heading per column, left to right.
void PlaceColumns(ReportDefinition& report, std::initializer_list<Column> columns) {
  // Positions are summed as an int but stored as int16_t, so no column may start beyond 32767
  // twips. In Largest Messages the widths 1200, 3600, 4800 and 2640 put the columns at 0, 1240,
  // 4880 and 9720.
  int left = 0;
  for (const Column& column : columns) {
    const auto width = static_cast<int16_t>(column.characters * kTwipsPerCharacter);
    ReportObject field{ObjectKind::kField,
                       report.NextObjectHandle(),
                       column.field,
                       kSectionDetails,
                       0,
                       static_cast<int16_t>(left),
                       width};
    report.objects.push_back(field);
    // The heading is a copy, so it keeps the field's name, left edge and width and stays aligned
    // with it. Its handle is asked for after the field has joined the list, and the pair stays
    // adjacent, which the layout test relies on.
    ReportObject heading = field;
    heading.kind = ObjectKind::kHeading;
    heading.handle = report.NextObjectHandle();
    heading.section = kSectionPageHeader;
    heading.top = 3;
    report.objects.push_back(heading);
    left += width + kColumnGap;
  }
}

std::string Ref(const char* alias, const char* field) { return FieldReference(alias, field); }

ReportDefinition MessagesBySender() {
  ReportDefinition report = Blank(kFolderAlias);
  report.title = "Messages by Sender";
  report.comments = "The folder's messages grouped by sender, with the number from each sender.";
  // The sender stands in the group header, not in a column. It takes handle 1 directly as the
  // first object, so it has to be added before PlaceColumns asks for further handles.
  report.objects.push_back(ReportObject{ObjectKind::kField, 1, "From", kSectionGroupHeader, 0, 0,
                                        30 * kTwipsPerCharacter});
  PlaceColumns(report, {{"Subject", 40}, {"Received", 22}, {"Size", 10}});
  report.groups.push_back(Group{Ref(kFolderAlias, "From"), 0, true});
  report.sortFields.push_back(SortField{Ref(kFolderAlias, "Received"), true});
  // The last number is the level counted: 1 is the sender group, 0 the whole report, as in the
  // templates that have no groups.
  report.summaries.push_back(Summary{SummaryKind::kCount, Ref(kFolderAlias, "Subject"), 1});
  report.summaries.push_back(Summary{SummaryKind::kCount, Ref(kFolderAlias, "Subject"), 0});
  return report;
}

// Message Flags is used by the selection without being a column. Flags of 3 leave remainder 1 and
// drop the message; flags of 2 leave 0, and the message stays if its importance is 2.
ReportDefinition UnreadImportantMail() {
  ReportDefinition report = Blank(kFolderAlias);
  report.title = "Unread Important Mail";
  report.comments = "Messages of high importance that have not been read yet, newest first.";
  PlaceColumns(report, {{"From", 30}, {"Subject", 40}, {"Received", 22}, {"Importance", 10}});
  // Bit 0 of the message flags is the read flag; importance 2 is high.
  report.selectionFormula = "Remainder(" + Ref(kFolderAlias, "Message Flags") + ", 2) = 0 and " +
                            Ref(kFolderAlias, "Importance") + " = 2";
  report.sortFields.push_back(SortField{Ref(kFolderAlias, "Received"), false});
  report.summaries.push_back(Summary{SummaryKind::kCount, Ref(kFolderAlias, "Subject"), 0});
  return report;
}

ReportDefinition LargestMessages() {
  ReportDefinition report = Blank(kFolderAlias);
  report.title = "Largest Messages";
  report.comments = "The folder's messages by size, largest first, with the total size.";
  PlaceColumns(report, {{"Size", 10}, {"From", 30}, {"Subject", 40}, {"Received", 22}});
  // False sorts downwards, which puts the largest first.
  report.sortFields.push_back(SortField{Ref(kFolderAlias, "Size"), false});
  report.summaries.push_back(Summary{SummaryKind::kSum, Ref(kFolderAlias, "Size"), 0});
  report.summaries.push_back(Summary{SummaryKind::kCount, Ref(kFolderAlias, "Size"), 0});
  return report;
}

ReportDefinition PhoneList() {
  ReportDefinition report = Blank(kAddressBookAlias);
  report.title = "Phone List";
  report.comments = "Names, business phone numbers, offices and companies of an address book.";
  PlaceColumns(report, {{"Display Name", 30},
                        {"Business Phone Number", 22},
                        {"Office Location", 20},
                        {"Company Name", 30}});
  report.sortFields.push_back(SortField{Ref(kAddressBookAlias, "Display Name"), true});
  report.summaries.push_back(
      Summary{SummaryKind::kCount, Ref(kAddressBookAlias, "Display Name"), 0});
  return report;
}

}  // namespace

std::vector<ReportTemplate> StandardTemplates() {
  std::vector<ReportTemplate> templates;
  templates.push_back({"Template.rpt", Blank(kFolderAlias)});
  templates.push_back({"persona1.rpt", MessagesBySender()});
  templates.push_back({"persona2.rpt", UnreadImportantMail()});
  templates.push_back({"persona3.rpt", LargestMessages()});
  templates.push_back({"persona4.rpt", PhoneList()});
  return templates;
}

}  // namespace qv::report

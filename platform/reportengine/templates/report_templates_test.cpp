// The installed templates: what the mail extension needs to find in each, and what each persona
// report does.
#include "report_templates.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "formula_parser.h"
#include "reportfile/engine_record_tags.h"
#include "reportfile/report_file_reader.h"
#include "temp_home.h"

namespace qv::report {
namespace {

// Reads a template back from the build tree, so the tests check the files on disk and need them to
// be there beforehand. A failed read is recorded but does not stop the test, which goes on with
// whatever the definition then holds.
ReportDefinition Installed(const std::string& name) {
  ReportDefinition report;
  const auto path = qv::testing::BuildDir() / "share/qv/templates" / name;
  EXPECT_EQ(ReadReportFile(path.string(), &report), ReportFileResult::kOk) << path;
  return report;
}

// Field names of the message and address-book catalogues that the personas use.
const std::set<std::string> kMessageFields = {"From", "Subject",    "Received",
                                              "Size", "Importance", "Message Flags"};
const std::set<std::string> kAddressBookFields = {"Display Name", "Business Phone Number",
                                                  "Office Location", "Company Name"};

// Compares whole definitions, so it fails both when writing or reading loses something and when
// the installed files are older than the code.
TEST(ReportTemplates, EachInstalledFileIsItsDefinition) {
  for (const ReportTemplate& entry : StandardTemplates()) {
    SCOPED_TRACE(entry.fileName);
    EXPECT_EQ(Installed(entry.fileName), entry.definition);
  }
}

TEST(ReportTemplates, EveryTemplateHasWhatTheExtensionRewrites) {
  const std::vector<ReportTemplate> templates = StandardTemplates();
  // Fatal, because the loop below indexes names by position and would run past its five entries if
  // a sixth template were added.
  ASSERT_EQ(templates.size(), 5u);
  const char* names[] = {"Template.rpt", "persona1.rpt", "persona2.rpt", "persona3.rpt",
                         "persona4.rpt"};
  for (size_t i = 0; i < templates.size(); ++i) {
    SCOPED_TRACE(names[i]);
    EXPECT_EQ(templates[i].fileName, names[i]);
    const ReportDefinition report = Installed(names[i]);
    // The fatal checks guard the dereferences that follow them: an absent database, date option or
    // alias would otherwise be read through.
    ASSERT_TRUE(report.database);
    const DatabaseSection& database = *report.database;
    EXPECT_EQ(database.serverType, kExchangeServerType);
    // Location records must stand in the file to be filled in; they are empty until then.
    EXPECT_EQ(database.profileName, "");
    EXPECT_EQ(database.serverPath, "");
    EXPECT_EQ(database.tableLocation, "");
    EXPECT_TRUE(database.hasFieldList);
    EXPECT_TRUE(database.hasIndexList);
    EXPECT_TRUE(database.fields.empty());
    EXPECT_TRUE(database.indexes.empty());
    ASSERT_TRUE(database.dateOption);
    EXPECT_EQ(database.dateOption->size(), kDateOptionSize);
    EXPECT_TRUE(database.DatesAsText());
    ASSERT_TRUE(database.alias);
    EXPECT_FALSE(database.alias->empty());
  }
  const ReportDefinition blank = Installed("Template.rpt");
  EXPECT_TRUE(blank.objects.empty());
  EXPECT_FALSE(blank.selectionFormula);
  EXPECT_FALSE(blank.title);
}

// Every field a persona names is a catalogue field, referred to through the report's alias.
TEST(ReportTemplates, PersonasReferOnlyToCatalogueFieldsThroughTheirAlias) {
  for (const ReportTemplate& entry : StandardTemplates()) {
    SCOPED_TRACE(entry.fileName);
    const ReportDefinition& report = entry.definition;
    const std::string alias = *report.database->alias;
    // The alias picks the catalogue: anything but AddressBook is checked against the message
    // fields. Template.rpt goes through here too and passes because it has no references or
    // objects.
    const std::set<std::string>& catalogue =
        alias == kAddressBookAlias ? kAddressBookFields : kMessageFields;
    std::vector<std::string> references;
    for (const SortField& sort : report.sortFields) references.push_back(sort.field);
    for (const Group& group : report.groups) references.push_back(group.field);
    for (const Summary& summary : report.summaries) references.push_back(summary.field);
    for (const std::string& reference : references) {
      std::string ref_alias;
      std::string name;
      // Splits a reference such as {Folder.Size} into the alias Folder and the name Size; the
      // assertion stops the test before unparsed parts are compared.
      ASSERT_TRUE(ParseFieldReference(reference, &ref_alias, &name)) << reference;
      EXPECT_EQ(ref_alias, alias);
      EXPECT_TRUE(catalogue.count(name)) << name;
    }
    // Objects hold bare field names without an alias, so they are looked up directly. Fields named
    // only in a selection formula, such as Message Flags, are not looked at by this test.
    for (const ReportObject& object : report.objects) {
      EXPECT_TRUE(catalogue.count(object.fieldName)) << object.fieldName;
    }
  }
}

TEST(ReportTemplates, PersonasAreTheirCannedReports) {
  const ReportDefinition by_sender = Installed("persona1.rpt");
  EXPECT_EQ(by_sender.title, "Messages by Sender");
  EXPECT_EQ(by_sender.groups, (std::vector<Group>{{"{Folder.From}", 0, true}}));
  // The count for the group comes first in the list, ahead of the one for the whole report;
  // swapping the two in MessagesBySender breaks this line.
  EXPECT_EQ(by_sender.summaries[0], (Summary{SummaryKind::kCount, "{Folder.Subject}", 1}));

  const ReportDefinition unread = Installed("persona2.rpt");
  EXPECT_EQ(unread.selectionFormula,
            "Remainder({Folder.Message Flags}, 2) = 0 and {Folder.Importance} = 2");

  const ReportDefinition largest = Installed("persona3.rpt");
  EXPECT_EQ(largest.sortFields, (std::vector<SortField>{{"{Folder.Size}", false}}));

  const ReportDefinition phones = Installed("persona4.rpt");
  std::vector<std::string> columns;
  for (const ReportObject& object : phones.objects) {
    // A column has a field and a heading under the same name, so keeping the fields alone gives
    // each column once, in left to right order.
    if (object.kind == ObjectKind::kField) columns.push_back(object.fieldName);
  }
  EXPECT_EQ(columns, (std::vector<std::string>{"Display Name", "Business Phone Number",
                                               "Office Location", "Company Name"}));
  EXPECT_EQ(phones.database->alias, kAddressBookAlias);
}

// The selection formula is in the engine's formula language.
TEST(ReportTemplates, SelectionFormulasParse) {
  for (const ReportTemplate& entry : StandardTemplates()) {
    if (!entry.definition.selectionFormula) continue;
    SCOPED_TRACE(entry.fileName);
    const formula::ParseResult parsed = formula::ParseFormula(*entry.definition.selectionFormula);
    if (const auto* error = std::get_if<formula::FormulaError>(&parsed)) {
      ADD_FAILURE() << error->Message();
    }
  }
}

TEST(ReportTemplates, ColumnsAreLaidOutLeftToRightWithTheirHeadings) {
  const ReportDefinition largest = Installed("persona3.rpt");
  int16_t expected_left = 0;
  // PlaceColumns adds a field and then its heading, so the objects are taken in pairs. This suits
  // persona3 because it has no group header object in front to shift them.
  for (size_t i = 0; i + 1 < largest.objects.size(); i += 2) {
    const ReportObject& field = largest.objects[i];
    const ReportObject& heading = largest.objects[i + 1];
    EXPECT_EQ(field.kind, ObjectKind::kField);
    EXPECT_EQ(field.section, kSectionDetails);
    EXPECT_EQ(heading.kind, ObjectKind::kHeading);
    EXPECT_EQ(heading.section, kSectionPageHeader);
    EXPECT_EQ(heading.top, 3);
    EXPECT_EQ(heading.fieldName, field.fieldName);
    EXPECT_EQ(field.left, expected_left);
    EXPECT_EQ(heading.left, expected_left);
    EXPECT_EQ(heading.width, field.width);
    // The 40 repeats kColumnGap, which is private to report_templates.cpp, so the two must change
    // together. In Largest Messages the second column is expected at 0 + 1200 + 40 = 1240.
    expected_left = static_cast<int16_t>(expected_left + field.width + 40);
  }
}

}  // namespace
}  // namespace qv::report

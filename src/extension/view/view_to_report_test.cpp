// Applying a view to a report through the real print library: a report made from the engine's
// own template with a real folder's fields, edited with views written by the mail client, and
// read back with the engine's report-file reader.
#include "extension/view/view_to_report.h"

#include <gtest/gtest.h>
#include <qvpe32.h>
#include <win/file_faults.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "extension/shell/extension_state.h"
#include "extension/view/selection_formula.h"
#include "extension/view/testing/view_message.h"
#include "mapi/testing/store_fixture.h"
#include "qv/ui_script.h"
#include "reportfile/report_definition.h"
#include "reportfile/report_file_reader.h"
#include "reportfile/report_file_writer.h"
#include "views/named_view_store.h"

namespace {

namespace mc = qv::mailclient;
namespace report = qv::report;
using view_testing::ClientColumn;

// The blank report's database gets this alias in SetUp, and Ref() builds the expected field
// references from it, so both sides of each comparison change together.
constexpr char kAlias[] = "Inbox";

// std::getenv returns null for an unset variable, so the fallback is the relative directory
// "build" and the tests then depend on the working directory.
std::string TemplateDirectory() {
  const char* build = std::getenv("QV_BUILD_DIR");
  return std::string(build ? build : "build") + "/share/qv/templates";
}

// Binary mode keeps line-end bytes as they are, which a byte-for-byte comparison of two readings
// needs. A file that cannot be opened gives an empty string.
std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A folder's fields as a table source, a report on them made from the engine's blank template,
// and the print library open.
class ViewToReportTest : public testing_store::StoreFixture {
 protected:
  // The steps build on each other: the folder comes first, its fields are read into the table
  // source, and those fields are stored in the report definition. A fatal failure in SetUp makes
  // the test framework skip the test body.
  void SetUp() override {
    StoreFixture::SetUp();
    // Faults armed by an earlier test would otherwise hit the report written at the end of this
    // set-up.
    QvFileFaultReset();
    ASSERT_TRUE(EngineOpen());
    inbox = MakeFolder(root.get(), "Inbox");
    tableSource.AttachFolder(inbox.get(), "Inbox");
    tableSource.BuildFields();
    ASSERT_GT(tableSource.FieldCount(), 0);

    report::ReportDefinition definition;
    ASSERT_EQ(report::ReadReportFile(TemplateDirectory() + "/Template.rpt", &definition),
              report::ReportFileResult::kOk);
    ASSERT_TRUE(definition.database);
    definition.database->alias = kAlias;
    FieldInfo* infos = nullptr;
    ASSERT_EQ(DescribeFields(tableSource, infos), resultOk);
    // The report stores the same fields the table source offers, so a column heading can be
    // matched to a field of the report. The described array is freed by its count only after this
    // loop has read it.
    for (uint16_t i = 0; i < tableSource.FieldCount(); ++i) {
      definition.database->fields.push_back(report::StoredFieldFromFieldInfo(infos[i]));
    }
    FreeFieldInfos(infos, tableSource.FieldCount());
    // The definition is kept in memory so that ResetReport can write a fresh, unedited report as
    // often as a test needs one.
    blank = std::move(definition);
    reportPath = home_.file("view.rpt");
    ResetReport();
  }

  // The report as made from the template, before any view was applied.
  void ResetReport() {
    ASSERT_EQ(report::WriteReportFile(reportPath, blank), report::ReportFileResult::kOk);
  }

  // Faults are cleared first so that closing the engine runs undisturbed. The folder is released
  // before the base fixture takes down the store it came from.
  void TearDown() override {
    QvFileFaultReset();
    EngineClose();
    inbox.reset();
    StoreFixture::TearDown();
  }

  // The view as the client writes it, read back as the conversion reads it.
  void ReadView(const mc::FolderView& folderView) {
    // The view goes through a real message in the inbox, so the tests cover the stored form as
    // well as its reading. A failed assertion here ends only this helper, and the calling test
    // goes on.
    MapiPtr<IMessage> message = view_testing::ViewMessage(inbox.get(), folderView);
    ASSERT_GE(view.ReadViewDescriptor(message.get()), 0);
  }

  // EXPECT is used because a fatal assertion needs a function returning void. After a failed read
  // the caller gets whatever the definition holds, and its own comparisons fail too.
  report::ReportDefinition Saved() {
    report::ReportDefinition definition;
    EXPECT_EQ(report::ReadReportFile(reportPath, &definition), report::ReportFileResult::kOk);
    return definition;
  }

  MapiPtr<IMAPIFolder> inbox;
  MapiTableSource tableSource;
  report::ReportDefinition blank;
  std::string reportPath;
  ViewDescriptor view;
};

std::string Ref(const char* name) { return report::FieldReference(kAlias, name); }

TEST_F(ViewToReportTest, ColumnsSortAndGroups) {
  mc::FolderView folderView;
  // Column 0 is never placed; a heading that is no field of the report places nothing, and the
  // next column takes its place.
  folderView.columns = {ClientColumn("Importance", 5),
                        ClientColumn("From", 20, true),
                        ClientColumn("Attachment", 5),
                        ClientColumn("No Such Field", 9),
                        ClientColumn("Subject", 30, false, true),
                        ClientColumn("Received", 10, true)};
  // Sort columns count from 0 over all columns of the view, including column 0 and the heading
  // that matches no field, so 4 is "Subject".
  folderView.sort_column = 4;
  // Levels 1 to 5 group on columns 1 to 5; level 3 names no field and is left out.
  folderView.group_descending = {true, false, false, true, false};
  ReadView(folderView);

  ASSERT_EQ(ApplyViewToReport(reportPath.c_str(), view, tableSource, kAlias), 1);
  const report::ReportDefinition saved = Saved();

  struct Placed {
    const char* field;
    int16_t left;
    int16_t width;
  };
  // From: 6 x 4 characters beat 20, x 20; Attachment: 10 characters beat 5, x 120; Subject: 30 x
  // 120; Received: 6 x 8 characters beat 10, x 20.  Each next one starts 40 twips after.
  const Placed expected[] = {{"From", 0, 480},
                             {"Attachment", 520, 1200},
                             {"Subject", 1760, 3600},
                             {"Received", 5400, 960}};
  std::vector<report::ReportObject> wanted;
  // Each placed column yields the field first and its heading second, with the same left edge and
  // width. The vectors are compared in order, so the order of placing is checked as well.
  for (const Placed& p : expected) {
    wanted.push_back({report::ObjectKind::kField, 0, p.field, 4000, 0, p.left, p.width});
    wanted.push_back({report::ObjectKind::kHeading, 0, p.field, 2000, 3, p.left, p.width});
  }
  std::vector<report::ReportObject> objects = saved.objects;
  // Handles are given out when objects are made and say nothing about the layout, so they are set
  // to the 0 that the expected objects carry.
  for (report::ReportObject& object : objects) object.handle = 0;
  EXPECT_EQ(objects, wanted);

  EXPECT_EQ(saved.sortFields, (std::vector<report::SortField>{{Ref("Subject"), false}}));
  // Direction bit k-1 is taken as the print library's direction value as it stands: the client
  // sets it for a level that runs ascending, so each group keeps the view's direction.
  const WORD fieldTypeOfAttachment = FindFieldValueType(tableSource, "Attachment");
  // "Attachment" is a PT_BOOLEAN property, which maps to engine type 8. Its group carries 1 as the
  // second member below, where the text and date columns carry 0.
  ASSERT_EQ(fieldTypeOfAttachment, 8);
  // A true in group_descending comes back as false in the third member. Dropping level 3 must not
  // shift the later levels: "Subject" keeps the direction of level 4 (true, so false) and
  // "Received" that of level 5 (false, so true). Shifted by one, both values would be swapped.
  EXPECT_EQ(saved.groups, (std::vector<report::Group>{{Ref("From"), 0, false},
                                                      {Ref("Attachment"), 1, true},
                                                      {Ref("Subject"), 0, false},
                                                      {Ref("Received"), 0, true}}));
  EXPECT_FALSE(saved.selectionFormula.has_value());
}

TEST_F(ViewToReportTest, SortFieldOnlyForAColumnOfTheView) {
  // Column 0 is never placed but can still be the sort column. With two columns, 2 is the first
  // index past the end, and 0xFFFFFFFF is far outside; both must give no sort field at all.
  const struct {
    ULONG sortColumn;
    std::vector<report::SortField> sort;
  } cases[] = {
      {0, {{Ref("Importance"), true}}},
      {2, {}},
      {0xFFFFFFFF, {}},
  };
  for (const auto& c : cases) {
    // Applying a view saves the report over itself, so without a fresh copy the sort field of the
    // first case would still be there in the next one.
    ResetReport();
    mc::FolderView folderView;
    folderView.columns = {ClientColumn("Importance", 5), ClientColumn("From", 20)};
    folderView.sort_column = c.sortColumn;
    ReadView(folderView);
    ASSERT_EQ(ApplyViewToReport(reportPath.c_str(), view, tableSource, kAlias), 1);
    EXPECT_EQ(Saved().sortFields, c.sort) << c.sortColumn;
  }
}

TEST_F(ViewToReportTest, WidthsAndPositionsAreClampedInsteadOfWrapping) {
  mc::FolderView folderView;
  // "Subject" would be 30000 x 20 = 600,000 twips and is held to 32,767. "From" would then start
  // at 32,767 + 40, past the range, so its left edge stays at 32,767 as well. Its own width of
  // 2000 x 120 = 240,000 is held in the same way.
  folderView.columns = {ClientColumn("Importance", 5), ClientColumn("Subject", 30000, true),
                        ClientColumn("From", 2000), ClientColumn("Received", -7)};
  ReadView(folderView);
  ASSERT_EQ(ApplyViewToReport(reportPath.c_str(), view, tableSource, kAlias), 1);

  std::vector<std::tuple<std::string, int16_t, int16_t>> fields;
  for (const report::ReportObject& object : Saved().objects) {
    if (object.kind == report::ObjectKind::kField)
      fields.emplace_back(object.fieldName, object.left, object.width);
  }
  // A negative width loses against the heading's 8 characters.
  EXPECT_EQ(fields, (std::vector<std::tuple<std::string, int16_t, int16_t>>{
                        {"Subject", 0, 32767}, {"From", 32767, 32767}, {"Received", 32767, 960}}));
}

TEST_F(ViewToReportTest, ViewWithOneColumnPlacesNothing) {
  mc::FolderView folderView;
  // The only column is column 0, which is never placed, so the edit succeeds and the saved report
  // has no objects.
  folderView.columns = {ClientColumn("Subject", 30)};
  ReadView(folderView);
  ASSERT_EQ(ApplyViewToReport(reportPath.c_str(), view, tableSource, kAlias), 1);
  EXPECT_TRUE(Saved().objects.empty());
}

// The report is never deleted before the print library saves it: a failed save leaves it whole.
TEST_F(ViewToReportTest, AFailedSaveLeavesTheReportAsItWas) {
  mc::FolderView folderView;
  folderView.columns = {ClientColumn("Importance", 5), ClientColumn("Subject", 30)};
  ReadView(folderView);
  const std::string before = FileBytes(reportPath);
  // The fault covers the first write and those after it, so a second attempt at writing cannot
  // hide the failure.
  ASSERT_TRUE(QvFileFaultFailCall("WriteFile", 1, ERROR_DISK_FULL, QV_FILE_FAULT_FROM));
  EXPECT_EQ(ApplyViewToReport(reportPath.c_str(), view, tableSource, kAlias), 0);
  // The fault must be off before the next call, so that its 0 comes from the missing report and
  // not from a failing write.
  QvFileFaultReset();
  EXPECT_EQ(FileBytes(reportPath), before);

  EXPECT_EQ(ApplyViewToReport(home_.file("missing.rpt").c_str(), view, tableSource, kAlias), 0);
  EXPECT_FALSE(std::filesystem::exists(home_.file("missing.rpt")));
}

// The restriction points at `value`, so the caller owns it and must keep it alive for as long as
// the restriction is used.
SRestriction ImportanceIs(SPropValue& value, LONG importance) {
  value = {};
  value.ulPropTag = PR_IMPORTANCE;
  value.Value.l = importance;
  SRestriction r{};
  r.rt = RES_PROPERTY;
  r.res.resProperty = {RELOP_EQ, PR_IMPORTANCE, &value};
  return r;
}

// No field of the table source has this identifier: it is in none of the fixed message rows, and
// identifiers of named properties begin at 0x8000. A condition on it therefore cannot be put into
// the formula.
SRestriction NoSuchFieldExists() {
  SRestriction r{};
  r.rt = RES_EXIST;
  r.res.resExist.ulPropTag = PROP_TAG(PT_LONG, 0x7FF0);
  return r;
}

// The filter becomes the selection formula the conversion builds for it; an empty formula sets
// none.  A filter the formula keeps more rows of is told to the user once.
TEST_F(ViewToReportTest, TheFilterAsSelectionFormula) {
  SPropValue value{};
  const SRestriction importance = ImportanceIs(value, 2);
  // The AND and OR restrictions hold pointers to these arrays, which must live until the last case
  // has written its view message.
  SRestriction bothAnd[] = {importance, NoSuchFieldExists()};
  SRestriction bothOr[] = {importance, NoSuchFieldExists()};
  SRestriction andOfNothing{};
  andOfNothing.rt = RES_AND;
  SRestriction andOfTwo{};
  andOfTwo.rt = RES_AND;
  andOfTwo.res.resAnd = {2, bothAnd};
  SRestriction orOfTwo{};
  orOfTwo.rt = RES_OR;
  orOfTwo.res.resOr = {2, bothOr};
  // Leaving a condition out of an AND still lets the other one narrow the rows, so a formula
  // remains. Leaving one out of an OR would lose rows that match only that branch, so no formula
  // is set. Both keep more rows than the view and are told; an AND of nothing matches every row
  // and loses nothing.
  const struct {
    const char* name;
    const SRestriction* filter;
    bool formula;
    int told;
  } cases[] = {
      {"a condition on a field", &importance, true, 0},
      {"an and of nothing", &andOfNothing, false, 0},
      {"an and with a condition left out", &andOfTwo, true, 1},
      {"an or with a condition left out", &orOfTwo, false, 1},
  };
  ExtensionState().messageCaption = "Quorvel Reports Client Extension";
  qv::ui::SetTerminalUse(qv::ui::TerminalUse::kNever);
  for (const auto& c : cases) {
    ResetReport();
    qv::ui::ClearTranscript();
    mc::FolderView folderView;
    folderView.columns = {ClientColumn("Importance", 5), ClientColumn("Subject", 30)};
    void* root = nullptr;
    // The filter takes over a block from the MAPI allocator, so the root is copied into one. The
    // copy is shallow: nested conditions still belong to the test's local variables.
    ASSERT_EQ(MAPIAllocateBuffer(sizeof(SRestriction), &root), S_OK);
    *static_cast<SRestriction*>(root) = *c.filter;
    folderView.filter.reset(static_cast<SRestriction*>(root));
    MapiPtr<IMessage> message = view_testing::ViewMessage(inbox.get(), folderView);
    ASSERT_EQ(view.ReadViewDescriptor(message.get()), S_OK) << c.name;
    // What the formula builder makes of the same filter, read a second time.
    ViewDescriptor again;
    ASSERT_EQ(again.ReadViewDescriptor(message.get()), S_OK) << c.name;
    bool selectsMore = false;
    const std::optional<std::string> expected =
        BuildSelectionFormula(again.Restriction(), tableSource, kAlias, selectsMore);
    // The table's expectations are checked against the formula builder first. A mismatch stops
    // here, before the report is blamed for it.
    ASSERT_TRUE(expected.has_value()) << c.name;
    ASSERT_EQ(!expected->empty(), c.formula) << c.name;
    ASSERT_EQ(selectsMore, c.told > 0) << c.name;

    ASSERT_EQ(ApplyViewToReport(reportPath.c_str(), view, tableSource, kAlias), 1) << c.name;
    const report::ReportDefinition saved = Saved();
    if (c.formula) {
      EXPECT_EQ(saved.selectionFormula, *expected) << c.name;
    } else {
      EXPECT_FALSE(saved.selectionFormula.has_value()) << c.name;
    }
    // Matching lines are counted rather than searched for once, so a message shown twice fails the
    // case.
    int told = 0;
    for (const std::string& line : qv::ui::Transcript()) {
      if (line.find("messagebox caption=\"Quorvel Reports Client Extension\"") == 0 &&
          line.find("selects more messages than the view") != std::string::npos &&
          line.find("icon=EXCLAMATION") != std::string::npos)
        ++told;
    }
    EXPECT_EQ(told, c.told) << c.name;
  }
}

// Upper and lower case give the same field. A null name and an empty one both ask for an unnamed
// field, and since this folder has none they end at 255 like an unknown name.
TEST_F(ViewToReportTest, FieldValueTypes) {
  const struct {
    const char* name;
    WORD type;
  } cases[] = {
      {"Subject", 11},        {"subject", 11}, {"Attachment", 8}, {"Importance", 4},
      {"No Such Field", 255}, {nullptr, 255},  {"", 255},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FindFieldValueType(tableSource, c.name), c.type) << (c.name ? c.name : "(null)");
  }
}

// ---- A new report from the folder's current view ------------------------------------------

constexpr char kProfile[] = "Test";
constexpr char kFolderPath[] = "Personal Folders@Inbox";

// Report paths of its own, the extension's template directory and caption, and a views folder
// of the default store for the folder's named views.
class CreateReportTest : public ViewToReportTest {
 protected:
  // The persona templates are looked up in the extension's template directory, so it must be set
  // before a report is created. The transcript is cleared last among the message settings, so that
  // Told() sees only messages from the test itself.
  void SetUp() override {
    ViewToReportTest::SetUp();
    ExtensionState().templateDirectory = TemplateDirectory();
    ExtensionState().messageCaption = "Quorvel Reports Client Extension";
    qv::ui::SetTerminalUse(qv::ui::TerminalUse::kNever);
    qv::ui::ClearTranscript();
    ASSERT_EQ(mc::OpenViewsFolder(store.get(), views.put()), S_OK);
    newReport = home_.file("new.rpt");
  }
  // The views folder belongs to the store, so it is released before the base class takes the store
  // down.
  void TearDown() override {
    views.reset();
    ViewToReportTest::TearDown();
  }

  int Create(const std::string& templatePath) {
    return CreateReportFromView(newReport.c_str(), templatePath.c_str(), kProfile, kFolderPath,
                                session.get(), inbox.get());
  }
  int Create() { return Create(TemplateDirectory() + "/Template.rpt"); }

  // A named-view row of the inbox with the given flag value and link, holding the two streams.
  void AddViewRow(ULONG flags, const std::vector<BYTE>& link, const std::string& descriptor,
                  const std::string& strings) {
    MapiPtr<IMessage> message = view_testing::ViewMessage(views.get(), descriptor, strings, 0);
    ASSERT_TRUE(message);
    LPSPropValue id = nullptr;
    ASSERT_EQ(HrGetOneProp(inbox.get(), PR_ENTRYID, &id), S_OK);
    MapiBuffer<SPropValue> heldId(id);
    SPropValue props[4] = {};
    props[0].ulPropTag = PR_MESSAGE_CLASS_A;
    props[0].Value.lpszA = const_cast<LPSTR>(view_layout::kNamedViewClass);
    props[1].ulPropTag = view_layout::kViewFolderTag;
    // The row names its folder by the entry identifier without the first four bytes, which are the
    // flags of a MAPI entry identifier. An identifier of 24 bytes is thus stored as 20.
    props[1].Value.bin = {id->Value.bin.cb - 4, id->Value.bin.lpb + 4};
    props[2].ulPropTag = view_layout::kViewFlagsTag;
    props[2].Value.ul = flags;
    props[3].ulPropTag = view_layout::kLinkTag;
    props[3].Value.bin = {static_cast<ULONG>(link.size()), const_cast<BYTE*>(link.data())};
    ASSERT_EQ(message->SetProps(4, props, nullptr), S_OK);
    // Changes to a MAPI message become part of the store only when saved; until then the row could
    // not be found as a view of the inbox.
    ASSERT_EQ(message->SaveChanges(0), S_OK);
  }

  void ClearViews() {
    MapiPtr<IMAPITable> table;
    ASSERT_EQ(views->GetContentsTable(0, table.put()), S_OK);
    // Asking for the entry identifier alone makes it the first property of each row, which the
    // loop relies on.
    SizedSPropTagArray(1, columns) = {1, {PR_ENTRYID}};
    LPSRowSet rows = nullptr;
    ASSERT_EQ(HrQueryAllRows(table.get(), reinterpret_cast<LPSPropTagArray>(&columns), nullptr,
                             nullptr, 0, &rows),
              S_OK);
    // All rows are fetched before the first deletion, so the deletions cannot move the table under
    // the loop. Each list points into the row set, which is therefore freed last.
    for (ULONG i = 0; i < rows->cRows; ++i) {
      ENTRYLIST list = {1, &rows->aRow[i].lpProps[0].Value.bin};
      EXPECT_EQ(views->DeleteMessages(&list, 0, nullptr, 0), S_OK);
    }
    FreeProws(rows);
  }

  std::vector<std::string> Told() {
    std::vector<std::string> texts;
    for (const std::string& line : qv::ui::Transcript()) {
      if (line.rfind("messagebox ", 0) != 0) continue;
      // The marker text=" is six characters long, so the message starts at `at` + 6 and runs to
      // the next quotation mark.
      const size_t at = line.find("text=\"");
      texts.push_back(line.substr(at + 6, line.find('"', at + 6) - at - 6));
    }
    return texts;
  }

  report::ReportDefinition Made() {
    report::ReportDefinition definition;
    EXPECT_EQ(report::ReadReportFile(newReport, &definition), report::ReportFileResult::kOk);
    return definition;
  }

  MapiPtr<IMAPIFolder> views;
  std::string newReport;
};

// Without a usable named view the report is a persona template pointed at the folder, not
// edited further.
TEST_F(CreateReportTest, WithoutANamedViewAPersonaTemplate) {
  // The second case has flags with 0x80 set and 3 in the upper 16 bits, which choose template 3.
  // Its link is empty, so there is no view to follow and the flags alone decide.
  const struct {
    const char* name;
    std::optional<ULONG> linkedFlags;  // a linked view with an empty link, of this flag value
    const char* persona;
  } cases[] = {
      {"no named view", std::nullopt, "persona1.rpt"},
      {"a linked view without link, template 3", view_layout::kViewIsLink | 0x80 | 3u << 16,
       "persona3.rpt"},
  };
  for (const auto& c : cases) {
    if (c.linkedFlags) AddViewRow(*c.linkedFlags, {}, "", "");
    ASSERT_EQ(Create(), 1) << c.name;
    report::ReportDefinition persona;
    ASSERT_EQ(report::ReadReportFile(TemplateDirectory() + "/" + c.persona, &persona),
              report::ReportFileResult::kOk);
    const report::ReportDefinition made = Made();
    // Title, objects and groups must equal the persona template's, while the profile name and the
    // fields come from pointing the report at the folder.
    EXPECT_EQ(made.title, persona.title) << c.name;
    EXPECT_EQ(made.objects, persona.objects) << c.name;
    EXPECT_EQ(made.groups, persona.groups) << c.name;
    ASSERT_TRUE(made.database) << c.name;
    EXPECT_EQ(made.database->profileName, kProfile) << c.name;
    EXPECT_FALSE(made.database->fields.empty()) << c.name;
    EXPECT_TRUE(Told().empty()) << c.name;
  }
}

TEST_F(CreateReportTest, TheViewBecomesTheReport) {
  SPropValue value{};
  mc::FolderView folderView;
  folderView.columns = {ClientColumn("Importance", 5), ClientColumn("From", 20),
                        ClientColumn("Subject", 30), ClientColumn("Received", 10, true, true)};
  // Column 3 is "Received". Column 0, "Importance", is not placed, yet the filter on it must still
  // reach the selection formula.
  folderView.sort_column = 3;
  folderView.group_descending = {true};
  void* root = nullptr;
  ASSERT_EQ(MAPIAllocateBuffer(sizeof(SRestriction), &root), S_OK);
  *static_cast<SRestriction*>(root) = ImportanceIs(value, 2);
  folderView.filter.reset(static_cast<SRestriction*>(root));
  ASSERT_EQ(mc::SaveNamedView(session.get(), inbox.get(), folderView, "Important mail"), S_OK);

  ASSERT_EQ(Create(), 1);
  const report::ReportDefinition made = Made();
  ASSERT_TRUE(made.database && made.database->alias);
  // The alias is read from the finished report and not assumed to be kAlias, because this report
  // starts from the installed template instead of the fixture's blank one.
  const std::string alias = *made.database->alias;
  std::vector<std::string> placed;
  for (const report::ReportObject& object : made.objects) {
    if (object.kind == report::ObjectKind::kField) placed.push_back(object.fieldName);
  }
  EXPECT_EQ(placed, (std::vector<std::string>{"From", "Subject", "Received"}));
  EXPECT_EQ(made.sortFields,
            (std::vector<report::SortField>{{report::FieldReference(alias, "Received"), false}}));
  EXPECT_EQ(made.groups,
            (std::vector<report::Group>{{report::FieldReference(alias, "From"), 0, false}}));
  ASSERT_TRUE(made.selectionFormula.has_value());
  EXPECT_NE(made.selectionFormula->find(report::FieldReference(alias, "Importance")),
            std::string::npos);
  EXPECT_EQ(made.database->tableLocation, kFolderPath);
  EXPECT_TRUE(Told().empty());
}

// After the template was written every failure is told and leaves the report as written from
// the template (1); before, the report is not made (0).
TEST_F(CreateReportTest, FailuresAreTold) {
  // A copy is changed, so `blank` keeps its alias. The template can be written out and pointed at
  // the folder, but gives no alias to build field references with.
  report::ReportDefinition noAlias = blank;
  noAlias.database->alias.reset();
  const std::string noAliasTemplate = home_.file("no-alias.rpt");
  ASSERT_EQ(report::WriteReportFile(noAliasTemplate, noAlias), report::ReportFileResult::kOk);
  const std::string header(60, '\xFF');  // a column count no stream could hold

  const struct {
    const char* name;
    std::string descriptor;
    std::string templatePath;
    int result;
    const char* told;
  } cases[] = {
      {"damaged descriptor", header, TemplateDirectory() + "/Template.rpt", 1,
       "View Descriptor reading error."},
      {"template without alias", std::string(60, '\0'), noAliasTemplate, 1,
       "Cannot read RPT File."},
      {"no such template", std::string(60, '\0'), home_.file("none.rpt"), 0,
       "Cannot write report to disk."},
  };
  for (const auto& c : cases) {
    ClearViews();
    // Removing the report of the case before makes sure that Made() reads what this case wrote.
    std::filesystem::remove(newReport);
    qv::ui::ClearTranscript();
    AddViewRow(0, {}, c.descriptor, "");
    EXPECT_EQ(Create(c.templatePath), c.result) << c.name;
    EXPECT_EQ(Told(), std::vector<std::string>{c.told}) << c.name;
    if (c.result == 1) {
      EXPECT_TRUE(Made().objects.empty()) << c.name;
    }
  }
}

TEST_F(CreateReportTest, NoViewOrNoFolderTableEndsWithoutAMessage) {
  // Each call fails from its first use on. The faults are reset before the next round, and so that
  // releasing the fixture's objects is not affected.
  for (const char* call : {"IMAPISession::OpenMsgStore", "MAPIOpenFormMgr"}) {
    ASSERT_EQ(QvFaultFailCall(call, 1, MAPI_E_CALL_FAILED, QV_FAULT_FROM), S_OK);
    EXPECT_EQ(Create(), 0) << call;
    QvFaultReset();
    EXPECT_TRUE(Told().empty()) << call;
  }
}

// Every write failing in turn: the report is either not made (0) or made from the template (1),
// and each failure is told once.
TEST_F(CreateReportTest, WriteFaultSweep) {
  mc::FolderView folderView;
  folderView.columns = {ClientColumn("Importance", 5), ClientColumn("Subject", 30)};
  ASSERT_EQ(mc::SaveNamedView(session.get(), inbox.get(), folderView, "By subject"), S_OK);
  int madeFromTemplate = 0;
  // Round n makes only the n-th write fail. If a whole run takes k writes, rounds 1 to k each hit
  // one of them, and round k + 1 finds the fault unused and ends the loop.
  for (DWORD n = 1;; ++n) {
    std::filesystem::remove(newReport);
    qv::ui::ClearTranscript();
    QvFileFaultReset();
    ASSERT_TRUE(QvFileFaultFailCall("WriteFile", n, ERROR_DISK_FULL, QV_FILE_FAULT_ONCE));
    const int result = Create();
    // The count is read before the reset. Fewer than n calls mean the fault never struck and the
    // run was an ordinary one.
    const bool fired = QvFileFaultCallCount("WriteFile") >= n;
    QvFileFaultReset();
    if (!fired) {
      EXPECT_EQ(result, 1);
      // "Importance" is column 0 and is not placed, so the two objects are the field and the
      // heading of "Subject".
      EXPECT_EQ(Made().objects.size(), 2u);
      EXPECT_TRUE(Told().empty());
      break;
    }
    EXPECT_EQ(Told(), std::vector<std::string>{"Cannot write report to disk."}) << n;
    if (result == 1) {
      ++madeFromTemplate;
      EXPECT_TRUE(Made().objects.empty()) << n;
    } else {
      EXPECT_EQ(result, 0) << n;
    }
  }
  // The print library's save was among the writes that failed.
  EXPECT_GT(madeFromTemplate, 0);
}

// The template number is in the upper 16 bits and counts only with 0x80 set: 3u << 16 alone gives
// template 1. Another low bit, as in 0x90, does not matter. Numbers outside 1 to 4 fall back to 1.
TEST(PersonaTemplate, ChosenByTheViewFlags) {
  const struct {
    ULONG flags;
    const char* file;
  } cases[] = {
      {0, "persona1.rpt"},
      {0x80 | 1u << 16, "persona1.rpt"},
      {0x80 | 3u << 16, "persona3.rpt"},
      {0x90 | 4u << 16, "persona4.rpt"},
      {3u << 16, "persona1.rpt"},
      {0x80, "persona1.rpt"},
      {0x80 | 5u << 16, "persona1.rpt"},
      {0x80 | 0xFFFFu << 16, "persona1.rpt"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PersonaTemplatePath("/templates", c.flags), std::string("/templates/") + c.file)
        << std::hex << c.flags;
  }
}

}  // namespace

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

namespace {

namespace mc = qv::mailclient;
namespace report = qv::report;
using view_testing::ClientColumn;

constexpr char kAlias[] = "Inbox";

std::string TemplateDirectory() {
  const char* build = std::getenv("QV_BUILD_DIR");
  return std::string(build ? build : "build") + "/share/qv/templates";
}

std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A folder's fields as a table source, a report on them made from the engine's blank template,
// and the print library open.
class ViewToReportTest : public testing_store::StoreFixture {
 protected:
  void SetUp() override {
    StoreFixture::SetUp();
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
    for (uint16_t i = 0; i < tableSource.FieldCount(); ++i) {
      definition.database->fields.push_back(report::StoredFieldFromFieldInfo(infos[i]));
    }
    FreeFieldInfos(infos, tableSource.FieldCount());
    blank = std::move(definition);
    reportPath = home_.file("view.rpt");
    ResetReport();
  }

  // The report as made from the template, before any view was applied.
  void ResetReport() {
    ASSERT_EQ(report::WriteReportFile(reportPath, blank), report::ReportFileResult::kOk);
  }

  void TearDown() override {
    QvFileFaultReset();
    EngineClose();
    inbox.reset();
    StoreFixture::TearDown();
  }

  // The view as the client writes it, read back as the conversion reads it.
  void ReadView(const mc::FolderView& folderView) {
    MapiPtr<IMessage> message = view_testing::ViewMessage(inbox.get(), folderView);
    ASSERT_GE(view.ReadViewDescriptor(message.get()), 0);
  }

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
  for (const Placed& p : expected) {
    wanted.push_back({report::ObjectKind::kField, 0, p.field, 4000, 0, p.left, p.width});
    wanted.push_back({report::ObjectKind::kHeading, 0, p.field, 2000, 3, p.left, p.width});
  }
  std::vector<report::ReportObject> objects = saved.objects;
  for (report::ReportObject& object : objects) object.handle = 0;
  EXPECT_EQ(objects, wanted);

  EXPECT_EQ(saved.sortFields, (std::vector<report::SortField>{{Ref("Subject"), false}}));
  // Direction bit k-1 is taken as the print library's direction value as it stands.
  const WORD fieldTypeOfAttachment = FindFieldValueType(tableSource, "Attachment");
  ASSERT_EQ(fieldTypeOfAttachment, 8);
  EXPECT_EQ(saved.groups, (std::vector<report::Group>{{Ref("From"), 0, true},
                                                      {Ref("Attachment"), 1, false},
                                                      {Ref("Subject"), 0, true},
                                                      {Ref("Received"), 0, false}}));
  EXPECT_FALSE(saved.selectionFormula.has_value());
}

TEST_F(ViewToReportTest, SortFieldOnlyForAColumnOfTheView) {
  const struct {
    ULONG sortColumn;
    std::vector<report::SortField> sort;
  } cases[] = {
      {0, {{Ref("Importance"), true}}},
      {2, {}},
      {0xFFFFFFFF, {}},
  };
  for (const auto& c : cases) {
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
  ASSERT_TRUE(QvFileFaultFailCall("WriteFile", 1, ERROR_DISK_FULL, QV_FILE_FAULT_FROM));
  EXPECT_EQ(ApplyViewToReport(reportPath.c_str(), view, tableSource, kAlias), 0);
  QvFileFaultReset();
  EXPECT_EQ(FileBytes(reportPath), before);

  EXPECT_EQ(ApplyViewToReport(home_.file("missing.rpt").c_str(), view, tableSource, kAlias), 0);
  EXPECT_FALSE(std::filesystem::exists(home_.file("missing.rpt")));
}

SRestriction ImportanceIs(SPropValue& value, LONG importance) {
  value = {};
  value.ulPropTag = PR_IMPORTANCE;
  value.Value.l = importance;
  SRestriction r{};
  r.rt = RES_PROPERTY;
  r.res.resProperty = {RELOP_EQ, PR_IMPORTANCE, &value};
  return r;
}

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

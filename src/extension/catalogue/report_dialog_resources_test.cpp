/*
 * Registers the dialogs' resources for the test program itself and finds them again through the
 * lookup functions. The tests compare templates, controls and icons with expectations written out
 * here, mostly as plain numbers, so a renumbered control fails until both sides agree. Each test
 * has its own registration, made in SetUp and removed in TearDown.
 */
#include "extension/catalogue/report_dialog_resources.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

class ReportDialogResourcesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    instance_ = GetModuleHandleA(nullptr);
    // A failure here keeps the test body from running, so the lookups in the tests can rely on a
    // registration.
    ASSERT_TRUE(RegisterReportDialogResources(instance_));
  }
  void TearDown() override { QvUnregisterResources(instance_); }

  // Returns the first match, or null. It suits only ids that are unique in a template; the plain
  // labels share one id.
  static const QvDialogControl* Find(const QvDialogTemplate* dialog, int id) {
    for (UINT i = 0; i < dialog->controlCount; ++i) {
      if (dialog->controls[i].id == id) return &dialog->controls[i];
    }
    return nullptr;
  }

  HINSTANCE instance_ = nullptr;
};

TEST_F(ReportDialogResourcesTest, TemplatesAreFoundByNameAndIdWithTheirTitles) {
  struct Case {
    const char* name;  // null: known by its id alone
    UINT id;
    const char* title;
  };
  // The lower-case name checks that lookup by name ignores case.
  const Case cases[] = {{"IDD_DEFINE_REPORTS", kDefineReportsTemplateId, "Define Reports"},
                        {nullptr, 105, "Reports"},
                        {"IDD_NEW_REPORT", kNewReportTemplateId, "New Report"},
                        {"idd_modify_report", kModifyReportTemplateId, "Modify Report"}};
  for (const Case& c : cases) {
    const QvDialogTemplate* byId = QvFindDialogTemplate(instance_, MAKEINTRESOURCEA(c.id));
    ASSERT_NE(byId, nullptr) << c.id;
    EXPECT_STREQ(byId->caption, c.title);
    if (c.name) {
      // Comparing pointers shows that name and id lead to the same record, not merely to two equal
      // ones.
      EXPECT_EQ(QvFindDialogTemplate(instance_, c.name), byId) << c.name;
    }
  }
}

// Every control by id: its class, its kind and its text; the page has the dialog's ids without
// Close and Help, and its sources have no accelerators.
TEST_F(ReportDialogResourcesTest, ControlsHaveTheirIdsKindsAndTexts) {
  constexpr DWORD kTypeOfButton = BS_TYPEMASK;
  struct Control {
    int id;
    const char* className;
    DWORD kind;  // the bits of the style that must be set (for buttons: the BS_ type)
    const char* text;
  };
  const std::vector<Control> reportList = {
      {1019, "BUTTON", BS_AUTORADIOBUTTON, "&Personal Reports"},
      {1018, "BUTTON", BS_AUTORADIOBUTTON, "&Folder Reports"},
      {1001, "LISTBOX", LBS_SORT | LBS_NOTIFY | WS_VSCROLL, ""},
      {1009, "BUTTON", BS_PUSHBUTTON, "&New..."},
      {1034, "BUTTON", BS_PUSHBUTTON, "&Modify..."},
      {1010, "BUTTON", BS_PUSHBUTTON, "&Delete"},
      {1011, "BUTTON", BS_PUSHBUTTON, "&View"},
      {1031, "STATIC", 0x000C, ""},
      {1032, "STATIC", SS_LEFT, ""},
      {1020, "BUTTON", BS_PUSHBUTTON, "&Close"},
      {1035, "BUTTON", BS_PUSHBUTTON, "&Help"},
  };
  const std::vector<Control> properties = {
      {1013, "EDIT", ES_AUTOHSCROLL, ""},
      {1029, "EDIT", ES_AUTOHSCROLL, ""},
      {1030, "EDIT", ES_MULTILINE | ES_AUTOVSCROLL | WS_VSCROLL, ""},
      {1033, "BUTTON", BS_PUSHBUTTON, "Quorvel Reports &Designer"},
      {1028, "BUTTON", BS_PUSHBUTTON, "Quorvel Reports &File"},
      {IDOK, "BUTTON", BS_DEFPUSHBUTTON, "OK"},
      {IDCANCEL, "BUTTON", BS_PUSHBUTTON, "Cancel"},
      {1035, "BUTTON", BS_PUSHBUTTON, "&Help"},
  };
  struct Case {
    const char* name;
    const std::vector<Control>* controls;
    std::set<int> absent;
  };
  // MAKEINTRESOURCEA(105) is a number in a pointer's place, not a readable string, so failures are
  // labelled with the caption and not with this name.
  const Case cases[] = {
      {"IDD_DEFINE_REPORTS", &reportList, {}},
      {MAKEINTRESOURCEA(105), &reportList, {1020, 1035}},
      {"IDD_NEW_REPORT", &properties, {}},
      {"IDD_MODIFY_REPORT", &properties, {1028}},
  };
  for (const Case& c : cases) {
    const QvDialogTemplate* dialog = QvFindDialogTemplate(instance_, c.name);
    ASSERT_NE(dialog, nullptr);
    SCOPED_TRACE(dialog->caption);
    for (const Control& expected : *c.controls) {
      const QvDialogControl* control = Find(dialog, expected.id);
      if (c.absent.count(expected.id)) {
        EXPECT_EQ(control, nullptr) << expected.id;
        // The pointer is expected to be null here, so the comparisons below must be skipped.
        continue;
      }
      ASSERT_NE(control, nullptr) << expected.id;
      EXPECT_STREQ(control->className, expected.className) << expected.id;
      std::string text = expected.text;
      if (dialog->id == 105 && expected.className == std::string("BUTTON") &&
          (expected.id == 1018 || expected.id == 1019)) {
        text.erase(0, 1);  // "&Personal Reports" -> "Personal Reports"
      }
      EXPECT_EQ(control->text, text) << expected.id;
      // Button types are numbers, not separate bits: BS_PUSHBUTTON is 0 and would match any style,
      // and BS_AUTORADIOBUTTON (9) contains the bit of BS_DEFPUSHBUTTON (1). They are therefore
      // masked and compared whole, while other classes only need the listed bits set.
      if (expected.className == std::string("BUTTON")) {
        EXPECT_EQ(control->style & kTypeOfButton, expected.kind) << expected.id;
      } else {
        EXPECT_EQ(control->style & expected.kind, expected.kind) << expected.id;
      }
    }
  }
}

// The icons beside the designer and file buttons: drawn, not blank, and not the same.
TEST_F(ReportDialogResourcesTest, IconsAreDrawnAndShownBesideTheirButtons) {
  const QvBitmapResource* designer = QvFindIconResource(instance_, MAKEINTRESOURCEA(122));
  const QvBitmapResource* file = QvFindIconResource(instance_, MAKEINTRESOURCEA(123));
  ASSERT_NE(designer, nullptr);
  ASSERT_NE(file, nullptr);
  EXPECT_NE(LoadIconA(instance_, MAKEINTRESOURCEA(122)), nullptr);
  const size_t pixels = static_cast<size_t>(designer->width * designer->height);
  // One index serves both arrays below, so they must be equally long.
  ASSERT_EQ(pixels, static_cast<size_t>(file->width * file->height));
  std::set<DWORD> colours;
  size_t differing = 0;
  for (size_t i = 0; i < pixels; ++i) {
    colours.insert(designer->pixels[i]);
    differing += designer->pixels[i] != file->pixels[i];
  }
  // The designer icon has seven colours: ground, ink, paper, ruling and three of the pencil. A
  // blank picture would have one.
  EXPECT_GT(colours.size(), 3u);
  // The threshold is 1024 / 20 = 51 pixels. The ruled lines alone, five rows of 14 pixels in
  // different colours, give 70.
  EXPECT_GT(differing, pixels / 20);

  struct Case {
    const char* dialog;
    std::set<std::string> icons;
  };
  for (const Case& c :
       {Case{"IDD_NEW_REPORT", {"#122", "#123"}}, Case{"IDD_MODIFY_REPORT", {"#122"}}}) {
    const QvDialogTemplate* dialog = QvFindDialogTemplate(instance_, c.dialog);
    ASSERT_NE(dialog, nullptr);
    std::set<std::string> shown;
    for (UINT i = 0; i < dialog->controlCount; ++i) {
      // The low five bits hold a static control's type. The class is checked too, because in a
      // button the same bits hold a button type.
      if ((dialog->controls[i].style & 0x1F) == SS_ICON &&
          dialog->controls[i].className == std::string("STATIC")) {
        shown.insert(dialog->controls[i].text);
      }
    }
    // The sets are compared whole, so an extra icon fails as well as a missing one.
    EXPECT_EQ(shown, c.icons) << c.dialog;
  }
}

}  // namespace

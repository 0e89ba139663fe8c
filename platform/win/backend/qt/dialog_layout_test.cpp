// Dialogs and message boxes shown through Qt keep their layout: controls inside the window, none
// overlapping another, every text visible with the dialog's font.  The tests also make the
// screenshots of docs/screenshots/.
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <algorithm>

#include <string>
#include <vector>

#include "commctrl.h"
#include "dialog_fixture.h"
#include "layout_check.h"
#include "qt_test_support.h"

namespace qv::testing {
namespace {

// The show calls of these tests return only once their window has ended, so nothing after them
// could look at it. A timer started beforehand does the checking from inside, and its last act is
// the input that ends the window.
class QtLayoutTest : public DialogTest {
 protected:
  // UseQtOffscreen comes first, because Qt settles its platform when the application object is
  // made. QApplication keeps referring to argc and argv for its whole life, hence the statics. The
  // application is not deleted here, and one that exists already is used as it is.
  static void SetUpTestSuite() {
    UseQtOffscreen();
    static int argc = 1;
    static char name[] = "qt_layout_test";
    static char* argv[] = {name, nullptr};
    if (QApplication::instance() == nullptr) new QApplication(argc, argv);
  }

  // Checks the window titled `title` once it is shown, then lets `close` end it.
  std::vector<std::string> FaultsWhileShown(const std::string& title, const std::string& screenshot,
                                            const std::function<void(QWidget*)>& close,
                                            const std::function<void()>& show) {
    std::vector<std::string> faults;
    bool checked = false;
    QTimer timer;
    // The callback answers false as long as no window has the title, so an early tick does no
    // harm.
    EveryTick(timer, 50, [&] {
      QWidget* shown = ShownWindow(title);
      if (shown == nullptr) return false;
      // Faults and screenshot are taken once, even if a later tick still finds the window while
      // its closing input is being worked off.
      if (!checked) {
        faults = LayoutFaults(shown);
        if (!screenshot.empty()) {
          EXPECT_TRUE(SaveScreenshot(shown, screenshot)) << screenshot;
        }
        checked = true;
      }
      close(shown);
      return true;
    });
    show();
    // An empty fault list alone proves nothing: it is also what a window that never appeared would
    // leave.
    EXPECT_TRUE(checked) << title << " was never shown";
    return faults;
  }
};

TEST_F(QtLayoutTest, EveryDialogTemplateKeepsItsLayout) {
  struct Shown {
    LPCSTR dialog_template;
    std::string caption;
  };
  for (const Shown& dialog : std::vector<Shown>{{MAKEINTRESOURCEA(200), "Options"},
                                                {"IDD_INNER", "Inner"},
                                                {MAKEINTRESOURCEA(204), "Reports"},
                                                {MAKEINTRESOURCEA(205), "Tree"}}) {
    SCOPED_TRACE(dialog.caption);
    // Escape reaches DialogWidget::reject, which queues a cancel; Show answering IDCANCEL shows
    // that the input went all the way round.
    const auto faults = FaultsWhileShown(
        dialog.caption, "", [](QWidget* shown) { QTest::keyClick(shown, Qt::Key_Escape); },
        [&] { EXPECT_EQ(Show(dialog.dialog_template), IDCANCEL); });
    EXPECT_EQ(faults, std::vector<std::string>{});
  }
}

// TRUE for WM_INITDIALOG leaves the first focus to the dialog manager, and FALSE leaves every
// other message to its default handling.
INT_PTR CALLBACK QuietPage(HWND, UINT message, WPARAM, LPARAM) {
  return message == WM_INITDIALOG ? TRUE : FALSE;
}

// The property sheet's frame with its page shown below the tab strip.
TEST_F(QtLayoutTest, APropertySheetKeepsItsLayout) {
  PROPSHEETPAGEA pages[2] = {};
  // The two pages use the templates 206 and 207.
  for (int i = 0; i < 2; ++i) {
    pages[i].dwSize = sizeof(PROPSHEETPAGEA);
    pages[i].hInstance = program_;
    pages[i].pszTemplate = MAKEINTRESOURCEA(206 + i);
    pages[i].pfnDlgProc = QuietPage;
  }
  PROPSHEETHEADERA header = {};
  header.dwSize = sizeof(PROPSHEETHEADERA);
  // With this flag the sheet reads ppsp as an array of page structures; without it the same field
  // would be taken for page handles.
  header.dwFlags = PSH_PROPSHEETPAGE;
  header.hInstance = program_;
  header.pszCaption = "Options Sheet";
  header.nPages = 2;
  header.ppsp = pages;
  QRect strip;
  QRect page;
  const auto faults = FaultsWhileShown(
      "Options Sheet", "",
      [&](QWidget* shown) {
        // "tabs" is the object name ShowTabs gives the strip; the two must change together.
        if (auto* tabs = shown->findChild<QWidget*>("tabs")) strip = tabs->geometry();
        // DialogWidget::Make presents a page as a plain QWidget, so the exact class name tells it
        // from the strip and the buttons. The search stays with direct children because a page's
        // own controls lie deeper, and a page that is hidden is passed over.
        for (QWidget* child :
             shown->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
          if (child->isVisible() && QString(child->metaObject()->className()) == "QWidget")
            page = child->geometry();
        }
        QTest::keyClick(shown, Qt::Key_Escape);
      },
      [&] { EXPECT_EQ(PropertySheetA(&header), 0); });
  EXPECT_EQ(faults, std::vector<std::string>{});
  // Both rectangles must have been found before they are compared: a default QRect has top 0 and
  // bottom -1, so two of them would pass the comparison below.
  ASSERT_FALSE(strip.isEmpty());
  ASSERT_FALSE(page.isEmpty());
  EXPECT_LE(strip.bottom(), page.top()) << "the tab strip covers the page";
}

// A layout fault is found: two controls on top of each other, and a text too long for its
// button.
TEST_F(QtLayoutTest, AFaultyTemplateIsCaught) {
  // In dialog units, OK covers 10 to 60 across and 10 to 24 down, Cancel 30 to 80 and 12 to 26, so
  // they share 30 to 60 by 12 to 24. The label of 1001 has only 30 units of width, and 1002 runs
  // from 90 to 130 in a dialog 100 wide.
  const QvDialogControl controls[] = {
      {"BUTTON", IDOK, "OK", kChild | BS_DEFPUSHBUTTON, 0, 10, 10, 50, 14},
      {"BUTTON", IDCANCEL, "Cancel", kChild | BS_PUSHBUTTON, 0, 30, 12, 50, 14},
      {"BUTTON", 1001, "A label far too long for this button", kChild | BS_PUSHBUTTON, 0, 10, 40,
       30, 14},
      {"STATIC", 1002, "Outside", kChild | SS_LEFT, 0, 90, 10, 40, 8},
  };
  // The 4 is the number of entries in controls, and the 1 in the table below is the number of
  // templates; both are written by hand and must follow the arrays.
  const QvDialogTemplate faulty[] = {
      {300, "Faulty", kDialogStyle, 0, 0, 0, 100, 60, "MS Sans Serif", 8, 4, controls, nullptr}};
  const QvResourceTable table = {nullptr, 0, faulty, 1, nullptr, 0, nullptr, 0};
  QvUnregisterResources(program_);
  ASSERT_TRUE(QvRegisterResources(program_, &table));
  const auto faults = FaultsWhileShown(
      "Faulty", "", [](QWidget* shown) { QTest::keyClick(shown, Qt::Key_Escape); },
      [&] { EXPECT_EQ(Show(MAKEINTRESOURCEA(300)), IDCANCEL); });
  // The count is asserted, not just expected, because the lines below index the list.
  ASSERT_EQ(faults.size(), 3u) << ::testing::PrintToString(faults);
  EXPECT_EQ(faults[0], "id:1 \"OK\" overlaps id:2 \"Cancel\"");
  // Only the beginning is compared: rfind from position 0 gives 0 just when the message starts
  // with this text, whatever follows it.
  EXPECT_EQ(
      faults[1].rfind("id:1001 \"A label far too long for this button\": text does not fit", 0),
      0u);
  EXPECT_EQ(faults[2], "id:1002 \"Outside\": outside its window");
}

// An icon's and a bitmap's statics name their image resources: no such name is shown as a text,
// while a text static beside them keeps its text.
TEST_F(QtLayoutTest, AnImageStaticShowsNoResourceName) {
  const QvDialogControl controls[] = {
      {"STATIC", 1001, "#122", kChild | SS_ICON, 0, 10, 10, 10, 10},
      {"STATIC", 1002, "#123", kChild | SS_BITMAP, 0, 30, 10, 10, 10},
      {"STATIC", 1003, "Name:", kChild | SS_LEFT, 0, 10, 30, 60, 8},
  };
  const QvDialogTemplate images[] = {
      {301, "Images", kDialogStyle, 0, 0, 0, 100, 60, "MS Sans Serif", 8, 3, controls, nullptr}};
  const QvResourceTable table = {nullptr, 0, images, 1, nullptr, 0, nullptr, 0};
  QvUnregisterResources(program_);
  ASSERT_TRUE(QvRegisterResources(program_, &table));
  std::vector<std::string> texts;
  const auto faults = FaultsWhileShown(
      "Images", "",
      [&](QWidget* shown) {
        // Make names each widget "id:" and its control id. A label that is missing gives "(none)",
        // so it cannot pass for one whose text was cleared.
        for (int id : {1001, 1002, 1003}) {
          auto* label = shown->findChild<QLabel*>(QStringLiteral("id:%1").arg(id));
          texts.push_back(label != nullptr ? label->text().toStdString() : "(none)");
        }
        QTest::keyClick(shown, Qt::Key_Escape);
      },
      [&] { EXPECT_EQ(Show(MAKEINTRESOURCEA(301)), IDCANCEL); });
  EXPECT_EQ(faults, std::vector<std::string>{});
  EXPECT_EQ(texts, (std::vector<std::string>{"", "", "Name:"}));
}

// Message boxes: each icon and button set, answered by a click on one of its buttons.
TEST_F(QtLayoutTest, MessageBoxesShowTheirIconAndButtons) {
  struct Box {
    UINT type;
    std::vector<std::string> labels;
    QMessageBox::Icon icon;
    int click;  // the answer clicked
    std::string screenshot;
  };
  // The first box alone names a screenshot; an empty name skips it.
  const std::vector<Box> boxes = {
      {MB_OK | MB_ICONINFORMATION, {"OK"}, QMessageBox::Information, IDOK, "message-box"},
      {MB_YESNOCANCEL | MB_ICONQUESTION, {"Yes", "No", "Cancel"}, QMessageBox::Question, IDNO, ""},
      {MB_RETRYCANCEL | MB_ICONHAND, {"Retry", "Cancel"}, QMessageBox::Critical, IDRETRY, ""},
      {MB_OKCANCEL | MB_ICONEXCLAMATION, {"OK", "Cancel"}, QMessageBox::Warning, IDCANCEL, ""},
  };
  for (const Box& box : boxes) {
    SCOPED_TRACE(box.labels.front());
    std::vector<std::string> labels;
    // Neither NoIcon nor the answer 0 is expected of any box, so a check that never ran cannot
    // look like a right result.
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    int answer = 0;
    const auto faults = FaultsWhileShown(
        "Reports", box.screenshot,
        [&](QWidget* shown) {
          auto* message = qobject_cast<QMessageBox*>(shown);
          ASSERT_NE(message, nullptr);
          icon = message->icon();
          for (QAbstractButton* button : message->buttons())
            labels.push_back(button->text().toStdString());
          // The buttons are found by the answer they give and not by their label: IDNO is 7, so
          // the No button is "answer:7".
          auto* clicked =
              message->findChild<QAbstractButton*>(QStringLiteral("answer:%1").arg(box.click));
          ASSERT_NE(clicked, nullptr);
          QTest::mouseClick(clicked, Qt::LeftButton);
        },
        [&] {
          answer = MessageBoxA(nullptr, "The report has no rows to show.", "Reports", box.type);
        });
    EXPECT_EQ(faults, std::vector<std::string>{});
    EXPECT_EQ(answer, box.click);
    EXPECT_EQ(icon, box.icon);
    // Qt orders the buttons by the platform's habits, so both lists are sorted first: Yes, No,
    // Cancel is compared as Cancel, No, Yes.
    std::sort(labels.begin(), labels.end());
    std::vector<std::string> expected = box.labels;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(labels, expected);
  }
}

}  // namespace
}  // namespace qv::testing

// The designer's window shown through Qt under the offscreen platform: a grouped report with a
// total and a selection formula, a column added with the mouse, the layout checked and
// photographed, and the window closed with its button.
#include <QAbstractButton>
#include <QListWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "designer_window.h"
#include "layout_check.h"
#include "qt_test_support.h"
#include "qv/ui_script.h"
#include "report_cli_harness.h"
#include "temp_home.h"

namespace qv::testing {
namespace {

// A null `list` gives an empty result, so a missing list box fails the caller's comparison instead
// of crashing the test.
QStringList Entries(QListWidget* list) {
  QStringList entries;
  for (int i = 0; list != nullptr && i < list->count(); ++i) entries << list->item(i)->text();
  return entries;
}

TEST(QtDesignerTest, AColumnAddedWithTheMouse) {
  UseQtOffscreen();
  // QApplication keeps a reference to `argc` and uses `argv` for as long as it lives. It is never
  // deleted here, so both must be static and not locals of the test.
  static int argc = 1;
  static char name[] = "qt_designer_test";
  static char* argv[] = {name, nullptr};
  if (QApplication::instance() == nullptr) new QApplication(argc, argv);
  qv::ui::SetTerminalUse(qv::ui::TerminalUse::kNever);
  ASSERT_TRUE(LoadFixture("mail.json", TestHome() / "mail.store"));
  TempDir dir;
  const std::string report = dir.file("Inbox by sender.rpt");
  ProgramRun made =
      RunProgram("qvreport", {"new", "--profile", "Reports", "--table", "Mailbox@Inbox", "--fields",
                              "From,Subject", "--group", "From", "--sort", "Subject", "--sum",
                              "Size", "--where", "{Inbox.Size} > 100", "-o", report});
  ASSERT_EQ(made.exitCode, 0) << made.err;
  designer::ReportDesigner designer(std::nullopt);
  bool closeAsked = false;
  ASSERT_EQ(designer.Open(report, nullptr, &closeAsked), designer::DesignResult::kDone);

  // Choose Size among the fields, click Add, photograph, Close: one step per tick.
  int step = 0;
  QStringList columns;
  std::vector<std::string> faults;
  QTimer timer;
  // Set up before `Show`, because the ticks do their work while the window is up. The results go
  // into the locals above, which are checked after it has closed.
  EveryTick(timer, 150, [&] {
    QWidget* window = ShownWindow(designer::kDesignerTitle);
    // Returning before `step++` means a tick without the window uses up no step.
    if (window == nullptr) return false;
    const auto child = [window](int id) { return QStringLiteral("id:%1").arg(id); };
    auto* fields = window->findChild<QListWidget*>(child(designer::kFieldList));
    switch (step++) {
      case 0: {
        // A missing list and a list without Size both end up as an empty `found`, handled by one
        // failure branch.
        const auto found = fields != nullptr ? fields->findItems("Size", Qt::MatchExactly)
                                             : QList<QListWidgetItem*>();
        if (found.isEmpty()) {
          ADD_FAILURE() << "no field Size to choose";
          QTest::keyClick(window, Qt::Key_Escape);
          return true;
        }
        // `visualItemRect` is relative to the viewport, so an item scrolled out of sight would be
        // missed by the click.
        fields->scrollToItem(found.first());
        QTest::mouseClick(fields->viewport(), Qt::LeftButton, {},
                          fields->visualItemRect(found.first()).center());
        return false;
      }
      case 1:
        QTest::mouseClick(window->findChild<QAbstractButton*>(child(designer::kAddColumn)),
                          Qt::LeftButton);
        return false;
      // Read one tick after the click on Add, so the column list has had time to change.
      case 2:
        columns = Entries(window->findChild<QListWidget*>(child(designer::kColumnList)));
        faults = LayoutFaults(window);
        EXPECT_TRUE(SaveScreenshot(window, "designer"));
        return false;
      default:
        QTest::mouseClick(window->findChild<QAbstractButton*>(child(IDCANCEL)), Qt::LeftButton);
        return true;
    }
  });
  designer::DesignerWindow window(designer);
  window.Show(nullptr);
  // From and Subject come from `--fields`; Size, chosen in step 0 and added in step 1, goes to the
  // end.
  EXPECT_EQ(columns, (QStringList{"From", "Subject", "Size"}));
  EXPECT_EQ(faults, std::vector<std::string>{});
  EXPECT_EQ(window.handle(), nullptr) << "closed by its Close button";
}

}  // namespace
}  // namespace qv::testing

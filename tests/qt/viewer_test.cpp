// The viewer's report window shown through Qt under the offscreen platform and used with Qt's
// mouse events: a grouped report over a real store folder, its pages turned with the Next and
// Previous buttons, the layout checked and photographed, and the window closed with its button.
#include <QAbstractButton>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "layout_check.h"
#include "qt_test_support.h"
#include "qv/ui_script.h"
#include "report_cli_harness.h"
#include "report_pages.h"
#include "temp_home.h"
#include "viewer_window.h"

namespace qv::testing {
namespace {

QString Label(QWidget* shown) {
  auto* label = shown->findChild<QLabel*>(QStringLiteral("id:%1").arg(viewer::kPageLabel));
  return label != nullptr ? label->text() : QString();
}

TEST(QtViewerTest, PagesTurnedWithTheMouse) {
  UseQtOffscreen();
  static int argc = 1;
  static char name[] = "qt_viewer_test";
  static char* argv[] = {name, nullptr};
  if (QApplication::instance() == nullptr) new QApplication(argc, argv);
  qv::ui::SetTerminalUse(qv::ui::TerminalUse::kNever);
  ASSERT_TRUE(LoadFixture("mail.json", TestHome() / "mail.store"));
  ProgramRun generated =
      RunProgram("qvstore", {"generate", "--messages", "60", "--seed", "5", "--folder",
                             "Mailbox@Bulk", "--profile", "Reports"});
  ASSERT_EQ(generated.exitCode, 0) << generated.err;
  TempDir dir;
  const std::string report = dir.file("Bulk by sender.rpt");
  ProgramRun made =
      RunProgram("qvreport", {"new", "--profile", "Reports", "--table", "Mailbox@Bulk", "--fields",
                              "From,Subject,Size", "--group", "From", "--sort", "Size", "--sum",
                              "Size", "-o", report});
  ASSERT_EQ(made.exitCode, 0) << made.err;

  viewer::ReportViewer viewer(viewer::ViewerSettings{dir.path() / "out", render::Format::kText});
  viewer::ShownReport shown;
  ASSERT_EQ(viewer.Show(report, nullptr, &shown), viewer::ViewResult::kShown);
  const std::vector<std::string> pages = viewer::SplitIntoPages(shown.text);
  ASSERT_GE(pages.size(), 2u);
  const QString count = QString::number(pages.size());

  // One step per tick, each once the window has taken in the one before: Next, Previous,
  // photograph, Close.
  int step = 0;
  std::vector<QString> labels;
  std::vector<std::string> faults;
  QString secondPage;
  QTimer timer;
  EveryTick(timer, 150, [&] {
    QWidget* window = ShownWindow(viewer::kViewerTitle);
    if (window == nullptr) return false;
    const auto button = [window](int id) {
      return window->findChild<QAbstractButton*>(QStringLiteral("id:%1").arg(id));
    };
    labels.push_back(Label(window));
    switch (step++) {
      case 0:
        QTest::mouseClick(button(viewer::kNextPage), Qt::LeftButton);
        return false;
      case 1:
        if (auto* text =
                window->findChild<QPlainTextEdit*>(QStringLiteral("id:%1").arg(viewer::kPageText)))
          secondPage = text->toPlainText();
        QTest::mouseClick(button(viewer::kPreviousPage), Qt::LeftButton);
        return false;
      case 2:
        faults = LayoutFaults(window);
        EXPECT_TRUE(SaveScreenshot(window, "viewer"));
        return false;
      default:
        QTest::mouseClick(button(IDCANCEL), Qt::LeftButton);
        return true;
    }
  });
  viewer::ViewerWindow window(viewer);
  window.Show(nullptr, report, shown);

  ASSERT_GE(labels.size(), 3u);
  EXPECT_EQ(labels[0], "Bulk by sender.rpt: page 1 of " + count);
  EXPECT_EQ(labels[1], "Bulk by sender.rpt: page 2 of " + count);
  EXPECT_EQ(labels[2], "Bulk by sender.rpt: page 1 of " + count);
  // Qt's text view holds its lines with line feeds alone.
  EXPECT_EQ(secondPage, QString::fromStdString(pages[1]).replace("\r\n", "\n"));
  EXPECT_EQ(faults, std::vector<std::string>{});
  const auto lines = qv::ui::Transcript();
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
    return line.find("event=end result=2") != std::string::npos;
  })) << "closed by its Close button";
}

}  // namespace
}  // namespace qv::testing

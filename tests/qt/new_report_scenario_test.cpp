// A new report made from a view in the client's window through Qt, every step a person's click
// or keystroke, with the extension loaded from the build's registry over the demo profile: the
// Inbox clicked in the folder tree, the view set in View > Columns (columns, sort, grouping and a
// filter typed into the editor), File > Define Reports, New, the name and title typed, OK, Close;
// then File > Folder Reports > the new report.  The report is then kept in the Inbox, and the
// viewer it starts shows the view's messages, grouped and sorted as the view groups and sorts
// them.
#include <QAbstractButton>
#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "extension/catalogue/report_dialog_resources.h"
#include "host/extension_registrations.h"
#include "host/view_editor.h"
#include "host/viewer.h"
#include "new_report_checks.h"
#include "qt_test_support.h"
#include "qv/present_window.h"
#include "qv/ui_script.h"
#include "temp_home.h"
#include "windows.h"

namespace qv::testing {
namespace {

using namespace new_report;
using mailclient::Viewer;

constexpr char kViewerWindowClass[] = "QVV32MainFrame";
// How many ticks a step waits for what it needs before the test gives up on it.
constexpr int kPatience = 200;

template <class T = QWidget>
T* Control(QWidget* window, int id) {
  return window->findChild<T*>(QStringLiteral("id:%1").arg(id));
}

void Click(QWidget* window, int id) {
  auto* button = Control<QAbstractButton>(window, id);
  if (button == nullptr) {
    ADD_FAILURE() << window->windowTitle().toStdString() << " has no button " << id;
    return;
  }
  QTest::mouseClick(button, Qt::LeftButton);
}

// Replaces what the edit `id` holds with `lines`, typed one a line as a person types them.
template <class Edit>
void TypeInto(QWidget* window, int id, const Strings& lines) {
  auto* edit = Control<Edit>(window, id);
  if (edit == nullptr) {
    ADD_FAILURE() << window->windowTitle().toStdString() << " has no edit " << id;
    return;
  }
  QTest::mouseClick(edit->viewport() != nullptr ? edit->viewport() : edit, Qt::LeftButton);
  QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(edit, Qt::Key_Delete);
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) QTest::keyClick(edit, Qt::Key_Return);
    QTest::keyClicks(edit, QString::fromStdString(lines[i]));
  }
}

template <>
void TypeInto<QLineEdit>(QWidget* window, int id, const Strings& lines) {
  auto* edit = Control<QLineEdit>(window, id);
  if (edit == nullptr) {
    ADD_FAILURE() << window->windowTitle().toStdString() << " has no edit " << id;
    return;
  }
  QTest::mouseClick(edit, Qt::LeftButton);
  QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(edit, Qt::Key_Delete);
  QTest::keyClicks(edit, QString::fromStdString(lines.empty() ? "" : lines[0]));
}

QAction* ActionNamed(const QMenu* menu, const QString& text) {
  for (QAction* action : menu->actions()) {
    if (action->text() == text) return action;
  }
  return nullptr;
}

void ClickAction(QWidget* menu, QAction* action) {
  const QRect where = qobject_cast<QMenuBar*>(menu) != nullptr
                          ? qobject_cast<QMenuBar*>(menu)->actionGeometry(action)
                          : qobject_cast<QMenu*>(menu)->actionGeometry(action);
  QTest::mouseClick(menu, Qt::LeftButton, {}, where.center());
}

// One modal window of the scenario: once the window titled `title` is the modal window on top,
// `act` is done to it.
struct DialogStep {
  std::string title;
  std::function<void(QWidget*)> act;
};

TEST(QtNewReportScenario, AReportMadeFromTheInboxViewShowsTheViewsRowsGroupedAndSortedLikeIt) {
  UseQtOffscreen();
  static int argc = 1;
  static char name[] = "qt_new_report_scenario_test";
  static char* argv[] = {name, nullptr};
  if (QApplication::instance() == nullptr) new QApplication(argc, argv);
  qv::ui::SetTerminalUse(qv::ui::TerminalUse::kNever);

  // The build's registry (the report type naming the build's programs, the extension's
  // registration), copied so that nothing the run writes reaches the build's own.
  TempDir dir;
  const std::string registry = dir.file("registry.reg");
  std::filesystem::copy_file(BuildDir() / "etc/qv/registry.reg", registry);
  const std::string transcript = dir.file("transcript");
  // The client's transcript and the viewer's, which it inherits these from, in one file; the
  // viewer stays a while after its report, so that its window is seen.
  ::setenv("QV_REGISTRY", registry.c_str(), 1);
  ::setenv("QV_UI_TRANSCRIPT", transcript.c_str(), 1);
  ::setenv("QV_VIEWER_OUTPUT_DIR", dir.file("shown").c_str(), 1);
  ::setenv("QV_VIEWER_FORMAT", "csv", 1);
  ::setenv("QV_PROGRAM_EXIT", "idle=3000", 1);

  const std::vector<DialogStep> dialogs = {
      {"View",
       [](QWidget* editor) {
         TypeInto<QPlainTextEdit>(editor, mailclient::kViewColumns, kColumns);
         TypeInto<QLineEdit>(editor, mailclient::kViewSort, {kSort});
         TypeInto<QLineEdit>(editor, mailclient::kViewGroups, {kGroups});
         TypeInto<QPlainTextEdit>(editor, mailclient::kViewFilter, {kFilter});
         Click(editor, IDOK);
       }},
      {"Define Reports", [](QWidget* dialog) { Click(dialog, kNewButtonId); }},
      {"New Report",
       [](QWidget* dialog) {
         TypeInto<QLineEdit>(dialog, kReportNameEditId, {kReportName});
         TypeInto<QLineEdit>(dialog, kTitleEditId, {kReportTitle});
         Click(dialog, IDOK);
       }},
      {"Define Reports", [](QWidget* dialog) { Click(dialog, kCloseButtonId); }},
  };
  size_t next_dialog = 0;
  std::string viewer_title;
  int step = 0;
  int waited = 0;

  ASSERT_EQ(MAPIInitialize(nullptr), S_OK);
  LPMAPISESSION session = nullptr;
  ASSERT_EQ(
      MAPILogonEx(0, nullptr, nullptr, MAPI_EXTENDED | MAPI_NO_MAIL | MAPI_NEW_SESSION, &session),
      S_OK);
  {
    mailclient::ExtensionHost host;
    host.Load(mailclient::ReadExtensionRegistrations().registrations);
    ASSERT_EQ(host.loaded(), 1u) << (host.problems().empty() ? "" : host.problems()[0]);
    mailclient::CurrentViews views;
    std::unique_ptr<Viewer> viewer = Viewer::Open(host, session, views, "Viewer");
    ASSERT_TRUE(viewer);

    QTimer timer;
    EveryTick(timer, 150, [&] {
      QWidget* shown = ShownWindow("Viewer");
      if (QWidget* top = QApplication::activeModalWidget(); top != nullptr && top != shown) {
        // A dialog of the scenario's, each in its turn; anything else (a message box) is a
        // fault, and dismissed.
        const std::string title = top->windowTitle().toStdString();
        if (next_dialog < dialogs.size() && title == dialogs[next_dialog].title) {
          waited = 0;
          dialogs[next_dialog++].act(top);
          return false;
        }
        if (++waited < kPatience) return false;
        std::string problem;
        if (auto* text = Control(top, mailclient::kViewProblem))
          problem = text->property("text").toString().toStdString();
        ADD_FAILURE() << "waited for "
                      << (next_dialog < dialogs.size() ? dialogs[next_dialog].title : "nothing")
                      << " and found " << title << " " << problem;
        QTest::keyClick(top, Qt::Key_Escape);
        waited = 0;
        return false;
      }
      if (shown == nullptr) return false;
      auto* bar = shown->findChild<QMenuBar*>("menu bar");
      auto* tree = shown->findChild<QTreeWidget*>("id:40");
      if (bar == nullptr || tree == nullptr) {
        ADD_FAILURE() << "the window has no menu bar or no folder tree";
        QTest::keyClick(shown, Qt::Key_Escape);
        return true;
      }
      auto* file = bar->findChild<QMenu*>("menu:File");
      auto* view = bar->findChild<QMenu*>("menu:View");
      auto* folder = file != nullptr ? file->findChild<QMenu*>("menu:Folder Reports") : nullptr;
      // A step that waits: again at the next tick, until the window has done what it waits for.
      const auto wait = [&] {
        if (++waited < kPatience) {
          --step;
          return false;
        }
        ADD_FAILURE() << "step " << step - 1 << " waited in vain";
        QTest::keyClick(shown, Qt::Key_Escape);
        return true;
      };
      switch (step++) {
        case 0: {
          tree->doItemsLayout();
          const auto inbox = tree->findItems("Inbox", Qt::MatchExactly | Qt::MatchRecursive);
          if (inbox.isEmpty()) break;
          QTest::mouseClick(tree->viewport(), Qt::LeftButton, {},
                            tree->visualItemRect(inbox.first()).center());
          return false;
        }
        case 1:
          if (view == nullptr) break;
          ClickAction(bar, view->menuAction());
          return false;
        case 2: {
          QAction* columns = view != nullptr ? ActionNamed(view, "&Columns...") : nullptr;
          if (columns == nullptr || !view->isVisible()) break;
          ClickAction(view, columns);
          return false;
        }
        case 3:
          if (next_dialog < 1) return wait();
          waited = 0;
          if (file == nullptr) break;
          ClickAction(bar, file->menuAction());
          return false;
        case 4: {
          QAction* define = file != nullptr ? ActionNamed(file, "Define Reports...") : nullptr;
          if (define == nullptr || !file->isVisible()) break;
          ClickAction(file, define);
          return false;
        }
        case 5:
          if (next_dialog < dialogs.size()) return wait();
          waited = 0;
          if (file == nullptr) break;
          ClickAction(bar, file->menuAction());
          return false;
        case 6:
          if (folder == nullptr || !file->isVisible()) break;
          ClickAction(file, folder->menuAction());
          return false;
        case 7: {
          QAction* report = folder != nullptr ? ActionNamed(folder, kReportName) : nullptr;
          if (report == nullptr || !folder->isVisible()) break;
          ClickAction(folder, report);
          return false;
        }
        case 8: {
          // The viewer's window, once its title names the report it shows.
          char title[512] = {};
          HWND window = FindWindowA(kViewerWindowClass, nullptr);
          if (window == nullptr || GetWindowTextA(window, title, sizeof title) == 0 ||
              std::string(title).find(" - ") == std::string::npos)
            return wait();
          waited = 0;
          viewer_title = title;
          return false;
        }
        case 9:
          // The viewer ends by itself once idle; the client's window then closes.
          if (FindWindowA(kViewerWindowClass, nullptr) != nullptr) return wait();
          [[fallthrough]];
        default:
          QTest::keyClick(shown, Qt::Key_Escape);
          return true;
      }
      ADD_FAILURE() << "step " << step - 1 << " found nothing to act on";
      QTest::keyClick(shown, Qt::Key_Escape);
      return true;
    });
    ASSERT_TRUE(qv::ui::PresentWindow(viewer->window(), [&] { return viewer->closed(); }));
    EXPECT_TRUE(viewer->closed());
  }
  session->Logoff(0, 0, 0);
  session->Release();
  MAPIUninitialize();
  for (const char* setting : {"QV_REGISTRY", "QV_UI_TRANSCRIPT", "QV_VIEWER_OUTPUT_DIR",
                              "QV_VIEWER_FORMAT", "QV_PROGRAM_EXIT"})
    ::unsetenv(setting);

  EXPECT_EQ(step, 10);
  EXPECT_EQ(next_dialog, dialogs.size());
  EXPECT_EQ(viewer_title.rfind("Quorvel Reports Viewer for Exchange - ", 0), 0u) << viewer_title;
  // Every step was the user's; the view's filter was taken as typed, with nothing to tell.
  const Strings events = Lines(transcript);
  Strings actions;
  for (const std::string& line : events) {
    EXPECT_NE(line.rfind("messagebox ", 0), 0u) << line;
    if (line.rfind("action window=\"Viewer\"", 0) == 0) actions.push_back(line);
  }
  EXPECT_EQ(actions, (Strings{
                         R"(action window="Viewer" do=select id=40 text="Inbox" by=user)",
                         R"(action window="Viewer" do=menu id=110 by=user)",
                         R"(action window="Viewer" do=menu id=1003 by=user)",
                         R"(action window="Viewer" do=menu id=1004 by=user)",
                         R"(action window="Viewer" do=cancel by=user)",
                     }));
  CheckReportAndResult(events);
}

}  // namespace
}  // namespace qv::testing

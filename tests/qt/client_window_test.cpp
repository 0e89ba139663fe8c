// The client's window over the demo profile, shown through Qt and used with Qt input events: a
// click on a folder of the tree shows its messages, a click on a heading sorts the folder's view,
// View > Columns opens the view editor, whose layout holds, and Escape closes the window.
#include <QAbstractButton>
#include <QHeaderView>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/viewer.h"
#include "layout_check.h"
#include "mapi/qv_admin.h"
#include "qt_test_support.h"
#include "qv/present_window.h"
#include "qv/ui_script.h"

namespace qv::testing {
namespace {

using mailclient::Viewer;

QTreeWidgetItem* Item(QTreeWidget* tree, const char* text) {
  tree->doItemsLayout();
  const auto items = tree->findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
  return items.isEmpty() ? nullptr : items.first();
}

void ClickItem(QTreeWidget* tree, QTreeWidgetItem* item) {
  QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(item).center());
}

// The first column's texts of the viewer's rows.
std::vector<std::string> Subjects(const Viewer& viewer) {
  std::vector<std::string> subjects;
  for (const auto& row : viewer.rows()) subjects.push_back(row.texts.at(1));
  return subjects;
}

TEST(QtClientWindowTest, AFolderClickedShowsItsMessagesAndAHeadingClickSortsThem) {
  UseQtOffscreen();
  static int argc = 1;
  static char name[] = "qt_client_window_test";
  static char* argv[] = {name, nullptr};
  if (QApplication::instance() == nullptr) new QApplication(argc, argv);
  qv::ui::SetTerminalUse(qv::ui::TerminalUse::kNever);
  ASSERT_EQ(QvCreateDemoProfile("Window"), S_OK);
  ASSERT_EQ(MAPIInitialize(nullptr), S_OK);
  LPMAPISESSION session = nullptr;
  ASSERT_EQ(MAPILogonEx(0, const_cast<LPSTR>("Window"), nullptr,
                        MAPI_EXTENDED | MAPI_NO_MAIL | MAPI_NEW_SESSION, &session),
            S_OK);
  std::vector<std::string> faults, editor_faults;
  bool editor_seen = false;
  {
    mailclient::ExtensionHost host;
    mailclient::CurrentViews views;
    std::unique_ptr<Viewer> viewer = Viewer::Open(host, session, views, "Viewer");
    ASSERT_TRUE(viewer);

    // One step per tick, each once the window has taken in the one before.
    int step = 0;
    QTimer timer;
    EveryTick(timer, 150, [&] {
      // The view editor, while View > Columns has it open: its layout, its picture, Cancel.
      if (QWidget* editor = ShownWindow("View")) {
        editor_faults = LayoutFaults(editor);
        EXPECT_TRUE(SaveScreenshot(editor, "view-editor"));
        if (auto* cancel = editor->findChild<QAbstractButton*>("id:2"))
          QTest::mouseClick(cancel, Qt::LeftButton);
        editor_seen = true;
        return false;
      }
      QWidget* shown = ShownWindow("Viewer");
      if (shown == nullptr) return false;
      auto* tree = shown->findChild<QTreeWidget*>("id:40");
      auto* list = shown->findChild<QTreeWidget*>("id:41");
      if (tree == nullptr || list == nullptr) {
        ADD_FAILURE() << "the window has no tree or no list";
        QTest::keyClick(shown, Qt::Key_Escape);
        return true;
      }
      switch (step++) {
        case 0:
          if (QTreeWidgetItem* drafts = Item(tree, "Drafts")) {
            ClickItem(tree, drafts);
            return false;
          }
          break;
        case 1: {
          EXPECT_EQ(viewer->shown_path(), "Personal Folders@Drafts");
          EXPECT_EQ(list->topLevelItemCount(), 8);
          EXPECT_EQ(list->headerItem()->text(1), "Subject");
          QHeaderView* header = list->header();
          QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                            QPoint(header->sectionViewportPosition(1) + 10, header->height() / 2));
          return false;
        }
        case 2: {
          // Sorted by Subject, ascending: the model's rows and the widget's in that order.
          const std::vector<std::string> sorted = Subjects(*viewer);
          EXPECT_TRUE(std::is_sorted(sorted.begin(), sorted.end())) << sorted.front();
          EXPECT_EQ(sorted.front(), "FW: Quarterly forecast");
          EXPECT_EQ(list->topLevelItem(0)->text(1).toStdString(), "FW: Quarterly forecast");
          if (QTreeWidgetItem* inbox = Item(tree, "Inbox")) {
            ClickItem(tree, inbox);
            return false;
          }
          break;
        }
        case 3:
          EXPECT_EQ(viewer->shown_path(), "Personal Folders@Inbox");
          if (list->topLevelItemCount() > 1) {
            ClickItem(list, list->topLevelItem(1));
            return false;
          }
          break;
        case 4:
          EXPECT_EQ(SendMessageA(viewer->message_list(), LVM_GETNEXTITEM, static_cast<WPARAM>(-1),
                                 LVNI_SELECTED),
                    1);
          faults = LayoutFaults(shown);
          EXPECT_TRUE(SaveScreenshot(shown, "client-inbox"));
          return false;
        case 5:
          PostMessageA(viewer->window(), WM_COMMAND, mailclient::kCommandColumns, 0);
          return false;
        case 6:
          if (!editor_seen) {
            --step;  // the editor is not up yet
            return false;
          }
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
    EXPECT_EQ(step, 7);
    EXPECT_TRUE(editor_seen);
    // The clicks were the user's, through the same path as a script's actions.
    std::vector<std::string> actions;
    for (const std::string& line : qv::ui::Transcript()) {
      if (line.rfind("action", 0) == 0) actions.push_back(line);
    }
    EXPECT_EQ(actions, (std::vector<std::string>{
                           R"(action window="Viewer" do=select id=40 text="Drafts" by=user)",
                           R"(action window="Viewer" do=heading id=41 text="Subject" by=user)",
                           R"(action window="Viewer" do=select id=40 text="Inbox" by=user)",
                           R"(action window="Viewer" do=select id=41 text="Luis García" by=user)",
                           R"(action window="View" do=click id=2 by=user)",
                           R"(action window="Viewer" do=cancel by=user)",
                       }));
  }
  session->Logoff(0, 0, 0);
  session->Release();
  MAPIUninitialize();
  EXPECT_EQ(faults, std::vector<std::string>{});
  EXPECT_EQ(editor_faults, std::vector<std::string>{});
}

}  // namespace
}  // namespace qv::testing

// The driver's chooser over the demo profile, shown through Qt and used with Qt input events:
// its layout holds, and the folder picked with the mouse is the logon's table.
#include <QAbstractButton>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "layout_check.h"
#include "qt_test_support.h"
#include "qv/ui_script.h"
#include "test_engine.h"

namespace qv::testing {
namespace {

constexpr char kCaption[] = "Select a folder/address book";

QTreeWidgetItem* Item(QTreeWidget* tree, const char* text) {
  tree->doItemsLayout();
  const auto items = tree->findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
  return items.isEmpty() ? nullptr : items.first();
}

TEST(QtChooserTest, TheDemoInboxPickedWithTheMouseIsTheTable) {
  UseQtOffscreen();
  static int argc = 1;
  static char name[] = "qt_chooser_test";
  static char* argv[] = {name, nullptr};
  if (QApplication::instance() == nullptr) new QApplication(argc, argv);
  qv::ui::SetTerminalUse(qv::ui::TerminalUse::kNever);
  auto engine = TestEngine::Load();
  ASSERT_TRUE(engine);
  ASSERT_EQ(engine->Start(), resultOk);

  // One step per tick, each once the chooser has taken in the one before: expand the demo
  // store, select its Inbox, check and photograph the window, OK.
  int step = 0;
  std::vector<std::string> faults;
  QTimer timer;
  EveryTick(timer, 150, [&] {
    QWidget* shown = ShownWindow(kCaption);
    if (shown == nullptr) return false;
    auto* tree = shown->findChild<QTreeWidget*>("id:1000");
    if (tree == nullptr) {
      ADD_FAILURE() << "the chooser has no tree";
      QTest::keyClick(shown, Qt::Key_Escape);
      return true;
    }
    switch (step++) {
      case 0: {
        QTreeWidgetItem* store = Item(tree, "Personal Folders");
        if (store == nullptr) break;
        const QRect rect = tree->visualItemRect(store);
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {},
                          QPoint(rect.left() - tree->indentation() / 2, rect.center().y()));
        return false;
      }
      case 1:
        if (QTreeWidgetItem* inbox = Item(tree, "Inbox")) {
          QTest::mouseClick(tree->viewport(), Qt::LeftButton, {},
                            tree->visualItemRect(inbox).center());
          return false;
        }
        break;
      case 2:
        faults = LayoutFaults(shown);
        EXPECT_TRUE(SaveScreenshot(shown, "chooser"));
        return false;
      default:
        if (auto* ok = shown->findChild<QAbstractButton*>("id:1"))
          QTest::mouseClick(ok, Qt::LeftButton);
        return true;
    }
    ADD_FAILURE() << "step " << step - 1 << " found nothing to act on";
    QTest::keyClick(shown, Qt::Key_Escape);
    return true;
  });
  ASSERT_EQ(engine->LogOn("Default", "", nullptr, false), resultOk) << engine->errorText();
  EXPECT_STREQ(engine->logon().tablePath, "Personal Folders@Inbox");
  EXPECT_EQ(faults, std::vector<std::string>{});
  engine->End();
}

}  // namespace
}  // namespace qv::testing

// The client's menu bar and toolbar through Qt, with the extension loaded from the registry as a
// user's client loads it, over the demo profile: real clicks open File and its "Folder Reports"
// submenu, made from the layer's menus as the program set them when they opened (the greyed
// "None", a checked item the program added), a highlighted item shows its status text, and
// "Define Reports..." chosen reaches the extension, whose dialog opens; the extension's toolbar
// buttons show its bitmaps, and a click on a button sends the button's command.
#include <QAction>
#include <QImage>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QTest>
#include <QToolBar>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/extension_registrations.h"
#include "host/viewer.h"
#include "layout_check.h"
#include "mapi/qv_admin.h"
#include "qt_test_support.h"
#include "qv/present_window.h"
#include "qv/ui_script.h"
#include "temp_home.h"
#include "windows.h"

namespace qv::testing {
namespace {

using mailclient::Viewer;

constexpr UINT kCheckedCommand = 9001;  // an item the test adds to File, checked

// A popup's items as they read: the label, and "(greyed)" or "(checked)" after it; a separator is
// "-".
std::vector<std::string> Items(const QMenu* menu) {
  std::vector<std::string> items;
  for (const QAction* action : menu->actions()) {
    if (action->isSeparator()) {
      items.push_back("-");
      continue;
    }
    std::string item = action->text().toStdString();
    if (!action->isEnabled()) item += " (greyed)";
    if (action->isChecked()) item += " (checked)";
    items.push_back(item);
  }
  return items;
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

// The pixels (0x00RRGGBB) of the loaded extension's bitmap resource `id`.
std::vector<DWORD> ExtensionBitmap(UINT id, int* width) {
  HBITMAP bitmap = LoadBitmapA(GetModuleHandleA("QVEXT32.DLL"), MAKEINTRESOURCEA(id));
  BITMAP info{};
  std::vector<DWORD> pixels;
  if (bitmap != nullptr && GetObjectA(bitmap, sizeof info, &info) == int(sizeof info)) {
    const auto* bits = static_cast<const DWORD*>(info.bmBits);
    pixels.assign(bits, bits + std::size_t(info.bmWidth) * std::size_t(info.bmHeight));
    *width = info.bmWidth;
  }
  if (bitmap != nullptr) DeleteObject(bitmap);
  return pixels;
}

// The pixels of what a toolbar action shows, at the toolbar's image size.
std::vector<DWORD> Shown(const QToolBar* toolbar, const QAction* action) {
  const QImage image =
      action->icon().pixmap(toolbar->iconSize()).toImage().convertToFormat(QImage::Format_RGB32);
  std::vector<DWORD> pixels;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) pixels.push_back(image.pixel(x, y) & 0x00FFFFFFu);
  }
  return pixels;
}

// The window's picture with its open popups drawn over it where they are on the screen.
QPixmap WithPopups(QWidget* window, const std::vector<QWidget*>& popups) {
  QPixmap picture = window->grab();
  QPainter painter(&picture);
  for (QWidget* popup : popups)
    painter.drawPixmap(window->mapFromGlobal(popup->pos()), popup->grab());
  return picture;
}

class QtClientMenusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    UseQtOffscreen();
    static int argc = 1;
    static char name[] = "qt_client_menus_test";
    static char* argv[] = {name, nullptr};
    if (QApplication::instance() == nullptr) new QApplication(argc, argv);
    qv::ui::SetTerminalUse(qv::ui::TerminalUse::kNever);
    qv::ui::ClearTranscript();
    // The report type with its open command (the extension refuses to load without it), and the
    // extension's registration.
    const std::string programs = dir_.file("programs");
    std::filesystem::create_directories(programs);
    std::ofstream(programs + "/Template.rpt") << "template";
    std::ofstream(registry_, std::ios::binary | std::ios::trunc)
        << "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\.rpt]\n@=\"QuorvelReport\"\n\n"
        << "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\QuorvelReport\\shell\\open\\command]\n"
        << "@=\"" << programs << "/QVW32.EXE %1\"\n\n"
        << "[HKEY_LOCAL_MACHINE\\" << mailclient::kExtensionsKey << "]\n"
        << "\"Quorvel Reports Extensions\"=\"4.0;QVEXT32.DLL;1;01000111111100\"\n";
    ::setenv("QV_REGISTRY", registry_.c_str(), 1);
    ::setenv("QV_WINDOWS_DIR", dir_.file("windows").c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("QV_REGISTRY");
    ::unsetenv("QV_WINDOWS_DIR");
  }

  TempDir dir_;
  std::string registry_ = dir_.file("registry.reg");
};

TEST_F(QtClientMenusTest, FileFolderReportsShowsTheModelsItemsAndDefineReportsOpensItsDialog) {
  ASSERT_EQ(QvCreateDemoProfile("Menus"), S_OK);
  ASSERT_EQ(MAPIInitialize(nullptr), S_OK);
  LPMAPISESSION session = nullptr;
  ASSERT_EQ(MAPILogonEx(0, const_cast<LPSTR>("Menus"), nullptr,
                        MAPI_EXTENDED | MAPI_NO_MAIL | MAPI_NEW_SESSION, &session),
            S_OK);
  std::vector<std::string> file_items, folder_items;
  std::string status;
  bool dialog_seen = false;
  int step = 0;
  {
    mailclient::ExtensionHost host;
    host.Load(mailclient::ReadExtensionRegistrations().registrations);
    ASSERT_EQ(host.loaded(), 1u) << (host.problems().empty() ? "" : host.problems()[0]);
    mailclient::CurrentViews views;
    std::unique_ptr<Viewer> viewer = Viewer::Open(host, session, views, "Viewer");
    ASSERT_TRUE(viewer);
    HMENU file_menu = GetSubMenu(viewer->menu(), 0);
    ASSERT_NE(file_menu, nullptr);

    QTimer timer;
    EveryTick(timer, 150, [&] {
      if (QWidget* dialog = ShownWindow("Define Reports")) {
        dialog_seen = true;
        QTest::keyClick(dialog, Qt::Key_Escape);
        return false;
      }
      QWidget* shown = ShownWindow("Viewer");
      if (shown == nullptr) return false;
      auto* bar = shown->findChild<QMenuBar*>("menu bar");
      auto* tree = shown->findChild<QTreeWidget*>("id:40");
      if (bar == nullptr || tree == nullptr) {
        ADD_FAILURE() << "the window has no menu bar or no folder tree";
        QTest::keyClick(shown, Qt::Key_Escape);
        return true;
      }
      auto* file = bar->findChild<QMenu*>("menu:File");
      auto* folder = file != nullptr ? file->findChild<QMenu*>("menu:Folder Reports") : nullptr;
      switch (step++) {
        case 0: {
          // The Inbox selected: the extension's Define Reports is for it.
          tree->doItemsLayout();
          const auto inbox = tree->findItems("Inbox", Qt::MatchExactly | Qt::MatchRecursive);
          if (inbox.isEmpty()) break;
          QTest::mouseClick(tree->viewport(), Qt::LeftButton, {},
                            tree->visualItemRect(inbox.first()).center());
          return false;
        }
        case 1:
          if (file == nullptr) break;
          // Added to the model just before File opens, while the bar shows none of it: the
          // popup is made from the model as it opens.
          EXPECT_TRUE(AppendMenuA(file_menu, MF_STRING | MF_CHECKED, kCheckedCommand, "Chec&ked"));
          ClickAction(bar, file->menuAction());
          return false;
        case 2:
          if (file == nullptr || !file->isVisible() || folder == nullptr) break;
          file_items = Items(file);
          ClickAction(file, folder->menuAction());
          return false;
        case 3: {
          if (folder == nullptr || !folder->isVisible()) break;
          folder_items = Items(folder);
          EXPECT_TRUE(SaveScreenshot(WithPopups(shown, {file, folder}), "client-menu"));
          QAction* define = ActionNamed(file, "Define Reports...");
          if (define == nullptr) break;
          QTest::mouseMove(file, file->actionGeometry(define).center());
          return false;
        }
        case 4: {
          status = viewer->status_text();
          QAction* define = file != nullptr ? ActionNamed(file, "Define Reports...") : nullptr;
          if (define == nullptr) break;
          ClickAction(file, define);
          return false;
        }
        case 5:
          if (!dialog_seen) {
            --step;  // the dialog is not up yet, or not gone yet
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
  }
  session->Logoff(0, 0, 0);
  session->Release();
  MAPIUninitialize();

  EXPECT_EQ(step, 6);
  EXPECT_TRUE(dialog_seen);
  EXPECT_EQ(file_items, (std::vector<std::string>{
                            "&Open", "-", "Personal Reports", "Folder Reports", "Define Reports...",
                            "P&roperties", "-", "E&xit", "Chec&ked (checked)"}));
  EXPECT_EQ(folder_items, (std::vector<std::string>{"None (greyed)"}));
  EXPECT_EQ(status, "Define reports for the selected folder");
  // The menu's command went to the window as the user's, as a script's would.
  std::vector<std::string> actions;
  for (const std::string& line : qv::ui::Transcript()) {
    if (line.rfind("action", 0) == 0) actions.push_back(line);
  }
  EXPECT_EQ(actions, (std::vector<std::string>{
                         R"(action window="Viewer" do=select id=40 text="Inbox" by=user)",
                         R"(action window="Viewer" do=menu id=1003 by=user)",
                         R"(action window="Define Reports" do=cancel by=user)",
                         R"(action window="Viewer" do=cancel by=user)",
                     }));
}

TEST_F(QtClientMenusTest, TheExtensionsButtonsShowItsBitmapsAndAClickSendsTheCommand) {
  ASSERT_EQ(QvCreateDemoProfile("Buttons"), S_OK);
  ASSERT_EQ(MAPIInitialize(nullptr), S_OK);
  LPMAPISESSION session = nullptr;
  ASSERT_EQ(MAPILogonEx(0, const_cast<LPSTR>("Buttons"), nullptr,
                        MAPI_EXTENDED | MAPI_NO_MAIL | MAPI_NEW_SESSION, &session),
            S_OK);
  std::vector<std::string> sheets;
  int step = 0;
  {
    mailclient::ExtensionHost host;
    host.Load(mailclient::ReadExtensionRegistrations().registrations);
    ASSERT_EQ(host.loaded(), 1u) << (host.problems().empty() ? "" : host.problems()[0]);
    mailclient::CurrentViews views;
    std::unique_ptr<Viewer> viewer = Viewer::Open(host, session, views, "Viewer");
    ASSERT_TRUE(viewer);

    QTimer timer;
    EveryTick(timer, 150, [&] {
      for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->isVisible() && qobject_cast<QDialog*>(window) != nullptr &&
            window->windowTitle() != "Viewer") {
          sheets.push_back(window->windowTitle().toStdString());
          QTest::keyClick(window, Qt::Key_Escape);
          return false;
        }
      }
      QWidget* shown = ShownWindow("Viewer");
      if (shown == nullptr) return false;
      auto* toolbar = shown->findChild<QToolBar*>(QStringLiteral("id:%1").arg(EETBID_STANDARD));
      auto* tree = shown->findChild<QTreeWidget*>("id:40");
      if (toolbar == nullptr || tree == nullptr) {
        ADD_FAILURE() << "the window has no toolbar or no folder tree";
        QTest::keyClick(shown, Qt::Key_Escape);
        return true;
      }
      switch (step++) {
        case 0: {
          tree->doItemsLayout();
          const auto inbox = tree->findItems("Inbox", Qt::MatchExactly | Qt::MatchRecursive);
          if (inbox.isEmpty()) break;
          QTest::mouseClick(tree->viewport(), Qt::LeftButton, {},
                            tree->visualItemRect(inbox.first()).center());
          return false;
        }
        case 1: {
          // The designer's and the viewer's buttons, each with the extension's bitmap; the
          // client's own buttons each with a picture of its own, none of those.
          std::vector<std::vector<DWORD>> extension_images;
          for (const auto& [command, bitmap] :
               std::vector<std::pair<int, UINT>>{{1000, 116}, {1001, 118}}) {
            auto* action = toolbar->findChild<QAction*>(QStringLiteral("command:%1").arg(command));
            int width = 0;
            extension_images.push_back(ExtensionBitmap(bitmap, &width));
            EXPECT_FALSE(extension_images.back().empty()) << bitmap;
            if (action == nullptr) {
              ADD_FAILURE() << "no button for command " << command;
              continue;
            }
            EXPECT_EQ(toolbar->iconSize().width(), width);
            EXPECT_EQ(Shown(toolbar, action), extension_images.back()) << command;
          }
          std::vector<std::vector<DWORD>> client_images;
          for (const int command : {79, 80, 134}) {
            auto* action = toolbar->findChild<QAction*>(QStringLiteral("command:%1").arg(command));
            if (action == nullptr || action->icon().isNull()) {
              ADD_FAILURE() << "no picture on the button of command " << command;
              continue;
            }
            client_images.push_back(Shown(toolbar, action));
            for (const auto& image : extension_images) EXPECT_NE(client_images.back(), image);
          }
          EXPECT_EQ(client_images.size(), 3u);
          if (client_images.size() == 3u) {
            EXPECT_NE(client_images[0], client_images[1]);
            EXPECT_NE(client_images[1], client_images[2]);
          }
          auto* properties = toolbar->findChild<QAction*>(
              QStringLiteral("command:%1").arg(mailclient::kCommandProperties));
          if (properties == nullptr) break;
          QTest::mouseClick(toolbar->widgetForAction(properties), Qt::LeftButton);
          return false;
        }
        case 2:
          if (sheets.empty()) {
            --step;  // the folder's sheet is not up yet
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
  }
  session->Logoff(0, 0, 0);
  session->Release();
  MAPIUninitialize();

  EXPECT_EQ(step, 3);
  // The Properties button's command opened the selected folder's sheet.
  EXPECT_EQ(sheets, (std::vector<std::string>{"Properties"}));
  std::vector<std::string> actions;
  for (const std::string& line : qv::ui::Transcript()) {
    if (line.rfind("action", 0) == 0) actions.push_back(line);
  }
  EXPECT_EQ(actions, (std::vector<std::string>{
                         R"(action window="Viewer" do=select id=40 text="Inbox" by=user)",
                         R"(action dialog="Viewer" id=1 do=click button=80 by=user)",
                         R"(action window="Properties" do=cancel by=user)",
                         R"(action window="Viewer" do=cancel by=user)",
                     }));
}

}  // namespace
}  // namespace qv::testing

// The extension's dialogs over the demo profile, shown through Qt and used with Qt input events,
// each opened by the extension's own operation: Define Reports from its command in the viewer
// (with New and Modify opened from it), the Reports page in a folder's property sheet, the
// chooser of the folder reports and the scheduler's command.  Each window keeps its layout, and
// a report named in New Report with the keyboard is kept in the folder.
#include <commctrl.h>
#include <gtest/gtest.h>
#include <mapi/mapi.h>
#include <mapi/mapi_holders.h>
#include <qvpe32.h>
#include <QAbstractButton>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "extension/catalogue/catalogue_resources.h"
#include "extension/catalogue/folder_reports.h"
#include "extension/catalogue/report_actions.h"
#include "extension/catalogue/report_dialog_resources.h"
#include "extension/shell/extension_objects.h"
#include "extension/shell/extension_resources.h"
#include "extension/shell/extension_state.h"
#include "extension/shell/profile_name.h"
#include "extension/shell/report_commands.h"
#include "extension/shell/reports_property_page.h"
#include "host/client_callback.h"
#include "layout_check.h"
#include "mapi/linked_mapi_functions.h"
#include "mapi/object_helpers.h"
#include "qt_test_support.h"
#include "qv/ui_script.h"
#include "temp_home.h"

namespace qv::testing {
namespace {

using Strings = std::vector<std::string>;

// One step of a person's use of the dialogs: once the window titled `title` is the modal window
// on top, `act` is done to it.
struct Step {
  std::string title;
  std::function<void(QWidget*)> act;
};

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

// Checks the window's layout and photographs it (no picture when `screenshot` is empty).
void Check(QWidget* window, const std::string& screenshot) {
  EXPECT_EQ(LayoutFaults(window), Strings{}) << window->windowTitle().toStdString();
  if (!screenshot.empty()) {
    EXPECT_TRUE(SaveScreenshot(window, screenshot)) << screenshot;
  }
}

// Runs `open`, which shows the dialogs, doing each step in turn, one per tick.  A window that
// no step expects or that stays open after the steps, or a step whose window never comes, fails
// the test and is dismissed.
void Perform(const std::vector<Step>& steps, const std::function<void()>& open) {
  size_t next = 0;
  int idle = 0;
  const QWidget* acted = nullptr;  // the window of the last step done, which may still be closing
  QTimer timer;
  EveryTick(timer, 100, [&] {
    QWidget* top = QApplication::activeModalWidget();
    if (next == steps.size()) {
      if (top == nullptr) return true;
      if (top == acted && ++idle < 50) return false;
      ADD_FAILURE() << "a window left open: " << top->windowTitle().toStdString();
      QTest::keyClick(top, Qt::Key_Escape);
      return false;
    }
    const Step& step = steps[next];
    if (top != nullptr && top->windowTitle().toStdString() == step.title) {
      idle = 0;
      ++next;
      acted = top;
      step.act(top);
      return false;
    }
    if (++idle < 50) return false;
    ADD_FAILURE() << "step " << next << " waited for " << step.title << " and found "
                  << (top != nullptr ? top->windowTitle().toStdString() : "no window");
    if (top != nullptr) QTest::keyClick(top, Qt::Key_Escape);
    idle = 0;
    return top == nullptr;
  });
  open();
  EXPECT_EQ(next, steps.size()) << "the dialogs ended before every step was done";
}

// The extension as the client loads it, in process: its resources and texts, the print library,
// the programs' and templates' places of the build, and a session on the demo profile with a
// folder report "Weekly" kept in the demo Inbox.  The client's callback has the Inbox as the
// selected object.
class ExtensionDialogsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    UseQtOffscreen();
    static int argc = 1;
    static char name[] = "qt_extension_dialogs_test";
    static char* argv[] = {name, nullptr};
    if (QApplication::instance() == nullptr) new QApplication(argc, argv);
  }

  void SetUp() override {
    qv::ui::SetTerminalUse(qv::ui::TerminalUse::kNever);
    SetMapiFunctions(LinkedMapiFunctions());
    ExtensionStateData& state = ExtensionState();
    state.moduleInstance = GetModuleHandleA(nullptr);
    ASSERT_TRUE(RegisterExtensionResources(state.moduleInstance));
    ASSERT_TRUE(EngineOpen());
    const std::string build = BuildDir().string();
    state.templateMessageClass = "IPM.QUORVEL.REPORT.TEMPLATE";
    state.messageCaption = "Quorvel Reports Client Extension";
    state.programDirectory = build + "/bin";
    state.templateDirectory = build + "/share/qv/templates";
    state.templateReportPath = state.templateDirectory + "/Template.rpt";
    state.helpFilePath = (SourceDir() / "src/extension/shell/QVEXT.HLP").string();

    ASSERT_EQ(MAPIInitialize(nullptr), S_OK);
    ASSERT_EQ(MAPILogonEx(0, nullptr, nullptr, MAPI_EXTENDED | MAPI_NEW_SESSION | MAPI_NO_MAIL,
                          session_.put()),
              S_OK);
    ASSERT_EQ(OpenStoreByName(session_.get(), "Personal Folders", TRUE, store_, inbox_), S_OK);
    ASSERT_EQ(OpenSubfolderByName(store_.get(), inbox_, "Inbox"), S_OK);
    ASSERT_EQ(CreateReportMessage(inbox_.get(), "Weekly", state.templateReportPath.c_str(),
                                  "Weekly summary", "The week's mail by sender"),
              S_OK);
    std::string profile;
    ASSERT_EQ(ReadProfileName(session_.get(), profile), S_OK);
    state.profileName = profile;
    callback_.SetSession(session_.get(), nullptr);
    callback_.SetObject(store_.get(), inbox_.get());
  }

  void TearDown() override {
    callback_.SetObject(nullptr, nullptr);
    callback_.SetSession(nullptr, nullptr);
    inbox_.reset();
    store_.reset();
    if (session_) session_->Logoff(0, 0, 0);
    session_.reset();
    MAPIUninitialize();
    ExtensionState().temporaryFiles.DeleteAll();
    EngineClose();
    QvUnregisterResources(ExtensionState().moduleInstance);
  }

  // Runs the viewer command `offset` from the extension's first command id, as the client does
  // once the extension has installed its commands in the viewer.
  void RunViewerCommand(UINT offset) {
    ReportExtension* extension = ReportExtension::Create();
    ASSERT_EQ(extension->Install(&callback_, EECONTEXT_VIEWER, 0), S_OK);
    LPEXCHEXTCOMMANDS commands = nullptr;
    ASSERT_EQ(extension->QueryInterface(IID_IExchExtCommands, reinterpret_cast<void**>(&commands)),
              S_OK);
    extension->Release();
    HMENU bar = CreateMenu();
    UINT base = 1000;
    EXPECT_EQ(commands->InstallCommands(&callback_, nullptr, bar, &base, nullptr, 0, 0), S_FALSE);
    EXPECT_EQ(commands->DoCommand(&callback_, 1000 + offset), S_OK);
    commands->Release();
    DestroyMenu(bar);
  }

  Strings InboxReports() {
    Strings names;
    EXPECT_EQ(ListReportNames(inbox_.get(), names), S_OK);
    std::sort(names.begin(), names.end());
    return names;
  }

  qv::mailclient::ClientCallback callback_;
  MapiPtr<IMAPISession> session_;
  MapiPtr<IMsgStore> store_;
  MapiPtr<IMAPIFolder> inbox_;
};

constexpr UINT kSchedulerCommand = 2;
constexpr UINT kDefineReportsCommand = 3;

// Define Reports on the Inbox: New, a name typed, OK; the new report is selected and Modify opens
// on it; Close.  The report is then kept in the Inbox beside the one it had.
TEST_F(ExtensionDialogsTest, DefineReportsNewAndModifyWithTheMouseAndKeyboard) {
  std::string modifiedName;
  const std::vector<Step> steps = {
      {"Define Reports",
       [](QWidget* dialog) {
         Check(dialog, "define-reports");
         Click(dialog, kNewButtonId);
       }},
      {"New Report",
       [](QWidget* dialog) {
         Check(dialog, "new-report");
         auto* name = Control<QLineEdit>(dialog, kReportNameEditId);
         ASSERT_NE(name, nullptr);
         QTest::mouseClick(name, Qt::LeftButton);
         QTest::keyClicks(name, "Monthly");
         QTest::keyClicks(Control<QLineEdit>(dialog, kTitleEditId), "The month's mail");
         Click(dialog, IDOK);
       }},
      {"Define Reports",
       [](QWidget* dialog) {
         auto* list = Control<QListWidget>(dialog, kReportListId);
         ASSERT_NE(list, nullptr);
         ASSERT_NE(list->currentItem(), nullptr);
         EXPECT_EQ(list->currentItem()->text().toStdString(), "Monthly");
         Click(dialog, kModifyButtonId);
       }},
      {"Modify Report",
       [&](QWidget* dialog) {
         Check(dialog, "");
         if (auto* name = Control<QLineEdit>(dialog, kReportNameEditId))
           modifiedName = name->text().toStdString();
         Click(dialog, IDCANCEL);
       }},
      {"Define Reports", [](QWidget* dialog) { Click(dialog, kCloseButtonId); }},
  };
  Perform(steps, [&] { RunViewerCommand(kDefineReportsCommand); });
  EXPECT_EQ(modifiedName, "Monthly");
  EXPECT_EQ(InboxReports(), (Strings{"Monthly", "Weekly"}));
}

// The Reports page in a real property sheet of the Inbox, as the client builds it from the pages
// the extension hands out.
TEST_F(ExtensionDialogsTest, TheReportsPageInTheFoldersPropertySheet) {
  PROPSHEETPAGEA pages[1] = {};
  ULONG count = 0;
  ASSERT_EQ(GetReportsPages(&callback_, pages, &count), S_OK);
  ASSERT_EQ(count, 1u);
  PROPSHEETHEADERA header = {};
  header.dwSize = sizeof(PROPSHEETHEADERA);
  header.dwFlags = PSH_PROPSHEETPAGE;
  header.pszCaption = "Inbox Properties";
  header.nPages = count;
  header.ppsp = pages;
  Strings listed;
  const std::vector<Step> steps = {{"Inbox Properties", [&](QWidget* sheet) {
                                      Check(sheet, "reports-page");
                                      if (auto* list = Control<QListWidget>(sheet, kReportListId)) {
                                        for (int i = 0; i < list->count(); ++i)
                                          listed.push_back(list->item(i)->text().toStdString());
                                      }
                                      QTest::keyClick(sheet, Qt::Key_Escape);
                                    }}};
  Perform(steps, [&] { PropertySheetA(&header); });
  FreeReportsPages(pages, count);
  EXPECT_EQ(listed, Strings{"Weekly"});
}

// The chooser of the folder's reports, its report picked with the mouse and OK; and the
// scheduler's dialog, closed with OK.
TEST_F(ExtensionDialogsTest, TheReportChooserAndTheSchedulerDialog) {
  std::string chosen;
  const std::vector<Step> choose = {
      {"Select a View Report",
       [](QWidget* dialog) {
         Check(dialog, "more-reports");
         auto* list = Control<QListWidget>(dialog, kMoreReportListId);
         ASSERT_NE(list, nullptr);
         ASSERT_EQ(list->count(), 1);
         const QRect item = list->visualItemRect(list->item(0));
         QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, item.center());
       }},
      {"Select a View Report", [](QWidget* dialog) { Click(dialog, IDOK); }}};
  Perform(choose, [&] { EXPECT_TRUE(ChooseReport(nullptr, inbox_.get(), chosen)); });
  EXPECT_EQ(chosen, "Weekly");

  const std::vector<Step> schedule = {{"Quorvel Reports Scheduler", [](QWidget* dialog) {
                                         Check(dialog, "");
                                         Click(dialog, IDOK);
                                       }}};
  Perform(schedule, [&] { RunViewerCommand(kSchedulerCommand); });
}

}  // namespace
}  // namespace qv::testing

// The same actions on a dialog, once as the UI script's and once as Qt input events on the
// backend's widgets, reach the dialog procedure as the same messages and leave the same
// transcript (but for who acted).
#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QTabBar>
#include <QTest>
#include <QTextBrowser>
#include <QTreeWidget>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "commctrl.h"
#include "commdlg.h"
#include "dialog_fixture.h"
#include "qt_test_support.h"
#include "temp_home.h"

namespace qv::testing {
namespace {

// One action of the table: the dialog it is for, the action as a script writes it, and the same
// action as a person gives it through Qt.
struct Step {
  std::string dialog;
  std::string script;
  std::function<void(QWidget*)> deliver;
};

// The widget of a control the person can see (a hidden property page's are out of reach).
template <typename W>
W* Control(QWidget* dialog, int id) {
  for (W* found : dialog->findChildren<W*>(QStringLiteral("id:%1").arg(id))) {
    if (found->isVisible()) return found;
  }
  ADD_FAILURE() << "no visible widget for control " << id;
  return nullptr;
}

Step Click(std::string dialog, int id) {
  return {dialog, "click " + std::to_string(id), [id](QWidget* shown) {
            if (auto* button = Control<QAbstractButton>(shown, id))
              QTest::mouseClick(button, Qt::LeftButton);
          }};
}

// Typing replaces the text: everything selected, then the new text committed at once.
Step Type(std::string dialog, int id, std::string text) {
  return {dialog, "type " + std::to_string(id) + " \"" + text + "\"", [id, text](QWidget* shown) {
            auto* edit = Control<QLineEdit>(shown, id);
            if (edit == nullptr) return;
            edit->setFocus();
            QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
            QInputMethodEvent commit;
            commit.setCommitString(QString::fromStdString(text));
            QCoreApplication::sendEvent(edit, &commit);
          }};
}

Step SelectEntry(std::string dialog, int id, std::string text) {
  return {dialog, "select " + std::to_string(id) + " \"" + text + "\"", [id, text](QWidget* shown) {
            auto* list = Control<QListWidget>(shown, id);
            if (list == nullptr) return;
            const auto items = list->findItems(QString::fromStdString(text), Qt::MatchExactly);
            ASSERT_FALSE(items.isEmpty()) << text;
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                              list->visualItemRect(items.first()).center());
          }};
}

// The item, laid out where the person sees it.
QTreeWidgetItem* TreeItem(QTreeWidget* tree, const std::string& text) {
  tree->doItemsLayout();
  const auto items =
      tree->findItems(QString::fromStdString(text), Qt::MatchExactly | Qt::MatchRecursive);
  return items.isEmpty() ? nullptr : items.first();
}

Step SelectItem(std::string dialog, int id, std::string text) {
  return {dialog, "select " + std::to_string(id) + " \"" + text + "\"", [id, text](QWidget* shown) {
            auto* tree = Control<QTreeWidget>(shown, id);
            QTreeWidgetItem* item = tree != nullptr ? TreeItem(tree, text) : nullptr;
            ASSERT_NE(item, nullptr) << text;
            QTest::mouseClick(tree->viewport(), Qt::LeftButton, {},
                              tree->visualItemRect(item).center());
          }};
}

// A click on the item's expand button, left of its text.
Step Expand(std::string dialog, int id, std::string text) {
  return {dialog, "expand " + std::to_string(id) + " \"" + text + "\"", [id, text](QWidget* shown) {
            auto* tree = Control<QTreeWidget>(shown, id);
            QTreeWidgetItem* item = tree != nullptr ? TreeItem(tree, text) : nullptr;
            ASSERT_NE(item, nullptr) << text;
            const QRect rect = tree->visualItemRect(item);
            QTest::mouseClick(tree->viewport(), Qt::LeftButton, {},
                              QPoint(rect.left() - tree->indentation() / 2, rect.center().y()));
          }};
}

Step Escape(std::string dialog) {
  return {dialog, "cancel", [](QWidget* shown) { QTest::keyClick(shown, Qt::Key_Escape); }};
}

struct Case {
  std::string name;
  LPCSTR dialog_template;
  std::string caption;
  std::vector<Step> steps;
};

// The tree dialog's procedure fills its tree as the chooser does: the top items when it opens,
// an item's children when it first expands.
INT_PTR FillTree(HWND dialog, UINT message, WPARAM, LPARAM lParam) {
  const HWND tree = GetDlgItem(dialog, 1000);
  auto insert = [tree](HTREEITEM parent, const char* text, int children) {
    TVINSERTSTRUCTA insert{};
    insert.hParent = parent;
    insert.hInsertAfter = TVI_LAST;
    insert.item.mask = TVIF_TEXT | TVIF_CHILDREN;
    insert.item.pszText = const_cast<char*>(text);
    insert.item.cChildren = children;
    return reinterpret_cast<HTREEITEM>(
        SendMessageA(tree, TVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&insert)));
  };
  if (message == WM_INITDIALOG) {
    insert(TVI_ROOT, "Inbox", 1);
    insert(TVI_ROOT, "Archive", 0);
  } else if (message == WM_NOTIFY) {
    const auto* header = reinterpret_cast<const NMHDR*>(lParam);
    Received().push_back("notify " + std::to_string(static_cast<int>(header->code)));
    if (header->code == TVN_ITEMEXPANDINGA) {
      const auto* view = reinterpret_cast<const NMTREEVIEWA*>(lParam);
      if (SendMessageA(tree, TVM_GETNEXTITEM, TVGN_CHILD,
                       reinterpret_cast<LPARAM>(view->itemNew.hItem)) == 0) {
        insert(view->itemNew.hItem, "Projects", 0);
      }
    }
  }
  return 0;
}

// The list dialog's procedure fills its lists when it opens.
INT_PTR FillLists(HWND dialog, UINT message, WPARAM, LPARAM) {
  if (message == WM_INITDIALOG) {
    for (const char* text : {"Gamma", "alpha", "Beta"})
      SendDlgItemMessageA(dialog, 1001, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    for (const char* text : {"one", "two"})
      SendDlgItemMessageA(dialog, 1002, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
  }
  return 0;
}

// The options dialog's "Nested..." opens the inner dialog.
INT_PTR OpenInner(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  if (message == WM_COMMAND && LOWORD(wParam) == kNested) {
    Received().push_back("inner " +
                         std::to_string(DialogBoxParamA(GetModuleHandleA(nullptr), "IDD_INNER",
                                                        dialog, RecordingProc, 0)));
    return TRUE;
  }
  return 0;
}

struct Outcome {
  INT_PTR result = 0;
  std::vector<std::string> received;
  std::vector<std::string> transcript;
};

class QtEventSequenceTest : public DialogTest {
 protected:
  static void SetUpTestSuite() {
    UseQtOffscreen();
    static int argc = 1;
    static char name[] = "qt_backend_test";
    static char* argv[] = {name, nullptr};
    if (QApplication::instance() == nullptr) new QApplication(argc, argv);
  }

  Outcome Finish(INT_PTR result) {
    Outcome run{result, Received(), {}};
    for (std::string line : qv::ui::Transcript()) {
      for (const char* by : {" by=script", " by=user"}) {
        if (const auto at = line.find(by); at != std::string::npos)
          line.replace(at, std::string(by).size(), " by=someone");
      }
      run.transcript.push_back(line);
    }
    return run;
  }

  Outcome Scripted(const Case& c) {
    Received().clear();
    qv::ui::ClearTranscript();
    std::map<std::string, std::string> rules;
    for (const Step& step : c.steps) {
      auto& rule = rules[step.dialog];
      rule += (rule.empty() ? "" : "; ") + step.script;
    }
    for (const auto& [caption, actions] : rules) Script(caption, actions);
    return Finish(Show(c.dialog_template));
  }

  // Each step is given when its dialog is shown and the step before it has been taken in.
  Outcome ThroughQt(const Case& c) {
    Received().clear();
    qv::ui::ClearTranscript();
    QTimer timer;
    std::size_t next = 0;
    int idle_ticks = 0;
    EveryTick(timer, 120, [&] {
      if (next == c.steps.size()) {
        // Every step given and the dialog still open: it would wait for ever.
        if (++idle_ticks > 25) {
          ADD_FAILURE() << c.name << ": the dialog stayed open after the last step";
          if (QWidget* shown = ShownWindow(c.caption)) QTest::keyClick(shown, Qt::Key_Escape);
        }
        return false;
      }
      QWidget* shown = ShownWindow(c.steps[next].dialog);
      if (shown == nullptr) return false;
      c.steps[next++].deliver(shown);
      return false;
    });
    const INT_PTR result = Show(c.dialog_template);
    EXPECT_EQ(next, c.steps.size()) << c.name << ": steps left when the dialog ended";
    return Finish(result);
  }
};

TEST_F(QtEventSequenceTest, QtInputGivesTheScriptsMessages) {
  const std::vector<Case> cases = {
      {"radio, check boxes and typing",
       MAKEINTRESOURCEA(200),
       "Options",
       {Click("Options", kLandscape), Click("Options", kTotals), Click("Options", kColor),
        Click("Options", kColor), Type("Options", kTitle, "Weekly sales"), Click("Options", IDOK)}},
      {"a nested dialog, then Escape",
       MAKEINTRESOURCEA(200),
       "Options",
       {Click("Options", kPortrait), Click("Options", kNested), Escape("Inner"),
        Type("Options", kTitle, "après"), Escape("Options")}},
      {"lists",
       MAKEINTRESOURCEA(204),
       "Reports",
       {SelectEntry("Reports", 1001, "Beta"), SelectEntry("Reports", 1002, "two"),
        SelectEntry("Reports", 1001, "alpha"), Click("Reports", IDOK)}},
      {"a tree filled on expanding",
       MAKEINTRESOURCEA(205),
       "Tree",
       {Expand("Tree", 1000, "Inbox"), SelectItem("Tree", 1000, "Projects"),
        SelectItem("Tree", 1000, "Archive"), Click("Tree", IDOK)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Behaviour() = [](HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) -> INT_PTR {
      if (const INT_PTR handled = OpenInner(dialog, message, wParam, lParam)) return handled;
      (void)FillLists(dialog, message, wParam, lParam);
      (void)FillTree(dialog, message, wParam, lParam);
      return 0;
    };
    const Outcome scripted = Scripted(c);
    const Outcome qt = ThroughQt(c);
    EXPECT_EQ(qt.result, scripted.result);
    EXPECT_EQ(qt.received, scripted.received);
    EXPECT_EQ(qt.transcript, scripted.transcript);
    // The run did something: the table's steps reached the procedure.
    EXPECT_GT(scripted.received.size(), 2u);
  }
}

// What the pages of a sheet heard: "General SETACTIVE", "Reports APPLY" ...
std::vector<std::string> pages_heard;

INT_PTR CALLBACK PageProc(HWND page, UINT message, WPARAM, LPARAM lParam) {
  if (message != WM_INITDIALOG && message != WM_NOTIFY) return FALSE;
  char title[32] = "";
  GetWindowTextA(page, title, sizeof title);
  if (message == WM_INITDIALOG) pages_heard.push_back(std::string(title) + " INIT");
  if (message == WM_NOTIFY) {
    const auto* notice = reinterpret_cast<const PSHNOTIFY*>(lParam);
    const UINT code = notice->hdr.code;
    pages_heard.push_back(std::string(title) + (code == PSN_SETACTIVE    ? " SETACTIVE"
                                                : code == PSN_KILLACTIVE ? " KILLACTIVE"
                                                : code == PSN_APPLY      ? " APPLY"
                                                                         : " other"));
    SetWindowLongPtrA(page, DWLP_MSGRESULT, 0);
    return TRUE;
  }
  return FALSE;
}

// A click on a property sheet's tab shows that page (the page shown is asked to let go first);
// the person then types into the page shown, and OK applies both pages.
TEST_F(QtEventSequenceTest, ATabClickShowsItsPage) {
  pages_heard.clear();
  PROPSHEETPAGEA pages[2] = {};
  for (int i = 0; i < 2; ++i) {
    pages[i].dwSize = sizeof(PROPSHEETPAGEA);
    pages[i].hInstance = program_;
    pages[i].pszTemplate = MAKEINTRESOURCEA(206 + i);
    pages[i].pfnDlgProc = PageProc;
  }
  PROPSHEETHEADERA header = {};
  header.dwSize = sizeof(PROPSHEETHEADERA);
  header.dwFlags = PSH_PROPSHEETPAGE;
  header.hInstance = program_;
  header.pszCaption = "Options Sheet";
  header.nPages = 2;
  header.ppsp = pages;

  const std::vector<Step> steps = {
      {"Options Sheet", "",
       [](QWidget* shown) {
         auto* tabs = shown->findChild<QTabBar*>("tabs");
         ASSERT_NE(tabs, nullptr);
         ASSERT_EQ(tabs->count(), 2);
         EXPECT_EQ(tabs->tabText(0), "General");
         EXPECT_EQ(tabs->tabText(1), "Reports");
         QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(1).center());
       }},
      Type("Options Sheet", 1004, "x"),
      Click("Options Sheet", IDOK),
  };
  QTimer timer;
  std::size_t next = 0;
  EveryTick(timer, 120, [&] {
    QWidget* shown = ShownWindow("Options Sheet");
    if (shown == nullptr) return false;
    steps[next++].deliver(shown);
    return next == steps.size();
  });
  EXPECT_EQ(PropertySheetA(&header), 1);
  EXPECT_EQ(pages_heard,
            (std::vector<std::string>{"General INIT", "General SETACTIVE", "General KILLACTIVE",
                                      "Reports INIT", "Reports SETACTIVE", "Reports KILLACTIVE",
                                      "General APPLY", "Reports APPLY"}));
  const auto actions = Lines({"action", "page"});
  EXPECT_EQ(actions, (std::vector<std::string>{
                         R"(page window="Options Sheet" index=0 title="General")",
                         R"(action window="Options Sheet" do=page index=1 by=user)",
                         R"(page window="Options Sheet" index=1 title="Reports")",
                         R"(action window="Options Sheet" do=type id=1004 text="x" by=user)",
                         R"(action window="Options Sheet" do=click id=1 by=user)"}));
}

// The layer's wait cursor is Qt's override cursor, and the arrow puts Qt's own back.
TEST_F(QtEventSequenceTest, TheWaitCursorIsShownWhileTheLayersIs) {
  SetCursor(LoadCursorA(nullptr, IDC_WAIT));
  QApplication::processEvents();
  ASSERT_NE(QApplication::overrideCursor(), nullptr);
  EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
  SetCursor(LoadCursorA(nullptr, IDC_ARROW));
  QApplication::processEvents();
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// The Open dialog without a script's answer asks through Qt: a name typed and Enter chooses the
// file in the initial directory, with the default extension; Escape cancels.
TEST_F(QtEventSequenceTest, TheOpenDialogTakesAFileChosenInQt) {
  TempDir dir;
  std::ofstream(dir.path() / "weekly.rpt") << "x";
  struct Choice {
    std::string typed;  // empty: Escape
    BOOL result;
    std::string path;
    std::string transcript;
  };
  const std::string chosen = (dir.path() / "weekly.rpt").string();
  for (const Choice& choice : std::vector<Choice>{
           {"weekly", TRUE, chosen,
            "open caption=\"Select a Report File\" filter=[\"Reports\",\"*.rpt\"] answer=\"" +
                chosen + "\" by=user"},
           {"", FALSE, "",
            "open caption=\"Select a Report File\" filter=[\"Reports\",\"*.rpt\"] answer=cancel "
            "by=user"}}) {
    SCOPED_TRACE(choice.typed);
    qv::ui::ClearTranscript();
    char file[512] = "";
    const std::string initial = dir.path().string();
    OPENFILENAMEA ofn = {};
    ofn.lStructSize = sizeof ofn;
    ofn.lpstrFilter = "Reports\0*.rpt\0";
    ofn.lpstrFile = file;
    ofn.nMaxFile = sizeof file;
    ofn.lpstrInitialDir = initial.c_str();
    ofn.lpstrTitle = "Select a Report File";
    ofn.lpstrDefExt = "rpt";
    QTimer timer;
    EveryTick(timer, 100, [&] {
      auto* dialog = qobject_cast<QFileDialog*>(ShownWindow("Select a Report File"));
      if (dialog == nullptr) return false;
      auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
      if (name == nullptr || choice.typed.empty()) {
        EXPECT_NE(name, nullptr);
        QTest::keyClick(dialog, Qt::Key_Escape);
        return true;
      }
      QTest::keyClicks(name, QString::fromStdString(choice.typed));
      QTest::keyClick(name, Qt::Key_Return);
      return true;
    });
    EXPECT_EQ(GetOpenFileNameA(&ofn), choice.result);
    EXPECT_EQ(CommDlgExtendedError(), 0u);
    EXPECT_EQ(std::string(file), choice.path);
    EXPECT_EQ(Lines({"open"}), std::vector<std::string>{choice.transcript});
  }
}

// Qt's widgets belong to one thread: a message box asked for on another is not shown there but
// takes its default, as without a display.
TEST_F(QtEventSequenceTest, AMessageBoxFromAnotherThreadTakesItsDefault) {
  int answer = 0;
  ::testing::internal::CaptureStderr();
  std::thread([&] {
    answer = MessageBoxA(nullptr, "Replace it?", "Elsewhere", MB_YESNO | MB_DEFBUTTON2);
  }).join();
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("qv: message box \"Elsewhere\" comes from a thread other than the windows'"),
            std::string::npos)
      << said;
  EXPECT_EQ(answer, IDNO);
  const auto boxes = Lines({"messagebox"});
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].find("answer=IDNO by=default"), std::string::npos) << boxes[0];
}

// A help topic shows in a window of its own, titled by the topic.
TEST_F(QtEventSequenceTest, AHelpTopicIsShownInAWindow) {
  TempDir dir;
  const std::string path = (dir.path() / "reports.hlp").string();
  std::ofstream(path) << "@topic 4100 Folder Reports\nReports kept in a folder.\n"
                         "@topic 4200 New Report\nMaking one.\n";
  ASSERT_TRUE(WinHelpA(nullptr, path.c_str(), HELP_CONTEXT, 4200));
  QApplication::processEvents();
  auto* help = qobject_cast<QTextBrowser*>(ShownWindow("New Report - Help"));
  ASSERT_NE(help, nullptr);
  EXPECT_EQ(help->toPlainText(), "Making one.\n");
  help->close();
}

}  // namespace
}  // namespace qv::testing

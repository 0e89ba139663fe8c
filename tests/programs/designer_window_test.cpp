// The designer's window in this process, headless, over the store of
// tests/report/fixtures/mail.json: what it shows of an opened report, edits done with the script's
// actions on its controls and saved, read back by qvreport run; a formula's error shown at its
// position with the report left unsaved; an edit refused with its reason.
#include "designer_window.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>

#include "qv/ui_script.h"
#include "report_cli_harness.h"
#include "temp_home.h"

namespace qv::testing {
namespace {

namespace fs = std::filesystem;

std::string FileText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string ControlText(HWND dialog, int id) {
  char text[4096] = "";
  GetDlgItemTextA(dialog, id, text, sizeof text);
  return text;
}

std::vector<std::string> Entries(HWND dialog, int list) {
  std::vector<std::string> entries;
  const auto count = SendDlgItemMessageA(dialog, list, LB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < count; ++i) {
    char text[512] = "";
    SendDlgItemMessageA(dialog, list, LB_GETTEXT, i, reinterpret_cast<LPARAM>(text));
    entries.emplace_back(text);
  }
  return entries;
}

// A top-level window that owns the designer's window, as the designer's main window does, and
// runs `inside` when its posted message comes, once the window's loop is up.
class OwnerWindow {
 public:
  explicit OwnerWindow(std::function<void()> inside) : inside_(std::move(inside)) {
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = &OwnerWindow::Procedure;
    windowClass.lpszClassName = "DesignerWindowTestOwner";
    RegisterClassA(&windowClass);
    window_ = CreateWindowExA(0, "DesignerWindowTestOwner", "Owner", WS_OVERLAPPEDWINDOW, 0, 0, 100,
                              100, nullptr, nullptr, nullptr, nullptr);
    SetWindowLongPtrA(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    PostMessageA(window_, WM_APP, 0, 0);
  }
  ~OwnerWindow() {
    DestroyWindow(window_);
    UnregisterClassA("DesignerWindowTestOwner", nullptr);
  }
  HWND handle() const { return window_; }

 private:
  static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* self = reinterpret_cast<OwnerWindow*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    if (message == WM_APP && self != nullptr) {
      self->inside_();
      return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
  }

  std::function<void()> inside_;
  HWND window_ = nullptr;
};

class DesignerWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(LoadFixture("mail.json", TestHome() / "mail.store"));
    qv::ui::SetTerminalUse(qv::ui::TerminalUse::kNever);
    qv::ui::ClearAnswers();
    qv::ui::ClearTranscript();
    report_ = dir_.file("Inbox.rpt");
    ProgramRun made =
        RunProgram("qvreport", {"new", "--profile", "Reports", "--table", "Mailbox@Inbox",
                                "--fields", "From,Subject", "-o", report_});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    bool closeAsked = false;
    ASSERT_EQ(designer_.Open(report_, nullptr, &closeAsked), designer::DesignResult::kDone);
  }

  ProgramRun Csv(std::vector<std::string> arguments) {
    arguments.insert(arguments.end(), {"--format", "csv"});
    ProgramRun run = RunProgram("qvreport", arguments);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    return run;
  }

  TempDir dir_;
  std::string report_;
  designer::ReportDesigner designer_{std::nullopt};
};

// A person's edits, as the script's actions on the window's controls: the title typed, a column
// removed and two added (one a field whose name has a blank), a group, a sort, a total, the
// selection formula typed, then Save.  The report saved runs as the same report asked of qvreport
// query.
TEST_F(DesignerWindowTest, EditsDoneInTheWindowAreSavedAndRun) {
  const std::string formula = "{Inbox.Size} > 100 and not ({Inbox.Subject} startswith \"Re\")";
  std::ostringstream actions;
  actions << "type 2001 \"Mail by sender\"; select 2003 \"Subject\"; click 2005; "
          << "select 2002 \"Size\"; click 2004; select 2002 \"Item Text\"; click 2004; "
          << "select 2002 \"From\"; click 2011; "
          << "select 2002 \"Size\"; click 2008; select 2002 \"Size\"; click 2015; "
          << "type 2017 \"" << std::regex_replace(formula, std::regex("\""), "\\\"")
          << "\"; click \"Save\"; click \"Close\"";
  qv::ui::Match match;
  match.value = designer::kDesignWindowTemplate;
  qv::ui::AnswerDialog(match, actions.str());
  designer::DesignerWindow window(designer_);
  OwnerWindow owner([] {});
  window.Show(owner.handle());

  const ProgramRun expected = Csv({"query", "--profile", "Reports", "--table", "Mailbox@Inbox",
                                   "--fields", "From,Size,Item Text", "--group", "From", "--sort",
                                   "Size:desc", "--sum", "Size", "--where", formula});
  EXPECT_EQ(Csv({"run", report_}).out, expected.out);
  ProgramRun shown = RunProgram("qvreport", {"show", report_});
  EXPECT_NE(shown.out.find("Mail by sender"), std::string::npos) << shown.out;
  const auto lines = qv::ui::Transcript();
  EXPECT_NE(
      std::find(lines.begin(), lines.end(), "designer event=saved report=\"" + report_ + "\""),
      lines.end());
  for (const auto& entry : fs::directory_iterator(dir_.path()))
    EXPECT_NE(entry.path().extension(), ".tmp") << "a save leaves no file beside the report";
}

// The window shows what the report holds; a formula that does not parse is shown with a mark
// under its error and keeps the report unsaved; an edit that cannot be done says why and changes
// nothing; a report opened while the window is up is shown in its place.
TEST_F(DesignerWindowTest, ShowsTheReportAndSaysWhyAnEditIsRefused) {
  const std::string before = FileText(report_);
  const std::string other = dir_.file("Other.rpt");
  ProgramRun made = RunProgram(
      "qvreport", {"new", "--profile", "Reports", "--table", "Mailbox@Inbox", "--fields", "Size",
                   "--group", "From", "--sort", "Subject", "--sum", "Size", "-o", other});
  ASSERT_EQ(made.exitCode, 0) << made.err;
  // Headless the window opens only for a script that drives it; the test drives it from within.
  qv::ui::Match match;
  match.value = designer::kDesignWindowTemplate;
  qv::ui::AnswerDialog(match, "wait 30000");
  designer::DesignerWindow window(designer_);
  bool ran = false;
  OwnerWindow owner([&] {
    ran = true;
    const HWND dialog = window.handle();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(Entries(dialog, designer::kColumnList),
              (std::vector<std::string>{"From", "Subject"}));
    const auto fields = Entries(dialog, designer::kFieldList);
    EXPECT_NE(std::find(fields.begin(), fields.end(), "Size"), fields.end());
    EXPECT_TRUE(Entries(dialog, designer::kGroupList).empty());
    EXPECT_EQ(ControlText(dialog, designer::kFormulaEdit), "");

    // A field shown already: refused, with its reason.
    SendDlgItemMessageA(
        dialog, designer::kFieldList, LB_SETCURSEL,
        SendDlgItemMessageA(dialog, designer::kFieldList, LB_FINDSTRINGEXACT,
                            static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>("From")),
        0);
    SendMessageA(GetDlgItem(dialog, designer::kAddColumn), BM_CLICK, 0, 0);
    EXPECT_EQ(ControlText(dialog, designer::kMessage),
              "Cannot do that: the report shows \"From\" already");
    EXPECT_EQ(Entries(dialog, designer::kColumnList),
              (std::vector<std::string>{"From", "Subject"}));

    // A formula with an error: the message marks where, and nothing is saved.
    SetDlgItemTextA(dialog, designer::kTitleEdit, "Changed");
    SetDlgItemTextA(dialog, designer::kFormulaEdit, "{Inbox.Size} > ");
    SendMessageA(GetDlgItem(dialog, designer::kSave), BM_CLICK, 0, 0);
    const std::string message = ControlText(dialog, designer::kMessage);
    EXPECT_NE(message.find("error at position 15"), std::string::npos) << message;
    EXPECT_NE(message.find("\n{Inbox.Size} >\n              ^"), std::string::npos) << message;
    EXPECT_EQ(FileText(report_), before);

    // Another report, opened as the open-file message opens it, takes the window.
    bool closeAsked = false;
    ASSERT_EQ(designer_.Open(other, dialog, &closeAsked), designer::DesignResult::kDone);
    window.Show(owner.handle());
    EXPECT_EQ(Entries(dialog, designer::kColumnList), (std::vector<std::string>{"Size"}));
    EXPECT_EQ(Entries(dialog, designer::kGroupList),
              (std::vector<std::string>{"{Inbox.From} asc"}));
    EXPECT_EQ(Entries(dialog, designer::kSortList),
              (std::vector<std::string>{"{Inbox.Subject} asc"}));
    EXPECT_EQ(Entries(dialog, designer::kTotalList), (std::vector<std::string>{"{Inbox.Size}"}));
    SendMessageA(GetDlgItem(dialog, IDCANCEL), BM_CLICK, 0, 0);
  });
  window.Show(owner.handle());
  EXPECT_TRUE(ran);
  EXPECT_EQ(window.handle(), nullptr);
  EXPECT_EQ(FileText(report_), before) << "closing does not save";
}

}  // namespace
}  // namespace qv::testing

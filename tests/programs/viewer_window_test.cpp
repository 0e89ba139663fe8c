// The viewer's report window in this process, headless, over the store of
// tests/report/fixtures/mail.json with a generated folder of sixty messages: the controls and
// their state as a report opens, page navigation, a report put in place of the shown one, and
// export and print through the Save As dialog, compared with qvreport run's results.
#include "viewer_window.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>

#include "qv/ui_script.h"
#include "report_cli_harness.h"
#include "report_pages.h"
#include "temp_home.h"

namespace qv::testing {
namespace {

namespace fs = std::filesystem;
using viewer::ReportWindowControl;

std::string FileText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A report's text with its run date as DATE, since two runs may fall in different minutes.
std::string WithoutRunDate(const std::string& text) {
  static const std::regex date(R"(\d{4}-\d\d-\d\d \d\d:\d\d [+-]\d\d:\d\d)");
  return std::regex_replace(text, date, "DATE");
}

std::string ControlText(HWND dialog, int id) {
  char text[8192] = "";
  GetDlgItemTextA(dialog, id, text, sizeof text);
  return text;
}

// What the window shows: the label, the page and which page buttons can be clicked.
struct Shown {
  std::string label;
  std::string page;
  bool previous = false;
  bool next = false;
};

Shown ShownBy(HWND dialog) {
  return {ControlText(dialog, viewer::kPageLabel), ControlText(dialog, viewer::kPageText),
          IsWindowEnabled(GetDlgItem(dialog, viewer::kPreviousPage)) != FALSE,
          IsWindowEnabled(GetDlgItem(dialog, viewer::kNextPage)) != FALSE};
}

void Click(HWND dialog, int id) { SendMessageA(GetDlgItem(dialog, id), BM_CLICK, 0, 0); }

// A top-level window that owns the viewer's window, as the viewer's main window does, and runs
// `inside` when its posted message comes: the window's loop dispatches it once the window is up.
class OwnerWindow {
 public:
  explicit OwnerWindow(std::function<void()> inside) : inside_(std::move(inside)) {
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = &OwnerWindow::Procedure;
    windowClass.lpszClassName = "ViewerWindowTestOwner";
    RegisterClassA(&windowClass);
    window_ = CreateWindowExA(0, "ViewerWindowTestOwner", "Owner", WS_OVERLAPPEDWINDOW, 0, 0, 100,
                              100, nullptr, nullptr, nullptr, nullptr);
    SetWindowLongPtrA(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  }
  ~OwnerWindow() {
    DestroyWindow(window_);
    UnregisterClassA("ViewerWindowTestOwner", nullptr);
  }
  HWND handle() const { return window_; }
  void PostInside() { PostMessageA(window_, WM_APP, 0, 0); }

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

class ViewerWindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(LoadFixture("mail.json", TestHome() / "mail.store"));
    ProgramRun generated =
        RunProgram("qvstore", {"generate", "--messages", "60", "--seed", "5", "--folder",
                               "Mailbox@Bulk", "--profile", "Reports"});
    ASSERT_EQ(generated.exitCode, 0) << generated.err;
  }

  void SetUp() override {
    qv::ui::SetTerminalUse(qv::ui::TerminalUse::kNever);
    qv::ui::ClearAnswers();
    qv::ui::ClearTranscript();
  }

  // Makes a report with `new` from `arguments` (after the profile).
  std::string MakeReport(const std::string& name, std::vector<std::string> arguments) {
    const std::string path = dir_.file(name);
    arguments.insert(arguments.begin(), {"new", "--profile", "Reports"});
    arguments.insert(arguments.end(), {"-o", path});
    ProgramRun made = RunProgram("qvreport", arguments);
    EXPECT_EQ(made.exitCode, 0) << made.err;
    return path;
  }
  std::string RunByQvreport(const std::string& report, const std::string& format) {
    ProgramRun run = RunProgram("qvreport", {"run", report, "--format", format});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    return WithoutRunDate(run.out);
  }

  TempDir dir_;
  viewer::ReportViewer viewer_{
      viewer::ViewerSettings{fs::path(dir_.path()) / "out", render::Format::kText}};
};

// The pages are the text form as qvreport writes it, 40 lines each, groups and totals included;
// the buttons go from page to page and stop at either end; a report shown while the window is
// open takes the place of the one shown, from its first page.
TEST_F(ViewerWindowTest, ShowsTheReportPageByPageAndAReportInPlaceOfTheShownOne) {
  const std::string bulk =
      MakeReport("Bulk by sender.rpt", {"--table", "Mailbox@Bulk", "--fields", "From,Subject,Size",
                                        "--group", "From", "--sort", "Size", "--sum", "Size"});
  const std::string inbox =
      MakeReport("Inbox.rpt", {"--table", "Mailbox@Inbox", "--fields", "From,Subject"});
  viewer::ShownReport shownBulk, shownInbox;
  ASSERT_EQ(viewer_.Show(bulk, nullptr, &shownBulk), viewer::ViewResult::kShown);
  ASSERT_EQ(viewer_.Show(inbox, nullptr, &shownInbox), viewer::ViewResult::kShown);
  EXPECT_EQ(WithoutRunDate(shownBulk.text), RunByQvreport(bulk, "text"));
  EXPECT_EQ(shownBulk.rows, 60u);
  const std::vector<std::string> pages = viewer::SplitIntoPages(WithoutRunDate(shownBulk.text));
  ASSERT_GE(pages.size(), 3u) << "sixty rows in groups fill more than two pages";

  // Headless the window opens only for a script that drives it; the test drives it from within.
  qv::ui::Match match;
  match.value = viewer::kReportWindowTemplate;
  qv::ui::AnswerDialog(match, "wait 30000");
  viewer::ViewerWindow window(viewer_);
  std::vector<Shown> seen;
  bool ran = false;
  OwnerWindow owner([&] {
    ran = true;
    const HWND dialog = window.handle();
    ASSERT_NE(dialog, nullptr);
    EXPECT_FALSE(IsWindowEnabled(owner.handle())) << "the owner waits for the window";
    seen.push_back(ShownBy(dialog));
    Click(dialog, viewer::kPreviousPage);  // disabled on the first page: nothing happens
    seen.push_back(ShownBy(dialog));
    for (std::size_t i = 1; i < pages.size(); ++i) Click(dialog, viewer::kNextPage);
    seen.push_back(ShownBy(dialog));
    Click(dialog, viewer::kPreviousPage);
    seen.push_back(ShownBy(dialog));
    window.Show(owner.handle(), inbox, shownInbox);
    EXPECT_EQ(window.handle(), dialog) << "the same window shows the new report";
    seen.push_back(ShownBy(dialog));
    Click(dialog, IDCANCEL);
  });
  owner.PostInside();
  window.Show(owner.handle(), bulk, shownBulk);
  ASSERT_TRUE(ran);
  EXPECT_EQ(window.handle(), nullptr);
  EXPECT_TRUE(IsWindowEnabled(owner.handle()));

  const std::string count = std::to_string(pages.size());
  const std::string last = pages.back();
  const std::string beforeLast = pages[pages.size() - 2];
  const std::vector<std::pair<std::string, Shown>> expected = {
      {"first page", {"Bulk by sender.rpt: page 1 of " + count, pages[0], false, true}},
      {"previous refused", {"Bulk by sender.rpt: page 1 of " + count, pages[0], false, true}},
      {"last page", {"Bulk by sender.rpt: page " + count + " of " + count, last, true, false}},
      {"back one",
       {"Bulk by sender.rpt: page " + std::to_string(pages.size() - 1) + " of " + count, beforeLast,
        true, true}},
      {"another report",
       {"Inbox.rpt: page 1 of 1", viewer::SplitIntoPages(WithoutRunDate(shownInbox.text))[0], false,
        false}},
  };
  ASSERT_EQ(seen.size(), expected.size());
  for (std::size_t i = 0; i < seen.size(); ++i) {
    SCOPED_TRACE(expected[i].first);
    EXPECT_EQ(seen[i].label, expected[i].second.label);
    EXPECT_EQ(WithoutRunDate(seen[i].page), expected[i].second.page);
    EXPECT_EQ(seen[i].previous, expected[i].second.previous);
    EXPECT_EQ(seen[i].next, expected[i].second.next);
  }
}

// Export writes the form the chosen name's extension asks for, a name without one as text; print
// writes the PDF; both as qvreport run writes them, a path longer than 260 bytes too.  A name
// that names no form is a message, and writes nothing; a cancelled Save As writes nothing.
TEST_F(ViewerWindowTest, ExportsAndPrintsThroughTheSaveAsDialog) {
  const std::string report =
      MakeReport("Inbox by sender.rpt", {"--table", "Mailbox@Inbox", "--fields",
                                         "From,Subject,Size", "--group", "From", "--sum", "Size"});
  viewer::ShownReport shown;
  ASSERT_EQ(viewer_.Show(report, nullptr, &shown), viewer::ViewResult::kShown);
  const std::string out = dir_.path().string();
  std::ofstream(dir_.file("old.csv")) << "older";
  // A folder whose path is longer than the old 260-byte limit.
  const std::string deep = std::string(150, 'd') + "/" + std::string(150, 'e');
  fs::create_directories(dir_.path() / deep);
  const std::string script = dir_.file("answers.script");
  std::ofstream(script) << "save caption=\"Export Report\" answer=\"" << out << "/old.csv\"\n"
                        << "save caption=\"Export Report\" answer=\"" << out << "/plain\"\n"
                        << "save caption=\"Export Report\" answer=\"" << out << "/Week.JSON\"\n"
                        << "save caption=\"Export Report\" answer=\"" << out << "/" << deep
                        << "/page.htm\"\n"
                        << "save caption=\"Export Report\" answer=\"" << out << "/notes.doc\"\n"
                        << "save caption=\"Export Report\" answer=cancel\n"
                        << "save caption=\"Print to PDF\" answer=\"" << out << "/printed\"\n"
                        << "dialog text=QVV_REPORT answer=\"click \\\"Export...\\\"; click "
                           "\\\"Export...\\\"; click \\\"Export...\\\"; click \\\"Export...\\\"; "
                           "click \\\"Export...\\\"; click \\\"Export...\\\"; click \\\"Print to "
                           "PDF...\\\"; click \\\"Close\\\"\"\n";
  ::setenv("QV_UI_SCRIPT", script.c_str(), 1);
  viewer::ViewerWindow window(viewer_);
  OwnerWindow owner([] {});
  window.Show(owner.handle(), report, shown);
  ::unsetenv("QV_UI_SCRIPT");

  const std::vector<std::pair<std::string, std::string>> written = {{"old.csv", "csv"},
                                                                    {"plain.txt", "text"},
                                                                    {"Week.JSON", "json"},
                                                                    {deep + "/page.htm", "html"}};
  for (const auto& [name, format] : written) {
    SCOPED_TRACE(name);
    EXPECT_EQ(WithoutRunDate(FileText(dir_.path() / name)), RunByQvreport(report, format));
  }
  EXPECT_EQ(FileText(dir_.path() / "printed.pdf").rfind("%PDF-", 0), 0u);
  EXPECT_FALSE(fs::exists(dir_.path() / "notes.doc"));
  const auto lines = qv::ui::Transcript();
  std::size_t exported = 0, messages = 0, ended = 0;
  for (const std::string& line : lines) {
    if (line.rfind("viewer event=exported", 0) == 0) ++exported;
    if (line.rfind("messagebox", 0) == 0) {
      ++messages;
      EXPECT_NE(line.find("notes.doc"), std::string::npos) << line;
    }
    if (line.find("event=end result=2") != std::string::npos) ++ended;
  }
  EXPECT_EQ(exported, written.size() + 1) << "four exports and the print";
  EXPECT_EQ(messages, 1u);
  EXPECT_EQ(ended, 1u) << "closed by its Close button";
}

// Headless and with nothing in the script for it, the window is not opened: a batch run has the
// result file, and a window nobody drives would only be cancelled.
TEST_F(ViewerWindowTest, HeadlessWithoutAScriptTheWindowIsNotOpened) {
  const std::string report =
      MakeReport("Inbox.rpt", {"--table", "Mailbox@Inbox", "--fields", "From"});
  viewer::ShownReport shown;
  ASSERT_EQ(viewer_.Show(report, nullptr, &shown), viewer::ViewResult::kShown);
  qv::ui::ClearTranscript();
  viewer::ViewerWindow window(viewer_);
  OwnerWindow owner([] {});
  window.Show(owner.handle(), report, shown);
  EXPECT_EQ(window.handle(), nullptr);
  EXPECT_EQ(qv::ui::Transcript(), std::vector<std::string>{}) << "no dialog opened";
}

}  // namespace
}  // namespace qv::testing

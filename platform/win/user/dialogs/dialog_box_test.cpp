#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "temp_home.h"
#include "test_fixtures/dialog_fixture.h"
#include "test_fixtures/peer_process.h"
#include "windows.h"

namespace {

using qv::testing::DialogTest;
using qv::testing::Received;
using Strings = std::vector<std::string>;

// Initialisation, the commands of scripted clicks and the destruction reach the procedure in
// that order, and the transcript shows the same life from outside.
TEST_F(DialogTest, ModalDialogRunsItsScriptInOrder) {
  Script("Options", "check 1002; click \"Totals\"; type 1004 \"Weekly\"; ok");
  EXPECT_EQ(Show(MAKEINTRESOURCEA(200)), IDOK);
  EXPECT_EQ(Received(),
            (Strings{"WM_INITDIALOG", "WM_COMMAND 1002 BN_CLICKED", "WM_COMMAND 1003 BN_CLICKED",
                     "WM_COMMAND 1004 EN_CHANGE", "WM_COMMAND 1 BN_CLICKED", "WM_DESTROY"}));
  EXPECT_EQ(qv::ui::Transcript(),
            (Strings{
                R"(focus dialog="Options" id=1)",
                R"(dialog window="Options" template="200" event=open)",
                R"(action window="Options" do=check id=1002 by=script)",
                R"(control dialog="Options" id=1002 check=1)",
                R"(action window="Options" do=click control="Totals" by=script)",
                R"(control dialog="Options" id=1003 check=1)",
                R"(action window="Options" do=type id=1004 text="Weekly" by=script)",
                R"(control dialog="Options" id=1004 text="Weekly")",
                R"(action window="Options" do=ok by=script)",
                R"(dialog window="Options" event=end result=1)",
            }));
}

// Headless, a dialog is used only when the script has actions for it; asking takes none of them,
// so the dialog then runs them.
TEST_F(DialogTest, ADialogIsUsedHeadlessOnlyWithScriptedActions) {
  EXPECT_FALSE(qv::ui::DialogWouldBeUsed("Options", "200"));
  Script("Options", "ok");
  EXPECT_TRUE(qv::ui::DialogWouldBeUsed("Options", "200"));
  EXPECT_TRUE(qv::ui::DialogWouldBeUsed("Options", "200")) << "asking twice takes nothing";
  EXPECT_FALSE(qv::ui::DialogWouldBeUsed("Other", "300"));
  EXPECT_EQ(Show(MAKEINTRESOURCEA(200)), IDOK);
  EXPECT_FALSE(qv::ui::DialogWouldBeUsed("Options", "200")) << "the dialog took the actions";
}

// Refused actions change nothing and say why; the dialog goes on with the next action.
TEST_F(DialogTest, RefusedActionsAreRecordedAndChangeNothing) {
  qv::testing::Behaviour() = [](HWND dialog, UINT message, WPARAM, LPARAM) -> INT_PTR {
    if (message == WM_INITDIALOG) EnableWindow(GetDlgItem(dialog, qv::testing::kTotals), FALSE);
    return FALSE;
  };
  Script(
      "Options",
      "click 1003; click 4711; type 1001 \"x\"; type 1008 \"x\"; uncheck 1001; click 1006; cancel");
  EXPECT_EQ(Show(MAKEINTRESOURCEA(200)), IDCANCEL);
  EXPECT_EQ(
      Lines({"action"}),
      (Strings{
          R"(action window="Options" do=click id=1003 by=script refused="disabled")",
          R"(action window="Options" do=click id=4711 by=script refused="no such control")",
          R"(action window="Options" do=type id=1001 text="x" by=script refused="not an edit that takes typing")",
          R"(action window="Options" do=type id=1008 text="x" by=script refused="not an edit that takes typing")",
          R"(action window="Options" do=uncheck id=1001 by=script refused="not a check box")",
          R"(action window="Options" do=click id=1006 by=script refused="not a button")",
          R"(action window="Options" do=cancel by=script)",
      }));
  EXPECT_EQ(Received(), (Strings{"WM_INITDIALOG", "WM_COMMAND 2 BN_CLICKED", "WM_DESTROY"}));
}

// Without script actions the dialog is cancelled; one that ignores Cancel is ended all the same.
TEST_F(DialogTest, ADialogWithoutActionsIsCancelled) {
  EXPECT_EQ(Show(MAKEINTRESOURCEA(200)), IDCANCEL);
  EXPECT_EQ(Lines({"action", "dialog"}),
            (Strings{R"(dialog window="Options" template="200" event=open)",
                     R"(action window="Options" do=cancel by=default)",
                     R"(dialog window="Options" event=end result=2)"}));

  qv::testing::Behaviour() = [](HWND, UINT message, WPARAM, LPARAM) -> INT_PTR {
    return message == WM_COMMAND ? TRUE : FALSE;  // swallows every command
  };
  Script("Options", "ok");
  EXPECT_EQ(Show(MAKEINTRESOURCEA(200)), IDCANCEL);
  EXPECT_FALSE(IsWindow(FindWindowA("#32770", "Options")));
}

TEST_F(DialogTest, AMissingTemplateOrControlClassAnswersMinusOne) {
  EXPECT_EQ(Show(MAKEINTRESOURCEA(299)), -1);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));
  EXPECT_EQ(Show("IDD_NONE"), -1);
  EXPECT_EQ(Show(MAKEINTRESOURCEA(202)), -1);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CANNOT_FIND_WND_CLASS));
  EXPECT_EQ(FindWindowA("#32770", "Broken"), nullptr);  // nothing left behind
  EXPECT_TRUE(Received().empty());
  EXPECT_TRUE(qv::ui::Transcript().empty());
}

// A dialog opened from a dialog's command runs its own loop and script; the owner is disabled
// meanwhile and enabled again after.
TEST_F(DialogTest, NestedModalDialogs) {
  std::vector<INT_PTR> inner_results;
  qv::testing::Behaviour() = [&](HWND dialog, UINT message, WPARAM wParam, LPARAM) -> INT_PTR {
    if (message == WM_COMMAND && LOWORD(wParam) == qv::testing::kNested) {
      inner_results.push_back(DialogBoxParamA(GetModuleHandleA(nullptr), "idd_inner", dialog,
                                              qv::testing::RecordingProc, 0));
      inner_results.push_back(IsWindowEnabled(dialog));
      return TRUE;
    }
    return FALSE;
  };
  Script("Options", "click 1005; cancel");
  Script("Inner", "ok");
  EXPECT_EQ(Show(MAKEINTRESOURCEA(200)), IDCANCEL);
  EXPECT_EQ(inner_results, (std::vector<INT_PTR>{IDOK, TRUE}));
  EXPECT_EQ(Received(), (Strings{"WM_INITDIALOG", "WM_COMMAND 1005 BN_CLICKED", "WM_INITDIALOG",
                                 "WM_COMMAND 1 BN_CLICKED", "WM_DESTROY", "WM_COMMAND 2 BN_CLICKED",
                                 "WM_DESTROY"}));
  EXPECT_EQ(
      Lines({"dialog", "enable"}),
      (Strings{R"(dialog window="Options" template="200" event=open)",
               R"(enable window="Options" value=0)",
               R"(dialog window="Inner" template="IDD_INNER" event=open)",
               R"(dialog window="Inner" event=end result=1)", R"(enable window="Options" value=1)",
               R"(dialog window="Options" event=end result=2)"}));
}

// While the modal dialog waits, another process's WM_COPYDATA reaches its procedure, which
// answers it through DWLP_MSGRESULT and ends the dialog.
TEST_F(DialogTest, WmCopyDataFromAnotherProcessIsAnsweredWhileModal) {
  qv::testing::TempDir dir;
  const std::string answer_file = dir.file("answer");
  std::string received;
  qv::testing::Behaviour() = [&](HWND dialog, UINT message, WPARAM, LPARAM lParam) -> INT_PTR {
    if (message != WM_COPYDATA) return FALSE;
    const auto* copy = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
    received.assign(static_cast<const char*>(copy->lpData), copy->cbData);
    SetWindowLongPtrA(dialog, DWLP_MSGRESULT, 0x55);
    EndDialog(dialog, 7);
    return TRUE;
  };
  qv::testing::PeerProcess peer(
      {"copydata", "#32770", "Options", "open C:/reports/weekly.qvr", answer_file});
  ASSERT_TRUE(peer.started());
  Script("Options", "wait 20000");
  EXPECT_EQ(Show(MAKEINTRESOURCEA(200)), 7);
  EXPECT_EQ(peer.Wait(10000), 0u);
  EXPECT_EQ(received, "open C:/reports/weekly.qvr");
  std::ifstream in(answer_file);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), std::to_string(0x55));
  EXPECT_EQ(Received(), (Strings{"WM_INITDIALOG", "WM_COPYDATA", "WM_DESTROY"}));
}

// Rules of a QV_UI_SCRIPT file find a dialog by its template's name or number; a rule whose
// actions do not parse is passed over for the next one.
TEST_F(DialogTest, ScriptFileRulesMatchTheTemplate) {
  qv::testing::TempDir dir;
  const std::string script = dir.file("answers.script");
  std::ofstream(script) << "dialog text=IDD_INNER answer=\"press 1\"\n"
                           "dialog text=IDD_INNER answer=\"cancel\"\n"
                           "dialog text=200 answer=\"check 1003; type 1004 \\\"Weekly\\\"; ok\"\n";
  ::setenv("QV_UI_SCRIPT", script.c_str(), 1);
  EXPECT_EQ(Show("IDD_INNER"), IDCANCEL);
  EXPECT_EQ(Show(MAKEINTRESOURCEA(200)), IDOK);
  ::unsetenv("QV_UI_SCRIPT");
  EXPECT_EQ(Lines({"action"}),
            (Strings{R"(action window="Inner" do=cancel by=script)",
                     R"(action window="Options" do=check id=1003 by=script)",
                     R"(action window="Options" do=type id=1004 text="Weekly" by=script)",
                     R"(action window="Options" do=ok by=script)"}));
}

// A wait that nothing ends gives up after its time, and the next action goes on.
TEST_F(DialogTest, AWaitEndsAfterItsTime) {
  Script("Options", "wait 50; ok");
  EXPECT_EQ(Show(MAKEINTRESOURCEA(200)), IDOK);
  EXPECT_EQ(Lines({"action"}), (Strings{R"(action window="Options" do=wait ms=50 by=script)",
                                        R"(action window="Options" do=ok by=script)"}));
}

// A modeless dialog is made and initialised, then served by the caller's loop.
TEST_F(DialogTest, ModelessDialogIsServedByTheCallersLoop) {
  const HWND dialog =
      CreateDialogParamA(program_, MAKEINTRESOURCEA(200), nullptr, qv::testing::RecordingProc, 0);
  ASSERT_NE(dialog, nullptr);
  EXPECT_FALSE(EndDialog(dialog, IDOK));  // only a modal dialog ends that way
  EXPECT_TRUE(PostMessageA(dialog, WM_COMMAND, qv::testing::kTotals, 0));
  MSG message;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
  EXPECT_TRUE(DestroyWindow(dialog));
  EXPECT_EQ(Received(), (Strings{"WM_INITDIALOG", "WM_COMMAND 1003 BN_CLICKED", "WM_DESTROY"}));
  EXPECT_EQ(
      CreateDialogParamA(program_, MAKEINTRESOURCEA(299), nullptr, qv::testing::RecordingProc, 0),
      nullptr);
}

}  // namespace

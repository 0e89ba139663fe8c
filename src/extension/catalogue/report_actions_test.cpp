/*
 * Runs the report actions against a test store and reads their effect from three places: the
 * transcript of simulated user interface events, the folder's contents and the extracted files.
 * Message boxes and dialogs are answered by scripts queued before the call, or by their default
 * button when there is none. Viewing is tested twice, first with a window of this process that
 * records the message it gets, then with the built viewer program, whose output files show which
 * rows it read. Both look for the viewer by the same window class, so a recording window must be
 * gone before the other test starts.
 */
#include "extension/catalogue/report_actions.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "extension/catalogue/catalogue_test_support.h"
#include "extension/catalogue/program_launch.h"

namespace {

using catalogue_testing::CatalogueFixture;
using catalogue_testing::TranscriptOf;
using qv::ui::Match;
using qv::ui::MatchField;
using qv::ui::MatchKind;

// The beginning shared by the extension's own message boxes in the transcript; the expected text,
// buttons and answer are appended to it.
const std::string kBox = "messagebox caption=\"Quorvel Reports Client Extension\" text=";

class ReportActions : public CatalogueFixture {
 protected:
  // Sets a profile and a current folder, so that a view is refused only where a test takes
  // something away.
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(CatalogueFixture::SetUp());
    folder = MakeFolder(root.get(), "Inbox");
    ASSERT_TRUE(folder);
    ExtensionState().profileName = "Test";
    ExtensionState().currentFolderPath = "Personal Folders@Inbox";
  }

  MapiPtr<IMAPIFolder> folder;
};

// Pointing a report at an unknown location would show nothing, or another folder's rows: the
// view is refused before anything is extracted.  The location is the data folder's own, so a
// data folder outside the store's message tree has none, whatever the selection was.
TEST_F(ReportActions, ViewingWithoutAKnownLocationIsRefused) {
  // The report does exist, so a refusal below cannot come from a missing report.
  MakeTemplate(folder.get(), "Weekly");
  // The store's views folder serves as the data folder without a location: it is a real folder
  // that opens normally, but lies outside the tree of message folders.
  LPSPropValue viewsId = nullptr;
  ASSERT_EQ(HrGetOneProp(store.get(), PR_VIEWS_ENTRYID, &viewsId), S_OK);
  ULONG type = 0;
  MapiPtr<IMAPIFolder> views;
  ASSERT_EQ(
      store->OpenEntry(viewsId->Value.bin.cb, reinterpret_cast<LPENTRYID>(viewsId->Value.bin.lpb),
                       nullptr, MAPI_BEST_ACCESS, &type, reinterpret_cast<LPUNKNOWN*>(views.put())),
      S_OK);
  // The identifier lives in this buffer, so it is freed only after OpenEntry has used it.
  MAPIFreeBuffer(viewsId);
  // A profile that was never set and an empty one count alike as unknown. The third case has a
  // good profile and fails on the folder alone.
  struct Case {
    std::optional<std::string> profile;
    LPMAPIFOLDER dataFolder;
  } cases[] = {
      {std::nullopt, folder.get()},
      {"", folder.get()},
      {"Test", views.get()},
  };
  for (const Case& c : cases) {
    qv::ui::ClearTranscript();
    ExtensionState().profileName = c.profile;
    EXPECT_FALSE(ViewReport(nullptr, session.get(), c.dataFolder, folder.get(), "Weekly"));
    // Compares the whole transcript, so it also shows that the cursor is put back after the box
    // and that nothing else was shown.
    EXPECT_EQ(qv::ui::Transcript(),
              (std::vector<std::string>{
                  "cursor from=ARROW to=WAIT",
                  kBox + "\"Cannot find the location of the selected folder.\" buttons=OK "
                         "icon=EXCLAMATION default=IDOK answer=IDOK by=default",
                  "cursor from=WAIT to=ARROW"}));
  }
  EXPECT_TRUE(ExtensionState().temporaryFiles.Paths().empty());
}

TEST_F(ReportActions, AReportThatCannotBeExtractedOrUpdatedIsNotViewed) {
  // A null report folder returns false before anything is looked up, and without a message.
  EXPECT_FALSE(ViewReport(nullptr, session.get(), folder.get(), nullptr, "Weekly"));
  EXPECT_TRUE(TranscriptOf("messagebox").empty());

  // Two ways for the extraction to fail: no report of that name, then a message of the template
  // class that yields no file. The user sees the same text for both.
  EXPECT_FALSE(ViewReport(nullptr, session.get(), folder.get(), folder.get(), "Weekly"));
  MakeAssociated(folder.get(), "Empty", catalogue_testing::kTemplateClass);
  EXPECT_FALSE(ViewReport(nullptr, session.get(), folder.get(), folder.get(), "Empty"));
  const std::string attached = kBox +
                               "\"Cannot write attached report to disk.\" buttons=OK "
                               "icon=EXCLAMATION default=IDOK answer=IDOK by=default";
  EXPECT_EQ(TranscriptOf("messagebox"), (std::vector<std::string>{attached, attached}));

  // A template whose file is no report: it is extracted, but cannot be pointed at the folder.
  qv::ui::ClearTranscript();
  MakeTemplate(folder.get(), "Broken", 300);
  EXPECT_FALSE(ViewReport(nullptr, session.get(), folder.get(), folder.get(), "Broken"));
  auto boxes = TranscriptOf("messagebox");
  ASSERT_FALSE(boxes.empty());
  // Looks at the last box alone, so messages shown before it do not matter here.
  EXPECT_EQ(boxes.back(), kBox +
                              "\"Cannot write report to disk.\" buttons=OK icon=EXCLAMATION "
                              "default=IDOK answer=IDOK by=default");
  // The extracted file stays on the list of temporary files although the view failed.
  EXPECT_EQ(ExtensionState().temporaryFiles.Paths().size(), 1u);
  EXPECT_EQ(qv::ui::Transcript().back(), "cursor from=WAIT to=ARROW");
}

// What a viewer window of this process received by WM_COPYDATA.
std::vector<std::vector<BYTE>> viewerReceived;

LRESULT CALLBACK ViewerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_COPYDATA) {
    const auto* copy = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
    const BYTE* bytes = static_cast<const BYTE*>(copy->lpData);
    viewerReceived.emplace_back(bytes, bytes + copy->cbData);
    return 1;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

// A built template kept as a folder report is extracted, pointed at the folder's location and
// handed to the running viewer; the template in the folder stays as it was.
TEST_F(ReportActions, AViewedReportIsPointedAtTheFolderAndHandedToTheViewer) {
  const std::string built =
      (qv::testing::BuildDir() / "share" / "qv" / "templates" / "persona1.rpt").string();
  ASSERT_TRUE(std::filesystem::exists(built)) << "the templates are built by target qv_templates";
  ASSERT_EQ(CreateReportMessage(folder.get(), "By sender", built.c_str(), nullptr, nullptr), S_OK);
  WNDCLASSA windowClass{};
  windowClass.lpfnWndProc = ViewerProc;
  windowClass.hInstance = GetModuleHandleA(nullptr);
  // The class by which the viewer is looked up; together with the title below it makes this window
  // pass for a running viewer.
  windowClass.lpszClassName = "QVV32MainFrame";
  ASSERT_TRUE(RegisterClassA(&windowClass));
  HWND viewer = CreateWindowExA(0, "QVV32MainFrame", "Quorvel Reports Viewer for Exchange",
                                WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr,
                                GetModuleHandleA(nullptr), nullptr);
  ASSERT_TRUE(viewer);
  // The viewer's last selection is another folder: the report reads the data folder it was given.
  ExtensionState().currentFolderPath = "Personal Folders@Elsewhere";

  EXPECT_TRUE(ViewReport(nullptr, session.get(), folder.get(), folder.get(), "By sender"));
  // Destroyed before the assertions, so that one which ends the test early cannot leave behind a
  // window that the next test would take for the viewer.
  DestroyWindow(viewer);
  EXPECT_TRUE(TranscriptOf("messagebox").empty());
  ASSERT_EQ(ExtensionState().temporaryFiles.Paths().size(), 1u);
  const std::string path = ExtensionState().temporaryFiles.Paths()[0];
  ASSERT_EQ(viewerReceived.size(), 1u);
  const std::vector<BYTE>& block = viewerReceived[0];
  ASSERT_EQ(block.size(), 262u);
  // The path starts after the two leading bytes and ends at its NUL, so reading from offset 2
  // gives it back.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(block.data() + 2)), path);

  std::vector<char> viewed = catalogue_testing::ReadBytes(path);
  const std::string text(viewed.begin(), viewed.end());
  EXPECT_NE(text.find("Personal Folders@Inbox"), std::string::npos);
  // The NUL is part of the search, so "Test" has to end there and cannot be the beginning of a
  // longer word.
  EXPECT_NE(text.find(std::string("Test") + '\0'), std::string::npos);
  // The selection's path must not appear anywhere in the file, which shows that the location came
  // from the data folder.
  EXPECT_EQ(text.find("Elsewhere"), std::string::npos);
  // A second extraction gives the folder's copy again. It equals the built template byte for byte,
  // while the viewed file differs, so the changes were made to the extracted file alone.
  std::string original;
  ASSERT_EQ(ExtractReportFile(folder.get(), "By sender", original), S_OK);
  EXPECT_EQ(catalogue_testing::ReadBytes(original), catalogue_testing::ReadBytes(built));
  EXPECT_NE(viewed, catalogue_testing::ReadBytes(built));
}

// Waits up to 300 times 50 ms, 15 seconds, for the viewer to start, read the folder and write its
// result.
bool WaitForFile(const std::string& path) {
  for (int i = 0; i < 300 && !std::filesystem::exists(path); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  return std::filesystem::exists(path);
}

// With the report engine's viewer: the first view starts it with the report on its command line,
// the second finds it running and hands it the report by the open-file message; each report
// shows the folder's messages.
TEST_F(ReportActions, TheViewerShowsTheFoldersMessagesFirstStartedThenRunning) {
  const std::string built =
      (qv::testing::BuildDir() / "share" / "qv" / "templates" / "persona1.rpt").string();
  ASSERT_TRUE(std::filesystem::exists(built)) << "the templates are built by target qv_templates";
  ASSERT_EQ(CreateReportMessage(folder.get(), "By sender", built.c_str(), nullptr, nullptr), S_OK);
  MakeMessage(folder.get(), "Quarterly figures");
  MakeMessage(folder.get(), "Lunch on Friday");
  // The settings below go to the viewer through the environment, which a process inherits when it
  // is created, so they have to be in place before the first view starts it.
  const std::string output = home_.file("viewer");
  ::setenv("QV_VIEWER_OUTPUT_DIR", output.c_str(), 1);
  ::setenv("QV_VIEWER_FORMAT", "json", 1);
  ::setenv("QV_PROGRAM_EXIT", "reports=2,idle=20000", 1);
  // Replaces the program directory with the build's own, so that the built viewer runs. It is set
  // before the first launch, when the program path is put together.
  ExtensionState().programDirectory = (qv::testing::BuildDir() / "bin").string();

  EXPECT_TRUE(ViewReport(nullptr, session.get(), folder.get(), folder.get(), "By sender"));
  // The second view must wait for this: before the viewer has its window, the lookup would find
  // nothing and start another one.
  ASSERT_TRUE(WaitForFile(output + "/persona1.json"));
  ASSERT_TRUE(FindProgramWindow("QVV32MainFrame", "Quorvel Reports Viewer for Exchange"));
  EXPECT_TRUE(ViewReport(nullptr, session.get(), folder.get(), folder.get(), "By sender"));
  // The first extracted file still exists, so the second gets a different name, and its result
  // appears as person01.json beside persona1.json.
  ASSERT_TRUE(WaitForFile(output + "/person01.json"));
  for (const char* result : {"/persona1.json", "/person01.json"}) {
    std::vector<char> bytes = catalogue_testing::ReadBytes(output + result);
    const std::string text(bytes.begin(), bytes.end());
    EXPECT_NE(text.find("Quarterly figures"), std::string::npos) << result << ": " << text;
    EXPECT_NE(text.find("Lunch on Friday"), std::string::npos) << result << ": " << text;
  }
  EXPECT_TRUE(TranscriptOf("messagebox").empty());
  // Nothing here closes the viewer; it has to end by itself after the two reports. The loop gives
  // it 200 times 50 ms, 10 seconds. "Quorvel" is enough as the title, since the lookup accepts a
  // part of it.
  for (int i = 0; i < 200 && FindProgramWindow("QVV32MainFrame", "Quorvel"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(FindProgramWindow("QVV32MainFrame", "Quorvel")) << "the viewer did not end";
}

TEST_F(ReportActions, DeletingAsksFirst) {
  MakeTemplate(folder.get(), "Weekly");
  // The transcript writes the line break and the quotes of the text with backslashes, hence the
  // doubled escapes. The line stops before the answer, which differs between the two calls.
  const std::string question =
      kBox +
      "\"Are you sure you want to delete:\\n\\\"Weekly\\\" ?\" buttons=YESNO "
      "icon=INFORMATION default=IDYES answer=";
  // The answer is queued before the call, because the box is shown and answered inside it.
  qv::ui::AnswerMessageBox(Match{MatchField::kText, MatchKind::kSubstring, "delete"}, IDNO);
  EXPECT_FALSE(DeleteReport(nullptr, folder.get(), "Weekly"));
  EXPECT_EQ(Names(folder.get()), std::vector<std::string>{"Weekly"});

  qv::ui::AnswerMessageBox(Match{MatchField::kText, MatchKind::kSubstring, "delete"}, IDYES);
  EXPECT_TRUE(DeleteReport(nullptr, folder.get(), "Weekly"));
  EXPECT_TRUE(Names(folder.get()).empty());
  EXPECT_EQ(TranscriptOf("messagebox"),
            (std::vector<std::string>{question + "IDNO by=script", question + "IDYES by=script"}));

  qv::ui::ClearTranscript();
  // Without a folder there is nothing to delete, so the question is not asked.
  EXPECT_FALSE(DeleteReport(nullptr, nullptr, "Weekly"));
  EXPECT_TRUE(TranscriptOf("messagebox").empty());
}

TEST_F(ReportActions, DeletingANameNoLongerThereTellsTheError) {
  // No answer is queued, so the question gets its default, Yes, and the deletion goes ahead. The
  // name is not in the folder, which gives 8004010F, MAPI's "not found".
  EXPECT_FALSE(DeleteReport(nullptr, folder.get(), "Weekly"));
  EXPECT_EQ(TranscriptOf("messagebox").back(),
            kBox +
                "\"Unable to delete folder report. Error 8004010F returned.\" buttons=OK "
                "icon=INFORMATION default=IDOK answer=IDOK by=default");

  MakeTemplate(folder.get(), "Weekly");
  // Makes the next DeleteMessages call fail once with "no access", 80070005. The report is found
  // this time and the deletion itself fails, so it must still be listed afterwards.
  ASSERT_EQ(QvFaultFailCall("IMAPIFolder::DeleteMessages", 1, MAPI_E_NO_ACCESS, QV_FAULT_ONCE),
            S_OK);
  EXPECT_FALSE(DeleteReport(nullptr, folder.get(), "Weekly"));
  EXPECT_EQ(TranscriptOf("messagebox").back(),
            kBox +
                "\"Unable to delete folder report. Error 80070005 returned.\" buttons=OK "
                "icon=INFORMATION default=IDOK answer=IDOK by=default");
  EXPECT_EQ(Names(folder.get()), std::vector<std::string>{"Weekly"});
}

// Matches the chooser by its template name and not by the caption the user sees.
const Match kChooser{MatchField::kText, MatchKind::kExact, "IDD_MORE_REPORT"};

TEST_F(ReportActions, TheChooserWantsASelectionBeforeOk) {
  MakeTemplate(folder.get(), "Weekly");
  MakeTemplate(folder.get(), "monthly");
  // An associated message of another class, which must not be offered in the list.
  MakeAssociated(folder.get(), "View", "IPM.Folder.SavedView");
  // The first OK comes with nothing selected and must leave the dialog open, or the later steps
  // would have no dialog to act on. "View" is then refused as not listed, and "Weekly" is taken by
  // the second OK.
  qv::ui::AnswerDialog(kChooser, "ok; select 1001 \"View\"; select 1001 \"Weekly\"; ok");
  std::string name = "stale";
  EXPECT_TRUE(ChooseReport(nullptr, folder.get(), name));
  EXPECT_EQ(name, "Weekly");

  std::vector<std::string> lines = qv::ui::Transcript();
  std::vector<std::string> shown;
  // Keeps the boxes, the dialog's opening and end, the entries added and the refused steps, and
  // drops the other lines, which do not matter here.
  for (const std::string& line : lines) {
    if (line.rfind("messagebox ", 0) == 0 || line.rfind("dialog ", 0) == 0 ||
        line.find(" add=") != std::string::npos || line.find("refused=") != std::string::npos)
      shown.push_back(line);
  }
  // Both entries report position 0: "Weekly" went into an empty list, then "monthly" was sorted in
  // front of it without regard to case. Result 1 is IDOK.
  EXPECT_EQ(shown,
            (std::vector<std::string>{
                "control dialog=\"Select a View Report\" id=1001 add=\"Weekly\" at=0",
                "control dialog=\"Select a View Report\" id=1001 add=\"monthly\" at=0",
                "dialog window=\"Select a View Report\" template=\"IDD_MORE_REPORT\" event=open",
                kBox + "\"You must select a report\\n\" buttons=OK icon=EXCLAMATION "
                       "default=IDOK answer=IDOK by=default",
                "action window=\"Select a View Report\" do=select id=1001 text=\"View\" "
                "by=script refused=\"no such entry\"",
                "dialog window=\"Select a View Report\" event=end result=1"}));
}

TEST_F(ReportActions, CancellingTheChooserPicksNothing) {
  MakeTemplate(folder.get(), "Weekly");
  // An entry is selected before Cancel, so the test shows that a selection alone does not change
  // the caller's name.
  qv::ui::AnswerDialog(kChooser, "select 1001 \"Weekly\"; cancel");
  std::string name = "kept";
  EXPECT_FALSE(ChooseReport(nullptr, folder.get(), name));
  EXPECT_EQ(name, "kept");
  // A folder whose reports cannot be listed gives an empty list, and OK still wants a choice.
  qv::ui::ClearTranscript();
  qv::ui::AnswerDialog(kChooser, "ok; cancel");
  // A null folder makes the listing fail. The dialog opens all the same, and OK brings up the one
  // box counted below.
  EXPECT_FALSE(ChooseReport(nullptr, nullptr, name));
  EXPECT_EQ(TranscriptOf("messagebox").size(), 1u);
  // Result 2 is IDCANCEL.
  EXPECT_EQ(TranscriptOf("dialog").back(),
            "dialog window=\"Select a View Report\" event=end result=2");
}

}  // namespace

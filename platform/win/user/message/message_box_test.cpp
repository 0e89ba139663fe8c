/*
 * Drives message boxes, beeps, help calls and list choices with no user present, and compares the
 * answers and the transcript lines with expected ones. The usual path is to queue an answer or
 * leave the queue empty, make the call, then check its result and the text that the transcript
 * holds for it. Queued answers and the transcript outlive a single call, so the fixture clears
 * both before each test, and the table-driven tests clear again between cases whatever would
 * disturb the next one. Standard error is captured around calls expected to fall back to a
 * default.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "qv/ui_script.h"
#include "temp_home.h"
#include "windows.h"

namespace {

using qv::ui::Match;
using qv::ui::MatchField;
using qv::ui::MatchKind;

class MessageBoxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::unsetenv("QV_UI_SCRIPT");
    ::unsetenv("QV_UI_TRANSCRIPT");
    // Without this, a box that no rule answers could ask at the terminal the tests were started
    // from instead of taking its default button.
    qv::ui::SetTerminalUse(qv::ui::TerminalUse::kNever);
    qv::ui::ClearAnswers();
    qv::ui::ClearTranscript();
  }
};

struct UnansweredCase {
  UINT type;
  const char* caption;
  const char* text;
  int answer;        // the default button's answer
  const char* line;  // the transcript line
};

// Without a script answer and without a terminal every box takes its default button.
TEST_F(MessageBoxTest, RecordsEachStyleAndTakesTheDefaultButton) {
  // The expected lines are raw strings, so \n and \" in them are a backslash and a letter or
  // quote, while the text fields hold a real newline and real quotes. The two together check that
  // the transcript escapes both and keeps a box on one line.
  const UnansweredCase cases[] = {
      {MB_OK, "Note", "Saved.", IDOK,
       R"(messagebox caption="Note" text="Saved." buttons=OK icon=NONE default=IDOK answer=IDOK by=default)"},
      {MB_YESNO | MB_ICONQUESTION, "Estimating Results from Server",
       "Warning: 150 records will be returned.\nProceed?", IDYES,
       R"(messagebox caption="Estimating Results from Server" text="Warning: 150 records will be returned.\nProceed?" buttons=YESNO icon=QUESTION default=IDYES answer=IDYES by=default)"},
      {MB_OKCANCEL | MB_ICONHAND | MB_DEFBUTTON2, "Failure", "Disk \"C\" is full", IDCANCEL,
       R"(messagebox caption="Failure" text="Disk \"C\" is full" buttons=OKCANCEL icon=HAND default=IDCANCEL answer=IDCANCEL by=default)"},
      {MB_YESNOCANCEL | MB_ICONEXCLAMATION | MB_DEFBUTTON3, "Save", "Save changes?", IDCANCEL,
       R"(messagebox caption="Save" text="Save changes?" buttons=YESNOCANCEL icon=EXCLAMATION default=IDCANCEL answer=IDCANCEL by=default)"},
      {MB_RETRYCANCEL | MB_ICONINFORMATION | MB_DEFBUTTON2, "Busy", "Try again", IDCANCEL,
       R"(messagebox caption="Busy" text="Try again" buttons=RETRYCANCEL icon=INFORMATION default=IDCANCEL answer=IDCANCEL by=default)"},
      // A default button beyond the last button is the first one.
      {MB_RETRYCANCEL | MB_DEFBUTTON4, "Busy", "Again", IDRETRY,
       R"(messagebox caption="Busy" text="Again" buttons=RETRYCANCEL icon=NONE default=IDRETRY answer=IDRETRY by=default)"},
      {MB_ABORTRETRYIGNORE | MB_DEFBUTTON2, "Copy", "Read error", IDRETRY,
       R"(messagebox caption="Copy" text="Read error" buttons=ABORTRETRYIGNORE icon=NONE default=IDRETRY answer=IDRETRY by=default)"},
      {MB_CANCELTRYCONTINUE | MB_DEFBUTTON3 | MB_TASKMODAL, "Copy", "Locked", IDCONTINUE,
       R"(messagebox caption="Copy" text="Locked" buttons=CANCELTRYCONTINUE icon=NONE default=IDCONTINUE answer=IDCONTINUE by=default)"},
      // A null caption shows "Error"; a null text an empty one.
      {MB_OK | MB_ICONEXCLAMATION, nullptr, nullptr, IDOK,
       R"(messagebox caption="Error" text="" buttons=OK icon=EXCLAMATION default=IDOK answer=IDOK by=default)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    // SetUp runs once for the whole table, and the comparison below is with the entire transcript,
    // so the line of the previous case has to go first.
    qv::ui::ClearTranscript();
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(MessageBoxA(nullptr, c.text, c.caption, c.type), c.answer);
    const std::string error_output = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(qv::ui::Transcript(), std::vector<std::string>{c.line});
    // Falling back to the default is also reported on standard error; the transcript alone would
    // not show that this notice was written.
    EXPECT_NE(error_output.find("default button"), std::string::npos) << error_output;
  }
}

TEST_F(MessageBoxTest, AnInvalidButtonSetFailsAndShowsNothing) {
  // Clears the thread's error code, so that the value read afterwards must come from this call and
  // not from an earlier one.
  SetLastError(0);
  // The button sets run from MB_OK (0) to MB_CANCELTRYCONTINUE (6), so 7 is the first value that
  // names none. The result 0 is no button's answer, which lets a caller tell failure from a
  // choice.
  EXPECT_EQ(MessageBoxA(nullptr, "text", "caption", 7), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_MSGBOX_STYLE));
  EXPECT_TRUE(qv::ui::Transcript().empty());
}

struct RuleCase {
  const char* name;
  Match match;
  int rule_answer;
  UINT type;
  const char* caption;
  const char* text;
  int expected;
};

// Each rule's answer differs from the box's default, so the result shows whether the rule was
// applied. A YES/NO box defaults to IDYES: IDNO means that the rule matched, IDYES that it was
// passed over. The last case matches but offers IDYES to an OK/Cancel box, which has no such
// button, so the default IDOK comes back.
TEST_F(MessageBoxTest, AQueuedAnswerAppliesOnlyToTheBoxesItMatches) {
  const RuleCase cases[] = {
      {"exact caption",
       {MatchField::kCaption, MatchKind::kExact, "Estimating Results from Server"},
       IDNO,
       MB_YESNO,
       "Estimating Results from Server",
       "Proceed?",
       IDNO},
      {"exact caption, other case",
       {MatchField::kCaption, MatchKind::kExact, "estimating results from server"},
       IDNO,
       MB_YESNO,
       "Estimating Results from Server",
       "Proceed?",
       IDYES},
      {"exact caption, longer caption",
       {MatchField::kCaption, MatchKind::kExact, "Estimating"},
       IDNO,
       MB_YESNO,
       "Estimating Results",
       "Proceed?",
       IDYES},
      {"caption substring",
       {MatchField::kCaption, MatchKind::kSubstring, "Results"},
       IDNO,
       MB_YESNO,
       "Estimating Results from Server",
       "Proceed?",
       IDNO},
      {"text substring",
       {MatchField::kText, MatchKind::kSubstring, "records will"},
       IDNO,
       MB_YESNO,
       "Estimating",
       "Warning: 5 records will be returned.",
       IDNO},
      {"text rule does not look at the caption",
       {MatchField::kText, MatchKind::kSubstring, "Estimating"},
       IDNO,
       MB_YESNO,
       "Estimating",
       "Proceed?",
       IDYES},
      {"caption or text, text holds it",
       {MatchField::kCaptionOrText, MatchKind::kSubstring, "Proceed"},
       IDNO,
       MB_YESNO,
       "Estimating",
       "Proceed?",
       IDNO},
      {"caption or text, exact caption",
       {MatchField::kCaptionOrText, MatchKind::kExact, "Warning"},
       IDCANCEL,
       MB_OKCANCEL,
       "Warning",
       "Profile cannot be reported",
       IDCANCEL},
      {"an answer that is not a button of the box",
       {MatchField::kCaptionOrText, MatchKind::kSubstring, ""},
       IDYES,
       MB_OKCANCEL,
       "Warning",
       "text",
       IDOK},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A rule that was passed over stays queued, so without this the leftover of one case could
    // answer the box of the next.
    qv::ui::ClearAnswers();
    qv::ui::AnswerMessageBox(c.match, c.rule_answer);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(MessageBoxA(nullptr, c.text, c.caption, c.type), c.expected);
    ::testing::internal::GetCapturedStderr();
  }
}

// The first box skips the IDYES rule, which it has no button for, and takes the first of the two
// IDOK answers. The second box takes IDYES, the third the remaining IDOK. The fourth finds no rule
// left and gets its default, IDCANCEL. The repeating rule then answers the three boxes captioned
// "Last". MB_DEFBUTTON2 keeps the default of the first four boxes different from the scripted
// answer, so a rule that was ignored would show.
TEST_F(MessageBoxTest, QueuedAnswersAreUsedUpInOrder) {
  const Match any{MatchField::kCaptionOrText, MatchKind::kSubstring, ""};
  qv::ui::AnswerMessageBox(any, IDYES);  // not a button of an OK box: kept for the YES/NO one
  qv::ui::AnswerMessageBox(any, IDOK, 2);
  qv::ui::AnswerMessageBox({MatchField::kCaption, MatchKind::kExact, "Last"}, IDNO,
                           qv::ui::kRepeat);

  EXPECT_EQ(MessageBoxA(nullptr, "1", "First", MB_OKCANCEL | MB_DEFBUTTON2), IDOK);
  EXPECT_EQ(MessageBoxA(nullptr, "2", "Second", MB_YESNO | MB_DEFBUTTON2), IDYES);
  EXPECT_EQ(MessageBoxA(nullptr, "3", "Third", MB_OKCANCEL | MB_DEFBUTTON2), IDOK);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(MessageBoxA(nullptr, "4", "Fourth", MB_OKCANCEL | MB_DEFBUTTON2),
            IDCANCEL);  // all used
  ::testing::internal::GetCapturedStderr();
  for (int i = 0; i < 3; ++i) EXPECT_EQ(MessageBoxA(nullptr, "again", "Last", MB_YESNO), IDNO);

  const auto lines = qv::ui::Transcript();
  // Four single boxes and three repeats make seven lines. ASSERT stops the test here, as the
  // indexing below would otherwise run past the end of a shorter list.
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_NE(lines[0].find("answer=IDOK by=script"), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find("answer=IDYES by=script"), std::string::npos) << lines[1];
  EXPECT_NE(lines[3].find("answer=IDCANCEL by=default"), std::string::npos) << lines[3];
  EXPECT_NE(lines[6].find("answer=IDNO by=script"), std::string::npos) << lines[6];
}

TEST_F(MessageBoxTest, BeepsAndHelpCallsAreRecorded) {
  EXPECT_TRUE(MessageBeep(0xFFFFFFFF));
  EXPECT_TRUE(MessageBeep(MB_OK));
  EXPECT_TRUE(MessageBeep(MB_ICONHAND));
  // MB_ICONASTERISK and MB_ICONINFORMATION are the same value, so the transcript can only give one
  // name for both.
  EXPECT_TRUE(MessageBeep(MB_ICONASTERISK));
  EXPECT_TRUE(WinHelpA(nullptr, "/opt/reports/QVEXT.HLP", HELP_CONTEXT, 0x1004));
  EXPECT_TRUE(
      WinHelpA(nullptr, "QVEXT.HLP", HELP_KEY, reinterpret_cast<ULONG_PTR>("folder reports")));
  EXPECT_TRUE(WinHelpA(nullptr, nullptr, HELP_QUIT, 0));
  // A topic cannot be shown without a file, so this call fails and leaves no line: eight calls,
  // seven lines. HELP_QUIT just above needs no file and is recorded with an empty name.
  EXPECT_FALSE(WinHelpA(nullptr, nullptr, HELP_CONTEXT, 1));
  const std::vector<std::string> expected = {
      "beep type=SIMPLE",
      "beep type=OK",
      "beep type=HAND",
      "beep type=INFORMATION",
      R"(help file="/opt/reports/QVEXT.HLP" command=CONTEXT data=4100)",
      R"(help file="QVEXT.HLP" command=KEY data="folder reports")",
      R"(help file="" command=QUIT data=0)",
  };
  EXPECT_EQ(qv::ui::Transcript(), expected);
}

struct ListCase {
  const char* name;
  std::optional<std::size_t> queued;  // the queued choice; unset with no rule
  // Tells apart the two meanings of an unset `queued`: with a rule it is a scripted cancel,
  // without one nothing is queued at all.
  bool queue_rule;
  std::size_t default_index;
  std::optional<std::size_t> expected;
  const char* by;
};

// There are three options, so the valid indexes are 0 to 2. A queued 3 is passed over and the
// default 1 is taken; a default of 5 has no entry to stand for and ends as a cancel.
TEST_F(MessageBoxTest, ListChoiceTakesScriptedChoiceOrItsDefault) {
  const std::vector<std::string> profiles = {"Default", "Work", "Archive"};
  const ListCase cases[] = {
      {"scripted index", 2, true, 0, 2, "script"},
      {"scripted cancel", std::nullopt, true, 0, std::nullopt, "script"},
      {"index beyond the options does not apply", 3, true, 1, 1, "default"},
      {"no rule: the default entry", std::nullopt, false, 1, 1, "default"},
      {"no rule, default outside: cancelled", std::nullopt, false, 5, std::nullopt, "default"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    qv::ui::ClearAnswers();
    qv::ui::ClearTranscript();
    if (c.queue_rule)
      qv::ui::AnswerList({MatchField::kCaption, MatchKind::kExact, "Choose Profile"}, c.queued);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(qv::ui::ChooseFromList("Choose Profile", "Profile Name:", profiles, c.default_index),
              c.expected);
    ::testing::internal::GetCapturedStderr();
    const auto lines = qv::ui::Transcript();
    ASSERT_EQ(lines.size(), 1u);
    const std::string answer = c.expected ? std::to_string(*c.expected) : "cancel";
    // Looks for the answer and its source as one piece, so that a right index with the wrong
    // source, or the reverse, fails.
    EXPECT_NE(lines[0].find(" answer=" + answer + " by=" + c.by), std::string::npos) << lines[0];
  }
}

TEST_F(MessageBoxTest, ListLineShowsCaptionPromptAndOptions) {
  // The text of a list is its prompt: "Name" occurs in "Profile Name:" but not in the caption, so
  // the rule applies only if the prompt is searched.
  qv::ui::AnswerList({MatchField::kText, MatchKind::kSubstring, "Name"}, 1);
  EXPECT_EQ(
      qv::ui::ChooseFromList("Choose Profile", "Profile Name:", {"Default", "My \"Work\""}, 0), 1u);
  EXPECT_EQ(
      qv::ui::Transcript(),
      std::vector<std::string>{
          R"(list caption="Choose Profile" text="Profile Name:" options=["Default","My \"Work\""] default=0 answer=1 by=script)"});
}

TEST_F(MessageBoxTest, AnEmptyListIsCancelledWithoutAsking) {
  qv::ui::AnswerList({MatchField::kCaptionOrText, MatchKind::kSubstring, ""}, 0);
  EXPECT_EQ(qv::ui::ChooseFromList("Choose Profile", "Profile Name:", {}), std::nullopt);
  // The rule is still there for the next list.
  EXPECT_EQ(qv::ui::ChooseFromList("Choose Profile", "Profile Name:", {"Only"}), 0u);
}

// HELP_CONTEXT shows the topic of that number from a help file of our format; a file without it,
// or one that cannot be read, shows nothing (and says so on standard error).
TEST_F(MessageBoxTest, HelpContextShowsTheTopicOfItsNumber) {
  qv::testing::TempDir dir;
  const std::string help = dir.file("QVEXT.HLP");
  // The stream is a temporary that ends with this statement, which flushes and closes the file
  // before WinHelpA reads it.
  std::ofstream(help)
      << "@topic 4100 Folder Reports\nView a report.\n@topic 0x1000 Define Reports\n";
  const std::string broken = dir.file("BROKEN.HLP");
  std::ofstream(broken) << "no topic line\n";
  // 4096 is the 0x1000 of the second topic line, so topic numbers may be written in decimal or
  // hexadecimal. It is the only call here that adds a helptopic line.
  EXPECT_TRUE(WinHelpA(nullptr, help.c_str(), HELP_CONTEXT, 4096));
  // No topic has the number 4101, yet the call still succeeds: a missing topic, like the
  // unreadable file below, shows only in the absence of a helptopic line.
  EXPECT_TRUE(WinHelpA(nullptr, help.c_str(), HELP_CONTEXT, 4101));
  EXPECT_TRUE(WinHelpA(nullptr, broken.c_str(), HELP_CONTEXT, 1));
  EXPECT_TRUE(WinHelpA(nullptr, help.c_str(), HELP_QUIT, 0));
  const std::string file = "\"" + help + "\"";
  // The expected vector stands in parentheses because the preprocessor would otherwise split the
  // macro's arguments at the commas inside the braces.
  EXPECT_EQ(qv::ui::Transcript(),
            (std::vector<std::string>{
                "help file=" + file + " command=CONTEXT data=4096",
                "helptopic file=" + file + " context=4096 title=\"Define Reports\"",
                "help file=" + file + " command=CONTEXT data=4101",
                "help file=\"" + broken + "\" command=CONTEXT data=1",
                "help file=" + file + " command=QUIT data=0",
            }));
}

}  // namespace

/*
 * Tests the scripted answers from the outside, through message boxes, list choices and dialog
 * prompts. The fixture writes script files and points QV_UI_SCRIPT at them; most tests then
 * compare the answers with what the rules say, choosing the default button so that a default
 * cannot pass for a scripted answer. Other tests start peer processes, to see their lines in a
 * shared transcript file, or run one on a pseudo-terminal, to see the question asked there and the
 * typed reply taken. Environment variables and queued answers belong to the whole process, so they
 * carry over between tests unless reset.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "qv/ui_script.h"
#include "temp_home.h"
#include "test_fixtures/peer_process.h"
#include "windows.h"

namespace {

// A file that cannot be opened reads as an empty string, so the comparison in the test fails
// rather than the read.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class UiScriptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Keeps the tests from asking at a terminal they happen to be run from; a box that no rule
    // answers then takes its default.
    qv::ui::SetTerminalUse(qv::ui::TerminalUse::kNever);
    ::unsetenv("QV_UI_TRANSCRIPT");
  }
  void TearDown() override { ::unsetenv("QV_UI_SCRIPT"); }

  // Writes the script and points QV_UI_SCRIPT at it; answers what reading it said on stderr.
  // A process reads a script file once, so each script gets a file of its own.
  std::string UseScript(const std::string& text) {
    const std::string path = directory_.file("answers" + std::to_string(++scripts_) + ".script");
    // The stream is a temporary, so the file is written out and closed at the end of this
    // statement, before the box below has it read.
    std::ofstream(path) << text;
    ::setenv("QV_UI_SCRIPT", path.c_str(), 1);
    ::testing::internal::CaptureStderr();
    (void)MessageBoxA(nullptr, "", "read the script now", MB_OK);
    // The box above is there only to have the script read. Its caption and empty text must match
    // no rule of the script, or it would use that rule up before the test begins.
    return ::testing::internal::GetCapturedStderr();
  }

  // Takes the caption before the text, the other way round from MessageBoxA, and drops what the
  // box prints on standard error.
  int Box(const char* caption, const char* text, UINT type) {
    ::testing::internal::CaptureStderr();
    const int answer = MessageBoxA(nullptr, text, caption, type);
    ::testing::internal::GetCapturedStderr();
    return answer;
  }

  qv::testing::TempDir directory_;
  int scripts_ = 0;
};

TEST_F(UiScriptTest, ScriptRulesAnswerInOrderAndAreUsedUp) {
  const std::string errors = UseScript(
      "# answers for the large-result question and friends\n"
      "\n"
      "messagebox caption=\"Estimating Results from Server\" answer=IDNO\n"
      "messagebox text~\"cannot be started\" answer=OK times=2\n"
      "  messagebox   match~\"Profile\"   answer=yes repeat\n"
      "messagebox caption=\"Estimating Results from Server\" answer=Yes\n"
      "list caption=\"Choose Profile\" answer=\"Work\"\n"
      "list caption~\"Choose\" answer=cancel\n"
      "list text=\"Pick one:\" answer=0 repeat\n");
  // Without this, a mistyped rule in the script above would show up only as a puzzling wrong
  // answer below.
  EXPECT_EQ(errors.find("line ignored"), std::string::npos) << errors;

  // The first rule with this caption answers once and is used up, so the next box goes on to the
  // later rule with the same caption.
  EXPECT_EQ(Box("Estimating Results from Server",
                "Warning: 150 records will be returned.\nProceed?", MB_YESNO | MB_ICONQUESTION),
            IDNO);
  EXPECT_EQ(Box("Estimating Results from Server", "again", MB_YESNO), IDYES);  // the next rule
  EXPECT_EQ(Box("Estimating Results from Server", "third", MB_YESNO | MB_DEFBUTTON2),
            IDNO);  // default
  // times=2 covers two boxes. The second button is the default throughout, so IDOK must come from
  // the rule, and the third box shows it used up by falling back to IDCANCEL.
  EXPECT_EQ(Box("CQvwReport", "'QVW32.EXE' cannot be started !", MB_OKCANCEL | MB_DEFBUTTON2),
            IDOK);
  EXPECT_EQ(Box("CQvwReport", "'QVV32.EXE' cannot be started !", MB_OKCANCEL | MB_DEFBUTTON2),
            IDOK);
  EXPECT_EQ(Box("CQvwReport", "'QVX.EXE' cannot be started !", MB_OKCANCEL | MB_DEFBUTTON2),
            IDCANCEL);
  // The rule's match~ finds "Profile" in the text, though the caption lacks it. More than one
  // round is needed to show that repeat does not run out.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(Box("Warning", "Profile \"Default\" cannot be reported !", MB_YESNO | MB_DEFBUTTON2),
              IDYES);
  }

  const std::vector<std::string> profiles = {"Default", "Work"};
  ::testing::internal::CaptureStderr();
  // The quoted answer "Work" is the text of an option and gives its index, 1. The second call
  // meets the cancel rule and gets no choice, and the third has no rule left and takes the default
  // it passes.
  EXPECT_EQ(qv::ui::ChooseFromList("Choose Profile", "Profile Name:", profiles, 0), 1u);
  EXPECT_EQ(qv::ui::ChooseFromList("Choose Profile", "Profile Name:", profiles, 0), std::nullopt);
  EXPECT_EQ(qv::ui::ChooseFromList("Choose Profile", "Profile Name:", profiles, 1), 1u);  // default
  // A bare number answers by index, counted from 0; the default is 1 here, so the 0 comes from the
  // rule.
  EXPECT_EQ(qv::ui::ChooseFromList("Other", "Pick one:", profiles, 1), 0u);
  EXPECT_EQ(qv::ui::ChooseFromList("Other", "Pick one:", profiles, 1), 0u);
  ::testing::internal::GetCapturedStderr();
}

TEST_F(UiScriptTest, QueuedAnswersComeBeforeTheScript) {
  UseScript("messagebox caption=\"Save\" answer=IDNO repeat\n");
  qv::ui::AnswerMessageBox({qv::ui::MatchField::kCaption, qv::ui::MatchKind::kExact, "Save"},
                           IDCANCEL);
  // The queued answer wins although the script's rule was read earlier and repeats. It serves one
  // box, after which the script answers again.
  EXPECT_EQ(Box("Save", "Save changes?", MB_YESNOCANCEL), IDCANCEL);
  EXPECT_EQ(Box("Save", "Save changes?", MB_YESNOCANCEL), IDNO);
}

TEST_F(UiScriptTest, MalformedLinesAreReportedAndLeftOut) {
  struct Case {
    const char* line;
    const char* why;
  };
  // Each line breaks one rule of the format. The last holds \q, an escape that Unquote does not
  // know, so its value cannot be read.
  const Case cases[] = {
      {"messagebox caption=\"Save\"", "a rule needs answer="},
      {"messagebox caption:\"Save\" answer=IDNO", "unknown word"},
      {"messagebox caption=\"Save answer=IDNO", "a bad value"},
      {"messagebox caption=\"Save\" answer=IDNO times=0", "times= takes a positive number"},
      {"messagebox caption=\"Save\" answer=IDNO times=2 repeat",
       "more than one of times= and repeat"},
      {"messagebox caption=\"Save\" answer=IDNO answer=IDYES", "more than one answer"},
      {"messagebox colour=\"red\" answer=IDNO", "unknown setting"},
      {"messagebox caption=\"a\\q\" answer=IDNO", "a bad value"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    // The good rule goes first, which puts the bad line at number 2 in the report checked below.
    const std::string errors =
        UseScript(std::string("messagebox caption=\"Keep\" answer=IDNO\n") + c.line + "\n");
    EXPECT_NE(errors.find(".script:2: " + std::string(c.why)), std::string::npos) << errors;
    // The good line still answers; the bad one does not.
    EXPECT_EQ(Box("Keep", "", MB_YESNO), IDNO);
    // IDYES is the default here. Had a bad line for "Save" been kept in part, its IDNO would
    // answer instead.
    EXPECT_EQ(Box("Save", "", MB_YESNO), IDYES);
  }
}

TEST_F(UiScriptTest, QuotedValuesTakeEscapes) {
  // The doubled backslashes leave \n, \" and \x21 in the file for the script's own parser to undo;
  // \x21 becomes the exclamation mark of the second caption.
  UseScript(
      "messagebox text=\"Warning: 150 records will be returned.\\nProceed?\" answer=IDNO\n"
      "messagebox caption=\"Profile \\\"Default\\\"\\x21\" answer=IDCANCEL\n");
  EXPECT_EQ(Box("Estimating", "Warning: 150 records will be returned.\nProceed?", MB_YESNO), IDNO);
  EXPECT_EQ(Box("Profile \"Default\"!", "", MB_OKCANCEL), IDCANCEL);
}

TEST_F(UiScriptTest, AnUnreadableScriptIsReported) {
  ::setenv("QV_UI_SCRIPT", directory_.file("missing.script").c_str(), 1);
  ::testing::internal::CaptureStderr();
  // The prompt still gets its default answer when the script cannot be opened.
  EXPECT_EQ(MessageBoxA(nullptr, "text", "caption", MB_OKCANCEL), IDOK);
  const std::string errors = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(errors.find("cannot read the UI script"), std::string::npos) << errors;
}

// Every process appends its lines to the one transcript file as they happen.
TEST_F(UiScriptTest, TheTranscriptFileGathersTheLinesOfEveryProcess) {
  // This comes before QV_UI_TRANSCRIPT is set, so the box that has the script read leaves no line
  // in the file. ClearTranscript below then drops it from this process's own record.
  UseScript("messagebox caption=\"Peer\" answer=IDNO repeat\n");
  const std::string transcript = directory_.file("ui.transcript");
  ::setenv("QV_UI_TRANSCRIPT", transcript.c_str(), 1);
  qv::ui::ClearTranscript();

  MessageBeep(0xFFFFFFFF);
  const std::string answer_file = directory_.file("answer");
  {
    qv::testing::PeerProcess first(
        {"messagebox", "Peer", "first?", std::to_string(MB_YESNO), answer_file});
    // Waiting for each peer in turn fixes the order of the lines in the file.
    ASSERT_EQ(first.Wait(10000), 0u);
  }
  EXPECT_EQ(ReadAll(answer_file), std::to_string(IDNO));
  {
    // No rule has this caption, so the answer is the default, the second button, and the line ends
    // in by=default.
    qv::testing::PeerProcess second({"messagebox", "Other", "second",
                                     std::to_string(MB_OKCANCEL | MB_DEFBUTTON2), answer_file});
    ASSERT_EQ(second.Wait(10000), 0u);
  }
  EXPECT_EQ(ReadAll(answer_file), std::to_string(IDCANCEL));
  SetCursor(LoadCursorA(nullptr, IDC_WAIT));

  const std::vector<std::string> expected = {
      "beep type=SIMPLE",
      R"(messagebox caption="Peer" text="first?" buttons=YESNO icon=NONE default=IDYES answer=IDNO by=script)",
      R"(messagebox caption="Other" text="second" buttons=OKCANCEL icon=NONE default=IDCANCEL answer=IDCANCEL by=default)",
      "cursor from=ARROW to=WAIT",
  };
  EXPECT_EQ(Lines(ReadAll(transcript)), expected);
  // The file holds the lines of all three processes, but Transcript() only those of this one: the
  // beep and the cursor change that enclose the peers' boxes.
  EXPECT_EQ(qv::ui::Transcript(), (std::vector<std::string>{expected.front(), expected.back()}));
}

// The peer run with a terminal as its stdin and stderr: what is typed, and what the terminal
// showed.  Waits for the peer to end when it goes.
class TerminalPeer {
 public:
  explicit TerminalPeer(const std::vector<std::string>& arguments) {
    // O_NOCTTY keeps the new terminal from becoming the controlling terminal of the test process.
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    // On failure child_ stays 0, so Finish returns at once and a test notices when Type fails.
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) return;
    const std::string slave_name = ::ptsname(master_);
    const std::string program = (qv::testing::BuildDir() / "tests" / "win_desktop_peer").string();
    // Built before the fork, so that the child has no memory to allocate between fork and execv.
    // The pointers refer to program and arguments, which outlive the call.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    child_ = ::fork();
    if (child_ == 0) {
      ::setsid();
      // Opened after setsid, when the child leads a new session without a terminal, so that on
      // Linux this one becomes its controlling terminal. Only standard input and standard error
      // are moved to it.
      const int slave = ::open(slave_name.c_str(), O_RDWR);
      ::dup2(slave, 0);
      ::dup2(slave, 2);
      ::execv(program.c_str(), argv.data());
      ::_exit(127);
    }
  }
  ~TerminalPeer() {
    // The output is read to its end and the child waited for before the terminal is closed under
    // it.
    Finish();
    if (master_ >= 0) ::close(master_);
  }
  TerminalPeer(const TerminalPeer&) = delete;
  TerminalPeer& operator=(const TerminalPeer&) = delete;

  // Tests type right after the start; the terminal holds the input until the peer reads it. A
  // short write counts as a failure.
  bool Type(const std::string& input) {
    return ::write(master_, input.data(), input.size()) == static_cast<ssize_t>(input.size());
  }
  // Reads what the terminal shows until the peer has gone, and waits for it.
  const std::string& Finish() {
    // No child, or one already waited for: a second call, such as the destructor's, returns the
    // same text.
    if (child_ <= 0) return shown_;
    for (;;) {
      pollfd entry{master_, POLLIN, 0};
      // The ten seconds apply to each wait for output and start again with every piece read.
      if (::poll(&entry, 1, 10000) <= 0) break;
      char buffer[1024];
      // On Linux this read fails, rather than returning 0, once the other side is closed, so both
      // count as the end.
      const ssize_t n = ::read(master_, buffer, sizeof buffer);
      if (n <= 0) break;  // the terminal closes when the child has gone
      shown_.append(buffer, static_cast<std::size_t>(n));
    }
    int status = 0;
    ::waitpid(child_, &status, 0);
    // Marks the child as waited for, so that its process id is not used again.
    child_ = 0;
    return shown_;
  }

 private:
  int master_ = -1;
  pid_t child_ = 0;
  std::string shown_;
};

TEST_F(UiScriptTest, WithATerminalAndNoScriptedAnswerTheTerminalIsAsked) {
  ::unsetenv("QV_UI_SCRIPT");
  const std::string answer_file = directory_.file("answer");
  struct Case {
    const char* typed;
    int expected;
  };
  // A reply may be the button's number counted from 1, its name, or its first letter, in either
  // case; an empty line takes the default. "maybe" fits no button, so the question stays open and
  // the next line, "no", answers it.
  const Case cases[] = {
      {"n\n", IDNO}, {"2\n", IDNO}, {"Yes\n", IDYES}, {"\n", IDYES}, {"maybe\nno\n", IDNO}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    TerminalPeer peer({"messagebox", "Estimating Results from Server", "Proceed?",
                       std::to_string(MB_YESNO), answer_file});
    ASSERT_TRUE(peer.Type(c.typed));
    const std::string shown = peer.Finish();
    EXPECT_EQ(ReadAll(answer_file), std::to_string(c.expected));
    EXPECT_NE(shown.find("Estimating Results from Server"), std::string::npos) << shown;
    EXPECT_NE(shown.find("1) Yes (default)"), std::string::npos) << shown;
  }
}

TEST_F(UiScriptTest, AListOnATerminalTakesANumberOrAnOptionsText) {
  ::unsetenv("QV_UI_SCRIPT");
  const std::string answer_file = directory_.file("answer");
  struct Case {
    const char* typed;
    const char* expected;
  };
  // Typed numbers count from 1 and the index written to the file from 0, so 2 gives "1". Typing 0
  // cancels, an empty line takes the default, and 9 is out of range, so the next line, 1, is taken
  // and gives "0".
  const Case cases[] = {
      {"2\n", "1"}, {"Archive\n", "2"}, {"0\n", "cancel"}, {"\n", "0"}, {"9\n1\n", "0"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    TerminalPeer peer(
        {"list", "Choose Profile", "Profile Name:", answer_file, "Default", "Work", "Archive"});
    ASSERT_TRUE(peer.Type(c.typed));
    const std::string shown = peer.Finish();
    EXPECT_EQ(ReadAll(answer_file), c.expected);
    EXPECT_NE(shown.find("2) Work"), std::string::npos) << shown;
  }
}

// A question waiting on the terminal still lets the process's windows answer other processes.
TEST_F(UiScriptTest, AQuestionOnTheTerminalKeepsTheWindowsAnswering) {
  ::unsetenv("QV_UI_SCRIPT");
  const std::string answer_file = directory_.file("answer");
  TerminalPeer peer(
      {"windowbox", "QvAsking", "Still there?", directory_.file("received"), answer_file});
  // The window belongs to the other process and appears some time after its start, so the test
  // polls for it before sending.
  ASSERT_TRUE(qv::testing::Eventually([] { return FindWindowA("QvAsking", nullptr) != nullptr; }));
  DWORD_PTR result = 0;
  // Nothing has been typed yet, so the question is still open when the window has to answer 40 + 2
  // = 42. The time limit makes a peer that serves no messages fail the test instead of hanging it.
  EXPECT_EQ(SendMessageTimeoutA(FindWindowA("QvAsking", nullptr), WM_USER + 1, 40, 2, SMTO_NORMAL,
                                5000, &result),
            1);
  EXPECT_EQ(result, 42u);
  // Typed only after the message was answered; an earlier reply could have ended the question
  // first.
  ASSERT_TRUE(peer.Type("no\n"));
  const std::string shown = peer.Finish();
  EXPECT_EQ(ReadAll(answer_file), std::to_string(IDNO));
  EXPECT_NE(shown.find("Still there?"), std::string::npos) << shown;
}

// A dialog keeps rules of its own kind in the same script and records its own lines.
TEST_F(UiScriptTest, OtherKindsOfPromptUseTheSameScript) {
  UseScript(
      "dialog caption=\"Define Reports\" answer=\"Sales\"\n"
      "dialog caption=\"Define Reports\" answer=delete repeat\n");
  // Accepts every answer, so these calls depend on the order and counts of the rules alone.
  const auto any = [](const qv::ui::ScriptedAnswer&) { return true; };
  const auto first = qv::ui::TakeScriptedAnswer("dialog", "Define Reports", "", any);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->value, "Sales");
  EXPECT_TRUE(first->quoted);
  // A refused answer is passed over and kept.
  EXPECT_FALSE(qv::ui::TakeScriptedAnswer(
      "dialog", "Define Reports", "",
      [](const qv::ui::ScriptedAnswer& a) { return a.value != "delete"; }));
  // The refusal above did not spend the rule, and being a repeating one it also remains for the
  // next check.
  const auto second = qv::ui::TakeScriptedAnswer("dialog", "Define Reports", "", any);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->value, "delete");
  EXPECT_FALSE(second->quoted);
  // A repeating rule with this caption is still there, so only the different kind keeps it from
  // answering.
  EXPECT_FALSE(qv::ui::TakeScriptedAnswer("messagebox", "Define Reports", "", any));

  qv::ui::ClearTranscript();
  // A field marked false is written bare, the others quoted and escaped, so the caption's quotes
  // and line break stay within one transcript line.
  qv::ui::RecordEvent(
      "dialog",
      {{"id", "101", false}, {"caption", "Define \"Reports\"\n"}, {"action", "OK", false}});
  EXPECT_EQ(qv::ui::Transcript(),
            std::vector<std::string>{R"(dialog id=101 caption="Define \"Reports\"\n" action=OK)"});
}

}  // namespace

#include "extension/catalogue/program_launch.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "extension/catalogue/catalogue_test_support.h"

namespace {

using catalogue_testing::Bytes;
using catalogue_testing::CatalogueFixture;
using catalogue_testing::ReadBytes;
using catalogue_testing::TranscriptOf;

constexpr char kDesignerClass[] = "QVW::MDI_DEFAULT";
constexpr char kDesignerTitle[] = "Quorvel Reports Designer for Exchange";

// What a program window of this process received by WM_COPYDATA.
struct Received {
  HWND window;
  // The message's wParam, by which WM_COPYDATA names the sending window.
  WPARAM sender;
  ULONG_PTR kind;
  // A copy of the block, since the pointer in WM_COPYDATA is valid only while the message is being
  // handled.
  std::vector<BYTE> data;
};
// Global because a window procedure has no access to the fixture. SetUp empties it, and tests that
// open several reports empty it again before each one, so that a count of one means the latest
// call.
std::vector<Received> received;

// Runs inside the sender's SendMessage call when both are on one thread, so a test can look at
// `received` as soon as the open call returns, without pumping messages.
LRESULT CALLBACK RecordingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_COPYDATA) {
    const auto* copy = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
    const BYTE* bytes = static_cast<const BYTE*>(copy->lpData);
    received.push_back(
        {window, wParam, copy->dwData, std::vector<BYTE>(bytes, bytes + copy->cbData)});
    // A nonzero result tells the sender that the data was taken.
    return 1;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

// The open-file block the programs expect for `path`.
std::vector<BYTE> OpenFileBlock(const std::string& path) {
  // Two leading bytes plus a field of 260 make 262. The zero fill supplies the terminator and
  // clears the rest of the field, so the comparison also covers the bytes behind the path. The
  // path may have at most 259 characters: one of 260 would leave no NUL, and a longer one would be
  // copied past the end.
  std::vector<BYTE> block(262, 0);
  block[0] = 0x06;
  block[1] = 0x01;
  std::copy(path.begin(), path.end(), block.begin() + 2);
  return block;
}

// Polls up to 200 times at 50 ms, so about 10 seconds, and then asks once more so that a condition
// met during the last sleep still counts.
bool WaitFor(const std::function<bool()>& done) {
  for (int i = 0; i < 200; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return done();
}

// Gives a test its own program directory with two recording scripts, and a window class for posing
// as a running designer. Tests create the window themselves, because its presence decides whether
// a launch becomes a message or a new process.
class ProgramLaunch : public CatalogueFixture {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(CatalogueFixture::SetUp());
    received.clear();
    programs = home_.file("program files");
    std::filesystem::create_directories(programs);
    // Has to come before the first launch of a test: the full program paths are built from this
    // directory on first use and then kept.
    ExtensionState().programDirectory = programs;
    for (const char* name : {"QVW32.EXE", "QVV32.EXE"}) {
      // Each stand-in program writes its argument count and arguments, one a line.
      const std::string out = home_.file(std::string(name) + ".args");
      const std::string script = programs + "/" + name;
      // The script writes to a ".part" file and renames it at the end. ArgumentsOf waits for the
      // final name, so it cannot read a half-written list.
      std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '" << out
                            << ".part'\nmv '" << out << ".part' '" << out << "'\n";
      ::chmod(script.c_str(), 0755);
    }
    // A class name can be registered once per process and a second RegisterClassA would fail, so
    // the static runs this for the first test and keeps the result for the later ones.
    static const bool registered = [] {
      WNDCLASSA windowClass{};
      windowClass.lpfnWndProc = RecordingProc;
      windowClass.hInstance = GetModuleHandleA(nullptr);
      windowClass.lpszClassName = kDesignerClass;
      return RegisterClassA(&windowClass) != 0;
    }();
    ASSERT_TRUE(registered);
  }

  // A window left open would be found by the next test as a running designer, and its launch would
  // go to that window instead of starting the script.
  void TearDown() override {
    for (HWND window : windows) DestroyWindow(window);
    CatalogueFixture::TearDown();
  }

  // The window is created without WS_VISIBLE, so a test can tell that a launch brought it up. It
  // is also noted in `windows` for TearDown to destroy.
  HWND MakeDesignerWindow(const char* title) {
    HWND window = CreateWindowExA(0, kDesignerClass, title, WS_OVERLAPPEDWINDOW, 0, 0, 100, 100,
                                  nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    EXPECT_TRUE(window);
    windows.push_back(window);
    return window;
  }

  // The arguments the stand-in program `name` was started with (waits for it to write them).
  std::vector<std::string> ArgumentsOf(const char* name) {
    const std::string out = home_.file(std::string(name) + ".args");
    EXPECT_TRUE(WaitFor([&] { return std::filesystem::exists(out); })) << name << " did not run";
    std::ifstream in(out);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    // Tells an empty file from a start without arguments. Started with none, the script still
    // writes the count "0", and the caller gets an empty list; a file with no line at all gives
    // "(nothing)", which matches no expected list.
    if (lines.empty()) return {"(nothing)"};
    lines.erase(lines.begin());  // the count, which the lines themselves show
    return lines;
  }

  // Looks once and does not wait, unlike ArgumentsOf, which is the one to use where a start is
  // expected.
  bool Started(const char* name) {
    return std::filesystem::exists(home_.file(std::string(name) + ".args"));
  }

  std::string programs;
  // Windows still to be destroyed by TearDown. A test that destroys one itself must take it out of
  // here.
  std::vector<HWND> windows;
};

// The class must match exactly, while the title may have text before or after the wanted part, as
// with an open report's name. Case counts, and a title holding just the beginning of the text does
// not match.
TEST_F(ProgramLaunch, TheWindowIsFoundByExactClassAndTheTitlesText) {
  struct Case {
    const char* title;
    bool found;
  } cases[] = {
      {"Quorvel Reports Designer for Exchange", true},
      {"Quorvel Reports Designer for Exchange - Weekly.rpt", true},
      {"[Draft] Quorvel Reports Designer for Exchange", true},
      {"Quorvel Reports Designer", false},
      {"quorvel reports designer for exchange", false},
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    HWND window = MakeDesignerWindow(c.title);
    EXPECT_EQ(FindProgramWindow(kDesignerClass, kDesignerTitle), c.found ? window : nullptr);
    // The same title under another class must not match, so the title alone is not enough.
    EXPECT_EQ(FindProgramWindow("QVV32MainFrame", kDesignerTitle), nullptr);
    // Removed before the next case, as a leftover window with a matching title would be found in
    // place of the new one. Popping it keeps TearDown from destroying it a second time.
    DestroyWindow(window);
    windows.pop_back();
  }
}

TEST_F(ProgramLaunch, ARunningDesignerIsBroughtUpAndSentTheOpenFileBlock) {
  HWND window = MakeDesignerWindow("Quorvel Reports Designer for Exchange - Weekly.rpt");
  // Without this the visibility check at the end would prove nothing.
  ASSERT_FALSE(IsWindowVisible(window));
  // 1 + 254 + 4 = 259, the longest path the field takes; with its NUL it fills the 260 bytes to
  // the last one.
  const std::string longest = "/" + std::string(254, 'r') + ".rpt";  // 259 characters
  ASSERT_EQ(longest.size(), 259u);
  for (const std::string& path : {std::string("/tmp/qv/Weekly report.rpt"), longest}) {
    SCOPED_TRACE(path.size());
    received.clear();
    EXPECT_TRUE(OpenInDesigner(path.c_str()));
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].window, window);
    EXPECT_EQ(received[0].kind, 2u);
    // The sender is the active window of the calling thread, which is this thread, so the same
    // call gives the same value here.
    EXPECT_EQ(received[0].sender, reinterpret_cast<WPARAM>(GetActiveWindow()));
    EXPECT_EQ(received[0].data, OpenFileBlock(path));
  }
  EXPECT_TRUE(IsWindowVisible(window));
  EXPECT_FALSE(Started("QVW32.EXE"));
  // With a null argument a running program is merely brought to the front, which counts as true.
  // No viewer window exists, so the viewer is started instead and the result is false.
  EXPECT_TRUE(StartDesigner(nullptr));
  EXPECT_FALSE(StartViewer(nullptr));
  // Both paths are filled in by now, because each program has been asked for at least once.
  EXPECT_EQ(ExtensionState().designerPath, programs + "/QVW32.EXE");
  EXPECT_EQ(ExtensionState().viewerPath, programs + "/QVV32.EXE");
}

// The open-file field holds 259 characters and the NUL: a longer path is refused, never cut, and
// no program gets it.
TEST_F(ProgramLaunch, APathTooLongForTheOpenFileBlockIsRefused) {
  MakeDesignerWindow(kDesignerTitle);
  // 1 + 255 + 4 = 260, one character more than fits beside the NUL.
  const std::string tooLong = "/" + std::string(255, 'r') + ".rpt";
  ASSERT_EQ(tooLong.size(), 260u);
  EXPECT_FALSE(OpenInDesigner(tooLong.c_str()));
  // No viewer is running, so this path would have gone on a command line, where the field's size
  // does not matter. It is refused all the same: the limit holds for both routes.
  EXPECT_FALSE(OpenInViewer(tooLong.c_str()));
  EXPECT_TRUE(received.empty());
  auto boxes = TranscriptOf("messagebox");
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0],
            "messagebox caption=\"Quorvel Reports Client Extension\" text=\"The report path is too "
            "long to be opened:\\n" +
                tooLong + "\" buttons=OK icon=EXCLAMATION default=IDOK answer=IDOK by=default");
  // Null is treated like an empty path. The boxes were collected before these calls, so the count
  // of two belongs to the long paths alone.
  EXPECT_FALSE(OpenInDesigner(""));
  EXPECT_FALSE(OpenInViewer(nullptr));
  EXPECT_TRUE(received.empty());
  EXPECT_FALSE(Started("QVV32.EXE"));
}

// A designer in another process gets the block through the desktop.
TEST_F(ProgramLaunch, ADesignerOfAnotherProcessGetsTheOpenFileBlock) {
  // A helper program that opens a window of the given class and title in its own process and
  // writes the block it receives to `out`.
  const std::string peer = (qv::testing::BuildDir() / "tests" / "win_desktop_peer").string();
  const std::string out = home_.file("peer.out");
  std::string line = qv::JoinCommandLine(
      {peer, "window", kDesignerClass, "Quorvel Reports Designer for Exchange - Sales", out});
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  // CreateProcessA may write into the command line it is given, so it gets the string's own buffer
  // and not a constant.
  ASSERT_TRUE(CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                             &startup, &process));
  // The new process needs time to create its window. Opening the report earlier would find no
  // designer and start the script.
  ASSERT_TRUE(WaitFor([] { return FindProgramWindow(kDesignerClass, kDesignerTitle) != nullptr; }));
  HWND window = FindProgramWindow(kDesignerClass, kDesignerTitle);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  // Shows that the window found is the peer's and not one of this process, which is what makes
  // this a test across processes.
  EXPECT_EQ(owner, process.dwProcessId);

  const std::string path = "/home/ann/my reports/Sales by region.rpt";
  EXPECT_TRUE(OpenInDesigner(path.c_str()));
  // No wait is needed, since the open-file message is sent and waited for: the peer has handled it
  // when OpenInDesigner returns.
  std::vector<char> data = ReadBytes(out);
  EXPECT_EQ(std::vector<BYTE>(data.begin(), data.end()), OpenFileBlock(path));
  EXPECT_FALSE(Started("QVW32.EXE"));

  // Closing the window ends the peer. The wait on its handle, at most 10 seconds, keeps it from
  // outliving the test and being found by the next one.
  SendMessageA(window, WM_CLOSE, 0, 0);
  EXPECT_EQ(WaitForSingleObject(process.hProcess, 10000), WAIT_OBJECT_0);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
}

// Without a running program the program is started with the report path as its one argument,
// blanks and all; a window with only part of the title is not the program.
TEST_F(ProgramLaunch, WithoutARunningProgramItIsStartedWithThePathQuoted) {
  // Has the right class but lacks "for Exchange", so it must be passed over and the script
  // started.
  MakeDesignerWindow("Quorvel Reports Designer");
  const std::string path = "/home/ann/my reports/Sales by region.rpt";
  EXPECT_TRUE(OpenInDesigner(path.c_str()));
  // One element although the path holds three blanks: unquoted, it would have arrived as four
  // arguments.
  EXPECT_EQ(ArgumentsOf("QVW32.EXE"), std::vector<std::string>{path});
  EXPECT_TRUE(received.empty());

  EXPECT_FALSE(StartViewer(nullptr));
  // The empty list means that the script ran and counted no arguments, not that it failed to run.
  EXPECT_EQ(ArgumentsOf("QVV32.EXE"), std::vector<std::string>{});
  EXPECT_TRUE(TranscriptOf("messagebox").empty());
}

TEST_F(ProgramLaunch, AProgramThatCannotBeStartedIsTold) {
  // Changed before anything is launched, since a path built earlier would still point at the
  // working scripts.
  ExtensionState().programDirectory = home_.file("nowhere");
  EXPECT_FALSE(StartDesigner("/tmp/a.rpt"));
  EXPECT_FALSE(LaunchProgram("/no/such/program --flag"));
  // The box shows the whole command line, arguments included. A path without blanks appears in it
  // without quotes.
  EXPECT_EQ(TranscriptOf("messagebox"),
            (std::vector<std::string>{
                "messagebox caption=\"CQvwReport\" text=\"'" + home_.file("nowhere") +
                    "/QVW32.EXE /tmp/a.rpt' cannot be started !\" buttons=OK icon=NONE "
                    "default=IDOK answer=IDOK by=default",
                "messagebox caption=\"CQvwReport\" text=\"'/no/such/program --flag' cannot be "
                "started !\" buttons=OK icon=NONE default=IDOK answer=IDOK by=default"}));
}

// Reports attached to ordinary messages of a folder.
class AttachedReports : public ProgramLaunch {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(ProgramLaunch::SetUp());
    inbox = MakeFolder(root.get(), "Inbox");
    ASSERT_TRUE(inbox);
  }

  // A saved, unread message with attachments of the given file names (each of 500 bytes), and
  // its entry identifier.
  std::vector<BYTE> MessageWith(const std::vector<std::string>& fileNames) {
    MapiPtr<IMessage> message;
    EXPECT_EQ(inbox->CreateMessage(nullptr, 0, message.put()), S_OK);
    // The store counts a message as read or unread by its flags, and a client may set them only
    // before the first save. Zero leaves MSGFLAG_READ off, so a read mark found later comes from
    // the code under test.
    SPropValue unread{};
    unread.ulPropTag = PR_MESSAGE_FLAGS;
    unread.Value.l = 0;
    EXPECT_EQ(message->SetProps(1, &unread, nullptr), S_OK);
    for (const std::string& name : fileNames) {
      MapiPtr<IAttach> attachment;
      ULONG number = 0;
      EXPECT_EQ(message->CreateAttach(nullptr, 0, &number, attachment.put()), S_OK);
      std::vector<char> bytes = Bytes(500);
      SPropValue props[3] = {};
      props[0].ulPropTag = PR_ATTACH_METHOD;
      props[0].Value.l = ATTACH_BY_VALUE;
      props[1].ulPropTag = PR_ATTACH_FILENAME_A;
      props[1].Value.lpszA = const_cast<LPSTR>(name.c_str());
      props[2].ulPropTag = PR_ATTACH_DATA_BIN;
      props[2].Value.bin.cb = static_cast<ULONG>(bytes.size());
      props[2].Value.bin.lpb = reinterpret_cast<LPBYTE>(bytes.data());
      EXPECT_EQ(attachment->SetProps(3, props, nullptr), S_OK);
      // The attachment has to be saved before the message: it becomes part of the stored message
      // with the message's own SaveChanges below.
      EXPECT_EQ(attachment->SaveChanges(0), S_OK);
    }
    EXPECT_EQ(message->SaveChanges(0), S_OK);
    std::vector<BYTE> entryId;
    // Read after the save, because a new message need not have an entry identifier before that.
    EXPECT_EQ(ReadEntryId(message.get(), entryId), S_OK);
    return entryId;
  }

  // Opens the message afresh by its identifier, so the answer comes from the store and not from an
  // object that was open while the flag changed.
  bool IsRead(std::vector<BYTE>& entryId) {
    MapiPtr<IMessage> message;
    ULONG type = 0;
    EXPECT_EQ(store->OpenEntry(static_cast<ULONG>(entryId.size()),
                               reinterpret_cast<LPENTRYID>(entryId.data()), nullptr, 0, &type,
                               message.put_as<IUnknown>()),
              S_OK);
    LPSPropValue flags = nullptr;
    EXPECT_EQ(HrGetOneProp(message.get(), PR_MESSAGE_FLAGS, &flags), S_OK);
    MapiBuffer<SPropValue> held(flags);
    // Without the property the answer is unread. `held` still owns the buffer here and lets it go
    // on return.
    return flags && (flags->Value.l & MSGFLAG_READ);
  }

  bool Open(std::vector<BYTE>& entryId, ReportProgram program) {
    return OpenAttachedReport(nullptr, store.get(), static_cast<ULONG>(entryId.size()),
                              reinterpret_cast<LPENTRYID>(entryId.data()), program);
  }

  MapiPtr<IMAPIFolder> inbox;
};

// The name has to end in ".rpt" in some case: "a.rpt.bak" merely contains it, and "rpt" has no
// dot. With two reports attached the first one wins. The designer window stays open throughout, so
// reports arrive as messages.
TEST_F(AttachedReports, TheFirstAttachmentWithAReportExtensionIsOpened) {
  MakeDesignerWindow(kDesignerTitle);
  struct Case {
    std::vector<std::string> attachments;
    const char* opened;  // null: none, the designer is only brought up
  } cases[] = {
      {{"report.RPT"}, "report.RPT"},
      {{"a.doc", "b.rpt"}, "b.rpt"},
      {{"first.Rpt", "second.rpt"}, "first.Rpt"},
      {{"a.rpt.bak"}, nullptr},
      {{"rpt", "a.doc"}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.attachments.front());
    received.clear();
    std::vector<BYTE> entryId = MessageWith(c.attachments);
    EXPECT_EQ(Open(entryId, ReportProgram::kDesigner), c.opened != nullptr);
    // The read mark goes with a report having been opened; a message without one stays unread.
    EXPECT_EQ(IsRead(entryId), c.opened != nullptr);
    if (!c.opened) {
      EXPECT_TRUE(received.empty());
      continue;
    }
    ASSERT_EQ(received.size(), 1u);
    // The extracted file keeps the attachment's name, case included, in the temporary directory of
    // this process.
    const std::string path = catalogue_testing::ProcessTempDir() / c.opened;
    EXPECT_EQ(received[0].data, OpenFileBlock(path));
    EXPECT_EQ(ReadBytes(path), Bytes(500));
    // The file is also listed in the extension state, last in the list because it is the newest.
    EXPECT_EQ(ExtensionState().temporaryFiles.Paths().back(), path);
  }
  EXPECT_FALSE(Started("QVW32.EXE"));
  EXPECT_TRUE(TranscriptOf("messagebox").empty());
}

TEST_F(AttachedReports, WithoutAReportTheDesignerStartsEmptyAndTheViewerTells) {
  std::vector<BYTE> bak = MessageWith({"a.rpt.bak"});
  // False although the designer does start, because the result says whether a report was opened.
  EXPECT_FALSE(Open(bak, ReportProgram::kDesigner));
  EXPECT_EQ(ArgumentsOf("QVW32.EXE"), std::vector<std::string>{});

  std::vector<BYTE> none = MessageWith({});
  EXPECT_FALSE(Open(none, ReportProgram::kViewer));
  EXPECT_FALSE(Started("QVV32.EXE"));
  EXPECT_EQ(TranscriptOf("messagebox"),
            std::vector<std::string>{
                "messagebox caption=\"Quorvel Reports Client Extension\" text=\"Cannot find "
                "attached report file in the selected message.\" buttons=OK icon=EXCLAMATION "
                "default=IDOK answer=IDOK by=default"});
  // Neither message led to a file on disk.
  EXPECT_TRUE(ExtensionState().temporaryFiles.Paths().empty());
}

TEST_F(AttachedReports, AReportThatCannotBeWrittenIsNotOpened) {
  MakeDesignerWindow(kDesignerTitle);
  std::vector<BYTE> entryId = MessageWith({"report.rpt"});
  // Makes the first WriteFile call fail once with a full disk, so the attachment is found but its
  // copy cannot be completed.
  ASSERT_TRUE(QvFileFaultFailCall("WriteFile", 1, ERROR_DISK_FULL, QV_FILE_FAULT_ONCE));
  EXPECT_FALSE(Open(entryId, ReportProgram::kViewer));
  EXPECT_TRUE(received.empty());
  EXPECT_FALSE(IsRead(entryId));
  EXPECT_FALSE(Started("QVV32.EXE"));
  // An identifier the store cannot open must end in false as well.
  std::vector<BYTE> unknown = {1, 2, 3};
  EXPECT_FALSE(Open(unknown, ReportProgram::kViewer));

  // Written whole, but its path is too long to hand over: the message stays unread.
  qv::ui::ClearTranscript();
  // The name has 240 + 4 = 244 characters, which a file system still takes. With a separator and a
  // directory of 15 characters or more, the path reaches 260 and passes the limit of 259.
  std::vector<BYTE> longName = MessageWith({std::string(240, 'n') + ".rpt"});
  EXPECT_FALSE(Open(longName, ReportProgram::kDesigner));
  EXPECT_TRUE(received.empty());
  EXPECT_FALSE(IsRead(longName));
  auto boxes = TranscriptOf("messagebox");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].find("The report path is too long to be opened"), std::string::npos);
}

}  // namespace

/*
 * Starts a second process that owns a window and checks, through the ordinary window calls, that
 * the two processes can find, message, show and lose each other's top-level windows. The fixture
 * creates a visible window in this process; a test that needs the other side then starts a peer,
 * waits for its window to appear and works on the handle FindWindowA returns. What the peer
 * receives comes back through a file in a temporary directory, and what it sends here ends up in a
 * global that TestProc fills. That global and the list filled by Collect outlive a single call, so
 * tests clear them before relying on them.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "qv/config.h"
#include "temp_home.h"
#include "test_fixtures/peer_process.h"
#include "windows.h"

namespace {

namespace fs = std::filesystem;
using qv::testing::Eventually;
using qv::testing::PeerProcess;

constexpr char kPeerClass[] = "QVV32MainFrame";
constexpr char kPeerTitle[] = "Quorvel Reports Viewer for Exchange";

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The test's own top-level window: the peer finds it by class and sends it "ping".
std::string pinged;
LRESULT CALLBACK TestProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_COPYDATA) {
    const auto* copy = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
    // Copies by length because the data need not end in a NUL, and copies at once because the
    // pointer is valid only while the message is being handled.
    pinged.assign(static_cast<const char*>(copy->lpData), copy->cbData);
    // Tests that have the peer send here expect this 42 back as the peer's own answer, which shows
    // that the result made the whole round trip.
    return 42;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

class DesktopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WNDCLASSA window_class{};
    window_class.lpfnWndProc = TestProc;
    window_class.lpszClassName = "QvDesktopTest";
    ASSERT_NE(RegisterClassA(&window_class), 0);
    own_ = CreateWindowExA(0, "QvDesktopTest", "desktop test", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0,
                           0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(own_, nullptr);
  }

  // Starts a peer showing the viewer's main window and waits until it is on the desktop.
  std::unique_ptr<PeerProcess> StartPeer(const char* class_name = kPeerClass,
                                         const char* title = kPeerTitle, bool hang = false) {
    // The order is the peer's command line: mode, class, title, then the file in which it records
    // what it receives.
    std::vector<std::string> arguments = {"window", class_name, title, received_};
    if (hang) arguments.push_back("hang");
    auto peer = std::make_unique<PeerProcess>(arguments);
    EXPECT_TRUE(peer->started());
    // A started process has not necessarily published its window yet, so a lookup made straight
    // away could find nothing. The checks here are EXPECT because ASSERT can only be used in a
    // function returning void.
    EXPECT_TRUE(Eventually([&] { return FindWindowA(class_name, title) != nullptr; }));
    return peer;
  }

  // The directory is named by the decimal process id: process 1234 has desktop/1234 under the
  // runtime directory, holding its socket and window files.
  fs::path DesktopEntry(DWORD pid) {
    return qv::config::RuntimeDir() / "desktop" / std::to_string(pid);
  }

  // Must stay declared before received_, whose initializer calls it; members are initialized in
  // declaration order.
  qv::testing::TempDir directory_;
  std::string received_ = directory_.file("received");
  HWND own_ = nullptr;
};

std::vector<HWND> enumerated;
// Returning TRUE keeps the enumeration going. Windows arrive from the top down, so the front of
// the list is the topmost one.
BOOL CALLBACK Collect(HWND window, LPARAM) {
  enumerated.push_back(window);
  return TRUE;
}

TEST_F(DesktopTest, AnotherProcessesWindowIsFoundAndDescribed) {
  auto peer = StartPeer();
  // Class and title are matched without regard to case, so these spellings must find the same
  // window as the original ones.
  const HWND viewer = FindWindowA("qvv32mainframe", "QUORVEL REPORTS VIEWER FOR EXCHANGE");
  ASSERT_NE(viewer, nullptr);
  EXPECT_NE(viewer, own_);
  EXPECT_EQ(FindWindowA(kPeerClass, kPeerTitle), viewer);  // the same handle each time
  EXPECT_TRUE(IsWindow(viewer));
  EXPECT_TRUE(IsWindowVisible(viewer));

  char text[256];
  EXPECT_EQ(GetClassNameA(viewer, text, sizeof text), static_cast<int>(std::strlen(kPeerClass)));
  EXPECT_STREQ(text, kPeerClass);
  EXPECT_EQ(GetWindowTextA(viewer, text, sizeof text), static_cast<int>(std::strlen(kPeerTitle)));
  EXPECT_STREQ(text, kPeerTitle);
  DWORD process = 0;
  // On Linux a process's main thread has the process id as its thread id, so the returned thread
  // can be compared with the pid.
  EXPECT_EQ(GetWindowThreadProcessId(viewer, &process), peer->pid());  // its main thread
  EXPECT_EQ(process, peer->pid());

  // Enumeration sees both processes' windows, the peer's newer window on top.
  enumerated.clear();
  ASSERT_TRUE(EnumWindows(Collect, 0));
  const auto viewer_at = std::find(enumerated.begin(), enumerated.end(), viewer);
  const auto own_at = std::find(enumerated.begin(), enumerated.end(), own_);
  ASSERT_NE(viewer_at, enumerated.end());
  ASSERT_NE(own_at, enumerated.end());
  // A smaller position means nearer the top.
  EXPECT_LT(viewer_at, own_at);
  ASSERT_TRUE(SetForegroundWindow(own_));
  enumerated.clear();
  ASSERT_TRUE(EnumWindows(Collect, 0));
  EXPECT_EQ(enumerated.front(), own_);
}

// The open-file message: a 262-byte block, a 16-bit length and a NUL-terminated path.
TEST_F(DesktopTest, CopyDataDeliversExactlyTheBytesAndReturnsTheAnswer) {
  auto peer = StartPeer();
  const HWND viewer = FindWindowA(kPeerClass, nullptr);
  ASSERT_NE(viewer, nullptr);

  unsigned char block[262] = {};
  // The length is stored low byte first: 0x06 and 0x01 make 0x0106, which is 262, the size of the
  // whole block.
  block[0] = 0x06;
  block[1] = 0x01;
  const std::string path = "/tmp/reports/Folder report \xC3\xBC.rpt";
  // The extra byte copies the terminating NUL. The path is 33 bytes, so bytes 2 to 35 are written
  // and the rest of the block stays zero.
  std::memcpy(block + 2, path.c_str(), path.size() + 1);
  COPYDATASTRUCT copy{2, sizeof block, block};
  const LRESULT answer = SendMessageA(viewer, WM_COPYDATA, reinterpret_cast<WPARAM>(own_),
                                      reinterpret_cast<LPARAM>(&copy));
  // The answer carries the received byte count on top of 0x7000, so 262 bytes give 0x7106 and the
  // empty message below gives 0x7000 itself.
  EXPECT_EQ(answer, 0x7000 + 262);
  // The explicit size keeps the zeros after the path in the comparison; building the string from a
  // plain pointer would stop at the first NUL.
  EXPECT_EQ(ReadAll(received_), std::string(reinterpret_cast<const char*>(block), sizeof block));
  EXPECT_EQ(ReadAll(received_ + ".sender"),
            "QvDesktopTest");  // the sender's window, seen from there

  // Zero bytes with a null pointer is a valid message, here also without a sender window. The
  // record must now be empty, not still hold the earlier block.
  COPYDATASTRUCT empty{2, 0, nullptr};
  EXPECT_EQ(SendMessageA(viewer, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&empty)), 0x7000);
  EXPECT_EQ(ReadAll(received_), "");
}

TEST_F(DesktopTest, ValueMessagesAndTitlesCrossToo) {
  auto peer = StartPeer();
  const HWND viewer = FindWindowA(kPeerClass, nullptr);
  ASSERT_NE(viewer, nullptr);
  EXPECT_EQ(SendMessageA(viewer, WM_USER + 1, 40, 2), 42);
  ASSERT_TRUE(SetWindowTextA(viewer, "Quorvel Reports Viewer for Exchange - Sales.rpt"));
  // There is no waiting here: the new title must already be published when SetWindowTextA returns.
  EXPECT_EQ(FindWindowA(kPeerClass, "Quorvel Reports Viewer for Exchange - Sales.rpt"), viewer);
  // A message whose parameters are pointers cannot be taken over there.
  char buffer[64];
  // Zero is also a possible ordinary result, so the error code is cleared first and then tells a
  // refusal apart. The buffer's address means nothing in the peer's address space.
  SetLastError(0);
  EXPECT_EQ(SendMessageA(viewer, WM_GETTEXT, sizeof buffer, reinterpret_cast<LPARAM>(buffer)), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

// While this thread waits for the peer, the peer sends to this thread's window: the wait handles
// it, or the two would wait for each other until the time limit.
TEST_F(DesktopTest, AWaitingSenderHandlesMessagesSentToIt) {
  auto peer = StartPeer();
  const HWND viewer = FindWindowA(kPeerClass, nullptr);
  ASSERT_NE(viewer, nullptr);
  pinged.clear();
  DWORD_PTR answer = 0;
  // The peer answers this message only after sending "ping" to the window here. TestProc therefore
  // runs on this thread inside the call, fills pinged and returns 42, which the peer passes back
  // as its answer; the 1 only says that the call succeeded.
  ASSERT_EQ(SendMessageTimeoutA(viewer, WM_USER + 2, 0, 0, SMTO_NORMAL, 5000, &answer), 1);
  EXPECT_EQ(answer, 42u);
  EXPECT_EQ(pinged, "ping");
}

// A child forked without starting another program runs the exit handlers of this process when it
// exits: they must not take down the parent's listener or entry.
TEST_F(DesktopTest, AForkedChildThatExitsLeavesTheParentsEntryAlone) {
  auto peer = StartPeer();
  const HWND viewer = FindWindowA(kPeerClass, nullptr);
  ASSERT_NE(viewer, nullptr);
  const pid_t child = ::fork();
  if (child == 0) std::exit(0);
  int status = 0;
  // Waiting for the child first ensures its exit handlers have finished before the parent's entry
  // is checked.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(std::filesystem::exists(DesktopEntry(GetCurrentProcessId()) / "socket"));
  pinged.clear();
  DWORD_PTR answer = 0;
  ASSERT_EQ(SendMessageTimeoutA(viewer, WM_USER + 2, 0, 0, SMTO_NORMAL, 5000, &answer), 1);
  EXPECT_EQ(answer, 42u);  // the peer reached this process's window through its socket
  EXPECT_EQ(pinged, "ping");
}

TEST_F(DesktopTest, ShowAndActivationRequestsReachTheOtherProcess) {
  auto peer = StartPeer();
  const HWND viewer = FindWindowA(kPeerClass, nullptr);
  ASSERT_NE(viewer, nullptr);
  ASSERT_TRUE(SetForegroundWindow(own_));

  // ShowWindow returns whether the window was visible before, not whether the call worked. A
  // minimized window still counts as visible, so the restore below returns TRUE as well.
  EXPECT_TRUE(ShowWindow(viewer, SW_MINIMIZE));  // it was visible
  EXPECT_TRUE(IsIconic(viewer));
  EXPECT_TRUE(ShowWindow(viewer, SW_SHOWNORMAL));
  EXPECT_FALSE(IsIconic(viewer));
  EXPECT_TRUE(BringWindowToTop(viewer));
  enumerated.clear();
  ASSERT_TRUE(EnumWindows(Collect, 0));
  EXPECT_EQ(enumerated.front(), viewer);

  // Puts this process's window on top first, so that the next call has a change to show.
  ASSERT_TRUE(SetForegroundWindow(own_));
  ASSERT_TRUE(SetForegroundWindow(viewer));
  // With neither class nor title given, any window matches and the topmost is returned.
  EXPECT_EQ(FindWindowA(nullptr, nullptr), viewer);
  // Expects a nonzero result, since the window was visible until this call.
  EXPECT_FALSE(ShowWindow(viewer, SW_HIDE) == FALSE);
  EXPECT_FALSE(IsWindowVisible(viewer));
  EXPECT_FALSE(DestroyWindow(viewer));  // only its own thread may
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

TEST_F(DesktopTest, APeerThatDoesNotAnswerTimesOut) {
  auto peer = StartPeer(kPeerClass, kPeerTitle, true);
  const HWND viewer = FindWindowA(kPeerClass, nullptr);
  ASSERT_NE(viewer, nullptr);
  char data[] = "x";
  COPYDATASTRUCT copy{2, 1, data};
  // The 7 is a marker: a timed-out call must leave the caller's result untouched.
  DWORD_PTR answer = 7;
  SetLastError(0);
  EXPECT_EQ(SendMessageTimeoutA(viewer, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&copy),
                                SMTO_NORMAL, 200, &answer),
            0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TIMEOUT));
  EXPECT_EQ(answer, 7u);
  // Requests its listener answers by itself still work.
  EXPECT_TRUE(ShowWindow(viewer, SW_SHOWMINNOACTIVE));
  EXPECT_TRUE(IsIconic(viewer));
}

TEST_F(DesktopTest, AWindowLeavesTheDesktopWhenItOrItsProcessGoes) {
  {
    auto peer = StartPeer();
    const HWND viewer = FindWindowA(kPeerClass, nullptr);
    ASSERT_NE(viewer, nullptr);
    // Registering the same string gives the same message number in both processes, so they need to
    // agree only on the text.
    EXPECT_EQ(SendMessageA(viewer, RegisterWindowMessageA("qv desktop peer: quit"), 0, 0), 1);
    // The exit must be waited for before looking at the entry, because the answer to the quit
    // message can arrive while the peer is still shutting down.
    EXPECT_EQ(peer->Wait(10000), 0u);
    EXPECT_FALSE(fs::exists(DesktopEntry(peer->pid())));  // removed by the process itself
    EXPECT_FALSE(IsWindow(viewer));
    EXPECT_EQ(FindWindowA(kPeerClass, nullptr), nullptr);
    SetLastError(0);
    EXPECT_EQ(SendMessageA(viewer, WM_USER + 1, 1, 1), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
  }
  {
    auto peer = StartPeer("QVW::MDI_DEFAULT", "Quorvel Reports Designer for Exchange");
    const HWND designer = FindWindowA("QVW::MDI_DEFAULT", nullptr);
    ASSERT_NE(designer, nullptr);
    // Posting only queues the message, so its effect is seen through the peer's exit and not
    // through a result.
    ASSERT_TRUE(PostMessageA(designer, WM_CLOSE, 0, 0));
    EXPECT_EQ(peer->Wait(10000), 0u);
    EXPECT_EQ(FindWindowA("QVW::MDI_DEFAULT", nullptr), nullptr);
  }
}

TEST_F(DesktopTest, TheStaleEntryOfADeadProcessIsIgnoredAndRemoved) {
  auto peer = StartPeer();
  const HWND viewer = FindWindowA(kPeerClass, nullptr);
  ASSERT_NE(viewer, nullptr);
  const fs::path entry = DesktopEntry(peer->pid());
  ASSERT_TRUE(fs::exists(entry));
  peer->Kill();  // no chance to clean up
  ASSERT_TRUE(fs::exists(entry));

  // This lookup is what removes the dead process's entry, so it has to come before the check that
  // the directory is gone.
  EXPECT_EQ(FindWindowA(kPeerClass, nullptr), nullptr);
  EXPECT_FALSE(fs::exists(entry));
  EXPECT_FALSE(IsWindow(viewer));
  COPYDATASTRUCT copy{2, 0, nullptr};
  EXPECT_EQ(SendMessageA(viewer, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&copy)), 0);
}

TEST_F(DesktopTest, MalformedWindowFilesAreSkipped) {
  auto peer = StartPeer();
  const fs::path entry = DesktopEntry(peer->pid());
  // In order: an empty file, one that stops after the class, one whose class has no closing quote,
  // and one that is complete but has a visible value other than 0 or 1.
  const char* contents[] = {"", "class \"Broken\"\n",
                            "class \"Broken\ntitle \"x\"\nvisible 1\niconic 0\nz 1\nthread 1\n",
                            "class \"Broken\"\ntitle \"x\"\nvisible 2\niconic 0\nz 1\nthread 1\n"};
  int number = 900001;
  // These files get well-formed names, 900001.window to 900004.window, so that their contents
  // alone must rule them out. The file written after them has a name that is not of that form.
  for (const char* text : contents)
    std::ofstream(entry / (std::to_string(number++) + ".window")) << text;
  std::ofstream(entry / "notawindow") << "class \"Broken\"\n";

  enumerated.clear();
  ASSERT_TRUE(EnumWindows(Collect, 0));
  EXPECT_EQ(enumerated.size(), 2u);  // the peer's window and this test's
  EXPECT_EQ(FindWindowA("Broken", nullptr), nullptr);
  EXPECT_NE(FindWindowA(kPeerClass, kPeerTitle), nullptr);
}

TEST_F(DesktopTest, OwnWindowsArePublishedPrivatelyAndWithdrawn) {
  const fs::path entry = DesktopEntry(GetCurrentProcessId());
  // A window's file is named by its handle's value in decimal.
  const fs::path file =
      entry / (std::to_string(reinterpret_cast<std::uintptr_t>(own_)) + ".window");
  ASSERT_TRUE(fs::exists(file));
  EXPECT_TRUE(fs::exists(entry / "socket"));
  // The mask leaves just the permission bits for owner, group and others, which must be exactly
  // 0700.
  EXPECT_EQ(fs::status(entry).permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_EQ(fs::status(entry.parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
  const std::string contents = ReadAll(file.string());
  EXPECT_NE(contents.find("class \"QvDesktopTest\"\n"), std::string::npos) << contents;
  EXPECT_NE(contents.find("title \"desktop test\"\n"), std::string::npos) << contents;
  EXPECT_NE(contents.find("visible 1\n"), std::string::npos) << contents;
  ASSERT_TRUE(DestroyWindow(own_));
  EXPECT_FALSE(fs::exists(file));
}

}  // namespace

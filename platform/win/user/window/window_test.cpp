/*
 * Drives the Win32 window and message functions through a procedure that logs what it receives,
 * and checks answers, last errors and the order of messages. The fixture registers the class
 * QvRecording with that procedure, and its Create helper makes windows of it. Two globals decide
 * how the procedure answers WM_NCCREATE and WM_CREATE, so a test can make creation fail; SetUp
 * resets them and the log. Windows belong to the thread that creates them, so the tests with a
 * second thread depend on which thread runs a message loop.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "windows.h"

namespace {

// The messages the test procedure received, as "WM_NAME window" lines ("parent", "child").
std::vector<std::string> received;
HWND parent_window = nullptr;
LRESULT create_answer = 0;    // what WM_CREATE answers
BOOL nccreate_answer = TRUE;  // what WM_NCCREATE answers

// Whatever is not parent_window counts as the child, so a test must set parent_window before the
// messages it wants told apart.
std::string Who(HWND window) { return window == parent_window ? "parent" : "child"; }

LRESULT CALLBACK RecordingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_NCCREATE:
      // The title is taken from the creation data because CreateWindowExA has not returned yet:
      // parent_window does not hold this handle, and Who would call the parent a child.
      received.push_back("WM_NCCREATE " +
                         std::string(reinterpret_cast<CREATESTRUCTA*>(lParam)->lpszName));
      return nccreate_answer;
    case WM_CREATE:
      received.push_back("WM_CREATE " +
                         std::string(reinterpret_cast<CREATESTRUCTA*>(lParam)->lpszName));
      return create_answer;
    case WM_DESTROY:
      received.push_back("WM_DESTROY " + Who(window));
      return 0;
    case WM_NCDESTROY:
      received.push_back("WM_NCDESTROY " + Who(window));
      return 0;
    case WM_USER:
      received.push_back("WM_USER " + std::to_string(wParam));
      // Doubling wParam gives an answer that proves the procedure ran: 21 comes back as 42.
      return static_cast<LRESULT>(wParam) * 2;
    default:
      // WM_CLOSE ends up here; its default handling destroys the window, which the test of sends
      // from another thread needs to leave its loop.
      return DefWindowProcA(window, message, wParam, lParam);
  }
}

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    received.clear();
    create_answer = 0;
    nccreate_answer = TRUE;
    WNDCLASSA window_class{};
    window_class.lpfnWndProc = RecordingProc;
    window_class.lpszClassName = "QvRecording";
    // Two slots, at byte offsets 0 and sizeof(LONG_PTR); WindowDataIsKeptPerWindow reads both and
    // the first offset beyond them.
    window_class.cbWndExtra = 2 * sizeof(LONG_PTR);
    atom_ = RegisterClassA(&window_class);
    ASSERT_NE(atom_, 0);
  }

  // The default style has neither WS_CHILD nor WS_VISIBLE, so such a window is top-level and
  // starts hidden.
  HWND Create(const char* title, DWORD style = WS_OVERLAPPEDWINDOW, HWND parent = nullptr) {
    return CreateWindowExA(0, "QvRecording", title, style, 0, 0, 100, 100, parent, nullptr, nullptr,
                           nullptr);
  }

  ATOM atom_ = 0;
};

TEST_F(WindowTest, ClassesAreUniqueByNameWithoutRegardToCase) {
  WNDCLASSA again{};
  again.lpfnWndProc = RecordingProc;
  again.lpszClassName = "QVRECORDING";
  // Cleared first, so the error read below must come from this registration and not from an
  // earlier call.
  SetLastError(0);
  EXPECT_EQ(RegisterClassA(&again), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_ALREADY_EXISTS));

  WNDCLASSA no_procedure{};
  no_procedure.lpszClassName = "QvNoProc";
  EXPECT_EQ(RegisterClassA(&no_procedure), 0);

  WNDCLASSEXA extended{};
  extended.cbSize = sizeof extended;
  extended.lpfnWndProc = RecordingProc;
  extended.lpszClassName = "QvExtended";
  const ATOM atom = RegisterClassExA(&extended);
  ASSERT_NE(atom, 0);
  const HWND window = CreateWindowExA(0, MAKEINTRESOURCEA(atom), "by atom", 0, 0, 0, 1, 1, nullptr,
                                      nullptr, nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  // A class stays registered while a window of it exists. Once the window is destroyed the same
  // request succeeds, even with the name in another case.
  EXPECT_FALSE(UnregisterClassA("QvExtended", nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_HAS_WINDOWS));
  EXPECT_TRUE(DestroyWindow(window));
  EXPECT_TRUE(UnregisterClassA("qvextended", nullptr));
  EXPECT_EQ(CreateWindowExA(0, "QvExtended", "", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr),
            nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CANNOT_FIND_WND_CLASS));
}

// WM_DESTROY goes down the tree, parent before child, and WM_NCDESTROY comes back up, child before
// parent. The parent can therefore still reach its children in WM_DESTROY, and they are gone by
// its WM_NCDESTROY.
TEST_F(WindowTest, CreationAndDestructionSendTheirMessagesInOrder) {
  parent_window = Create("parent");
  ASSERT_NE(parent_window, nullptr);
  const HWND child = Create("child", WS_CHILD | WS_VISIBLE, parent_window);
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(GetParent(child), parent_window);
  EXPECT_TRUE(DestroyWindow(parent_window));
  const std::vector<std::string> expected = {
      "WM_NCCREATE parent", "WM_CREATE parent", "WM_NCCREATE child",  "WM_CREATE child",
      "WM_DESTROY parent",  "WM_DESTROY child", "WM_NCDESTROY child", "WM_NCDESTROY parent",
  };
  EXPECT_EQ(received, expected);
  EXPECT_FALSE(IsWindow(parent_window));
  EXPECT_FALSE(IsWindow(child));
  SetLastError(0);
  EXPECT_FALSE(DestroyWindow(parent_window));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}

// A FALSE from WM_NCCREATE stops creation with no further message to the procedure. A -1 from
// WM_CREATE comes later, so the window is torn down with both destruction messages, logged as
// "child" because it is not parent_window. Neither attempt may leave a window that FindWindowA can
// find.
TEST_F(WindowTest, AProcedureCanRefuseTheCreation) {
  nccreate_answer = FALSE;
  EXPECT_EQ(Create("refused early"), nullptr);
  nccreate_answer = TRUE;
  create_answer = -1;
  EXPECT_EQ(Create("refused late"), nullptr);
  const std::vector<std::string> expected = {"WM_NCCREATE refused early",
                                             "WM_NCCREATE refused late", "WM_CREATE refused late",
                                             "WM_DESTROY child", "WM_NCDESTROY child"};
  EXPECT_EQ(received, expected);
  EXPECT_EQ(FindWindowA("QvRecording", nullptr), nullptr);
}

TEST_F(WindowTest, AChildNeedsAParent) {
  SetLastError(0);
  EXPECT_EQ(Create("orphan", WS_CHILD), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TLW_WITH_WSCHILD));
}

// Returned lengths leave out the terminating null, while the buffer size includes it: a size of 8
// yields 7 characters. The accented title below is split before its last letter because "e" is a
// hex digit and would otherwise be read as part of the escape.
TEST_F(WindowTest, NamesAndTitlesAreReadAndCut) {
  const HWND window = Create("Quorvel Reports Viewer for Exchange");
  ASSERT_NE(window, nullptr);
  char buffer[256];
  EXPECT_EQ(GetClassNameA(window, buffer, sizeof buffer), 11);
  EXPECT_STREQ(buffer, "QvRecording");
  EXPECT_EQ(GetWindowTextA(window, buffer, sizeof buffer), 35);
  EXPECT_STREQ(buffer, "Quorvel Reports Viewer for Exchange");
  EXPECT_EQ(GetWindowTextA(window, buffer, 8), 7);
  EXPECT_STREQ(buffer, "Quorvel");

  // "Grüße": the cut never leaves half of a two-byte letter.
  ASSERT_TRUE(SetWindowTextA(window,
                             "Gr\xC3\xBC\xC3\x9F"
                             "e"));
  // The length counts bytes, not letters: three of one byte and two of two bytes make 7.
  EXPECT_EQ(GetWindowTextLengthA(window), 7);
  // Four bytes leave room for three and the null, but the third would be the first half of a
  // letter, so only 2 are copied. With five bytes the whole letter fits, giving 4.
  EXPECT_EQ(GetWindowTextA(window, buffer, 4), 2);
  EXPECT_STREQ(buffer, "Gr");
  EXPECT_EQ(GetWindowTextA(window, buffer, 5), 4);
  EXPECT_STREQ(buffer, "Gr\xC3\xBC");
  // Window handles are even numbers, so this odd value cannot belong to a window.
  EXPECT_EQ(GetClassNameA(reinterpret_cast<HWND>(0x12345), buffer, sizeof buffer), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}

TEST_F(WindowTest, FindWindowComparesWithoutRegardToCase) {
  const HWND viewer = Create("Quorvel Reports Viewer for Exchange");
  const HWND other = Create("Other");
  ASSERT_NE(viewer, nullptr);
  ASSERT_NE(other, nullptr);
  struct Case {
    const char* class_name;
    const char* title;
    HWND expected;
  };
  // A null class or title matches whatever is there, while an empty title matches only a window
  // whose title is empty, and neither window here has one.
  const Case cases[] = {
      {"QvRecording", "Quorvel Reports Viewer for Exchange", viewer},
      {"qvrecording", "QUORVEL REPORTS VIEWER FOR EXCHANGE", viewer},
      {nullptr, "other", other},
      {"QvRecording", "Quorvel Reports Viewer", nullptr},  // the whole title, not a part
      {"QvRecord", nullptr, nullptr},
      {"QvRecording", "", nullptr},
      {MAKEINTRESOURCEA(atom_), "Other", other},
  };
  for (const auto& c : cases) {
    // An atom is not a readable address, so IS_INTRESOURCE must be checked before the class name
    // is printed as a string.
    EXPECT_EQ(FindWindowA(c.class_name, c.title), c.expected)
        << (c.class_name && !IS_INTRESOURCE(c.class_name) ? c.class_name : "(atom or any)") << " / "
        << (c.title ? c.title : "(any)");
  }
  // With any class and title the topmost window answers: the latest one activated.
  ASSERT_TRUE(SetForegroundWindow(viewer));
  EXPECT_EQ(FindWindowA("QvRecording", nullptr), viewer);
  ASSERT_TRUE(BringWindowToTop(other));
  EXPECT_EQ(FindWindowA("QvRecording", nullptr), other);
}

std::vector<HWND> enumerated;
// Returning FALSE ends the enumeration. With stop_after 2 the first call compares 1 < 2 and goes
// on; the second compares 2 < 2 and stops, and EnumWindows then answers FALSE itself.
BOOL CALLBACK Collect(HWND window, LPARAM stop_after) {
  enumerated.push_back(window);
  return static_cast<LPARAM>(enumerated.size()) < stop_after;
}

TEST_F(WindowTest, EnumWindowsGoesTopmostFirstAndStopsWhenAsked) {
  const HWND first = Create("first");
  const HWND second = Create("second");
  const HWND third = Create("third");
  parent_window = first;
  const HWND child = Create("child", WS_CHILD, first);
  ASSERT_NE(child, nullptr);
  ASSERT_TRUE(SetForegroundWindow(second));

  enumerated.clear();
  EXPECT_TRUE(EnumWindows(Collect, 100));
  // Activation puts second on top, and the other two follow with the newer one first.
  EXPECT_EQ(enumerated, (std::vector<HWND>{second, third, first}));  // children are not top-level

  enumerated.clear();
  EXPECT_FALSE(EnumWindows(Collect, 2));
  EXPECT_EQ(enumerated, (std::vector<HWND>{second, third}));
}

TEST_F(WindowTest, ShowStateAndActivation) {
  const HWND window = Create("shown");
  ASSERT_NE(window, nullptr);
  EXPECT_FALSE(IsWindowVisible(window));
  EXPECT_EQ(GetActiveWindow(), nullptr);

  struct Step {
    int command;
    BOOL was_visible;
    BOOL visible;
    BOOL iconic;
  };
  // Each step starts from the state the one before it left, so their order matters. SW_SHOW after
  // SW_MINIMIZE keeps the window iconic, and only SW_RESTORE clears that; was_visible always
  // repeats the visible value of the previous step.
  const Step steps[] = {
      {SW_SHOWNORMAL, FALSE, TRUE, FALSE},   {SW_MINIMIZE, TRUE, TRUE, TRUE},
      {SW_SHOW, TRUE, TRUE, TRUE},           {SW_RESTORE, TRUE, TRUE, FALSE},
      {SW_HIDE, TRUE, FALSE, FALSE},         {SW_SHOWMINIMIZED, FALSE, TRUE, TRUE},
      {SW_SHOWMAXIMIZED, TRUE, TRUE, FALSE},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.command);
    EXPECT_EQ(ShowWindow(window, step.command), step.was_visible);
    EXPECT_EQ(IsWindowVisible(window), step.visible);
    EXPECT_EQ(IsIconic(window), step.iconic);
    EXPECT_EQ((GetWindowLongPtrA(window, GWL_STYLE) & WS_VISIBLE) != 0, step.visible != FALSE);
  }
  // SW_HIDE took the active window away in the middle of the table; the two steps after it each
  // activate the window again.
  EXPECT_EQ(GetActiveWindow(), window);
  // The first value past SW_FORCEMINIMIZE, which is 11.
  EXPECT_FALSE(ShowWindow(window, 12));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));

  DWORD process = 0;
  EXPECT_EQ(GetWindowThreadProcessId(window, &process), GetCurrentThreadId());
  EXPECT_EQ(process, GetCurrentProcessId());
  EXPECT_TRUE(DestroyWindow(window));
  EXPECT_EQ(GetActiveWindow(), nullptr);
  EXPECT_EQ(GetWindowThreadProcessId(window, &process), 0u);
}

TEST_F(WindowTest, WindowDataIsKeptPerWindow) {
  const HWND window = Create("data");
  // SetWindowLongPtrA answers the previous value, so 0 here is the initial user data and the next
  // call gets 42 back.
  EXPECT_EQ(SetWindowLongPtrA(window, GWLP_USERDATA, 42), 0);
  EXPECT_EQ(SetWindowLongPtrA(window, GWLP_USERDATA, 43), 42);
  EXPECT_EQ(GetWindowLongPtrA(window, GWLP_USERDATA), 43);
  EXPECT_EQ(SetWindowLongPtrA(window, static_cast<int>(sizeof(LONG_PTR)), 7), 0);
  EXPECT_EQ(GetWindowLongPtrA(window, static_cast<int>(sizeof(LONG_PTR))), 7);
  // Writing the second slot must leave the first one untouched.
  EXPECT_EQ(GetWindowLongPtrA(window, 0), 0);
  // A stored 0 and a failure give the same answer, so only the last error, cleared beforehand, can
  // tell them apart.
  SetLastError(0);
  EXPECT_EQ(GetWindowLongPtrA(window, static_cast<int>(2 * sizeof(LONG_PTR))),
            0);  // beyond cbWndExtra
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_INDEX));
  EXPECT_EQ(GetWindowLongPtrA(window, GWLP_WNDPROC), reinterpret_cast<LONG_PTR>(&RecordingProc));
}

TEST_F(WindowTest, AMessageLoopDispatchesPostedMessagesUntilQuit) {
  const HWND window = Create("loop");
  ASSERT_TRUE(PostMessageA(window, WM_USER, 1, 0));
  ASSERT_TRUE(PostMessageA(nullptr, WM_APP, 5, 6));  // a thread message
  ASSERT_TRUE(PostMessageA(window, WM_USER, 2, 0));
  // The exit code 3 comes back as the wParam of WM_QUIT, after the messages already posted.
  PostQuitMessage(3);

  MSG message;
  // PM_NOREMOVE leaves the message in the queue, so the loop below still dispatches it and its
  // answer is the first result.
  ASSERT_TRUE(PeekMessageA(&message, window, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(message.wParam, 1u);
  // A window handle of -1 selects messages posted without a window, which lets WM_APP overtake the
  // two WM_USER messages around it.
  ASSERT_TRUE(
      PeekMessageA(&message, reinterpret_cast<HWND>(-1), 0, 0, PM_REMOVE));  // thread messages only
  EXPECT_EQ(message.message, WM_APP);
  EXPECT_EQ(message.hwnd, nullptr);
  EXPECT_EQ(message.lParam, 6);

  std::vector<LRESULT> results;
  BOOL got;
  // GetMessageA answers 0 for WM_QUIT and -1 for an error, so the comparison with 0 ends the loop
  // for both.
  while ((got = GetMessageA(&message, nullptr, 0, 0)) > 0) {
    EXPECT_FALSE(TranslateMessage(&message));
    results.push_back(DispatchMessageA(&message));
  }
  EXPECT_EQ(got, 0);
  EXPECT_EQ(message.message, WM_QUIT);
  EXPECT_EQ(message.wParam, 3u);
  // The two posted messages carry 1 and 2, which the procedure doubles.
  EXPECT_EQ(results, (std::vector<LRESULT>{2, 4}));
  EXPECT_EQ(received, (std::vector<std::string>{"WM_NCCREATE loop", "WM_CREATE loop", "WM_USER 1",
                                                "WM_USER 2"}));
  EXPECT_FALSE(PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE));  // the quit was taken once
}

TEST_F(WindowTest, GetMessageFiltersByRangeButAlwaysTakesQuit) {
  const HWND window = Create("filter");
  ASSERT_TRUE(PostMessageA(window, WM_USER + 5, 0, 0));
  ASSERT_TRUE(PostMessageA(window, WM_USER + 1, 0, 0));
  MSG message;
  // WM_USER + 5 was posted first but lies outside the range, so it is passed over and stays queued
  // until the unfiltered call below takes it.
  ASSERT_EQ(GetMessageA(&message, window, WM_USER, WM_USER + 2), 1);
  EXPECT_EQ(message.message, WM_USER + 1);
  PostQuitMessage(0);
  EXPECT_EQ(GetMessageA(&message, window, WM_USER, WM_USER + 2), 0);
  ASSERT_EQ(GetMessageA(&message, nullptr, 0, 0), 1);
  EXPECT_EQ(message.message, WM_USER + 5);
  // Handles start at 0x10000, so 0x4444 cannot name a window and the call answers -1 instead of
  // waiting.
  EXPECT_EQ(GetMessageA(&message, reinterpret_cast<HWND>(0x4444), 0, 0), -1);
}

TEST_F(WindowTest, SomeMessagesCanOnlyBeSent) {
  const HWND window = Create("sync");
  COPYDATASTRUCT copy{1, 0, nullptr};
  SetLastError(0);
  // WM_COPYDATA carries a pointer to the sender's data, which need not live until a posted message
  // is handled.
  EXPECT_FALSE(PostMessageA(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&copy)));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MESSAGE_SYNC_ONLY));
  EXPECT_FALSE(PostMessageA(reinterpret_cast<HWND>(0x4444), WM_USER, 0, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}

// A message sent from another thread runs on the window's thread, inside its message loop.
TEST_F(WindowTest, ASendFromAnotherThreadRunsInTheWindowsLoop) {
  const HWND window = Create("threads");
  const DWORD window_thread = GetCurrentThreadId();
  LRESULT answer = 0;
  DWORD_PTR timed_answer = 0;
  LRESULT timed = 0;
  std::thread sender([&] {
    EXPECT_NE(GetCurrentThreadId(), window_thread);
    // Blocks until the window's thread handles the message inside GetMessageA, which does not
    // return to its loop for a sent message.
    answer = SendMessageA(window, WM_USER, 21, 0);
    timed = SendMessageTimeoutA(window, WM_USER, 4, 0, SMTO_NORMAL, 5000, &timed_answer);
    // Posted only after both sends have been answered, so the window is not destroyed before they
    // are done.
    PostMessageA(window, WM_CLOSE, 0, 0);
  });
  MSG message;
  while (GetMessageA(&message, nullptr, 0, 0) > 0) {
    DispatchMessageA(&message);
    if (!IsWindow(window)) break;
  }
  // Joining before the loop would block the thread that has to answer, and the first send has no
  // time limit.
  sender.join();
  EXPECT_EQ(answer, 42);
  EXPECT_EQ(timed, 1);
  EXPECT_EQ(timed_answer, 8u);
  EXPECT_FALSE(IsWindow(window));
}

TEST_F(WindowTest, ASendToAThreadThatDoesNotAnswerTimesOut) {
  const HWND window = Create("busy");
  LRESULT timed = 1;
  DWORD error = 0;
  std::thread sender([&] {
    DWORD_PTR result = 0;
    // The limit is 50 milliseconds. The error is read inside the sender because the last error
    // belongs to the thread that made the call.
    timed = SendMessageTimeoutA(window, WM_USER, 1, 0, SMTO_NORMAL, 50, &result);
    error = GetLastError();
  });
  sender.join();  // this thread never looks at its queue meanwhile
  EXPECT_EQ(timed, 0);
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_TIMEOUT));
  // The sender gave up: the message is not handled later, when its parameters are gone.
  MSG message;
  // Peeking would give a message that was still pending its chance to run; the log below shows
  // that no WM_USER arrived.
  EXPECT_FALSE(PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(received, (std::vector<std::string>{"WM_NCCREATE busy", "WM_CREATE busy"}));
}

TEST_F(WindowTest, TheWindowsOfAThreadGoWithIt) {
  HWND made = nullptr;
  std::thread maker([&] { made = Create("made by a thread"); });
  // The thread must have ended before the checks, since its end is what destroys the window. The
  // join also makes its write to made visible here.
  maker.join();
  ASSERT_NE(made, nullptr);
  EXPECT_FALSE(IsWindow(made));
  EXPECT_EQ(FindWindowA("QvRecording", "made by a thread"), nullptr);
}

// Needs no registered class, so it does not use the fixture. The desktop is a valid window with a
// class name, yet EnumWindows must not list it among the top-level windows.
TEST(DesktopWindowTest, TheDesktopIsAWindowOfItsOwn) {
  const HWND desktop = GetDesktopWindow();
  ASSERT_NE(desktop, nullptr);
  EXPECT_TRUE(IsWindow(desktop));
  char name[32];
  EXPECT_GT(GetClassNameA(desktop, name, sizeof name), 0);
  enumerated.clear();
  EXPECT_TRUE(EnumWindows(Collect, 100));
  EXPECT_EQ(std::find(enumerated.begin(), enumerated.end(), desktop), enumerated.end());
}

}  // namespace

// A second process for the desktop and UI tests.
//
//   win_desktop_peer window CLASS TITLE OUTFILE [hang]
//       Shows a top-level window of CLASS titled TITLE and runs a message loop until the window
//       is closed or gets the registered message "qv desktop peer: quit".  WM_COPYDATA writes
//       the data to OUTFILE and the sending window's class name to OUTFILE.sender, and answers
//       0x7000 + the data size; WM_USER + 1 answers wParam + lParam; WM_USER + 2 sends "ping" by
//       WM_COPYDATA to the window of class "QvDesktopTest" and answers what that answered.
//       With "hang" the program shows the window and never handles a message.
//   win_desktop_peer windowbox CLASS TITLE OUTFILE ANSWERFILE
//       Shows the window as above, then a Yes/No message box (caption CLASS, text TITLE) without
//       a message loop of its own, and writes its answer to ANSWERFILE.
//   win_desktop_peer copydata CLASS TITLE TEXT OUTFILE
//       Waits (up to 10 seconds) for a top-level window of CLASS titled TITLE, sends it TEXT by
//       WM_COPYDATA and writes the answer to OUTFILE.
//   win_desktop_peer register NAME OUTFILE
//       Writes RegisterWindowMessageA(NAME) to OUTFILE.
//   win_desktop_peer messagebox CAPTION TEXT TYPE OUTFILE
//       Shows a message box (TYPE in decimal) and writes its answer to OUTFILE.
//   win_desktop_peer list CAPTION PROMPT OUTFILE OPTION...
//       Asks for one of the options (the first is the default) and writes the chosen index, or
//       "cancel", to OUTFILE.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include <vector>

#include "qv/ui_script.h"
#include "windows.h"

namespace {

std::string output_path;

void WriteFile(const std::string& path, const std::string& contents) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << contents;
}

LRESULT CALLBACK PeerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  static const UINT quit = RegisterWindowMessageA("qv desktop peer: quit");
  if (message == quit) {
    PostQuitMessage(0);
    return 1;
  }
  switch (message) {
    case WM_COPYDATA: {
      const auto* copy = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
      WriteFile(output_path, std::string(static_cast<const char*>(copy->lpData), copy->cbData));
      char sender[256] = "";
      GetClassNameA(reinterpret_cast<HWND>(wParam), sender, sizeof sender);
      WriteFile(output_path + ".sender", sender);
      return 0x7000 + static_cast<LRESULT>(copy->cbData);
    }
    case WM_USER + 1:
      return static_cast<LRESULT>(wParam) + lParam;
    case WM_USER + 2: {
      const HWND test = FindWindowA("QvDesktopTest", nullptr);
      char ping[] = "ping";
      COPYDATASTRUCT copy{7, 4, ping};
      return SendMessageA(test, WM_COPYDATA, reinterpret_cast<WPARAM>(window),
                          reinterpret_cast<LPARAM>(&copy));
    }
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcA(window, message, wParam, lParam);
  }
}

HWND ShowPeerWindow(const char* class_name, const char* title) {
  WNDCLASSA window_class{};
  window_class.lpfnWndProc = PeerProc;
  window_class.lpszClassName = class_name;
  if (RegisterClassA(&window_class) == 0) return nullptr;
  return CreateWindowExA(0, class_name, title, WS_OVERLAPPEDWINDOW | WS_VISIBLE, CW_USEDEFAULT,
                         CW_USEDEFAULT, 400, 300, nullptr, nullptr, nullptr, nullptr);
}

int RunWindow(const char* class_name, const char* title, bool hang) {
  if (ShowPeerWindow(class_name, title) == nullptr) return 3;
  if (hang) {
    for (;;) ::pause();
  }
  MSG message;
  while (GetMessageA(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "window" && (argc == 5 || argc == 6)) {
    output_path = argv[4];
    return RunWindow(argv[2], argv[3], argc == 6 && std::strcmp(argv[5], "hang") == 0);
  }
  if (mode == "windowbox" && argc == 6) {
    output_path = argv[4];
    if (ShowPeerWindow(argv[2], argv[3]) == nullptr) return 3;
    WriteFile(argv[5], std::to_string(MessageBoxA(nullptr, argv[3], argv[2], MB_YESNO)));
    return 0;
  }
  if (mode == "copydata" && argc == 6) {
    HWND target = nullptr;
    for (int tries = 0; tries < 1000 && target == nullptr; ++tries) {
      target = FindWindowA(argv[2], argv[3]);
      if (target == nullptr) Sleep(10);
    }
    if (target == nullptr) return 3;
    COPYDATASTRUCT copy{1, static_cast<DWORD>(std::strlen(argv[4])), argv[4]};
    WriteFile(argv[5], std::to_string(
                           SendMessageA(target, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&copy))));
    return 0;
  }
  if (mode == "register" && argc == 4) {
    WriteFile(argv[3], std::to_string(RegisterWindowMessageA(argv[2])));
    return 0;
  }
  if (mode == "messagebox" && argc == 6) {
    const int answer =
        MessageBoxA(nullptr, argv[3], argv[2], static_cast<UINT>(std::atoi(argv[4])));
    WriteFile(argv[5], std::to_string(answer));
    return 0;
  }
  if (mode == "list" && argc >= 6) {
    const std::vector<std::string> options(argv + 5, argv + argc);
    const auto chosen = qv::ui::ChooseFromList(argv[2], argv[3], options, 0);
    WriteFile(argv[4], chosen ? std::to_string(*chosen) : "cancel");
    return 0;
  }
  std::fprintf(stderr,
               "usage: win_desktop_peer window CLASS TITLE OUTFILE [hang] | windowbox CLASS TITLE "
               "OUTFILE ANSWERFILE | "
               "copydata CLASS TITLE TEXT OUTFILE | register NAME OUTFILE | "
               "messagebox CAPTION TEXT TYPE OUTFILE | list CAPTION PROMPT OUTFILE OPTION...\n");
  return 1;
}

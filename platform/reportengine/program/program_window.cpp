/*
 * Runs a program's main window and feeds the reports it is handed to one handler, in order. Paths
 * from the command line and from WM_COPYDATA both go through QueueOpen, which stores the path and
 * posts kOpenQueued; the loop in Run brings each post to OpenNext, which calls the handler. Close
 * and the idle watcher both post WM_CLOSE, default handling destroys the window, and WM_DESTROY
 * ends the loop. Create must come before QueueOpen and Run.
 */
#include "program_window.h"

#include <iostream>

#include "open_file_block.h"
#include "qv/ui_script.h"

namespace qv::program {

namespace {

// Posted to the window for each report queued; handled in the order queued.
constexpr UINT kOpenQueued = WM_APP + 1;

}  // namespace

ProgramWindow::ProgramWindow(ProgramIdentity identity, LifetimeRule lifetime, OpenHandler open)
    : identity_(std::move(identity)), lifetime_(lifetime), open_(std::move(open)) {}

ProgramWindow::~ProgramWindow() {
  // The watcher stops first, so its thread cannot post to a handle that is already destroyed; the
  // class goes last, because Windows does not unregister a class that still has a window.
  idle_.reset();
  if (window_ != nullptr) DestroyWindow(window_);
  UnregisterClassA(identity_.className.c_str(), nullptr);
}

bool ProgramWindow::Create() {
  WNDCLASSA windowClass{};
  windowClass.lpfnWndProc = &ProgramWindow::Procedure;
  windowClass.lpszClassName = identity_.className.c_str();
  if (RegisterClassA(&windowClass) == 0) return false;
  window_ = CreateWindowExA(0, identity_.className.c_str(), identity_.fixedTitle.c_str(),
                            WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                            CW_USEDEFAULT, nullptr, nullptr, nullptr, this);
  if (window_ == nullptr) return false;
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  GetStartupInfoA(&startup);
  ShowWindow(window_,
             (startup.dwFlags & STARTF_USESHOWWINDOW) != 0 ? startup.wShowWindow : SW_SHOWNORMAL);
  if (lifetime_.idle) {
    // The callback gets its own copy of the handle, since it runs on the watcher's thread while
    // WM_DESTROY clears window_ on this one.
    const HWND window = window_;
    idle_ = std::make_unique<IdleWatch>(*lifetime_.idle,
                                        [window] { PostMessageA(window, WM_CLOSE, 0, 0); });
  }
  return true;
}

void ProgramWindow::QueueOpen(std::string path) {
  // One post goes with each path, so OpenNext takes one path per message. The window must exist by
  // now: a post to a null handle becomes a thread message, which reaches no window procedure.
  queued_.push_back(std::move(path));
  PostMessageA(window_, kOpenQueued, 0, 0);
}

int ProgramWindow::Run() {
  MSG message{};
  while (GetMessageA(&message, nullptr, 0, 0) > 0) DispatchMessageA(&message);
  return 0;
}

void ProgramWindow::SetDocumentName(const std::string& name) {
  SetWindowTextA(window_, TitleFor(identity_.fixedTitle, name).c_str());
}

void ProgramWindow::Close() {
  if (window_ != nullptr) PostMessageA(window_, WM_CLOSE, 0, 0);
}

std::string ProgramWindow::TitleFor(const std::string& fixedTitle, const std::string& name) {
  return name.empty() ? fixedTitle : fixedTitle + " - " + name;
}

LRESULT CALLBACK ProgramWindow::Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    // CreateWindowExA was given `this` as its last argument, and it arrives here. Messages sent
    // before this one find no stored pointer and get default handling.
    const auto* create = reinterpret_cast<const CREATESTRUCTA*>(lParam);
    SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* self = reinterpret_cast<ProgramWindow*>(GetWindowLongPtrA(window, GWLP_USERDATA));
  if (self == nullptr) return DefWindowProcA(window, message, wParam, lParam);
  return self->Handle(window, message, wParam, lParam);
}

LRESULT ProgramWindow::Handle(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COPYDATA:
      return ReceiveOpenFile(*reinterpret_cast<const COPYDATASTRUCT*>(lParam));
    case kOpenQueued:
      OpenNext();
      return 0;
    case WM_DESTROY:
      // Clearing the handle keeps the destructor from destroying the window a second time and
      // makes a later Close do nothing.
      window_ = nullptr;
      PostQuitMessage(0);
      return 0;
    default:
      // window_ is not set yet while the window is being created.
      return DefWindowProcA(window, message, wParam, lParam);
  }
}

BOOL ProgramWindow::ReceiveOpenFile(const COPYDATASTRUCT& copy) {
  std::string path;
  const OpenFileBlockResult result =
      DecodeOpenFileBlock(copy.dwData, copy.lpData, copy.cbData, &path);
  char title[256] = "";
  GetWindowTextA(window_, title, sizeof title);
  if (result != OpenFileBlockResult::kOk) {
    const std::string reason(DescribeOpenFileBlockResult(result));
    std::cerr << identity_.name << ": open-file message refused: " << reason << "\n";
    qv::ui::RecordEvent("openfile", {{"window", title}, {"refused", reason}});
    return FALSE;
  }
  qv::ui::RecordEvent("openfile", {{"window", title}, {"path", path}});
  if (idle_) idle_->Touch();
  QueueOpen(std::move(path));
  return TRUE;
}

void ProgramWindow::OpenNext() {
  if (queued_.empty()) return;
  // The path leaves the queue before the handler runs, because a handler with a message loop of
  // its own can re-enter here.
  const std::string path = std::move(queued_.front());
  queued_.pop_front();
  // Counted before it is opened: a handler that shows the report in a window of its own returns
  // only when that window closes, and the reports handed to it meanwhile count with it.
  ++handled_;
  open_(path);
  if (idle_) idle_->Touch();
  // With reports=1 and two paths queued, the first pass has handled_ at 1 but a path still
  // waiting, so the second pass closes. The test is >= because the count can pass the limit that
  // way.
  if (lifetime_.afterReports && handled_ >= *lifetime_.afterReports && queued_.empty()) Close();
}

int RunProgram(const ProgramIdentity& identity, int argc, char** argv,
               const std::function<void(ProgramWindow& window, const std::string& path)>& open) {
  // The handler is built before the window it needs, so it reaches it through `self`, which is set
  // before the loop can deliver a report.
  ProgramWindow* self = nullptr;
  ProgramWindow window(identity, LifetimeFromEnvironment(identity.name),
                       [&](const std::string& path) { open(*self, path); });
  self = &window;
  if (!window.Create()) {
    std::cerr << identity.name << ": cannot create the main window\n";
    return 1;
  }
  if (argc > 2) {
    const std::string text = "The program takes one report file as its argument, not " +
                             std::to_string(argc - 1) + "; a path with blanks must be quoted.";
    MessageBoxA(window.handle(), text.c_str(), identity.fixedTitle.c_str(),
                MB_OK | MB_ICONEXCLAMATION);
  } else if (argc == 2) {
    window.QueueOpen(argv[1]);
  }
  return window.Run();
}

}  // namespace qv::program

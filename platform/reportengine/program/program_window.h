// The main window of the report designer and of the report viewer.
//
// A top-level window of the program's class, titled with the program's fixed text, or "TEXT -
// NAME" once a report NAME is open, published on the desktop so that other programs find it and
// hand it reports.  Reports come from the command line (QueueOpen) and from the open-file message
// (WM_COPYDATA, open_file_block.h), which is answered TRUE as soon as its block is read, so that
// the sender does not wait for the report to run; the reports are then handed, one at a time and
// in order, from the message loop to the program's handler.  A malformed block is refused (the
// message answers FALSE) and recorded in the UI transcript.  The window ends itself as its
// lifetime rule says (program_lifetime.h) and when it is closed.
//
// Created and owned by the program's main; the window must be run and destroyed on the thread
// that created it.  Not copyable.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "program_lifetime.h"
#include "windows.h"

namespace qv::program {

struct ProgramIdentity {
  std::string className;   // the main window's class, e.g. "QVV32MainFrame"
  std::string fixedTitle;  // the title's fixed text
  std::string name;        // the program's name in messages on standard error
};

class ProgramWindow {
 public:
  // Opens one report; shows its own errors.  Called from the message loop.
  using OpenHandler = std::function<void(const std::string& path)>;

  ProgramWindow(ProgramIdentity identity, LifetimeRule lifetime, OpenHandler open);
  ~ProgramWindow();
  ProgramWindow(const ProgramWindow&) = delete;
  ProgramWindow& operator=(const ProgramWindow&) = delete;

  // Registers the class and creates the window, shown as the start-up information asks (normally
  // without it).  False when either fails.
  [[nodiscard]] bool Create();
  HWND handle() const { return window_; }

  // Queues a report to open once the loop runs.
  void QueueOpen(std::string path);
  // Runs the message loop until the window is gone; answers the program's exit code.
  int Run();

  // Shows the report's name in the title; an empty name shows the fixed text alone.
  void SetDocumentName(const std::string& name);
  // Asks the window to close once the message being handled is done.
  void Close();

  // The title for a report name: "TEXT - NAME", or TEXT for an empty name.
  static std::string TitleFor(const std::string& fixedTitle, const std::string& name);

 private:
  static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT Handle(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  BOOL ReceiveOpenFile(const COPYDATASTRUCT& copy);
  void OpenNext();

  const ProgramIdentity identity_;
  const LifetimeRule lifetime_;
  const OpenHandler open_;
  HWND window_ = nullptr;
  std::deque<std::string> queued_;  // reports waiting for the loop
  unsigned handled_ = 0;            // reports handed to the handler
  std::unique_ptr<IdleWatch> idle_;
};

// The main of a designer or viewer: creates the window with the lifetime rule of the environment,
// queues the single command-line argument as the first report (more than one argument is refused
// with a message box: a path with blanks must come quoted, and is never guessed from its pieces),
// and runs the loop.  `open` gets the window and each report.  Answers the exit code: 1 when the
// window cannot be made.
int RunProgram(const ProgramIdentity& identity, int argc, char** argv,
               const std::function<void(ProgramWindow& window, const std::string& path)>& open);

}  // namespace qv::program

// The designer and viewer as the extension meets them: started with CreateProcessA from a
// command line that quotes the report path, found among the desktop's windows by class and title,
// and handed reports by the open-file message.  The settings a test gives go to the program
// through the environment it inherits.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "windows.h"

namespace qv::testing {

// A started program; ended by force (if still running) and its handles closed when it goes.
class ProgramProcess {
 public:
  // Starts build/bin/PROGRAM with `arguments` as the extension does: the command line alone,
  // each word quoted, in a new process group, shown normally; `environment` holds NAME=value
  // settings added to this process's own for the child.
  ProgramProcess(const std::string& program, const std::vector<std::string>& arguments,
                 const std::vector<std::string>& environment);
  ~ProgramProcess();
  ProgramProcess(const ProgramProcess&) = delete;
  ProgramProcess& operator=(const ProgramProcess&) = delete;

  bool started() const { return started_; }
  DWORD pid() const { return info_.dwProcessId; }
  // The exit code once the process has ended within `milliseconds`, else STILL_ACTIVE.
  DWORD Wait(DWORD milliseconds);

 private:
  bool started_ = false;
  PROCESS_INFORMATION info_{};
};

// The first top-level window, in the desktop's order, whose class is `className` exactly and whose
// title contains `titleText` (case matters), as the extension looks for its programs; waits up to
// ten seconds for one to appear; null when none does.
HWND FindProgramWindow(const std::string& className, const std::string& titleText);

// The title of a window, empty when it cannot be read.
std::string WindowTitle(HWND window);

// Sends the open-file message for `path` (a block of 262 bytes, built here byte by byte) and
// answers what the window answered.
LRESULT SendOpenFile(HWND window, const std::string& path);
// Sends a WM_COPYDATA of any kind and data.
LRESULT SendCopyData(HWND window, ULONG_PTR kind, const std::string& data);

// The lines of a UI transcript file that start with `kind` and a blank.
std::vector<std::string> TranscriptLines(const std::filesystem::path& transcript,
                                         const std::string& kind);

}  // namespace qv::testing

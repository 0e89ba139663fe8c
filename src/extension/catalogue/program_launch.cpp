/*
 * Hands a report file to the designer or the viewer, using the running program if its main window
 * is found and starting the executable if not. OpenAttachedReport opens a message, writes its
 * first usable report attachment to a file and gives the path to OpenInProgram. From there
 * StartProgram either returns a window, which is then sent the path by WM_COPYDATA, or puts the
 * path on a new command line. The executables' full paths are cached in the shared extension
 * state.
 */
#include "extension/catalogue/program_launch.h"

#include <strings.h>
#include <cstring>
#include <string>
#include <vector>

#include "extension/catalogue/folder_reports.h"
#include "extension/shell/extension_messages.h"
#include "extension/shell/extension_state.h"

namespace {

// What the extension knows of one program: its executable in the program directory, and how its
// main window is recognised.
struct ProgramInfo {
  const char* executable;
  // The class name must match exactly, while titleText need only occur somewhere in the window
  // title.
  const char* className;
  const char* titleText;
  std::string ExtensionStateData::*path;  // built on first use
};

constexpr ProgramInfo kDesigner = {"QVW32.EXE", "QVW::MDI_DEFAULT",
                                   "Quorvel Reports Designer for Exchange",
                                   &ExtensionStateData::designerPath};
constexpr ProgramInfo kViewer = {"QVV32.EXE", "QVV32MainFrame",
                                 "Quorvel Reports Viewer for Exchange",
                                 &ExtensionStateData::viewerPath};

// The open-file message's data: a 16-bit size, then the path in a fixed field.
constexpr ULONG_PTR kOpenFileKind = 2;
constexpr size_t kOpenFilePathField = 260;
constexpr size_t kOpenFileBlock = 2 + kOpenFilePathField;

const ProgramInfo& InfoOf(ReportProgram program) {
  return program == ReportProgram::kDesigner ? kDesigner : kViewer;
}

const std::string& ProgramPath(const ProgramInfo& info) {
  ExtensionStateData& state = ExtensionState();
  std::string& path = state.*info.path;
  // An empty string means not built yet; once filled, the path is not rebuilt if programDirectory
  // changes.
  if (path.empty()) path = state.programDirectory + "/" + info.executable;
  return path;
}

// The running program's main window, brought to the front; otherwise the program is started with
// `argument` (quoted as one argument) and null is answered.
HWND StartProgram(const ProgramInfo& info, const char* argument) {
  const std::string& path = ProgramPath(info);
  // With a running window the argument is not used, so a caller that has a path must send it to
  // the returned window itself.
  if (HWND window = FindProgramWindow(info.className, info.titleText)) {
    ShowWindow(window, SW_SHOWNORMAL);
    BringWindowToTop(window);
    return window;
  }
  std::vector<std::string> words = {path};
  if (argument) words.emplace_back(argument);
  LaunchProgram(qv::JoinCommandLine(words).c_str());
  return nullptr;
}

bool OpenInProgram(const ProgramInfo& info, const char* path) {
  if (!path || !*path) return false;
  const size_t length = std::strlen(path);
  // The field must also hold the terminating zero, so the longest path accepted is 259 characters.
  // Checking before StartProgram means that a path that is too long neither starts nor raises the
  // program.
  if (length >= kOpenFilePathField) {
    ShowExtensionMessage(GetActiveWindow(),
                         std::string("The report path is too long to be opened:\n") + path,
                         MB_ICONEXCLAMATION);
    return false;
  }
  HWND window = StartProgram(info, path);
  // No window means that the path went out on the command line, so there is nothing to send.
  if (!window) return true;
  // Zero-filled, so the path copied below without its terminator still ends in a zero byte.
  BYTE block[kOpenFileBlock] = {};
  // Low byte first: the block is 2 + 260 = 262 bytes, 0x0106, so it begins 06 01. The size covers
  // the whole block, not just the path.
  block[0] = static_cast<BYTE>(kOpenFileBlock & 0xFF);
  block[1] = static_cast<BYTE>(kOpenFileBlock >> 8);
  std::memcpy(block + 2, path, length);
  COPYDATASTRUCT data{kOpenFileKind, static_cast<DWORD>(kOpenFileBlock), block};
  // The message has to be sent, not posted: the block is on this stack frame and must last until
  // the receiver has handled it.
  SendMessageA(window, WM_COPYDATA, reinterpret_cast<WPARAM>(GetActiveWindow()),
               reinterpret_cast<LPARAM>(&data));
  return true;
}

struct WindowSearch {
  const char* className;
  const char* titleText;
  HWND found = nullptr;
};

// Called by EnumWindows for each top-level window: TRUE moves on to the next, FALSE ends the
// search at the first match. Windows without a title are passed over.
BOOL CALLBACK MatchWindow(HWND window, LPARAM parameter) {
  auto* search = reinterpret_cast<WindowSearch*>(parameter);
  char className[256];
  char title[256];
  if (GetClassNameA(window, className, sizeof className) <= 0) return TRUE;
  if (GetWindowTextA(window, title, sizeof title) <= 0) return TRUE;
  if (std::strcmp(className, search->className) != 0) return TRUE;
  if (std::strstr(title, search->titleText) == nullptr) return TRUE;
  search->found = window;
  return FALSE;
}

// Whether an attachment file name ends in the extension "rpt", in any case.
bool IsReportFileName(const char* name) {
  // Only the last dot counts: "a.b.RPT" is accepted, "a.rpt.txt" and a name without a dot are not.
  const char* dot = std::strrchr(name, '.');
  return dot && strcasecmp(dot + 1, "rpt") == 0;
}

// The first attachment of the message with a report file name that opens, and that name.
HRESULT OpenReportAttachment(LPMESSAGE message, MapiPtr<IAttach>& attachment,
                             std::string& fileName) {
  RowSetPtr rows;
  HRESULT hr = ReadAttachmentRows(message, rows);
  if (FAILED(hr)) return hr;
  for (ULONG i = 0; i < rows->cRows; ++i) {
    const SPropValue* columns = rows->aRow[i].lpProps;
    if (columns[0].ulPropTag != PR_ATTACH_NUM || columns[1].ulPropTag != PR_ATTACH_FILENAME_A ||
        !columns[1].Value.lpszA || !IsReportFileName(columns[1].Value.lpszA))
      continue;
    // An attachment that fails to open is skipped and the next one tried, so its error code does
    // not reach the caller.
    if (SUCCEEDED(message->OpenAttach(static_cast<ULONG>(columns[0].Value.l), nullptr,
                                      MAPI_BEST_ACCESS, attachment.put()))) {
      fileName = columns[1].Value.lpszA;
      return S_OK;
    }
  }
  return MAPI_E_NOT_FOUND;
}

}  // namespace

// True means that a running window was brought forward; after a launch the answer is false.
bool StartDesigner(const char* argument) { return StartProgram(kDesigner, argument) != nullptr; }
bool StartViewer(const char* argument) { return StartProgram(kViewer, argument) != nullptr; }

bool OpenInDesigner(const char* path) { return OpenInProgram(kDesigner, path); }
bool OpenInViewer(const char* path) { return OpenInProgram(kViewer, path); }

HWND FindProgramWindow(const char* className, const char* titleText) {
  WindowSearch search{className, titleText};
  // EnumWindows also returns FALSE when the callback stops it, so the result is read from the
  // search record, which stays null without a match.
  EnumWindows(MatchWindow, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

bool LaunchProgram(const char* commandLine) {
  // CreateProcessA wants a writable command line, so the text is copied together with its
  // terminating zero.
  std::vector<char> line(commandLine, commandLine + std::strlen(commandLine) + 1);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_SHOWNORMAL;
  PROCESS_INFORMATION process{};
  if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_NEW_PROCESS_GROUP,
                      nullptr, nullptr, &startup, &process)) {
    MessageBoxA(nullptr, (std::string("'") + commandLine + "' cannot be started !").c_str(),
                "CQvwReport", MB_OK);
    return false;
  }
  // Closing the handles does not end the new process; nothing here waits for it.
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return true;
}

bool OpenAttachedReport(HWND window, LPMDB store, ULONG entryIdSize, LPENTRYID entryId,
                        ReportProgram program) {
  if (!store) return false;
  MapiPtr<IMessage> message;
  ULONG type = 0;
  if (FAILED(store->OpenEntry(entryIdSize, entryId, &IID_IMessage, MAPI_BEST_ACCESS, &type,
                              message.put_as<IUnknown>())))
    return false;
  MapiPtr<IAttach> attachment;
  std::string fileName;
  if (FAILED(OpenReportAttachment(message.get(), attachment, fileName))) {
    // Without a report to open, the designer is still started or brought forward, while the
    // viewer's user gets a message; both cases answer false.
    if (program == ReportProgram::kDesigner) {
      StartDesigner(nullptr);
    } else {
      ShowExtensionMessage(window, ExtensionString(kStringNoAttachedReport), MB_ICONEXCLAMATION);
    }
    return false;
  }
  std::string path;
  if (FAILED(WriteAttachmentToFile(attachment.get(), fileName.c_str(), path))) return false;
  if (!OpenInProgram(InfoOf(program), path.c_str())) return false;
  (void)message->SetReadFlag(0);
  return true;
}

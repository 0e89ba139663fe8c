/*
 * Finds what the extension needs on the machine and records it in the shared state.
 * AttachExtension sets up the MAPI table, the resources and the engine, then looks for three
 * places in turn: the program directory through two registry reads, the template directory by
 * trying to open a file, and the help file from the extension's registration. Each search returns
 * an empty optional on failure, which ends the attach with a message box. DetachExtension gives
 * back the selection texts, temporary files, resolver and engine.
 */
#include "extension/shell/start_up.h"

#include <qvpe32.h>

#include "extension/shell/extension_messages.h"
#include "extension/shell/extension_resources.h"
#include "extension/shell/extension_state.h"
#include "extension/view/search_key_resolver.h"
#include "mapi/linked_mapi_functions.h"

namespace {

constexpr char kReportTypeKey[] = "SOFTWARE\\Classes\\.rpt";
constexpr char kOpenCommandKey[] = "SOFTWARE\\Classes\\%s\\shell\\open\\command";
constexpr char kExtensionsKey[] = "SOFTWARE\\Microsoft\\Exchange\\Client\\Extensions";
constexpr char kRegistrationValue[] = "Quorvel Reports Extensions";
constexpr char kTemplateFile[] = "Template.rpt";
constexpr char kHelpFile[] = "QVEXT.HLP";
constexpr char kTemplateSubdirectory[] = "quorvel";
// These rights cover reading values and listing subkeys, not writing.
constexpr DWORD kQueryAndEnumerate = KEY_QUERY_VALUE | KEY_ENUMERATE_SUB_KEYS;

constexpr char kNoDesigner[] =
    "Cannot find Quorvel Reports Designer.  In order to gain the\nadvantages of Quorvel Report "
    "Extension DLL, Quorvel Reports\nDesigner and Quorvel Reports Viewer are needed";
constexpr char kNoTemplates[] =
    "Cannot find template reports.  Without template reports,\nusers will not be able to create "
    "any folder report.";
constexpr char kNoHelpFile[] =
    "Cannot find the help file for MS Exchange Extension for Quorvel Reports, QVEXT.HLP. Please "
    "ensure the help file is located at the same directory as QVEXT.DLL.";

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// Whether the key can be opened; `key` is then open and the caller closes it.
bool OpenKey(const char* path, HKEY& key) {
  return RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, kQueryAndEnumerate, &key) == ERROR_SUCCESS;
}

// A text value of an open key, at most `capacity` bytes.  A value stored without its NUL is
// terminated here; one that holds a NUL ends there.
std::optional<std::string> ReadText(HKEY key, const char* name, DWORD capacity) {
  // The extra byte is not offered to the registry call. A value longer than `capacity` makes the
  // call fail, so a text is never returned cut short.
  std::string buffer(capacity + 1, '\0');
  DWORD size = capacity;
  if (RegQueryValueExA(key, name, nullptr, nullptr, reinterpret_cast<LPBYTE>(buffer.data()),
                       &size) != ERROR_SUCCESS)
    return std::nullopt;
  // `size` is now the number of bytes stored. The 17 bytes of "/opt/qv/QVW32.EXE" without a NUL
  // stay 17; with one they are 18, and the next line drops the NUL.
  buffer.resize(size < capacity ? size : capacity);
  if (size_t end = buffer.find('\0'); end != std::string::npos) buffer.resize(end);
  return buffer;
}

// A null `name` reads the key's default value. A key that does not open and a value that cannot be
// read give the same empty result.
std::optional<std::string> ReadKeyText(const char* path, const char* name, DWORD capacity) {
  HKEY key = nullptr;
  if (!OpenKey(path, key)) return std::nullopt;
  std::optional<std::string> text = ReadText(key, name, capacity);
  RegCloseKey(key);
  return text;
}

// Whether the file can be opened for reading; it is closed again at once.
bool CanRead(const std::string& path) {
  OFSTRUCT info = {};
  HFILE file = OpenFile(path.c_str(), &info, OF_READ);
  if (file == HFILE_ERROR) return false;
  _lclose(file);
  return true;
}

// The string resource, or `fallback` when it cannot be loaded.
std::string LoadText(HINSTANCE instance, UINT id, const char* fallback) {
  char buffer[256];
  // LoadStringA returns the number of characters copied, 0 when there is no such string; a longer
  // text is cut to the 255 that fit before the NUL.
  int length = LoadStringA(instance, id, buffer, sizeof buffer);
  return length > 0 ? std::string(buffer, static_cast<size_t>(length)) : std::string(fallback);
}

// Returns false in all cases, so that a caller can show the message and fail in one statement.
bool Refuse(const char* text) {
  ShowExtensionMessage(GetActiveWindow(), text, MB_ICONHAND);
  return false;
}

}  // namespace

std::optional<std::string> ProgramDirectoryOfCommand(const std::string& command) {
  size_t start = command.find_first_not_of(" \t");
  if (start == std::string::npos) return std::nullopt;
  std::string program;
  if (command[start] == '"') {
    size_t end = command.find('"', start + 1);
    // Without a closing quote the count is npos and the rest of the command is taken.
    program = command.substr(start + 1, end == std::string::npos ? end : end - start - 1);
  } else {
    // For a command of one word find_first_of gives npos; the difference is then still larger than
    // the text, and substr stops at its end.
    program = command.substr(start, command.find_first_of(" \t", start) - start);
  }
  // Only the first word is searched, so "QVW32.EXE /p /opt/other/%1" gives none in spite of the
  // separators in its arguments.
  size_t cut = program.find_last_of("/\\");
  if (cut == std::string::npos) return std::nullopt;
  return program.substr(0, cut);
}

std::string HelpFileOfRegistration(const std::string& registration) {
  size_t semicolon = registration.find(';');
  std::string library =
      semicolon == std::string::npos ? registration : registration.substr(semicolon + 1);
  // The entry after the second ";" needs no cut of its own: in "4.0;/opt/qv/lib/libqvext32.so;1"
  // the last separator stands before "libqvext32.so;1", and all of that is dropped.
  size_t cut = library.find_last_of("/\\");
  if (cut == std::string::npos) return kHelpFile;
  return library.substr(0, cut) + "/" + kHelpFile;
}

// Follows the registry in two steps: the default value of ".rpt" names the file type, and the
// default value of that type's open command names the program.
std::optional<std::string> FindProgramDirectory() {
  std::optional<std::string> type = ReadKeyText(kReportTypeKey, nullptr, 255);
  if (!type) return std::nullopt;
  char commandKey[MAX_PATH + 64];
  // wsprintfA does not know the size of the buffer, so the length is checked first. The format
  // takes 39 bytes with its NUL; a type of 255 characters makes 294 of the 324 available.
  if (type->size() + sizeof kOpenCommandKey > sizeof commandKey) return std::nullopt;
  wsprintfA(commandKey, kOpenCommandKey, type->c_str());
  std::optional<std::string> command = ReadKeyText(commandKey, nullptr, MAX_PATH);
  if (!command) return std::nullopt;
  return ProgramDirectoryOfCommand(*command);
}

std::optional<std::string> FindTemplateDirectory(const std::string& programDirectory) {
  if (CanRead(programDirectory + "/" + kTemplateFile)) return programDirectory;
  char windows[MAX_PATH] = {};
  UINT length = GetWindowsDirectoryA(windows, sizeof windows);
  // GetWindowsDirectoryA returns 0 on failure and the size it needs when the buffer is too small,
  // so neither result may be used as a length.
  if (length == 0 || length >= sizeof windows) return std::nullopt;
  std::string directory(windows, length);
  // A root such as "C:\" carries its own separator; without this step the path would get two
  // before "quorvel".
  if (!directory.empty() && IsSeparator(directory.back())) directory.pop_back();
  directory += "/";
  directory += kTemplateSubdirectory;
  if (CanRead(directory + "/" + kTemplateFile)) return directory;
  return std::nullopt;
}

std::optional<std::string> FindHelpFile() {
  std::string registration;
  HKEY key = nullptr;
  if (OpenKey(kExtensionsKey, key)) {
    std::optional<std::string> text = ReadText(key, kRegistrationValue, MAX_PATH);
    // Closed before the result is looked at, so both ways out release the key.
    RegCloseKey(key);
    if (!text) return std::nullopt;
    registration = *text;
  }
  // When the key did not open the registration is still empty, and the result is the bare file
  // name.
  return HelpFileOfRegistration(registration);
}

bool AttachExtension(HINSTANCE instance) {
  ExtensionStateData& state = ExtensionState();
  state.moduleInstance = instance;
  // The shared table and object code reaches MAPI through this table; the extension links MAPI.
  SetMapiFunctions(LinkedMapiFunctions());
  RegisterExtensionResources(instance);
  // A refusal further down returns with the engine open and the fields found so far filled in;
  // DetachExtension closes the engine.
  if (!EngineOpen()) return false;
  state.templateMessageClass =
      LoadText(instance, kStringTemplateClass, "IPM.QUORVEL.REPORT.TEMPLATE");
  state.objectsErrorText =
      LoadText(instance, kStringObjectsError, "Unable to get Exchange Objects.");
  state.messageCaption = LoadText(instance, kStringCaption, "Report Client Extensions");

  std::optional<std::string> programs = FindProgramDirectory();
  if (!programs) return Refuse(kNoDesigner);
  state.programDirectory = *programs;
  std::optional<std::string> templates = FindTemplateDirectory(state.programDirectory);
  if (!templates) return Refuse(kNoTemplates);
  state.templateDirectory = *templates;
  std::optional<std::string> help = FindHelpFile();
  if (!help) return Refuse(kNoHelpFile);
  state.helpFilePath = *help;
  // Built last from the directory found above, where this same file was just opened for reading.
  state.templateReportPath = state.templateDirectory + "/" + kTemplateFile;
  return true;
}

void DetachExtension() {
  ExtensionStateData& state = ExtensionState();
  state.profileName.reset();
  state.currentFolderPath.reset();
  state.temporaryFiles.DeleteAll();
  // A conversion detaches the resolver when it ends; this covers one that never got there, so
  // no address book outlives the library.
  ProcessSearchKeyResolver().Detach();
  EngineClose();
}

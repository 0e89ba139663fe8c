/*
 * Deletes the listed temporary files, reporting each that stays, and creates the shared state on
 * the first ExtensionState() call.
 */
#include "extension/shell/extension_state.h"

#include "extension/shell/extension_messages.h"

void TemporaryFiles::DeleteAll() {
  for (const std::string& path : paths_) {
    if (DeleteFileA(path.c_str())) continue;
    ShowExtensionMessage(
        nullptr, "File \"" + path + "\" cannot be deleted.\nIt may be using by other applications",
        MB_ICONINFORMATION);
  }
  // Paths that failed are dropped too, so a second call does not retry them.
  paths_.clear();
}

ExtensionStateData& ExtensionState() {
  static ExtensionStateData state;
  return state;
}

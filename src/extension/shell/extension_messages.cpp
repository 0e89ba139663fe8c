/*
 * Builds the texts of the message boxes and shows them, with ShowExtensionMessage as the common
 * last step that adds the caption from ExtensionState(). Strings are loaded from the module
 * instance kept there, so that state must be filled first.
 */
#include "extension/shell/extension_messages.h"

#include <cstdio>

#include "extension/shell/extension_state.h"

int ShowExtensionMessage(HWND owner, const std::string& text, UINT style) {
  return MessageBoxA(owner, text.c_str(), ExtensionState().messageCaption.c_str(), style);
}

std::string HresultText(HRESULT hr) {
  // Eight digits and the terminating null.
  char digits[9];
  std::snprintf(digits, sizeof digits, "%08X", static_cast<unsigned>(hr));
  return digits;
}

void ShowSessionError(HWND owner, HRESULT hr) {
  ShowExtensionMessage(owner, ExtensionState().objectsErrorText + "\nError: " + HresultText(hr),
                       MB_ICONHAND);
}

std::string ExtensionString(UINT id) {
  char buffer[256];
  int length = LoadStringA(ExtensionState().moduleInstance, id, buffer, sizeof buffer);
  return length > 0 ? std::string(buffer, static_cast<size_t>(length)) : std::string();
}

void ShowStringWithError(HWND owner, UINT id, HRESULT hr) {
  std::string text = ExtensionString(id);
  if (text.empty()) return;
  size_t at = text.find("%08X");
  // Replaced as plain text, so the loaded string never acts as a printf format.
  if (at != std::string::npos) text.replace(at, 4, HresultText(hr));
  ShowExtensionMessage(owner, text, MB_ICONINFORMATION);
}

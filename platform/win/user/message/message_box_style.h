// What a message box type (MB_* flags) means: its buttons, default button and icon, and the
// names the transcript and the script use for them.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "win/user.h"

namespace qv::user {

struct MessageBoxStyle {
  std::vector<int> buttons;  // the answers of the buttons, in the order shown (IDOK, ...)
  int default_answer = 0;    // the answer of the default button
  UINT icon = 0;             // MB_ICONHAND ... or 0
};

// The style of a type, or std::nullopt for a button set that does not exist.  A default button
// beyond the last button is the first one.
std::optional<MessageBoxStyle> StyleOfType(UINT type);

// "OK", "YESNO", ... for the button set of a type (the low four bits).
std::string ButtonSetName(UINT type);
// "NONE", "HAND", "QUESTION", "EXCLAMATION", "INFORMATION", or the value in hexadecimal.
std::string IconName(UINT icon);
// "IDOK", "IDYES", ... or the number.
std::string AnswerName(int answer);
// The label of a button: "OK", "Cancel", "Yes", "Try Again", ...
std::string_view ButtonLabel(int answer);
// Reads an answer written as "IDYES", "YES", "Yes", "yes" or "6"; std::nullopt for none.
std::optional<int> ParseAnswer(std::string_view text);

}  // namespace qv::user

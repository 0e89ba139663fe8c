/*
 * Translates between the bits of a message box type, the ids of its answers and the names used for
 * them in scripts and transcripts. Two tables carry the work: one lists each answer's id, name and
 * label, the other the button sets. The name functions fall back to a number for a value they
 * don't know, whereas StyleOfType and ParseAnswer return std::nullopt.
 */
#include "message/message_box_style.h"

#include <charconv>
#include <cstdio>

namespace qv::user {

namespace {

struct AnswerEntry {
  int answer;
  const char* name;   // without the ID prefix
  const char* label;  // as the button shows it
};

constexpr AnswerEntry kAnswers[] = {
    {IDOK, "OK", "OK"},
    {IDCANCEL, "CANCEL", "Cancel"},
    {IDABORT, "ABORT", "Abort"},
    {IDRETRY, "RETRY", "Retry"},
    {IDIGNORE, "IGNORE", "Ignore"},
    {IDYES, "YES", "Yes"},
    {IDNO, "NO", "No"},
    {IDCLOSE, "CLOSE", "Close"},
    {IDHELP, "HELP", "Help"},
    {IDTRYAGAIN, "TRYAGAIN", "Try Again"},
    {IDCONTINUE, "CONTINUE", "Continue"},
};

struct ButtonSet {
  const char* name;
  std::vector<int> buttons;
};

// The order matters: a set's position is its value in the low bits of the type, so MB_YESNO, which
// is 4, finds the fifth entry.
const std::vector<ButtonSet>& ButtonSets() {
  static const std::vector<ButtonSet> sets = {
      {"OK", {IDOK}},
      {"OKCANCEL", {IDOK, IDCANCEL}},
      {"ABORTRETRYIGNORE", {IDABORT, IDRETRY, IDIGNORE}},
      {"YESNOCANCEL", {IDYES, IDNO, IDCANCEL}},
      {"YESNO", {IDYES, IDNO}},
      {"RETRYCANCEL", {IDRETRY, IDCANCEL}},
      {"CANCELTRYCONTINUE", {IDCANCEL, IDTRYAGAIN, IDCONTINUE}},
  };
  return sets;
}

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Only the first argument is folded to upper case; the second must be upper case already.
bool EqualsUpper(std::string_view text, std::string_view upper) {
  if (text.size() != upper.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (Upper(text[i]) != upper[i]) return false;
  }
  return true;
}

std::string Hex(unsigned value) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "0x%X", value);
  return buffer;
}

}  // namespace

std::optional<MessageBoxStyle> StyleOfType(UINT type) {
  const UINT set = type & MB_TYPEMASK;
  if (set >= ButtonSets().size()) return std::nullopt;
  MessageBoxStyle style;
  style.buttons = ButtonSets()[set].buttons;
  // The default button is counted from zero in bits 8 to 11. Type 0x104 is Yes and No with index
  // 1, so No is the default; 0x304 asks for index 3, which that set lacks, and falls back to Yes.
  const std::size_t default_index = (type & MB_DEFMASK) >> 8;
  style.default_answer = style.buttons[default_index < style.buttons.size() ? default_index : 0];
  style.icon = type & MB_ICONMASK;
  return style;
}

std::string ButtonSetName(UINT type) {
  const UINT set = type & MB_TYPEMASK;
  return set < ButtonSets().size() ? ButtonSets()[set].name : Hex(set);
}

std::string IconName(UINT icon) {
  switch (icon) {
    case 0:
      return "NONE";
    case MB_ICONHAND:
      return "HAND";
    case MB_ICONQUESTION:
      return "QUESTION";
    case MB_ICONEXCLAMATION:
      return "EXCLAMATION";
    case MB_ICONASTERISK:
      return "INFORMATION";
    default:
      return Hex(icon);
  }
}

std::string AnswerName(int answer) {
  for (const auto& entry : kAnswers) {
    if (entry.answer == answer) return std::string("ID") + entry.name;
  }
  return std::to_string(answer);
}

std::string_view ButtonLabel(int answer) {
  for (const auto& entry : kAnswers) {
    if (entry.answer == answer) return entry.label;
  }
  return "?";
}

// Reads a decimal id, or a name in any case with or without "ID", so whatever AnswerName writes
// reads back. A number isn't looked up in the table: "42" gives 42, and the caller must check that
// it was offered.
std::optional<int> ParseAnswer(std::string_view text) {
  int number = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (error == std::errc() && end == text.data() + text.size() && !text.empty()) return number;
  std::string_view name = text;
  if (name.size() > 2 && Upper(name[0]) == 'I' && Upper(name[1]) == 'D') name.remove_prefix(2);
  for (const auto& entry : kAnswers) {
    if (EqualsUpper(name, entry.name)) return entry.answer;
  }
  return std::nullopt;
}

}  // namespace qv::user

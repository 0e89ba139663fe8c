/*
 * Turns the text of a dialog answer into a list of actions, reading from left to right with one
 * position that each helper moves past what it has read. For each action the parser looks the name
 * up in a table, then reads what that kind needs: a control, a control and a quoted text, an
 * optional number, or nothing. The first mistake ends the parse with a reason in *error, and no
 * partial list is returned. The same table turns a kind back into its name.
 */
#include "script/dialog_actions.h"

#include <charconv>

#include "script/quoted_text.h"

namespace qv::user {

namespace {

using Kind = DialogAction::Kind;

// A line break counts as a blank, so a list of actions may run over several lines.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

void SkipBlanks(std::string_view text, std::size_t* pos) {
  while (*pos < text.size() && IsBlank(text[*pos])) ++*pos;
}

// A word up to a blank or ";".
std::string_view Word(std::string_view text, std::size_t* pos) {
  // A quote ends a word too, so click"Totals" reads as the name click followed by a quoted
  // control. The word is empty, and the position stays put, when it starts at a separator or at
  // the end.
  const std::size_t start = *pos;
  while (*pos < text.size() && !IsBlank(text[*pos]) && text[*pos] != ';' && text[*pos] != '"')
    ++*pos;
  return text.substr(start, *pos - start);
}

std::optional<int> Number(std::string_view word) {
  int value = 0;
  const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
  // The whole word must be used up: "12x" leaves end before the x and is refused, as is a number
  // too large for an int. A leading minus is taken, a leading plus is not.
  if (ec != std::errc() || end != word.data() + word.size() || word.empty()) return std::nullopt;
  return value;
}

// A control: a number (its id) or a quoted text.
bool ReadControl(std::string_view text, std::size_t* pos, DialogAction* action) {
  SkipBlanks(text, pos);
  if (*pos < text.size() && text[*pos] == '"') {
    std::size_t end = 0;
    auto quoted = Unquote(text, *pos, &end);
    if (!quoted || quoted->empty()) return false;  // an empty text names no control
    action->control_text = std::move(*quoted);
    *pos = end;
    return true;
  }
  // A missing control gives an empty word, which Number refuses, so "click" and "click ;" fail
  // here.
  action->control_id = Number(Word(text, pos));
  return action->control_id.has_value();
}

struct Spelling {
  std::string_view name;
  Kind kind;
};
constexpr Spelling kSpellings[] = {
    {"click", Kind::kClick},     {"check", Kind::kCheck},   {"uncheck", Kind::kUncheck},
    {"type", Kind::kType},       {"select", Kind::kSelect}, {"expand", Kind::kExpand},
    {"ok", Kind::kOk},           {"cancel", Kind::kCancel}, {"wait", Kind::kWait},
    {"heading", Kind::kHeading},
};

}  // namespace

// Searches the table the parser uses, so a name written out is one that the parser reads back.
std::string_view ActionName(Kind kind) {
  for (const Spelling& spelling : kSpellings) {
    if (spelling.kind == kind) return spelling.name;
  }
  return "?";
}

std::optional<std::vector<DialogAction>> ParseDialogActions(std::string_view text,
                                                            std::string* error) {
  std::vector<DialogAction> actions;
  std::size_t pos = 0;
  for (;;) {
    SkipBlanks(text, &pos);
    if (pos >= text.size()) break;
    if (text[pos] == ';') {  // an empty action
      ++pos;
      continue;
    }
    const std::string_view name = Word(text, &pos);
    const Spelling* spelling = nullptr;
    for (const Spelling& candidate : kSpellings) {
      // The comparison is exact, so "OK" is unknown while "ok" is found.
      if (candidate.name == name) spelling = &candidate;
    }
    if (spelling == nullptr) {
      *error = "unknown dialog action \"" + std::string(name) + "\"";
      return std::nullopt;
    }
    DialogAction action;
    action.kind = spelling->kind;
    switch (action.kind) {
      case Kind::kClick:
      case Kind::kCheck:
      case Kind::kUncheck:
      case Kind::kType:
      case Kind::kSelect:
      case Kind::kExpand:
      case Kind::kHeading:
        if (!ReadControl(text, &pos, &action)) {
          *error = std::string(name) + " needs a control: its id or its text in quotes";
          return std::nullopt;
        }
        break;
      case Kind::kWait: {
        SkipBlanks(text, &pos);
        const std::string_view limit = Word(text, &pos);
        // Without a number the action keeps the default wait_ms of 30000; "wait 250" sets 250.
        if (!limit.empty()) {
          const auto ms = Number(limit);
          if (!ms || *ms < 0) {
            *error = "wait takes a number of milliseconds";
            return std::nullopt;
          }
          action.wait_ms = *ms;
        }
        break;
      }
      case Kind::kOk:
      case Kind::kCancel:
        break;
    }
    // These kinds take a quoted text after their control. Unlike a control's text it may be empty,
    // as in type "Name:" "".
    if (action.kind == Kind::kType || action.kind == Kind::kSelect ||
        action.kind == Kind::kExpand || action.kind == Kind::kHeading) {
      SkipBlanks(text, &pos);
      std::size_t end = 0;
      auto typed = pos < text.size() ? Unquote(text, pos, &end) : std::nullopt;
      if (!typed) {
        *error = std::string(name) + " needs the text in quotes";
        return std::nullopt;
      }
      action.text = std::move(*typed);
      pos = end;
    }
    actions.push_back(std::move(action));
    SkipBlanks(text, &pos);
    // Whatever an action did not read shows up here: "click 1 2" stops at the 2.
    if (pos < text.size() && text[pos] != ';') {
      *error = "actions are separated by \";\"";
      return std::nullopt;
    }
    // At the end of the text this steps one past it, which the >= test at the top of the loop
    // allows for.
    ++pos;
  }
  return actions;
}

}  // namespace qv::user

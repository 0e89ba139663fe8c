// The headless user interface: scripted answers to prompts and the transcript of what was shown.
//
// Every message box, beep, cursor change, help call, list choice and dialog shown through
// libqvwin is recorded as one transcript line (docs/ui-scripts.md gives the formats), kept in
// memory for this process and, when QV_UI_TRANSCRIPT names a file, appended to it at once.  A
// prompt takes its answer from, in order: the answers queued here, the rules of the file named
// by QV_UI_SCRIPT, the terminal (when stdin and stderr are terminals and terminal use is not
// switched off), and otherwise its default (a message box's default button, a list's default
// entry), which it reports on standard error.
//
// Tests use this API in-process; other processes are driven by the two environment variables.
// All functions are safe to call from any thread.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "win/types.h"

namespace qv::ui {

// Which text of a prompt a rule looks at: the caption, the text (a message box's text, a list's
// prompt), or either of the two.
enum class MatchField { kCaption, kText, kCaptionOrText };
// Whether the text must equal the rule's value or contain it (case matters in both).
enum class MatchKind { kExact, kSubstring };

struct Match {
  MatchField field = MatchField::kCaptionOrText;
  MatchKind kind = MatchKind::kSubstring;
  std::string value;  // an empty substring matches every prompt
};

// How many prompts a queued answer serves: a count, or kRepeat for all that match.
inline constexpr int kRepeat = -1;

// Queues the answer (IDOK, IDYES, IDNO ...) for the next `times` message boxes that match.  Of
// the queued answers, the first one in queue order that matches and whose answer is one of the
// box's buttons is taken.
QV_EXPORT void AnswerMessageBox(const Match& match, int answer, int times = 1);
// Queues the choice for the next `times` list prompts that match: an index into the options, or
// std::nullopt for "cancelled".  An index outside the options does not apply.
QV_EXPORT void AnswerList(const Match& match, std::optional<std::size_t> choice, int times = 1);
// Queues the actions for the next `times` modal dialogs that match: the caption is the dialog's
// title, the text its template ("101", or the template's name).  `actions` is written as a
// "dialog" rule's answer in a script file (docs/ui-scripts.md), e.g. "check 1001; ok".
QV_EXPORT void AnswerDialog(const Match& match, std::string_view actions, int times = 1);
// Whether a modal dialog of this caption and template would be seen or used: the process shows
// its dialogs to a person (the Qt backend), or a queued answer or script rule has actions for it
// (asking takes none of them).  A program asks before opening a window that only a person or a
// script has use for, so that a batch run does not open it only to have it cancelled.
QV_EXPORT bool DialogWouldBeUsed(std::string_view caption, std::string_view templateName);
// Drops every queued answer (the QV_UI_SCRIPT rules are not touched).
QV_EXPORT void ClearAnswers();

// The transcript lines of this process since the start or the last ClearTranscript, oldest first.
QV_EXPORT std::vector<std::string> Transcript();
QV_EXPORT void ClearTranscript();

// Whether a prompt without a scripted answer may ask on the terminal.  kAuto asks when stdin and
// stderr are terminals; kNever always takes the default (tests that show defaults use it).
enum class TerminalUse { kAuto, kNever };
QV_EXPORT void SetTerminalUse(TerminalUse use);

// Lets the user pick one of `options` (a list prompt with a caption and a prompt text).  Answers
// the chosen index, or std::nullopt when the user cancelled or there is nothing to choose from.
// `defaultIndex` is the entry taken when nobody answers (an index outside the options means
// cancel).  Recorded as a "list" line.
QV_EXPORT std::optional<std::size_t> ChooseFromList(std::string_view caption,
                                                    std::string_view prompt,
                                                    const std::vector<std::string>& options,
                                                    std::size_t defaultIndex = 0);

// ---- For other parts of the layer that show things (dialogs, property sheets) --------------

// One field of a transcript line: name=value, the value in quotes (with escapes) when `quoted`.
struct EventField {
  std::string name;
  std::string value;
  bool quoted = true;
};

// Records one transcript line "kind name=value ...".
QV_EXPORT void RecordEvent(std::string_view kind, const std::vector<EventField>& fields);

// An answer as a rule gives it: the value of answer=..., and whether it was written in quotes
// (a list rule's answer="Work" names an option by its text, answer=1 by its index).
struct ScriptedAnswer {
  std::string value;
  bool quoted = false;
};

// The scripted answer for a prompt of some kind ("messagebox", "list", a dialog's own kind)
// whose texts are `caption` and `text`, or std::nullopt when no queued answer or QV_UI_SCRIPT
// rule matches.  `accept` tells whether an answer is one this prompt can take; rules whose answer
// it refuses are passed over and not used up.  The rule that answers is used up once.
QV_EXPORT std::optional<ScriptedAnswer> TakeScriptedAnswer(
    std::string_view kind, std::string_view caption, std::string_view text,
    const std::function<bool(const ScriptedAnswer& answer)>& accept);

}  // namespace qv::ui

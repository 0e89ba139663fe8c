// The interface through which the user side shows things to a person: the one place a
// windowing backend plugs in.  Scripted answers and the transcript are handled before and after
// it, the same for every backend.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "win/user.h"

namespace qv::user {

// Who gave an answer; the transcript says it.
enum class AnswerSource { kScript, kTerminal, kDefault };

std::string_view SourceName(AnswerSource source);

struct MessageBoxPrompt {
  std::string caption;
  std::string text;
  std::vector<int> buttons;  // the answers of the buttons, in order
  int default_answer = IDOK;
  UINT icon = 0;  // MB_ICONHAND ... or 0
};

struct ListPrompt {
  std::string caption;
  std::string prompt;
  std::vector<std::string> options;           // not empty
  std::optional<std::size_t> default_choice;  // std::nullopt: cancelling is the default
};

template <typename T>
struct Reply {
  T answer;
  AnswerSource source;
};

// A backend is process-wide, created on first use and never freed (prompts may come while the
// process exits).  Calls may come from any thread, one at a time.
class UiBackend {
 public:
  virtual ~UiBackend() = default;
  // The answer is one of prompt.buttons.
  virtual Reply<int> AskMessageBox(const MessageBoxPrompt& prompt) = 0;
  // An index into prompt.options, or std::nullopt for cancelled.
  virtual Reply<std::optional<std::size_t>> AskList(const ListPrompt& prompt) = 0;
  virtual void Beep(UINT type) = 0;
  // Presents an open modal dialog for which the script has no more actions and feeds the
  // user's input into it, until `ended` answers true; answers false at once when it cannot
  // present it (the layer then cancels the dialog).
  virtual bool PresentDialog(HWND dialog, std::string_view caption,
                             const std::function<bool()>& ended) = 0;
};

// The backend of this process (the headless one).
UiBackend& Backend();

}  // namespace qv::user

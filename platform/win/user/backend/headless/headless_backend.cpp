// The headless backend: asks on the terminal when there is one (stdin and stderr are terminals),
// otherwise takes the default and says so on standard error.
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <mutex>
#include <string>

#include "backend/ui_backend.h"
#include "message/message_box_style.h"
#include "message/message_queue.h"
#include "qv/ui_script.h"

namespace qv::user {

namespace {

std::atomic<ui::TerminalUse> terminal_use{ui::TerminalUse::kAuto};

bool HaveTerminal() {
  return terminal_use.load() == ui::TerminalUse::kAuto && ::isatty(STDIN_FILENO) == 1 &&
         ::isatty(STDERR_FILENO) == 1;
}

// One line from the terminal without its line break; std::nullopt at the end of input.  While
// it waits, the thread handles the messages sent to its windows, as a modal box's loop does, so
// that another process sending to this one is not kept waiting by a question on the terminal.
// Reads the descriptor itself (no stdio buffer), so that waiting for it to be readable is exact.
std::optional<std::string> ReadTerminalLine() {
  static std::string pending;  // bytes read after the last line break
  for (;;) {
    const std::size_t end = pending.find('\n');
    if (end != std::string::npos) {
      std::string line = pending.substr(0, end);
      pending.erase(0, end + 1);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return line;
    }
    if (!WaitHandlingSent(STDIN_FILENO, nullptr, std::nullopt)) return std::nullopt;
    char buffer[256];
    const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) {
      if (pending.empty()) return std::nullopt;
      std::string line;
      line.swap(pending);
      return line;
    }
    pending.append(buffer, static_cast<std::size_t>(n));
  }
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Whether a typed answer names a button: its number, its label, or the label's first letters.
bool Names(const std::string& typed, int answer, std::size_t number) {
  if (typed == std::to_string(number)) return true;
  const std::string_view label = ButtonLabel(answer);
  if (typed.size() > label.size()) return false;
  for (std::size_t i = 0; i < typed.size(); ++i) {
    if (Lower(typed[i]) != Lower(label[i])) return false;
  }
  return true;
}

class TerminalBackend final : public UiBackend {
 public:
  Reply<int> AskMessageBox(const MessageBoxPrompt& prompt) override {
    std::lock_guard lock(mutex_);
    if (HaveTerminal()) {
      std::fprintf(stderr, "\n== %s ==\n%s\n", prompt.caption.c_str(), prompt.text.c_str());
      for (;;) {
        for (std::size_t i = 0; i < prompt.buttons.size(); ++i) {
          const int button = prompt.buttons[i];
          std::fprintf(stderr, "  %zu) %s%s\n", i + 1, std::string(ButtonLabel(button)).c_str(),
                       button == prompt.default_answer ? " (default)" : "");
        }
        std::fprintf(stderr, "> ");
        std::fflush(stderr);
        const auto typed = ReadTerminalLine();
        if (!typed || typed->empty()) return {prompt.default_answer, AnswerSource::kTerminal};
        // An ambiguous prefix ("C" for Cancel and Continue) asks again.
        int found = 0;
        int matches = 0;
        for (std::size_t i = 0; i < prompt.buttons.size(); ++i) {
          if (Names(*typed, prompt.buttons[i], i + 1)) {
            found = prompt.buttons[i];
            ++matches;
          }
        }
        if (matches == 1) return {found, AnswerSource::kTerminal};
      }
    }
    std::fprintf(stderr, "qv: message box \"%s\": %s -> %s (default button; no terminal to ask)\n",
                 prompt.caption.c_str(), prompt.text.c_str(),
                 std::string(ButtonLabel(prompt.default_answer)).c_str());
    return {prompt.default_answer, AnswerSource::kDefault};
  }

  Reply<std::optional<std::size_t>> AskList(const ListPrompt& prompt) override {
    std::lock_guard lock(mutex_);
    if (HaveTerminal()) {
      std::fprintf(stderr, "\n== %s ==\n%s\n", prompt.caption.c_str(), prompt.prompt.c_str());
      for (;;) {
        for (std::size_t i = 0; i < prompt.options.size(); ++i) {
          std::fprintf(stderr, "  %zu) %s%s\n", i + 1, prompt.options[i].c_str(),
                       prompt.default_choice == i ? " (default)" : "");
        }
        std::fprintf(stderr, "  0) Cancel%s\n> ", prompt.default_choice ? "" : " (default)");
        std::fflush(stderr);
        const auto typed = ReadTerminalLine();
        if (!typed || typed->empty()) return {prompt.default_choice, AnswerSource::kTerminal};
        if (*typed == "0") return {std::nullopt, AnswerSource::kTerminal};
        for (std::size_t i = 0; i < prompt.options.size(); ++i) {
          if (*typed == std::to_string(i + 1) || *typed == prompt.options[i]) {
            return {i, AnswerSource::kTerminal};
          }
        }
      }
    }
    std::fprintf(
        stderr, "qv: list \"%s\": %s -> %s (default; no terminal to ask)\n", prompt.caption.c_str(),
        prompt.prompt.c_str(),
        prompt.default_choice ? prompt.options[*prompt.default_choice].c_str() : "cancelled");
    return {prompt.default_choice, AnswerSource::kDefault};
  }

  // A terminal bell would only disturb a batch run; the transcript records the beep.
  void Beep(UINT) override {}

  // A path typed on a terminal is what the script gives already: no file is chosen here.
  bool AskOpenFile(const OpenFilePrompt&, std::optional<std::string>*) override { return false; }

  // The transcript records the topic; a batch run does not read it.
  void ShowHelpTopic(std::string_view, std::string_view, std::string_view) override {}

  // The transcript records the cursor; a terminal has none to show.
  void CursorChanged(std::string_view) override {}

  // Dialogs are not drawn on a terminal: one without script actions is cancelled.
  bool PresentDialog(HWND, std::string_view caption, const std::function<bool()>&) override {
    std::fprintf(
        stderr,
        "qv: dialog \"%.*s\" -> cancelled (no script actions for it; it cannot be shown here)\n",
        static_cast<int>(caption.size()), caption.data());
    return false;
  }

 private:
  // One prompt on the terminal at a time; recursive because a window procedure that runs while a
  // prompt waits may ask something itself.
  std::recursive_mutex mutex_;
};

}  // namespace

std::string_view SourceName(AnswerSource source) {
  switch (source) {
    case AnswerSource::kScript:
      return "script";
    case AnswerSource::kTerminal:
      return "terminal";
    case AnswerSource::kUser:
      return "user";
    case AnswerSource::kDefault:
      return "default";
  }
  return "?";
}

UiBackend& HeadlessBackend() {
  static auto* backend = new TerminalBackend;
  return *backend;
}

}  // namespace qv::user

namespace qv::ui {

void SetTerminalUse(TerminalUse use) { user::terminal_use.store(use); }

}  // namespace qv::ui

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

#include "backend/dialog_view.h"
#include "script/dialog_actions.h"
#include "win/user.h"

namespace qv::user {

// Who gave an answer; the transcript says it.
enum class AnswerSource { kScript, kTerminal, kUser, kDefault };  // kUser: in a window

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

struct OpenFilePrompt {
  std::string title;
  std::vector<std::string> filter;  // pairs of a name and its patterns ("Reports (*.rpt)", "*.rpt")
  std::string initial_dir;          // "" for the current directory
  bool file_must_exist = false;
  bool save = false;  // the Save As dialog: the path chosen need not exist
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
  // Lets a person choose a file to open (or, with prompt.save, to save to): FALSE when this backend
  // cannot ask (the layer then takes the default), else TRUE with the path chosen in *chosen, or
  // std::nullopt for cancelled.
  virtual bool AskOpenFile(const OpenFilePrompt& prompt, std::optional<std::string>* chosen) = 0;
  // Shows a topic of a help file (WinHelpA's HELP_CONTEXT) beside the program's windows.
  virtual void ShowHelpTopic(std::string_view file, std::string_view title,
                             std::string_view text) = 0;
  // The process's cursor became the system cursor of this name ("WAIT", "ARROW", ...).
  virtual void CursorChanged(std::string_view name) = 0;
  // Presents an open modal dialog for which the script has no more actions and feeds the
  // user's input into it, until `ended` answers true; answers false at once when it cannot
  // present it (the layer then cancels the dialog).
  virtual bool PresentDialog(HWND dialog, std::string_view caption,
                             const std::function<bool()>& ended) = 0;
};

// What the layer offers a backend that lives in a library of its own: reading the model and
// feeding the user's input into it through the same paths as the script's actions.  The layer
// owns the host; it lives as long as the process.  Every call is made on the dialog's thread.
class BackendHost {
 public:
  virtual ~BackendHost() = default;
  virtual DialogView View(HWND dialog) const = 0;
  // The user's action on a dialog, performed and recorded as the script's are, with by=user.
  virtual void Perform(HWND dialog, const DialogAction& action) const = 0;
  // The user's click on a toolbar button: its command goes to the toolbar's parent when the
  // button is enabled.
  virtual void PressToolbarButton(HWND toolbar, int command) const = 0;
  // The user's click on a property sheet's tab: the sheet shows that page when the page shown
  // lets it go (PSM_SETCURSEL).
  virtual void SelectPage(HWND sheet, int index) const = 0;
  // A popup of a window's menu bar is about to open: the window has WM_INITMENUPOPUP (the popup,
  // its position in the menu above it), and the answer is the popup's items as they are then.
  virtual std::vector<MenuItemView> OpenMenuPopup(HWND window, HMENU popup, int position) const = 0;
  // The item at `position` of `menu` is highlighted: the window has WM_MENUSELECT with the item's
  // id and flags; a null menu says that the menu closed.
  virtual void HighlightMenuItem(HWND window, HMENU menu, int position) const = 0;
  // The user's choice of a command in the window's menu bar, recorded as an action: WM_COMMAND
  // with its id goes to the window when the item is there and not greyed.
  virtual void ChooseMenuItem(HWND window, UINT command) const = 0;
  // Whether the window still exists (a backend lets go of what it shows for one that went).
  virtual bool IsWindowAlive(HWND window) const = 0;
  // A message box button's label ("OK", "&Retry", ...) for its answer.
  virtual std::string ButtonText(int answer) const = 0;
  // Handles the messages other threads and processes sent to this thread, without waiting, so
  // that they are not kept waiting while a person looks at a window.
  virtual void HandleSentMessages() const = 0;
};

// The library entry a backend module exports under the name "QvCreateUiBackend": its backend,
// never freed, or null when it cannot show anything here (the layer then stays headless).
using CreateUiBackendFunction = UiBackend* (*)(const BackendHost* host);

// The headless backend.
UiBackend& HeadlessBackend();

// The backend of this process, chosen on first use: QV_UI=qt or QV_UI=headless forces one;
// otherwise the Qt backend (the module QVQT) when a display is there (WAYLAND_DISPLAY, DISPLAY, or
// QT_QPA_PLATFORM naming a platform other than "offscreen" and "minimal", which show nobody).  A Qt
// backend that cannot be loaded or started leaves the headless one, with a note on standard error.
UiBackend& Backend();

}  // namespace qv::user

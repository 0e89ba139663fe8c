// Showing dialogs: DialogBoxParamA with its modal loop, and CreateDialogParamA.
//
// The modal loop dispatches what is posted to the thread, handles what other threads and
// processes send (WM_COPYDATA) while it waits, and between messages gives the dialog its input:
// first the actions the UI script has for it, then whatever the backend presents.  When neither
// has anything, the dialog is cancelled (WM_COMMAND IDCANCEL), and a dialog whose procedure does
// not end it then is ended with IDCANCEL, so that a batch run never waits for a person who is not
// there.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "backend/ui_backend.h"
#include "dialogs/dialog_input.h"
#include "dialogs/dialog_window.h"
#include "message/message_queue.h"
#include "qv/ui_script.h"
#include "script/dialog_actions.h"
#include "win/dialogs.h"
#include "win/kernel.h"
#include "window/guarded.h"
#include "window/window_event.h"
#include "window/window_table.h"

namespace qv::user {

namespace {

using Kind = DialogAction::Kind;

std::string TitleOf(HWND window) {
  const auto local = GetLocalWindow(window);
  return local ? local->title : std::string();
}

// The script's actions for a dialog just shown; none when no rule matches.  A rule whose actions
// do not parse is reported and passed over.
std::vector<DialogAction> ScriptedActions(const std::string& caption,
                                          const std::string& template_name) {
  std::vector<DialogAction> actions;
  (void)ui::TakeScriptedAnswer("dialog", caption, template_name,
                               [&](const ui::ScriptedAnswer& answer) {
                                 std::string error;
                                 auto parsed = ParseDialogActions(answer.value, &error);
                                 if (!parsed) {
                                   std::fprintf(stderr, "qv: dialog \"%s\": %s; rule passed over\n",
                                                caption.c_str(), error.c_str());
                                   return false;
                                 }
                                 actions = std::move(*parsed);
                                 return true;
                               });
  return actions;
}

bool Ended(HWND dialog) {
  const auto record = DialogOf(dialog);
  return !record || record->ended;
}

void RunModalLoop(HWND dialog, const std::string& caption,
                  const std::vector<DialogAction>& actions) {
  const auto ended = [dialog] { return Ended(dialog); };
  std::size_t next = 0;
  Deadline wait_until;
  std::optional<int> quit_code;
  while (!ended()) {
    MSG message;
    if (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.message == WM_QUIT) {
        quit_code = static_cast<int>(message.wParam);
        break;
      }
      DispatchMessageA(&message);
      continue;
    }
    if (next < actions.size() && actions[next].kind == Kind::kWait) {
      if (!wait_until) {
        PerformDialogAction(dialog, actions[next]);
        wait_until =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(actions[next].wait_ms);
      }
      if (!WaitForPosted(ended, wait_until)) {
        ++next;
        wait_until.reset();
      }
      continue;
    }
    if (next < actions.size()) {
      PerformDialogAction(dialog, actions[next++]);
      continue;
    }
    if (!Backend().PresentDialog(dialog, caption, ended)) break;
  }
  if (!ended()) {
    RecordWindowEvent("action", dialog, {{"do", "cancel", false}, {"by", "default", false}});
    SendMessageA(dialog, WM_COMMAND, IDCANCEL,
                 reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDCANCEL)));
    if (!ended()) MarkEnded(dialog, IDCANCEL);
  }
  // The loop that runs this dialog was asked to quit: so is the loop that runs beneath it.
  if (quit_code) PostQuitMessage(*quit_code);
}

}  // namespace

INT_PTR RunModalDialog(HWND dialog, HWND owner) {
  const bool disable_owner = owner != nullptr && IsWindowEnabled(owner);
  if (disable_owner) EnableWindow(owner, FALSE);
  const std::string caption = TitleOf(dialog);
  const std::string template_name = DialogOf(dialog)->template_name;
  ShowWindow(dialog, SW_SHOW);
  RecordWindowEvent("dialog", dialog,
                    {{"template", template_name, true}, {"event", "open", false}});

  RunModalLoop(dialog, caption, ScriptedActions(caption, template_name));

  const auto record = DialogOf(dialog);
  // A dialog that destroyed itself without EndDialog counts as cancelled.
  const INT_PTR result = record ? record->result : IDCANCEL;
  if (record) {
    RecordWindowEvent("dialog", dialog,
                      {{"event", "end", false}, {"result", std::to_string(result), false}});
  }
  // The owner is enabled before the dialog goes, so that the focus has somewhere to return.
  if (disable_owner) EnableWindow(owner, TRUE);
  if (record) DestroyWindow(dialog);
  return result;
}

}  // namespace qv::user

namespace qv::ui {

bool DialogWouldBeUsed(std::string_view caption, std::string_view templateName) {
  if (&user::Backend() != &user::HeadlessBackend()) return true;
  bool found = false;
  (void)TakeScriptedAnswer("dialog", caption, templateName, [&](const ScriptedAnswer&) {
    found = true;
    return false;  // looked at, left for the dialog
  });
  return found;
}

}  // namespace qv::ui

using namespace qv::user;

INT_PTR WINAPI DialogBoxParamA(HINSTANCE instance, LPCSTR templateName, HWND owner,
                               DLGPROC dialogProc, LPARAM initParam) noexcept {
  return Guarded<INT_PTR>(-1, [&]() -> INT_PTR {
    const QvDialogTemplate* dialog_template = QvFindDialogTemplate(instance, templateName);
    if (dialog_template == nullptr) return -1;
    const HWND dialog =
        CreateDialogWindow(instance, *dialog_template, owner, dialogProc, initParam, true);
    return dialog != nullptr ? RunModalDialog(dialog, owner) : -1;
  });
}

HWND WINAPI CreateDialogParamA(HINSTANCE instance, LPCSTR templateName, HWND owner,
                               DLGPROC dialogProc, LPARAM initParam) noexcept {
  return Guarded<HWND>(nullptr, [&]() -> HWND {
    const QvDialogTemplate* dialog_template = QvFindDialogTemplate(instance, templateName);
    if (dialog_template == nullptr) return nullptr;
    const HWND dialog =
        CreateDialogWindow(instance, *dialog_template, owner, dialogProc, initParam, false);
    if (dialog == nullptr) return nullptr;
    if ((dialog_template->style & WS_VISIBLE) != 0) ShowWindow(dialog, SW_SHOW);
    RecordWindowEvent(
        "dialog", dialog,
        {{"template", DialogOf(dialog)->template_name, true}, {"event", "open", false}});
    return dialog;
  });
}

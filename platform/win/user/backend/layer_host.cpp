// The host through which a backend module reads the model and feeds the user's input into it,
// and the backend of the process, loaded as backend_choice.h decides.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "backend/backend_choice.h"
#include "backend/ui_backend.h"
#include "dialogs/dialog_input.h"
#include "message/message_box_style.h"
#include "message/message_queue.h"
#include "win/commctrl.h"
#include "win/kernel.h"
#include "window/window_event.h"
#include "window/window_table.h"

namespace qv::user {

namespace {

// The methods here that record an action do so before they send the message, so whatever the
// window's handler records in turn comes after the action that caused it.
class LayerHost final : public BackendHost {
 public:
  DialogView View(HWND dialog) const override { return ViewOfDialog(dialog); }

  void Perform(HWND dialog, const DialogAction& action) const override {
    PerformDialogAction(dialog, action, "user");
  }

  void PressToolbarButton(HWND toolbar, int command) const override {
    // A button counts as enabled only when the toolbar window is enabled too; a disabled toolbar
    // is not even asked about the button.
    const bool enabled =
        IsWindowEnabled(toolbar) != 0 &&
        SendMessageA(toolbar, TB_ISBUTTONENABLED, static_cast<WPARAM>(command), 0) != 0;
    std::vector<ui::EventField> fields = {
        {"do", "click", false}, {"button", std::to_string(command), false}, {"by", "user", false}};
    // A refused click is still recorded, with its reason, and then goes no further.
    if (!enabled) fields.push_back({"refused", "disabled", true});
    const HWND parent = GetParent(toolbar);
    RecordWindowEvent("action", toolbar, fields);
    if (!enabled || parent == nullptr) return;
    // The high word stays 0, which is BN_CLICKED. The event above keeps the full number, but a
    // command of 0x10005 would arrive here as 5.
    SendMessageA(parent, WM_COMMAND, static_cast<WPARAM>(static_cast<WORD>(command)),
                 reinterpret_cast<LPARAM>(toolbar));
  }

  void SelectPage(HWND sheet, int index) const override {
    RecordWindowEvent(
        "action", sheet,
        {{"do", "page", false}, {"index", std::to_string(index), false}, {"by", "user", false}});
    SendMessageA(sheet, PSM_SETCURSEL, static_cast<WPARAM>(index), 0);
  }

  std::vector<MenuItemView> OpenMenuPopup(HWND window, HMENU popup, int position) const override {
    // Sent before the items are read, since the window's handler may grey, check or add items and
    // the returned copy has to show them.
    SendMessageA(window, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(popup),
                 static_cast<LPARAM>(position));
    return MenuItemsOf(popup);
  }

  void HighlightMenuItem(HWND window, HMENU menu, int position) const override {
    if (menu == nullptr) {
      // Flags of 0xFFFF together with a null menu are how WM_MENUSELECT says that the menu closed.
      SendMessageA(window, WM_MENUSELECT, WPARAM{0xFFFF} << 16, 0);
      return;
    }
    const UINT flags = GetMenuState(menu, static_cast<UINT>(position), MF_BYPOSITION);
    // No item at this position. The value -1 has all bits set, so it would pass the MF_POPUP test
    // below and go out as flags 0xFFFF.
    if (flags == static_cast<UINT>(-1)) return;
    // A popup's "id" is its position, as the menu tells its window.
    const UINT id =
        (flags & MF_POPUP) != 0 ? static_cast<UINT>(position) : GetMenuItemID(menu, position);
    // Flags go in the high word and the id in the low one: a greyed command 1003 gives 0x000103EB.
    SendMessageA(window, WM_MENUSELECT, (WPARAM{flags & 0xFFFF} << 16) | (id & 0xFFFF),
                 reinterpret_cast<LPARAM>(menu));
  }

  void ChooseMenuItem(HWND window, UINT command) const override {
    const UINT state = GetMenuState(GetMenu(window), command, MF_BYCOMMAND);
    std::vector<ui::EventField> fields = {
        {"do", "menu", false}, {"id", std::to_string(command), false}, {"by", "user", false}};
    // The comparison with -1 comes first because its set bits would otherwise read as "greyed".
    const char* refused = state == static_cast<UINT>(-1)             ? "missing"
                          : (state & (MF_GRAYED | MF_DISABLED)) != 0 ? "greyed"
                                                                     : nullptr;
    if (refused != nullptr) fields.push_back({"refused", refused, true});
    RecordWindowEvent("action", window, fields);
    if (refused == nullptr) SendMessageA(window, WM_COMMAND, WPARAM{command & 0xFFFF}, 0);
  }

  bool IsWindowAlive(HWND window) const override {
    // A window whose destruction has begun may still have its table entry, but it already counts
    // as gone.
    const auto local = GetLocalWindow(window);
    return local && !local->destroying;
  }

  std::string ButtonText(int answer) const override { return std::string(ButtonLabel(answer)); }

  // The condition is true from the start and the deadline is now, so only what has already been
  // sent is handled.
  void HandleSentMessages() const override {
    (void)WaitHandlingSent(
        -1, [] { return true; }, std::chrono::steady_clock::now());
  }
};

// The Qt backend, or null (with the reason on standard error when `say` is set).
UiBackend* LoadQtBackend(bool say) {
  // Static because the backend is given this address and lives until the process ends.
  static const LayerHost host;
  // The handle is not released, since the backend's code lives in the module.
  const HMODULE module = LoadLibraryA("QVQT");
  const auto create =
      module != nullptr
          ? reinterpret_cast<CreateUiBackendFunction>(GetProcAddress(module, "QvCreateUiBackend"))
          : nullptr;
  // A missing module, a missing entry and a refused start all end as a null backend; the message
  // below tells them apart in that order.
  UiBackend* backend = create != nullptr ? create(&host) : nullptr;
  if (backend == nullptr && say) {
    std::fprintf(stderr, "qv: the Qt interface %s; asking on the terminal instead\n",
                 module == nullptr   ? "is not installed (libqvqt.so not found)"
                 : create == nullptr ? "module has no entry QvCreateUiBackend"
                                     : "cannot start here");
  }
  return backend;
}

// The headless backend is the answer both when Qt is not wanted and when it fails to load.
UiBackend& Choose() {
  std::string note;
  const bool qt = WantsQt([](const char* name) { return std::getenv(name); }, &note);
  if (!note.empty()) std::fprintf(stderr, "qv: %s\n", note.c_str());
  if (qt) {
    if (UiBackend* backend = LoadQtBackend(true)) return *backend;
  }
  return HeadlessBackend();
}

}  // namespace

UiBackend& Backend() {
  // Initialised once even if several threads arrive together, so the choice holds for the whole
  // process and a failed Qt load is not tried again.
  static UiBackend& backend = Choose();
  return backend;
}

}  // namespace qv::user

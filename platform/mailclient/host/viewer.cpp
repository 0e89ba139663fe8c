#include "host/viewer.h"

#include <algorithm>

#include "views/view_descriptor_format.h"

namespace qv::mailclient {
namespace {

struct MenuItem {
  UINT id;  // 0: a separator
  const char* text;
};

HMENU Popup(std::initializer_list<MenuItem> items) {
  HMENU popup = CreatePopupMenu();
  for (const MenuItem& item : items) {
    if (item.id == 0) {
      AppendMenuA(popup, MF_SEPARATOR, 0, nullptr);
    } else {
      AppendMenuA(popup, MF_STRING, item.id, item.text);
    }
  }
  return popup;
}

HMENU MakeMenuBar() {
  HMENU bar = CreateMenu();
  const std::pair<const char*, HMENU> popups[] = {
      {"&File", Popup({{kCommandOpen, "&Open"},
                       {kCommandProperties, "P&roperties"},
                       {0, ""},
                       {kCommandExit, "E&xit"}})},
      {"&Edit", Popup({{kCommandCopy, "&Copy"}, {kCommandSelectAll, "Select &All"}})},
      {"&View", Popup({{kCommandColumns, "&Columns..."},
                       {kCommandSort, "&Sort..."},
                       {kCommandFilter, "&Filter..."}})},
      {"&Tools",
       Popup(
           {{kCommandAddressBook, "&Address Book..."}, {0, ""}, {kCommandOptions, "&Options..."}})},
      {"&Help", Popup({{kCommandHelpContents, "&Contents"}})},
  };
  for (const auto& [text, popup] : popups) {
    AppendMenuA(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(popup), text);
  }
  return bar;
}

// The virtual key of F1, which asks for help on the highlighted menu item.
constexpr WPARAM kKeyF1 = 0x70;

UINT FlushViewMessage() {
  static const UINT message = RegisterWindowMessageA(view_format::kFlushViewMessage);
  return message;
}

}  // namespace

std::unique_ptr<Viewer> Viewer::Open(ExtensionHost& host, LPMAPISESSION session,
                                     CurrentViews& views, const std::string& title) {
  static const bool registered = [] {
    WNDCLASSA window_class = {};
    window_class.lpfnWndProc = &WindowProc;
    window_class.lpszClassName = kViewerClass;
    return RegisterClassA(&window_class) != 0;
  }();
  if (!registered) return nullptr;
  std::unique_ptr<Viewer> viewer(new Viewer(host, session, views));
  viewer->window_ = CreateWindowExA(0, kViewerClass, title.c_str(), WS_OVERLAPPEDWINDOW, 0, 0, 640,
                                    480, nullptr, nullptr, nullptr, nullptr);
  if (viewer->window_ == nullptr) return nullptr;
  SetWindowLongPtrA(viewer->window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(viewer.get()));
  viewer->menu_ = MakeMenuBar();
  viewer->toolbar_ = CreateWindowExA(
      0, TOOLBARCLASSNAMEA, "", WS_CHILD | WS_VISIBLE, 0, 0, 640, 28, viewer->window_,
      reinterpret_cast<HMENU>(UINT_PTR{EETBID_STANDARD}), nullptr, nullptr);
  if (viewer->toolbar_ != nullptr) {
    // The client's own buttons; images are the toolbar's first ones.
    TBBUTTON buttons[4] = {};
    const std::pair<int, BYTE> kButtons[] = {{kCommandOpen, BTNS_BUTTON},
                                             {kCommandProperties, BTNS_BUTTON},
                                             {0, BTNS_SEP},
                                             {kCommandAddressBook, BTNS_BUTTON}};
    int image = 0;
    for (size_t i = 0; i < 4; ++i) {
      buttons[i].idCommand = kButtons[i].first;
      buttons[i].fsStyle = kButtons[i].second;
      buttons[i].fsState = TBSTATE_ENABLED;
      buttons[i].iBitmap = kButtons[i].second == BTNS_SEP ? 0 : image++;
      buttons[i].iString = -1;
    }
    SendMessageA(viewer->toolbar_, TB_ADDBUTTONSA, 4, reinterpret_cast<LPARAM>(buttons));
  }
  viewer->callback_.SetWindow(viewer->window_, viewer->menu_);
  if (viewer->toolbar_ != nullptr) viewer->callback_.SetToolbar(EETBID_STANDARD, viewer->toolbar_);
  viewer->callback_.SetSession(session, nullptr);

  viewer->context_ = host.Open(EECONTEXT_VIEWER, &viewer->callback_, 0);
  TBENTRY toolbars[] = {{viewer->toolbar_, EETBID_STANDARD, 0, 0}};
  UINT toolbar_count = viewer->toolbar_ != nullptr ? 1 : 0;
  if (toolbar_count > 0) {
    toolbars[0].itbbBase = static_cast<UINT>(SendMessageA(viewer->toolbar_, TB_BUTTONCOUNT, 0, 0));
  }
  for (const InstalledExtension& extension : viewer->context_->installed()) {
    if (extension.commands == nullptr) continue;
    UINT base = viewer->next_command_;
    // The answer is S_FALSE by custom whether or not anything was installed.
    (void)extension.commands->InstallCommands(&viewer->callback_, viewer->window_, viewer->menu_,
                                              &base, toolbars, toolbar_count, 0);
    if (base > viewer->next_command_) viewer->next_command_ = base;
  }
  return viewer;
}

Viewer::~Viewer() {
  if (context_ != nullptr) host_.Close(context_);
  if (window_ != nullptr) DestroyWindow(window_);
  if (menu_ != nullptr) DestroyMenu(menu_);
}

void Viewer::Select(LPMDB store, LPMAPIPROP object, std::vector<SelectionItem> items) {
  callback_.SetObject(store, object);
  callback_.SetSelection(std::move(items));
  for (const InstalledExtension& extension : context_->installed()) {
    if (extension.user_events != nullptr) extension.user_events->OnSelectionChange(&callback_);
  }
  for (const InstalledExtension& extension : context_->installed()) {
    if (extension.user_events != nullptr) extension.user_events->OnObjectChange(&callback_);
  }
}

void Viewer::InitMenus() {
  for (const InstalledExtension& extension : context_->installed()) {
    if (extension.commands != nullptr) extension.commands->InitMenu(&callback_);
  }
}

bool Viewer::Command(UINT id) {
  for (const InstalledExtension& extension : context_->installed()) {
    if (extension.commands != nullptr && extension.commands->DoCommand(&callback_, id) == S_OK) {
      return true;
    }
  }
  return false;
}

std::string Viewer::HelpText(UINT id, ULONG kind) {
  for (const InstalledExtension& extension : context_->installed()) {
    if (extension.commands == nullptr) continue;
    char text[256] = {};
    if (extension.commands->QueryHelpText(id, kind, text, sizeof text) == S_OK) {
      text[sizeof text - 1] = '\0';  // an answer that filled the buffer without its NUL
      return text;
    }
  }
  return "";
}

std::string Viewer::Tooltip(int index) {
  TBBUTTON button = {};
  if (toolbar_ == nullptr ||
      !SendMessageA(toolbar_, TB_GETBUTTON, static_cast<WPARAM>(index),
                    reinterpret_cast<LPARAM>(&button)) ||
      (button.fsStyle & BTNS_SEP) != 0) {
    return "";
  }
  return HelpText(static_cast<UINT>(button.idCommand), EECQHT_TOOLTIP);
}

bool Viewer::Help(UINT id) {
  for (const InstalledExtension& extension : context_->installed()) {
    if (extension.commands != nullptr && extension.commands->Help(&callback_, id) == S_OK) {
      return true;
    }
  }
  WinHelpA(window_, kClientHelpFile, HELP_CONTEXT, id);
  return false;
}

INT_PTR Viewer::OpenPropertySheet(ULONG kind, LPMDB store, LPMAPIPROP object,
                                  const std::string& caption) {
  ClientCallback sheet_callback;
  sheet_callback.SetWindow(window_, menu_);
  sheet_callback.SetSession(session_, nullptr);
  sheet_callback.SetObject(store, object);
  ExtensionContext* sheet = host_.Open(EECONTEXT_PROPERTYSHEETS, &sheet_callback, EE_MODAL);
  struct Given {
    LPEXCHEXTPROPERTYSHEETS sheets;
    size_t first;  // its first page in `pages`
    ULONG count;
  };
  std::vector<Given> given;
  std::vector<PROPSHEETPAGEA> pages;
  for (const InstalledExtension& extension : sheet->installed()) {
    if (extension.property_sheets == nullptr) continue;
    ULONG most = extension.property_sheets->GetMaxPageCount(kind);
    if (most == 0) continue;
    size_t first = pages.size();
    pages.resize(first + most, PROPSHEETPAGEA{});
    ULONG count = 0;
    HRESULT hr = extension.property_sheets->GetPages(&sheet_callback, kind, &pages[first], &count);
    if (FAILED(hr)) count = 0;
    count = std::min(count, most);  // never more than it said
    pages.resize(first + count);
    given.push_back({extension.property_sheets, first, count});
  }
  INT_PTR result = 0;
  if (!pages.empty()) {
    PROPSHEETHEADERA header = {};
    header.dwSize = sizeof header;
    header.dwFlags = PSH_PROPSHEETPAGE | PSH_NOAPPLYNOW;
    header.hwndParent = window_;
    header.pszCaption = caption.c_str();
    header.nPages = static_cast<UINT>(pages.size());
    header.ppsp = pages.data();
    result = PropertySheetA(&header);
  }
  for (const Given& g : given) {
    g.sheets->FreePages(g.count > 0 ? &pages[g.first] : nullptr, kind, g.count);
  }
  host_.Close(sheet);
  return result;
}

HRESULT Viewer::FlushViews() { return session_ == nullptr ? S_OK : views_.Flush(session_); }

LRESULT CALLBACK Viewer::WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* viewer = reinterpret_cast<Viewer*>(GetWindowLongPtrA(window, GWLP_USERDATA));
  if (viewer != nullptr) {
    if (message == WM_COMMAND) return viewer->Command(LOWORD(wparam)) ? 0 : 1;
    if (message == WM_INITMENUPOPUP) {
      viewer->InitMenus();
      return 0;
    }
    if (message == WM_MENUSELECT) {
      // A closed menu (flags 0xFFFF, no menu), a popup or a separator has no status text.
      UINT flags = HIWORD(wparam);
      bool item = !(flags == 0xFFFF && lparam == 0) && (flags & (MF_POPUP | MF_SEPARATOR)) == 0;
      viewer->highlighted_ = item ? LOWORD(wparam) : 0;
      viewer->status_text_ = item ? viewer->HelpText(LOWORD(wparam), EECQHT_STATUS) : "";
      return 0;
    }
    if (message == WM_KEYDOWN && wparam == kKeyF1 && viewer->highlighted_ != 0) {
      viewer->Help(viewer->highlighted_);
      return 0;
    }
    if (message == FlushViewMessage()) return viewer->FlushViews();
  }
  return DefWindowProcA(window, message, wparam, lparam);
}

}  // namespace qv::mailclient

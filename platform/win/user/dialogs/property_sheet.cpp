// Property sheets and their pages.
//
// The sheet is a modal dialog of the layer made from a frame template of its own (OK, Cancel,
// Apply, Help; template name "PROPSHEET" for the script), run by the same modal loop as every
// dialog.  Its pages are page objects (HPROPSHEETPAGE) that the sheet owns once it is given them;
// each page's window is a child dialog made when the page is first shown.
#include "dialogs/property_sheet.h"

#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "dialogs/dialog_window.h"
#include "win/commctrl.h"
#include "win/kernel.h"
#include "window/guarded.h"
#include "window/window_event.h"
#include "window/window_table.h"

namespace qv::user {

namespace {

// A page as its handle names it: an HPROPSHEETPAGE is this object's address. It must stay at that
// address while its window exists, because the page's procedure was given a pointer to the
// description.
struct PageObject {
  PROPSHEETPAGEA description{};  // the sheet's copy; WM_INITDIALOG's lParam points at it
  HWND window = nullptr;         // made when first shown
};

// The pages created and not yet released. Membership here, not the pointer itself, decides whether
// a handle may be used.
struct Pages {
  std::mutex mutex;
  std::set<PageObject*> live;
};

Pages& ThePages() {
  static auto* pages = new Pages;  // pages may go while the process exits
  return *pages;
}

// The handle is only compared with the set and not dereferenced, so null or an already released
// page gives null.
PageObject* LivePage(HPROPSHEETPAGE handle) {
  auto& pages = ThePages();
  std::lock_guard lock(pages.mutex);
  auto* page = reinterpret_cast<PageObject*>(handle);
  return pages.live.count(page) != 0 ? page : nullptr;
}

// Ends a page's life: the PSPCB_RELEASE callback runs, then the object is deleted. The call that
// erases the page from the set does the work, so a page listed twice in a sheet is still deleted
// once.
void ReleasePage(PageObject* page) {
  {
    auto& pages = ThePages();
    std::lock_guard lock(pages.mutex);
    if (pages.live.erase(page) == 0) return;
  }
  // Called after the lock is given up, because the callback may create or destroy pages, which
  // takes the same non-recursive mutex.
  if ((page->description.dwFlags & PSP_USECALLBACK) != 0 &&
      page->description.pfnCallback != nullptr) {
    page->description.pfnCallback(nullptr, PSPCB_RELEASE, &page->description);
  }
  delete page;
}

// One sheet while it is shown; lives on PropertySheetA's stack.
struct Sheet {
  // Set by SheetProc on WM_INITDIALOG, before the first page is made as its child.
  HWND window = nullptr;
  std::string caption;
  std::vector<PageObject*> pages;
  // Index into pages; -1 until Show has succeeded once.
  int active = -1;
};

constexpr DWORD kChild = WS_CHILD | WS_VISIBLE | WS_TABSTOP;
// Positions are in dialog units. Apply starts disabled and is enabled by PSM_CHANGED; Help is
// disabled later when the header lacks PSH_HASHELP.
const QvDialogControl kFrameControls[] = {
    {"BUTTON", IDOK, "OK", kChild | BS_DEFPUSHBUTTON, 0, 60, 200, 50, 14},
    {"BUTTON", IDCANCEL, "Cancel", kChild | BS_PUSHBUTTON, 0, 115, 200, 50, 14},
    {"BUTTON", ID_APPLY_NOW, "&Apply", kChild | BS_PUSHBUTTON | WS_DISABLED, 0, 170, 200, 50, 14},
    {"BUTTON", IDHELP, "Help", kChild | BS_PUSHBUTTON, 0, 225, 200, 50, 14},
};

// Null until WM_INITDIALOG has stored the pointer. Only meaningful for a sheet's frame, as other
// dialogs may keep anything in DWLP_USER.
Sheet* SheetOf(HWND dialog) {
  return reinterpret_cast<Sheet*>(GetWindowLongPtrA(dialog, DWLP_USER));
}

// Sends a WM_NOTIFY to the page and answers what its procedure left in DWLP_MSGRESULT, or 0 if it
// did not handle it. A page without a window also counts as 0, which the callers take as consent,
// so pages never shown cannot block a switch or an apply. The notification may live on the stack
// because SendMessageA returns only after it is handled.
LRESULT Notify(Sheet& sheet, PageObject* page, UINT code, LPARAM lParam = 0) {
  if (page == nullptr || page->window == nullptr) return 0;
  PSHNOTIFY notification{{sheet.window, 0, code}, lParam};
  return SendMessageA(page->window, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&notification));
}

PageObject* ActivePage(const Sheet& sheet) {
  return sheet.active >= 0 ? sheet.pages[static_cast<std::size_t>(sheet.active)] : nullptr;
}

// The page's own title wins if PSP_USETITLE is set and it is a real string; a resource number is
// not looked up and falls through to the template's caption, then to an empty title.
std::string TitleOf(const PageObject& page, const QvDialogTemplate* dialog_template) {
  if ((page.description.dwFlags & PSP_USETITLE) != 0 && page.description.pszTitle != nullptr &&
      IS_INTRESOURCE(page.description.pszTitle) == 0) {
    return page.description.pszTitle;
  }
  return dialog_template != nullptr && dialog_template->caption != nullptr
             ? dialog_template->caption
             : "";
}

// Makes the page's window when it has none; FALSE when it cannot be made.
bool MakePage(Sheet& sheet, PageObject& page) {
  if (page.window != nullptr) return true;
  const PROPSHEETPAGEA& description = page.description;
  // The program may refuse the page by answering 0 to PSPCB_CREATE. The page then stays without a
  // window, and a later attempt asks again.
  if ((description.dwFlags & PSP_USECALLBACK) != 0 && description.pfnCallback != nullptr &&
      description.pfnCallback(nullptr, PSPCB_CREATE, &page.description) == 0) {
    return false;
  }
  const QvDialogTemplate* found =
      QvFindDialogTemplate(description.hInstance, description.pszTemplate);
  if (found == nullptr) return false;
  // Worked on as a copy, so the template found keeps its own style and position.
  QvDialogTemplate child = *found;  // a page is a child of the sheet, whatever its template says
  child.style = (child.style | WS_CHILD) & ~(WS_POPUP | WS_CAPTION | WS_SYSMENU);
  // Pages sit below the tab strip, which is 14 units high.
  child.x = 4;
  child.y = 16;
  // During the page's WM_INITDIALOG this field is still null, so Notify passes the page over until
  // CreateDialogWindow has returned.
  page.window =
      CreateDialogWindow(description.hInstance, child, sheet.window, description.pfnDlgProc,
                         reinterpret_cast<LPARAM>(&page.description), false);
  return page.window != nullptr;
}

// Shows page `index` (the one shown before is hidden); FALSE when it cannot be made.
bool Show(Sheet& sheet, int index) {
  PageObject& page = *sheet.pages[static_cast<std::size_t>(index)];
  // Made before anything is hidden: if this fails, the former page stays visible and active.
  if (!MakePage(sheet, page)) return false;
  if (PageObject* previous = ActivePage(sheet)) ShowWindow(previous->window, SW_HIDE);
  sheet.active = index;
  ShowWindow(page.window, SW_SHOW);
  const QvDialogTemplate* found =
      QvFindDialogTemplate(page.description.hInstance, page.description.pszTemplate);
  RecordWindowEvent(
      "page", sheet.window,
      {{"index", std::to_string(index), false}, {"title", TitleOf(page, found), true}});
  // Sent last, when the page is already visible and recorded as active.
  Notify(sheet, &page, PSN_SETACTIVE);
  return true;
}

// Leaves the shown page for page `index`: the page shown may refuse (PSN_KILLACTIVE answers TRUE).
bool SwitchTo(Sheet& sheet, int index) {
  // Covers an index cast from a message parameter, which can be negative. Choosing the page
  // already shown succeeds without any notification.
  if (index < 0 || index >= static_cast<int>(sheet.pages.size())) return false;
  if (index == sheet.active) return true;
  if (Notify(sheet, ActivePage(sheet), PSN_KILLACTIVE) != 0) return false;
  return Show(sheet, index);
}

// The shown page is left, then every page made is told to apply; FALSE when one refuses.
bool Apply(Sheet& sheet, bool closing) {
  // The shown page gets the chance to check its input first; if it refuses, no page is told to
  // apply.
  if (Notify(sheet, ActivePage(sheet), PSN_KILLACTIVE) != 0) return false;
  for (std::size_t i = 0; i < sheet.pages.size(); ++i) {
    // Goes out in page order, and a refusal stops the round without undoing earlier pages. With
    // pages 0 and 2 made and page 2 refusing, page 0 has already applied. The last argument tells
    // the page whether OK (TRUE) or Apply (FALSE) was pressed.
    const LRESULT answer = Notify(sheet, sheet.pages[i], PSN_APPLY, closing ? TRUE : FALSE);
    if (answer == PSNRET_INVALID) {
      // Brings the refusing page to the front so the user can correct it. The former page has
      // already had PSN_KILLACTIVE above, so Show is used and not SwitchTo.
      if (static_cast<int>(i) != sheet.active) Show(sheet, static_cast<int>(i));
      return false;
    }
    if (answer == PSNRET_INVALID_NOCHANGEPAGE) return false;
  }
  // Reached only when no page refused; the button stays grey until a page reports PSM_CHANGED.
  EnableWindow(GetDlgItem(sheet.window, ID_APPLY_NOW), FALSE);
  return true;
}

// The frame's dialog procedure. WM_INITDIALOG brings the Sheet in lParam; later messages find it
// through DWLP_USER. The title bar's close box also ends up in the IDCANCEL case, since
// DialogWindowProc turns WM_CLOSE into that command.
INT_PTR CALLBACK SheetProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  Sheet* sheet = message == WM_INITDIALOG ? reinterpret_cast<Sheet*>(lParam) : SheetOf(dialog);
  if (sheet == nullptr) return FALSE;
  switch (message) {
    case WM_INITDIALOG:
      SetWindowLongPtrA(dialog, DWLP_USER, lParam);
      sheet->window = dialog;
      // FALSE keeps CreateDialogWindow from moving the focus to the first frame button.
      return FALSE;
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case IDOK:
          // The results 1 and 0 passed to EndDialog are what PropertySheetA reads back after the
          // modal loop. A refused apply leaves the sheet open.
          if (Apply(*sheet, true)) EndDialog(dialog, 1);
          return TRUE;
        case IDCANCEL:
          for (PageObject* page : sheet->pages) Notify(*sheet, page, PSN_RESET);
          EndDialog(dialog, 0);
          return TRUE;
        case ID_APPLY_NOW:
          (void)Apply(*sheet, false);
          return TRUE;
        case IDHELP:
          Notify(*sheet, ActivePage(*sheet), PSN_HELP);
          return TRUE;
        default:
          return FALSE;
      }
    case PSM_SETCURSEL:
      // SwitchTo runs before the result is stored, so messages the sheet receives meanwhile, each
      // of which clears DWLP_MSGRESULT, cannot wipe the answer.
      SetWindowLongPtrA(dialog, DWLP_MSGRESULT,
                        SwitchTo(*sheet, static_cast<int>(wParam)) ? TRUE : FALSE);
      return TRUE;
    case PSM_CHANGED:
    case PSM_UNCHANGED:
      EnableWindow(GetDlgItem(dialog, ID_APPLY_NOW), message == PSM_CHANGED ? TRUE : FALSE);
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

std::optional<SheetTabs> SheetTabsOf(HWND dialog) {
  const auto record = DialogOf(dialog);
  // The template name is checked before DWLP_USER is read, because in another dialog that slot
  // holds the program's own value and not a Sheet.
  if (!record || record->template_name != "PROPSHEET") return std::nullopt;
  const Sheet* sheet = SheetOf(dialog);
  if (sheet == nullptr) return std::nullopt;
  SheetTabs tabs;
  tabs.active = sheet->active;
  // Titles keep the order of the pages, so the active index fits them. Pages not yet made are
  // listed too, as their title needs no window.
  for (const PageObject* page : sheet->pages) {
    tabs.titles.push_back(TitleOf(
        *page, QvFindDialogTemplate(page->description.hInstance, page->description.pszTemplate)));
  }
  return tabs;
}

}  // namespace qv::user

using namespace qv::user;

HPROPSHEETPAGE WINAPI CreatePropertySheetPageA(LPCPROPSHEETPAGEA description) noexcept {
  return Guarded<HPROPSHEETPAGE>(nullptr, [&]() -> HPROPSHEETPAGE {
    if (description == nullptr || description->dwSize != sizeof(PROPSHEETPAGEA) ||
        description->pfnDlgProc == nullptr) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    auto page = std::make_unique<PageObject>();
    // Copies the structure but not the strings it points at; the title and template name must stay
    // valid as long as the page is used.
    page->description = *description;
    auto& pages = ThePages();
    std::lock_guard lock(pages.mutex);
    pages.live.insert(page.get());
    // Ownership leaves the unique_ptr only after the insert, so the page is freed if the insert
    // throws.
    return reinterpret_cast<HPROPSHEETPAGE>(page.release());
  });
}

BOOL WINAPI DestroyPropertySheetPage(HPROPSHEETPAGE handle) noexcept {
  return Guarded(FALSE, [&]() -> BOOL {
    PageObject* page = LivePage(handle);
    if (page == nullptr) return FALSE;
    ReleasePage(page);
    return TRUE;
  });
}

// Answers 1 when the sheet was closed by OK, 0 when it was cancelled, and -1 when it could not be
// shown. Once the pages are collected the sheet owns them, and each later way out releases them,
// including handles the program made itself.
INT_PTR WINAPI PropertySheetA(LPCPROPSHEETHEADERA header) noexcept {
  return Guarded<INT_PTR>(-1, [&]() -> INT_PTR {
    if (header == nullptr || header->dwSize != sizeof(PROPSHEETHEADERA) || header->nPages == 0 ||
        header->ppsp == nullptr) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return -1;
    }
    Sheet sheet;
    sheet.caption = header->pszCaption != nullptr && !IS_INTRESOURCE(header->pszCaption)
                        ? header->pszCaption
                        : "";
    for (UINT i = 0; i < header->nPages; ++i) {
      const HPROPSHEETPAGE handle = (header->dwFlags & PSH_PROPSHEETPAGE) != 0
                                        ? CreatePropertySheetPageA(&header->ppsp[i])
                                        : header->phpage[i];
      // Refused descriptions and dead handles are left out, so page indices from here on count
      // only the pages kept.
      if (PageObject* page = LivePage(handle)) sheet.pages.push_back(page);
    }
    const auto release = [&] {
      for (PageObject* page : sheet.pages) ReleasePage(page);
    };
    if (sheet.pages.empty()) return -1;
    // With the 8-point base of 6 by 13 pixels, 280 by 220 units make 420 by 357 pixels. The
    // control count 4 has to match kFrameControls, and the name has to match the one SheetTabsOf
    // looks for.
    const QvDialogTemplate frame = {0,
                                    sheet.caption.c_str(),
                                    DS_MODALFRAME | DS_SETFONT | WS_POPUP | WS_CAPTION | WS_SYSMENU,
                                    0,
                                    0,
                                    0,
                                    280,
                                    220,
                                    "MS Sans Serif",
                                    8,
                                    4,
                                    kFrameControls,
                                    "PROPSHEET"};
    const HWND dialog = CreateDialogWindow(header->hInstance, frame, header->hwndParent, SheetProc,
                                           reinterpret_cast<LPARAM>(&sheet), true);
    if (dialog == nullptr) {
      release();
      return -1;
    }
    if ((header->dwFlags & PSH_HASHELP) == 0) EnableWindow(GetDlgItem(dialog, IDHELP), FALSE);
    // A start page out of range falls back to the first: 5 with three pages gives 0.
    const UINT start = header->nStartPage < sheet.pages.size() ? header->nStartPage : 0;
    bool shown = Show(sheet, static_cast<int>(start));
    // If the start page cannot be made, the others are tried in order: with start 1 of three
    // pages, that is 1, 0, 2.
    for (int i = 0; !shown && i < static_cast<int>(sheet.pages.size()); ++i) {
      if (i != static_cast<int>(start)) shown = Show(sheet, i);
    }
    if (!shown) {
      // The window goes before the pages, because the page windows hold pointers to the
      // descriptions that release deletes.
      DestroyWindow(dialog);
      release();
      return -1;
    }
    // The loop destroys the dialog, and its page windows with it, before returning, so the pages
    // can be released afterwards.
    const INT_PTR result = RunModalDialog(dialog, header->hwndParent);
    release();
    return result == 1 ? 1 : 0;
  });
}

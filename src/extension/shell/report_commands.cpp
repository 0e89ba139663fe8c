// ReportCommands.  Sections: the command table; reference counting; installing the menus and
// buttons; texts, help and buttons; running the commands; selection tracking.
#include "extension/shell/report_commands.h"

#include <vector>

#include "extension/catalogue/folder_reports.h"
#include "extension/catalogue/personal_reports.h"
#include "extension/catalogue/program_launch.h"
#include "extension/catalogue/report_actions.h"
#include "extension/catalogue/reports_dialog.h"
#include "extension/shell/extension_messages.h"
#include "extension/shell/extension_resources.h"
#include "extension/shell/extension_state.h"
#include "extension/shell/folder_location.h"
#include "extension/shell/profile_name.h"
#include "extension/shell/report_submenus.h"
#include "mapi/object_helpers.h"

namespace {

// ---- The command table --------------------------------------------------------------------------

// The client's own commands before whose menu positions the two groups go.
constexpr ULONG kClientOptionsCommand = 135;
constexpr ULONG kClientPropertiesCommand = 80;

constexpr char kDesignerStatus[] = "Starts Quorvel Reports Designer";
constexpr char kViewerStatus[] =
    "Open the attached report in the selected message with Quorvel Reports Viewer";
constexpr char kSchedulerStatus[] = "Starts Quorvel Reports Scheduler";
constexpr char kDefineStatus[] = "Define reports for the selected folder";
constexpr char kDesignerTooltip[] = "Quorvel Report Designer";
constexpr char kViewerTooltip[] = "Quorvel Report Viewer";
constexpr char kDesignerDescription[] = "Tools - Quorvel Report Designer";
constexpr char kViewerDescription[] = "Tools - Quorvel Report Viewer";
// Told when a report would be pointed at a folder whose location was not found; the same words
// as the view operation's own refusal.
constexpr char kLocationUnknown[] = "Cannot find the location of the selected folder.";

// Copies `text` cut to `capacity` bytes with its NUL; false when nothing fits.
bool CopyText(const char* text, LPSTR out, UINT capacity) {
  if (!out || capacity == 0) return false;
  // lstrcpynA counts the NUL in the capacity: "Starts" with room for 5 bytes becomes "Star". The
  // cut text still counts as a success.
  lstrcpynA(out, text, static_cast<int>(capacity));
  return true;
}

// The client's menu holding its command `command`, and the position there.
bool ClientMenuPosition(LPEXCHEXTCALLBACK callback, ULONG command, HMENU& menu, UINT& position) {
  ULONG first = 0;
  ULONG last = 0;
  menu = nullptr;
  // A success that brings no menu is treated as a failure, so a caller that gets true can insert
  // without testing the handle. Of the range returned only the start is used, which puts new items
  // before the client's command.
  if (FAILED(callback->GetMenuPos(command, &menu, &first, &last, 0)) || !menu) return false;
  position = static_cast<UINT>(first);
  return true;
}

// Selection item 0: its type, and its entry identifier when `entryId` is given.  False when the
// client has none.
bool SelectedItem(LPEXCHEXTCALLBACK callback, ULONG& type, std::vector<BYTE>* entryId) {
  ULONG size = 0;
  LPENTRYID id = nullptr;
  char messageClass[255] = {};
  ULONG flags = 0;
  type = 0;
  HRESULT hr = callback->GetSelectionItem(0, &size, &id, &type, messageClass, sizeof messageClass,
                                          &flags, 0);
  // The holder takes the identifier before the result is tested, so both returns below release it.
  MapiBuffer<ENTRYID> held(id);
  if (FAILED(hr)) return false;
  // An item without an identifier still gives true; the caller's vector is then left as it was.
  if (entryId && id) {
    const BYTE* bytes = reinterpret_cast<const BYTE*>(id);
    entryId->assign(bytes, bytes + size);
  }
  return true;
}

// The names of the folder's reports; none when the list cannot be read.
std::vector<std::string> ReportNamesOf(LPMAPIFOLDER folder) {
  std::vector<std::string> names;
  // Names gathered before a failure are dropped, so the caller gets a whole list or an empty one.
  if (!folder || FAILED(ListReportNames(folder, names))) names.clear();
  return names;
}

// The folder whose reports and data a selected object stands for: a folder itself, a store the
// top folder of its message tree.  Empty when there is none.
MapiPtr<IMAPIFolder> ReportFolderOf(LPMDB store, LPMAPIPROP object) {
  MapiPtr<IMAPIFolder> folder;
  if (!object) return folder;
  // The interface query, not the item's type, decides here: whatever does not answer as a folder
  // falls through to the top folder of the store, if one was given.
  if (SUCCEEDED(object->QueryInterface(IID_IMAPIFolder, folder.put_as<void>()))) return folder;
  folder.reset();
  if (store && FAILED(OpenStoreRoot(store, folder))) folder.reset();
  return folder;
}

// The client's window, session and selected folder for a command; false after the session
// error when one of them cannot be had.
bool HostObjects(LPEXCHEXTCALLBACK callback, HWND& window, MapiPtr<IMAPISession>& session,
                 MapiPtr<IMAPIFolder>& folder) {
  MapiPtr<IMsgStore> store;
  MapiPtr<IMAPIProp> object;
  LPADRBOOK addressBook = nullptr;
  HRESULT hr = callback->GetWindow(&window);
  // Each call runs only if the one before it succeeded, so `hr` holds the first failure and the
  // single report at the end covers them all.
  if (SUCCEEDED(hr)) hr = callback->GetSession(session.put(), &addressBook);
  if (addressBook) addressBook->Release();
  if (SUCCEEDED(hr)) hr = callback->GetObject(store.put(), object.put());
  if (SUCCEEDED(hr)) folder = ReportFolderOf(store.get(), object.get());
  // Calls that succeed but leave no session or no folder are turned into an error code, so the
  // caller never goes on with an empty pointer and the message has a code to show.
  if (SUCCEEDED(hr) && (!session || !folder)) hr = MAPI_E_NOT_FOUND;
  if (FAILED(hr)) ShowSessionError(window, hr);
  return SUCCEEDED(hr);
}

// Answering TRUE to WM_INITDIALOG lets the system set the initial focus. IDCANCEL also arrives for
// the Escape key, so that closes the dialog too.
INT_PTR CALLBACK SchedulerDialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM) {
  if (message == WM_INITDIALOG) return TRUE;
  if (message == WM_COMMAND && (LOWORD(wparam) == IDOK || LOWORD(wparam) == IDCANCEL)) {
    EndDialog(dialog, LOWORD(wparam));
    return TRUE;
  }
  return FALSE;
}

}  // namespace

// ---- Reference counting -------------------------------------------------------------------------

ReportCommands::~ReportCommands() {
  // The comparison matters when several viewers are open: if a later one has installed its
  // commands, freeing this object must leave that registration alone.
  if (ExtensionState().activeCommands == this) ExtensionState().activeCommands = nullptr;
}

HRESULT ReportCommands::QueryInterface(REFIID riid, void** ppvObj) {
  if (!ppvObj) return E_INVALIDARG;
  if (riid == IID_IUnknown || riid == IID_IExchExtCommands) {
    AddRef();
    *ppvObj = static_cast<IExchExtCommands*>(this);
    return S_OK;
  }
  *ppvObj = nullptr;
  return E_NOINTERFACE;
}

ULONG ReportCommands::Release() {
  // The count is kept in a local because the member no longer exists once the object has deleted
  // itself.
  ULONG left = --references_;
  if (left == 0) delete this;
  return left;
}

// ---- Installing the menus and buttons -----------------------------------------------------------

HRESULT ReportCommands::InstallCommands(LPEXCHEXTCALLBACK lpeecb, HWND hwnd, HMENU,
                                        UINT* lpcmdidBase, LPTBENTRY lptbeArray, UINT ctbe, ULONG) {
  if (context_ != EECONTEXT_VIEWER || !lpeecb || !lpcmdidBase) return S_FALSE;
  mainWindow_ = hwnd;
  ExtensionState().activeCommands = this;
  // The block takes 44 ids from the client's base. With a base of 100, the designer is 100, the
  // viewer 101, the scheduler 102, "Define Reports..." 103, the folder reports 104 to 123 and the
  // personal reports 124 to 143; the client gets 144 back as the next free id.
  const UINT base = *lpcmdidBase;

  HMENU menu = nullptr;
  UINT position = 0;
  // Each insertion pushes the client's command down by one, and the increment keeps the group in
  // order. If the command stood at 5, the separators land at 5 and 9, the three items at 6 to 8,
  // and the command itself ends at 10.
  if (ClientMenuPosition(lpeecb, kClientOptionsCommand, menu, position)) {
    InsertMenuA(menu, position++, MF_BYPOSITION | MF_SEPARATOR, 0, nullptr);
    InsertMenuA(menu, position++, MF_BYPOSITION | MF_STRING, base, "Quorvel Reports Designer");
    InsertMenuA(menu, position++, MF_BYPOSITION | MF_STRING, base + 1, "Quorvel Reports Viewer");
    InsertMenuA(menu, position++, MF_BYPOSITION | MF_STRING, base + 2, "Quorvel Reports Scheduler");
    InsertMenuA(menu, position, MF_BYPOSITION | MF_SEPARATOR, 0, nullptr);
  }
  // The ids are set even when the client's menu was not found, because the toolbar buttons use
  // them as well. A nonzero designerId_ is also what the other methods take as the sign that the
  // commands are installed.
  designerId_ = base;
  viewerId_ = base + 1;
  schedulerId_ = base + 2;

  // Both submenus are made whether or not the client's menu is found. TrackSelection and
  // RefillSubmenus take a null folder submenu to mean that nothing is installed.
  personalSubmenu_ = CreatePopupMenu();
  folderSubmenu_ = CreatePopupMenu();
  if (ClientMenuPosition(lpeecb, kClientPropertiesCommand, menu, position)) {
    InsertMenuA(menu, position++, MF_BYPOSITION | MF_SEPARATOR, 0, nullptr);
    InsertMenuA(menu, position++, MF_BYPOSITION | MF_POPUP,
                reinterpret_cast<UINT_PTR>(personalSubmenu_), "Personal Reports");
    InsertMenuA(menu, position++, MF_BYPOSITION | MF_POPUP,
                reinterpret_cast<UINT_PTR>(folderSubmenu_), "Folder Reports");
    InsertMenuA(menu, position, MF_BYPOSITION | MF_STRING, base + 3, "Define Reports...");
  }
  defineReportsId_ = base + 3;

  // The values are first, last and next unused. RunReport gives the last id of a range its own
  // meaning, so the layout here and the test there must change together.
  folderIds_ = {base + 4, base + 4 + kReportIdsPerSubmenu - 1, base + 4};
  personalIds_ = {base + 24, base + 24 + kReportIdsPerSubmenu - 1, base + 24};
  *lpcmdidBase = base + 44;

  // Fetching the session now lets the personal submenu be filled before the first selection is
  // tracked. Without a session it waits for TrackSelection.
  LPADRBOOK addressBook = nullptr;
  if (SUCCEEDED(lpeecb->GetSession(session_.put(), &addressBook))) {
    if (addressBook) addressBook->Release();
    RefillPersonalSubmenu();
  }

  // The search runs from the end of the array and stops at the first standard toolbar it meets; a
  // null array skips it altogether.
  for (UINT i = ctbe; lptbeArray && i > 0; --i) {
    TBENTRY& entry = lptbeArray[i - 1];
    if (entry.tbid != EETBID_STANDARD) continue;
    // Raising the entry's base claims two button indexes from the client. With a base of 7, the
    // designer is 7, the viewer 8, and the base becomes 9; QueryButtonInfo later recognises the
    // buttons by these numbers.
    buttonIndexes_[0] = entry.itbbBase;
    buttonIndexes_[1] = entry.itbbBase + 1;
    entry.itbbBase += 2;
    const UINT bitmaps[2] = {kBitmapDesignerButton, kBitmapViewerButton};
    for (int k = 0; k < 2; ++k) {
      TBADDBITMAP add = {ExtensionState().moduleInstance, bitmaps[k]};
      // TB_ADDBITMAP answers with the index of the new image. ButtonOf reads it, so both images
      // have to be added before the buttons are built.
      bitmapIndexes_[k] = static_cast<int>(
          SendMessageA(entry.hwnd, TB_ADDBITMAP, 1, reinterpret_cast<LPARAM>(&add)));
    }
    hasButtons_ = true;
    // This client shows a button once its extension has added it.
    TBBUTTON buttons[2] = {ButtonOf(0), ButtonOf(1)};
    SendMessageA(entry.hwnd, TB_ADDBUTTONSA, 2, reinterpret_cast<LPARAM>(buttons));
    break;
  }
  return S_FALSE;
}

// ---- Texts, help and buttons --------------------------------------------------------------------

const char* ReportCommands::HelpTextOf(UINT id, ULONG kind) const {
  // The ids are zero until installation, so without this test a command id of 0 would pass for the
  // designer's.
  if (designerId_ == 0) return nullptr;  // nothing installed
  if (kind == EECQHT_STATUS) {
    if (id == designerId_) return kDesignerStatus;
    if (id == viewerId_) return kViewerStatus;
    if (id == schedulerId_) return kSchedulerStatus;
    if (id == defineReportsId_) return kDefineStatus;
  } else if (kind == EECQHT_TOOLTIP) {
    if (id == designerId_) return kDesignerTooltip;
    if (id == viewerId_) return kViewerTooltip;
  }
  return nullptr;
}

HRESULT ReportCommands::QueryHelpText(UINT cmdid, ULONG ulFlags, LPSTR lpsz, UINT cch) {
  const char* text = HelpTextOf(cmdid, ulFlags);
  // S_FALSE covers both a command without a text of this kind, such as a tooltip for the
  // scheduler, and a buffer with no room.
  return text && CopyText(text, lpsz, cch) ? S_OK : S_FALSE;
}

HRESULT ReportCommands::Help(LPEXCHEXTCALLBACK, UINT cmdid) {
  ULONG context = 0;
  if (designerId_ == 0) return S_FALSE;
  if (cmdid == designerId_) {
    context = kHelpDesigner;
  } else if (cmdid == viewerId_) {
    context = kHelpViewer;
  } else if (cmdid == schedulerId_) {
    context = kHelpScheduler;
  } else if (cmdid == defineReportsId_) {
    context = kHelpDefineReports;
  } else if (folderIds_.Holds(cmdid) || personalIds_.Holds(cmdid)) {
    // All the reports in both submenus share one help context, since their ids are handed out anew
    // as the submenus are refilled.
    context = kHelpReports;
  } else {
    return S_FALSE;
  }
  WinHelpA(mainWindow_, ExtensionState().helpFilePath.c_str(), HELP_CONTEXT, context);
  return S_OK;
}

// Used both to add the buttons at installation and to answer QueryButtonInfo, so the two
// descriptions cannot differ. It relies on the command ids and image indexes already being set.
TBBUTTON ReportCommands::ButtonOf(int k) const {
  TBBUTTON button = {};
  button.iBitmap = bitmapIndexes_[k];
  button.idCommand = static_cast<int>(k == 0 ? designerId_ : viewerId_);
  button.fsState = TBSTATE_ENABLED;
  button.fsStyle = TBSTYLE_BUTTON;
  button.dwData = 0;
  button.iString = -1;
  return button;
}

HRESULT ReportCommands::QueryButtonInfo(ULONG, UINT itbb, LPTBBUTTON ptbb, LPSTR lpsz, UINT cch,
                                        ULONG) {
  // The kept indexes start as zeros, so without hasButtons_ a query for button 0 would match
  // before any button was added.
  if (!hasButtons_ || !ptbb) return S_FALSE;
  int k = itbb == buttonIndexes_[0] ? 0 : itbb == buttonIndexes_[1] ? 1 : -1;
  if (k < 0) return S_FALSE;
  *ptbb = ButtonOf(k);
  // The result is ignored on purpose of the answer: the button is described even when the caller
  // gives no room for its text.
  CopyText(k == 0 ? kDesignerDescription : kViewerDescription, lpsz, cch);
  return S_OK;
}

// ---- Running the commands -----------------------------------------------------------------------

HRESULT ReportCommands::DoCommand(LPEXCHEXTCALLBACK lpeecb, UINT cmdid) {
  // S_FALSE here and for an unknown id tells the client that the command was not handled. S_OK
  // means only that the command was one of these, since the Run methods report their own failures
  // and return nothing.
  if (context_ != EECONTEXT_VIEWER || designerId_ == 0 || !lpeecb) return S_FALSE;
  if (cmdid == designerId_ || cmdid == viewerId_) {
    RunDesignerOrViewer(lpeecb, cmdid == designerId_);
  } else if (cmdid == schedulerId_) {
    HWND window = nullptr;
    lpeecb->GetWindow(&window);
    // The dialog is modal, so this call returns only after SchedulerDialogProc has ended it; which
    // button closed it makes no difference.
    DialogBoxParamA(ExtensionState().moduleInstance, kSchedulerDialogName, window,
                    SchedulerDialogProc, 0);
  } else if (folderIds_.Holds(cmdid)) {
    RunReport(lpeecb, cmdid, false);
  } else if (personalIds_.Holds(cmdid)) {
    RunReport(lpeecb, cmdid, true);
  } else if (cmdid == defineReportsId_) {
    RunDefineReports(lpeecb);
  } else {
    return S_FALSE;
  }
  return S_OK;
}

void ReportCommands::RunDesignerOrViewer(LPEXCHEXTCALLBACK callback, bool designer) {
  ULONG type = 0;
  std::vector<BYTE> entryId;
  // With a message selected, both commands go to its attached report and differ only in the
  // program passed on. With anything else selected, the designer starts without a report and the
  // viewer does nothing.
  if (SelectedItem(callback, type, &entryId) && type == MAPI_MESSAGE) {
    HWND window = nullptr;
    callback->GetWindow(&window);
    MapiPtr<IMsgStore> store;
    MapiPtr<IMAPIProp> object;
    callback->GetObject(store.put(), object.put());
    // The result of GetObject is not looked at; the store pointer alone decides whether the
    // message can be opened.
    if (!store) return;
    OpenAttachedReport(window, store.get(), static_cast<ULONG>(entryId.size()),
                       reinterpret_cast<LPENTRYID>(entryId.data()),
                       designer ? ReportProgram::kDesigner : ReportProgram::kViewer);
    return;
  }
  if (designer) StartDesigner(nullptr);
}

void ReportCommands::RunReport(LPEXCHEXTCALLBACK callback, UINT id, bool personal) {
  HWND window = nullptr;
  MapiPtr<IMAPISession> session;
  MapiPtr<IMAPIFolder> folder;
  if (!HostObjects(callback, window, session, folder)) return;
  // The report is pointed at the folder by its location; without one it would read no folder.
  const ExtensionStateData& state = ExtensionState();
  // Both values come from TrackSelection. RecordLocation clears the path before looking for a new
  // one, so a folder that could not be located is refused here instead of being reported under the
  // previous folder's path.
  if (!state.profileName || !state.currentFolderPath || state.currentFolderPath->empty()) {
    ShowExtensionMessage(window, kLocationUnknown, MB_ICONEXCLAMATION);
    return;
  }
  // Two folders are in play: `folder` is the selected one, and `reportFolder` is where the report
  // itself is kept. They differ only for personal reports.
  MapiPtr<IMAPIFolder> reportFolder;
  if (personal) {
    if (FAILED(OpenPersonalReportsFolder(session.get(), reportFolder)) || !reportFolder) return;
  } else {
    // Shared and not moved, because ViewReport below needs both pointers.
    reportFolder = folder.Share();
  }
  const ReportIdRange& ids = personal ? personalIds_ : folderIds_;
  std::string name;
  // The last id stands for the choice dialog, not for a report: in a range of 124 to 143, id 143
  // asks the user, and giving up the choice ends the command.
  if (id == ids.last) {
    if (!ChooseReport(mainWindow_, reportFolder.get(), name)) return;
  } else {
    char label[256] = {};
    HMENU submenu = personal ? personalSubmenu_ : folderSubmenu_;
    // The menu label is the only link from an id to a report name, so the name is read from the
    // submenu that was filled with it. An id no longer in the menu gives no text and ends the
    // command.
    if (GetMenuStringA(submenu, id, label, sizeof label, MF_BYCOMMAND) <= 0) return;
    name = label;
  }
  ViewReport(window, session.get(), folder.get(), reportFolder.get(), name.c_str());
}

void ReportCommands::RunDefineReports(LPEXCHEXTCALLBACK callback) {
  HWND window = nullptr;
  MapiPtr<IMAPISession> session;
  MapiPtr<IMAPIFolder> folder;
  // HostObjects has already shown the error when it answers false.
  if (!HostObjects(callback, window, session, folder)) return;
  DefineReports(window, session.get(), folder.get());
}

// ---- Selection tracking -------------------------------------------------------------------------

void ReportCommands::EnableDefineReports(LPEXCHEXTCALLBACK callback, bool enable) {
  HMENU menu = nullptr;
  UINT position = 0;
  // The menu is looked up each time through the client's own command, next to which the item was
  // inserted. The position is not needed, as the item is addressed by its id.
  if (!ClientMenuPosition(callback, kClientPropertiesCommand, menu, position)) return;
  EnableMenuItem(menu, defineReportsId_, MF_BYCOMMAND | (enable ? MF_ENABLED : MF_GRAYED));
}

MapiPtr<IMAPIFolder> ReportCommands::PersonalReportsFolder() const {
  MapiPtr<IMAPIFolder> folder;
  if (!session_ || FAILED(OpenPersonalReportsFolder(session_.get(), folder))) folder.reset();
  return folder;
}

void ReportCommands::RefillPersonalSubmenu() {
  MapiPtr<IMAPIFolder> folder = PersonalReportsFolder();
  // When the folder cannot be opened the submenu keeps its present entries, unlike the folder
  // submenu, which is refilled in every case.
  if (folder) FillReportSubmenu(personalSubmenu_, personalIds_, ReportNamesOf(folder.get()));
}

void ReportCommands::RefillFolderSubmenu() {
  MapiPtr<IMAPIFolder> folder;
  // Without a reportable selection the folder stays empty, ReportNamesOf gives no names, and the
  // submenu is filled from an empty list.
  if (selectionIsReportable_) folder = ReportFolderOf(selectedStore_.get(), selectedObject_.get());
  FillReportSubmenu(folderSubmenu_, folderIds_, ReportNamesOf(folder.get()));
}

void ReportCommands::RefillSubmenus() {
  if (!folderSubmenu_) return;
  // TrackSelection empties the personal submenu when the selection is neither a store nor a
  // folder; this test keeps a later refill from bringing the entries back.
  if (selectionIsReportable_) RefillPersonalSubmenu();
  RefillFolderSubmenu();
}

void ReportCommands::TrackSelection(LPEXCHEXTCALLBACK callback) {
  if (!callback || !folderSubmenu_) return;
  ULONG type = 0;
  // When the client reports no item, the earlier selection, menus and location all stay as they
  // are.
  if (!SelectedItem(callback, type, nullptr)) return;
  if (type != MAPI_STORE && type != MAPI_FOLDER) {
    EnableDefineReports(callback, false);
    selectionIsReportable_ = false;
    // Dropping the references lets go of the store and object as soon as the selection moves to
    // something else, and leaves nothing old for RefillSubmenus to use.
    selectedStore_.reset();
    selectedObject_.reset();
    FillReportSubmenu(personalSubmenu_, personalIds_, {});
    FillReportSubmenu(folderSubmenu_, folderIds_, {});
    return;
  }
  MapiPtr<IMsgStore> store;
  MapiPtr<IMAPIProp> object;
  if (FAILED(callback->GetObject(store.put(), object.put())) || !object) return;
  // The members are replaced only after GetObject has succeeded, so the kept store and object
  // belong to the same selection.
  selectedStore_ = std::move(store);
  selectedObject_ = std::move(object);
  selectionIsReportable_ = true;
  EnableDefineReports(callback, true);

  MapiPtr<IMAPISession> session;
  LPADRBOOK addressBook = nullptr;
  HRESULT sessionResult = callback->GetSession(session.put(), &addressBook);
  if (addressBook) addressBook->Release();
  // A failed call leaves the earlier session in place. This must come before the refill below,
  // which opens the personal reports folder through session_.
  if (SUCCEEDED(sessionResult) && session) session_ = std::move(session);
  RefillPersonalSubmenu();
  RefillFolderSubmenu();

  ExtensionStateData& state = ExtensionState();
  // Once read, the name is not read again. Until then every tracked store or folder tries anew,
  // and a missing session is shown to the user each time.
  if (!state.profileName) {
    if (FAILED(sessionResult) || !session_) {
      HWND window = nullptr;
      callback->GetWindow(&window);
      ShowSessionError(window, FAILED(sessionResult) ? sessionResult : MAPI_E_NOT_FOUND);
    } else {
      std::string name;
      if (SUCCEEDED(ReadProfileName(session_.get(), name))) state.profileName = name;
    }
  }

  // Runs last because it works from selectedObject_ and session_, both set above.
  RecordLocation(type);
}

void ReportCommands::RecordLocation(ULONG type) {
  ExtensionStateData& state = ExtensionState();
  // Cleared first, so that each failure below leaves no path. A store named "Personal Folders"
  // gives just that name, and its folder Q3 under Sales gives "Personal Folders@Sales@Q3".
  state.currentFolderPath.reset();
  std::string location;
  if (type == MAPI_STORE) {
    LPSPropValue value = nullptr;
    if (SUCCEEDED(HrGetOneProp(selectedObject_.get(), PR_DISPLAY_NAME_A, &value))) {
      MapiBuffer<SPropValue> held(value);
      // The text lies inside the property buffer, so it is copied while `held` still owns it.
      state.currentFolderPath = std::string(value->Value.lpszA);
      state.selectionIsStore = true;
    }
  } else if (MapiPtr<IMAPIFolder> folder;
             SUCCEEDED(selectedObject_->QueryInterface(IID_IMAPIFolder, folder.put_as<void>())) &&
             session_ && SUCCEEDED(FolderTableLocation(session_.get(), folder.get(), location))) {
    state.currentFolderPath = location;
    state.selectionIsStore = false;
  }
}

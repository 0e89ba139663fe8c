// ReportCommands (IExchExtCommands): the extension's menu items, submenus and toolbar buttons in
// one viewer window, their status texts, tooltips and help, and the dispatch of each command.
//
// Made by ReportExtension::Create with no reference (the extension object takes the first); freed
// when its count reaches zero.  In the viewer context, InstallCommands makes it the process's
// activeCommands, which it stays until another viewer installs or it is freed (its destructor
// clears activeCommands).  The selection tracking of OnObjectChange keeps here the session and
// the selected store and object, with a reference to each, so that the submenus can be refilled
// from the same selection later (report_submenus.h).
//
// Command ids and submenu handles are kept apart: a handle is pointer-wide and is never compared
// with a command id.
#pragma once

#include <string>

#include <mailclient/exchext.h>
#include <mapi/mapi_holders.h>

// A range of command ids reserved for one report submenu: first to last, and the next unused.
struct ReportIdRange {
  UINT first = 0;
  UINT last = 0;
  UINT next = 0;
  bool Holds(UINT id) const { return first != 0 && id >= first && id <= last; }
};

class ReportCommands final : public IExchExtCommands {
 public:
  // Ids per submenu; the last one is "More Reports..." when there are more reports than fit.
  static constexpr UINT kReportIdsPerSubmenu = 20;
  // Help contexts of the commands.
  static constexpr ULONG kHelpDefineReports = 0x1000;
  static constexpr ULONG kHelpReports = 0x1004;
  static constexpr ULONG kHelpDesigner = 0x1006;
  static constexpr ULONG kHelpViewer = 0x1007;
  static constexpr ULONG kHelpScheduler = 0x1008;

  ReportCommands() = default;
  ReportCommands(const ReportCommands&) = delete;
  ReportCommands& operator=(const ReportCommands&) = delete;

  MAPIMETHOD(QueryInterface)(REFIID riid, void** ppvObj) override;
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override;

  // Installs only in the viewer context; answers S_FALSE in every case.
  MAPIMETHOD(InstallCommands)
  (LPEXCHEXTCALLBACK lpeecb, HWND hwnd, HMENU hmenu, UINT* lpcmdidBase, LPTBENTRY lptbeArray,
   UINT ctbe, ULONG ulFlags) override;
  // Nothing: the menus follow the selection.
  void STDMETHODCALLTYPE InitMenu(LPEXCHEXTCALLBACK) override {}
  MAPIMETHOD(DoCommand)(LPEXCHEXTCALLBACK lpeecb, UINT cmdid) override;
  MAPIMETHOD(Help)(LPEXCHEXTCALLBACK lpeecb, UINT cmdid) override;
  MAPIMETHOD(QueryHelpText)(UINT cmdid, ULONG ulFlags, LPSTR lpsz, UINT cch) override;
  MAPIMETHOD(QueryButtonInfo)
  (ULONG tbid, UINT itbb, LPTBBUTTON ptbb, LPSTR lpsz, UINT cch, ULONG ulFlags) override;
  MAPIMETHOD(ResetToolbar)(ULONG, ULONG) override { return S_OK; }

  // Selection tracking: greys or enables "Define Reports...", refills both submenus, reads the
  // profile name once and sets the table location of the selected folder or store.
  void TrackSelection(LPEXCHEXTCALLBACK callback);
  // Refills both submenus from the selection TrackSelection kept; only "None" in the folder
  // submenu when it kept none.
  void RefillSubmenus();

  ULONG context() const { return context_; }
  void set_context(ULONG context) { context_ = context; }
  HMENU folderSubmenu() const { return folderSubmenu_; }
  HMENU personalSubmenu() const { return personalSubmenu_; }
  const ReportIdRange& folderIds() const { return folderIds_; }
  const ReportIdRange& personalIds() const { return personalIds_; }
  UINT defineReportsId() const { return defineReportsId_; }

 private:
  ~ReportCommands();

  // The text of the command for QueryHelpText's kind; null when it has none.
  const char* HelpTextOf(UINT id, ULONG kind) const;
  // The designer's (0) or viewer's (1) toolbar button.
  TBBUTTON ButtonOf(int k) const;
  // Greys or enables "Define Reports..." in the client's menu.
  void EnableDefineReports(LPEXCHEXTCALLBACK callback, bool enable);
  void RunDesignerOrViewer(LPEXCHEXTCALLBACK callback, bool designer);
  void RunReport(LPEXCHEXTCALLBACK callback, UINT id, bool personal);
  void RunDefineReports(LPEXCHEXTCALLBACK callback);
  // The personal reports folder of the kept session; empty when it cannot be opened.
  MapiPtr<IMAPIFolder> PersonalReportsFolder() const;
  void RefillPersonalSubmenu();
  // Replaces currentFolderPath by the location of the kept selection of `type` (a store's name, a
  // folder's table location); none when it cannot be found, and selectionIsStore then unchanged.
  void RecordLocation(ULONG type);
  void RefillFolderSubmenu();

  ULONG references_ = 0;
  ULONG context_ = 0;
  HWND mainWindow_ = nullptr;
  UINT designerId_ = 0;
  UINT viewerId_ = 0;
  UINT schedulerId_ = 0;
  UINT defineReportsId_ = 0;
  HMENU folderSubmenu_ = nullptr;    // "Folder Reports"
  HMENU personalSubmenu_ = nullptr;  // "Personal Reports"
  UINT buttonIndexes_[2] = {};       // the client's indexes of the designer and viewer buttons
  int bitmapIndexes_[2] = {};        // the toolbar's image indexes of their bitmaps
  bool hasButtons_ = false;
  ReportIdRange folderIds_;
  ReportIdRange personalIds_;
  // The selection last tracked: the session, the selected store and the selected object.
  MapiPtr<IMAPISession> session_;
  MapiPtr<IMsgStore> selectedStore_;
  MapiPtr<IMAPIProp> selectedObject_;
  bool selectionIsReportable_ = false;  // the selected item was a store or a folder
};

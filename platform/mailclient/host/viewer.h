// A viewer window of the client: a top-level window of class kViewerClass with the client's menu
// bar (File, Edit, View, Tools, Help with the client's own commands) and the standard toolbar
// (id EETBID_STANDARD: Open, Properties, a separator, Address Book), its own extension context
// (EECONTEXT_VIEWER) whose objects add their commands from kFirstExtensionCommand on, and the
// selection the user makes in it.  Below the toolbar, a folder tree (kFolderTreeId) of the
// session's stores and folders and a message list (kMessageListId) of the folder selected there,
// shown in the folder's current view (or DefaultFolderView): selecting a node is the viewer's
// Select of that store or folder, selecting a message row selects the message, and a click on a
// column's heading sorts the folder's current view by that column (again: the other direction).
//
// The viewer owns its window, menu bar, callback and context (closed through the host when the
// viewer goes).  The host, session and current views are the client's and outlive every viewer;
// the session may be null (a viewer without a logon).  More than one viewer may be open.  The
// window answers WM_COMMAND (the command goes to the extensions, then to the client),
// WM_MENUSELECT (the highlighted item's status text is asked of the extensions), F1 (WM_KEYDOWN:
// help on the highlighted item) and the
// registered message kFlushViewMessage (the current views are written).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/client_callback.h"
#include "host/extension_host.h"
#include "host/folder_tree.h"
#include "host/message_list.h"
#include "views/current_views.h"

namespace qv::mailclient {

inline constexpr char kViewerClass[] = "Microsoft Exchange 4.0 Viewer";

// The client's own commands.
enum ClientCommand : UINT {
  kCommandOpen = 79,
  kCommandProperties = 80,
  kCommandExit = 81,
  kCommandCopy = 100,
  kCommandSelectAll = 101,
  kCommandColumns = 110,
  kCommandSort = 111,
  kCommandFilter = 112,
  kCommandAddressBook = 134,
  kCommandOptions = 135,
  kCommandHelpContents = 150,
};
// The client's own help file, opened at a command's id when no extension gives help on it.
inline constexpr char kClientHelpFile[] = "QVCLIENT.HLP";
// The control ids of the viewer's folder tree and message list (apart from IDOK and IDCANCEL,
// which Enter and Escape stand for).
inline constexpr int kFolderTreeId = 40;
inline constexpr int kMessageListId = 41;
// The first command id extensions are offered; each takes what it needs from there.
inline constexpr UINT kFirstExtensionCommand = 1000;

class Viewer {
 public:
  // Creates the window and installs the extensions' commands.  Null when the window cannot be
  // made.
  static std::unique_ptr<Viewer> Open(ExtensionHost& host, LPMAPISESSION session,
                                      CurrentViews& views, const std::string& title);
  ~Viewer();
  Viewer(const Viewer&) = delete;
  Viewer& operator=(const Viewer&) = delete;

  HWND window() const { return window_; }
  HMENU menu() const { return menu_; }
  HWND toolbar() const { return toolbar_; }
  HWND folder_tree() const { return folder_tree_; }
  HWND message_list() const { return message_list_; }
  // The nodes of the folder tree, in the order ListFolders gives them; a node's tree item holds
  // its index + 1.
  const std::vector<FolderNode>& folder_nodes() const { return nodes_; }
  // The rows of the message list, in the order shown.
  const std::vector<MessageListRow>& rows() const { return rows_; }
  // The table path of the folder the list shows, "" for none.
  const std::string& shown_path() const { return shown_path_; }
  // A problem reading the folder shown ("" for none), shown in the window's title.
  const std::string& list_problem() const { return list_problem_; }

  // Shows the store or folder of this table path in the message list and makes it the
  // selection; false with *error when it cannot be opened.  The tree's selection calls it.
  bool ShowFolder(const std::string& path, std::string* error);
  // Reads the shown folder's messages again, in its current view (after the view changed).
  void RefreshList();
  // Sorts the shown folder's view by column `column`: ascending, or the other way when it is
  // the sort column already.  The view becomes the folder's current view.  False for no such
  // column or no folder shown.
  bool SortBy(int column);
  // The next command id an extension of a later viewer would be offered.
  UINT next_command() const { return next_command_; }

  // A new selection: the store and the object selected (the folder shown), and the selected
  // items.  Tells every extension OnSelectionChange, then OnObjectChange.
  void Select(LPMDB store, LPMAPIPROP object, std::vector<SelectionItem> items);
  // Before a menu opens: InitMenu of every extension.
  void InitMenus();
  // Offers a command to the extensions in turn until one's DoCommand answers S_OK; when none
  // takes it, the client's own handling: File > Properties (and its button) opens the property
  // sheet of the selection (the message, folder or store selected), Tools > Options the options
  // sheet, View > Columns, Sort and Filter the view editor.  False when nobody carried the command
  // out (the client's other commands, or Properties with nothing selected).
  bool Command(UINT id);
  // Whether the person closed the window: its close button or Escape (IDCANCEL), File > Exit,
  // or WM_CLOSE.  The window stays until the viewer goes; whoever runs the viewer ends then.
  bool closed() const { return closed_; }

  // The text of kind (EECQHT_STATUS or EECQHT_TOOLTIP) for a command: the answer of the first
  // extension whose QueryHelpText gives one; empty when none does.
  std::string HelpText(UINT id, ULONG kind);
  // The status line: the status text of the menu item last highlighted (WM_MENUSELECT), empty
  // when none is or the menu closed.
  const std::string& status_text() const { return status_text_; }
  // The tooltip of the toolbar button at `index` (as the toolbar shows it when the pointer rests
  // on the button); empty for a separator or a button no extension describes.
  std::string Tooltip(int index);
  // Help on a command: each extension's Help in turn until one answers S_OK (true); when none
  // does, the client's help file at the command's id (HELP_CONTEXT), and false.
  bool Help(UINT id);
  // The property sheet of kind (EEPS_) for the object: a new EECONTEXT_PROPERTYSHEETS context
  // (modal, its callback's window this viewer's, its object the one given), the pages of every
  // extension (at most GetMaxPageCount each), shown with PropertySheetA under `caption` when
  // there is any, then FreePages and the context closed.  PropertySheetA's answer, or 0 when no
  // extension had a page.
  INT_PTR OpenPropertySheet(ULONG kind, LPMDB store, LPMAPIPROP object, const std::string& caption);
  // The client's own handling of the flush message: writes the current views; the result of
  // CurrentViews::Flush (S_OK without a session: nothing to write to).
  HRESULT FlushViews();

 private:
  Viewer(ExtensionHost& host, LPMAPISESSION session, CurrentViews& views)
      : host_(host), session_(session), views_(views) {}
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  void MakePanes();
  void FillTree();
  LRESULT Notify(const NMHDR& header);
  // The user selected row `index` of the list: a message row selects the message.
  void RowSelected(int index);
  // The client's own Properties, Options and view editor; false for a command it does not carry
  // out.
  bool OwnCommand(UINT id);
  // View > Columns, Sort or Filter: the view editor over the shown folder's view; the view it
  // makes becomes the folder's current view.  False without a folder shown or for a view the
  // editor cannot show (list_problem() says why).
  bool EditShownView();

  ExtensionHost& host_;
  LPMAPISESSION session_;
  CurrentViews& views_;
  HWND window_ = nullptr;
  HMENU menu_ = nullptr;
  HWND toolbar_ = nullptr;
  HWND folder_tree_ = nullptr;
  HWND message_list_ = nullptr;
  std::vector<FolderNode> nodes_;
  std::vector<MessageListRow> rows_;
  std::string shown_path_;
  std::string list_problem_;
  MapiPtr<IMsgStore> shown_store_;
  MapiPtr<IMAPIFolder> shown_folder_;
  // The last selection (Select), for the client's own Properties.
  MapiPtr<IMsgStore> selected_store_;
  MapiPtr<IMAPIProp> selected_object_;
  std::vector<SelectionItem> selected_items_;
  ClientCallback callback_;
  ExtensionContext* context_ = nullptr;
  UINT next_command_ = kFirstExtensionCommand;
  std::string status_text_;
  UINT highlighted_ = 0;
  bool closed_ = false;  // the command of the highlighted menu item, 0 when none
};

}  // namespace qv::mailclient

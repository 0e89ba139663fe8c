/*
 * Builds the viewer window and routes what happens in it between the controls, the installed
 * extensions and the client's own commands. Open makes the window, menu bar, toolbar and panes,
 * fills in the callback, then opens the extension context and lets the extensions add commands.
 * After that WindowProc drives everything: a tree selection leads through Notify to ShowFolder,
 * which fills the list and calls Select, and a row selection calls Select directly. Select records
 * the selection that OwnCommand later reads for Properties. Select, Command, InitMenus, HelpText
 * and Help all walk context_, so they may run only once Open has set it.
 */
#include "host/viewer.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "host/folder_path.h"
#include "host/view_editor.h"
#include "views/view_descriptor_format.h"
#include "win/resources.h"

namespace qv::mailclient {
namespace {

// One entry for Popup; the text is ignored when the id is 0, so a real command can never have id
// 0.
struct MenuItem {
  UINT id;  // 0: a separator
  const char* text;
};

// The caller owns the popup until it is attached to a bar.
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

// The pictures of the client's own buttons, Open, Properties and Address Book, side by side in
// one bitmap: a folder, a sheet with lines of text, a closed book.
constexpr int kButtonImage = 16;
// Must equal the number of images MakeButtonImages draws: it sets the bitmap's width and the count
// sent with TB_ADDBITMAP.
constexpr int kClientImages = 3;

// Draws into a 48 x 16 pixel array, starting from the button face colour, and makes one bitmap of
// it. The caller owns the bitmap and deletes it.
HBITMAP MakeButtonImages() {
  constexpr DWORD kFace = 0xC0C0C0, kDark = 0x404040, kFolder = 0xE8C040, kPaper = 0xFFFFFF,
                  kText = 0x808080, kBook = 0x3060B0;
  const int width = kButtonImage * kClientImages;
  std::vector<DWORD> pixels(static_cast<size_t>(width * kButtonImage), kFace);
  // Fills the rectangle [left, right) x [top, bottom) of image `n`, with an outline when asked.
  auto fill = [&](int n, int left, int top, int right, int bottom, DWORD color, bool outline) {
    for (int y = top; y < bottom; ++y) {
      for (int x = left; x < right; ++x) {
        const bool edge = x == left || x == right - 1 || y == top || y == bottom - 1;
        // The images share each row, so image n starts n * 16 pixels in: image 1 at x = 3, y = 1
        // is pixel 1 * 48 + 16 + 3 = 67. Nothing is clipped, so x must stay below 16 or the
        // drawing runs into the next image.
        pixels[static_cast<size_t>(y * width + n * kButtonImage + x)] =
            outline && edge ? kDark : color;
      }
    }
  };
  fill(0, 1, 2, 7, 5, kFolder, true);
  // Drawn after the folder's tab so that its top outline, at y = 4, covers the tab's bottom edge,
  // which is on the same row.
  fill(0, 1, 4, 15, 14, kFolder, true);
  fill(1, 3, 1, 13, 15, kPaper, true);
  // Three lines of text, at y = 4, 7 and 10, each one pixel high.
  for (int y = 4; y < 13; y += 3) fill(1, 5, y, 11, y + 1, kText, false);
  fill(2, 2, 1, 14, 15, kBook, true);
  fill(2, 4, 2, 5, 14, kPaper, false);
  fill(2, 7, 4, 12, 7, kPaper, true);
  return QvCreateBitmap(width, kButtonImage, pixels.data());
}

// MF_POPUP hands each popup over to the bar, so destroying the bar destroys them too and nobody
// keeps their handles.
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

// The window's size, and where the panes go: the toolbar's height above them, the tree's width
// left of the list.
constexpr int kViewerWidth = 800;
constexpr int kViewerHeight = 500;
constexpr int kToolbarHeight = 28;
constexpr int kTreeWidth = 180;

std::string Hex(HRESULT hr) {
  char text[16];
  // HRESULT is signed; going through ULONG first keeps a failure code from being sign-extended to
  // sixteen digits where long has 64 bits. E_FAIL gives "80004005".
  std::snprintf(text, sizeof text, "%08lX", static_cast<unsigned long>(static_cast<ULONG>(hr)));
  return text;
}

// Returns the object's entry id as raw bytes in a string, or "" when the property cannot be read.
std::string EntryIdOf(LPMAPIPROP object) {
  LPSPropValue value = nullptr;
  if (FAILED(HrGetOneProp(object, PR_ENTRYID, &value))) return "";
  // Built with an explicit length because an entry id is binary and may hold zero bytes. The copy
  // must be made before the property is freed.
  std::string id(reinterpret_cast<const char*>(value->Value.bin.lpb), value->Value.bin.cb);
  MAPIFreeBuffer(value);
  return id;
}

// The number of a registered message is known only at run time, so it is looked up once and
// compared with an if; it cannot be a case label.
UINT FlushViewMessage() {
  static const UINT message = RegisterWindowMessageA(view_format::kFlushViewMessage);
  return message;
}

}  // namespace

// The order matters: the user data is set before the controls exist, so that their notifications
// find the viewer, and the callback is filled in before any extension is given it. On an early
// return the destructor cleans up whatever was made so far. A missing toolbar is tolerated; a
// missing window is not.
std::unique_ptr<Viewer> Viewer::Open(ExtensionHost& host, LPMAPISESSION session,
                                     CurrentViews& views, const std::string& title) {
  // Registered once per process, on the first call; the result is kept, so after a failure every
  // later Open returns null as well.
  static const bool registered = [] {
    WNDCLASSA window_class = {};
    window_class.lpfnWndProc = &WindowProc;
    window_class.lpszClassName = kViewerClass;
    return RegisterClassA(&window_class) != 0;
  }();
  if (!registered) return nullptr;
  std::unique_ptr<Viewer> viewer(new Viewer(host, session, views));
  viewer->window_ =
      CreateWindowExA(0, kViewerClass, title.c_str(), WS_OVERLAPPEDWINDOW, 0, 0, kViewerWidth,
                      kViewerHeight, nullptr, nullptr, nullptr, nullptr);
  if (viewer->window_ == nullptr) return nullptr;
  // Messages sent during CreateWindowExA come before this and take WindowProc's default path. The
  // raw pointer stays valid because the viewer lives on the heap and cannot be copied.
  SetWindowLongPtrA(viewer->window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(viewer.get()));
  viewer->menu_ = MakeMenuBar();
  SetMenu(viewer->window_, viewer->menu_);  // the bar a backend shows above the window
  viewer->toolbar_ = CreateWindowExA(
      0, TOOLBARCLASSNAMEA, "", WS_CHILD | WS_VISIBLE, 0, 0, kViewerWidth, kToolbarHeight,
      viewer->window_, reinterpret_cast<HMENU>(UINT_PTR{EETBID_STANDARD}), nullptr, nullptr);
  if (viewer->toolbar_ != nullptr) {
    // The client's own buttons, showing the toolbar's first images: its own.
    if (HBITMAP images = MakeButtonImages()) {
      // With a null instance, the second field is read as a bitmap handle and not as a resource
      // id.
      TBADDBITMAP add = {nullptr, reinterpret_cast<UINT_PTR>(images)};
      SendMessageA(viewer->toolbar_, TB_ADDBITMAP, kClientImages, reinterpret_cast<LPARAM>(&add));
      DeleteObject(images);  // the toolbar keeps a copy
    }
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
      // Only real buttons use up an image, so Open, Properties and Address Book get 0, 1 and 2
      // although Address Book is the fourth entry.
      buttons[i].iBitmap = kButtons[i].second == BTNS_SEP ? 0 : image++;
      buttons[i].iString = -1;
    }
    SendMessageA(viewer->toolbar_, TB_ADDBUTTONSA, 4, reinterpret_cast<LPARAM>(buttons));
  }
  viewer->MakePanes();
  viewer->callback_.SetWindow(viewer->window_, viewer->menu_);
  if (viewer->toolbar_ != nullptr) viewer->callback_.SetToolbar(EETBID_STANDARD, viewer->toolbar_);
  viewer->callback_.SetSession(session, nullptr);

  viewer->context_ = host.Open(EECONTEXT_VIEWER, &viewer->callback_, 0);
  TBENTRY toolbars[] = {{viewer->toolbar_, EETBID_STANDARD, 0, 0}};
  UINT toolbar_count = viewer->toolbar_ != nullptr ? 1 : 0;
  if (toolbar_count > 0) {
    // Counted after the client's own buttons are in, separator included: 4 when all were added.
    toolbars[0].itbbBase = static_cast<UINT>(SendMessageA(viewer->toolbar_, TB_BUTTONCOUNT, 0, 0));
  }
  for (const InstalledExtension& extension : viewer->context_->installed()) {
    if (extension.commands == nullptr) continue;
    // Each extension gets the first free id and raises it by what it used: if the first takes
    // three from 1000, the next starts at 1003. A base that comes back lower or unchanged is
    // ignored, so next_command_ never goes down.
    UINT base = viewer->next_command_;
    // The answer is S_FALSE by custom whether or not anything was installed.
    (void)extension.commands->InstallCommands(&viewer->callback_, viewer->window_, viewer->menu_,
                                              &base, toolbars, toolbar_count, 0);
    if (base > viewer->next_command_) viewer->next_command_ = base;
  }
  return viewer;
}

void Viewer::MakePanes() {
  // 500 - 28 leaves 472 for both panes; the list gets the 800 - 180 = 620 to the right of the
  // tree.
  const int height = kViewerHeight - kToolbarHeight;
  folder_tree_ = CreateWindowExA(0, WC_TREEVIEWA, "",
                                 WS_CHILD | WS_VISIBLE | WS_TABSTOP | TVS_HASBUTTONS |
                                     TVS_HASLINES | TVS_LINESATROOT | TVS_SHOWSELALWAYS,
                                 0, kToolbarHeight, kTreeWidth, height, window_,
                                 reinterpret_cast<HMENU>(INT_PTR{kFolderTreeId}), nullptr, nullptr);
  message_list_ = CreateWindowExA(
      0, WC_LISTVIEWA, "",
      WS_CHILD | WS_VISIBLE | WS_TABSTOP | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS,
      kTreeWidth, kToolbarHeight, kViewerWidth - kTreeWidth, height, window_,
      reinterpret_cast<HMENU>(INT_PTR{kMessageListId}), nullptr, nullptr);
  FillTree();
}

// Does nothing without a session; when the folders cannot be listed the tree stays empty.
void Viewer::FillTree() {
  if (folder_tree_ == nullptr || session_ == nullptr) return;
  if (FAILED(ListFolders(session_, &nodes_))) nodes_.clear();
  std::vector<HTREEITEM> items;
  for (size_t i = 0; i < nodes_.size(); ++i) {
    const FolderNode& node = nodes_[i];
    TVINSERTSTRUCTA insert{};
    // items runs parallel to nodes_, so a parent must come before its children in the list. A
    // negative parent marks a store, which goes at the root.
    insert.hParent = node.parent < 0 ? TVI_ROOT : items[static_cast<size_t>(node.parent)];
    insert.hInsertAfter = TVI_LAST;
    insert.item.mask = TVIF_TEXT | TVIF_PARAM;
    insert.item.pszText = const_cast<LPSTR>(node.name.c_str());
    // Stored as index + 1 so that 0, the value of an item without data, cannot be taken for the
    // first node; Notify subtracts the 1 again.
    insert.item.lParam = static_cast<LPARAM>(i + 1);
    items.push_back(reinterpret_cast<HTREEITEM>(
        SendMessageA(folder_tree_, TVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&insert))));
  }
  // The stores open, so that their folders show.
  for (size_t i = 0; i < nodes_.size(); ++i) {
    // This needs a second pass, because an item without children yet has nothing to expand.
    if (nodes_[i].parent < 0)
      SendMessageA(folder_tree_, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(items[i]));
  }
}

// Opens into local pointers first, so a failure leaves the folder shown, its list and the
// selection as they were. A failure to read the messages does not make it return false; that is
// told only in list_problem_.
bool Viewer::ShowFolder(const std::string& path, std::string* error) {
  MapiPtr<IMAPIFolder> folder;
  MapiPtr<IMsgStore> store;
  if (session_ == nullptr) {
    *error = "no session";
    return false;
  }
  if (HRESULT hr = OpenFolderByPath(session_, path, folder.put(), store.put()); FAILED(hr)) {
    *error = "cannot open \"" + path + "\" (" + Hex(hr) + ")";
    return false;
  }
  shown_path_ = path;
  shown_store_ = std::move(store);
  shown_folder_ = std::move(folder);
  RefreshList();
  // A store's name alone selects the store; otherwise the folder.
  const bool is_store = path.find('@') == std::string::npos;
  // The pointer is only borrowed from the shown_ members; Select takes its own references.
  LPMAPIPROP object = is_store ? static_cast<LPMAPIPROP>(shown_store_.get()) : shown_folder_.get();
  SelectionItem item;
  item.type = is_store ? MAPI_STORE : MAPI_FOLDER;
  const std::string id = EntryIdOf(object);
  item.entry_id.assign(id.begin(), id.end());
  Select(shown_store_.get(), object, {item});
  return true;
}

// Rebuilds the columns and rows from nothing, since a changed view may have other columns. It
// leaves the selection recorded by Select alone.
void Viewer::RefreshList() {
  if (message_list_ == nullptr || !shown_folder_) return;
  // A folder without a current view is shown in the default one, but that default is not stored
  // here; SortBy and a changed view in EditShownView do store one.
  const FolderView* current = views_.Find(shown_folder_.get());
  const FolderView fallback = current == nullptr ? DefaultFolderView() : FolderView{};
  MessageList list;
  const HRESULT hr = ReadMessageList(shown_folder_.get(), current ? *current : fallback, &list);
  // A successful read also clears the problem left by an earlier one.
  list_problem_ = FAILED(hr) ? "the messages cannot be read (" + Hex(hr) + ")" : "";
  SendMessageA(message_list_, LVM_DELETEALLITEMS, 0, 0);
  // Deletes the first column again and again until the control answers 0, which means none is
  // left.
  while (SendMessageA(message_list_, LVM_DELETECOLUMN, 0, 0) != 0) {
  }
  for (size_t i = 0; i < list.columns.size(); ++i) {
    LVCOLUMNA column{};
    column.mask = LVCF_TEXT | LVCF_WIDTH;
    column.pszText = const_cast<LPSTR>(list.columns[i].heading.c_str());
    column.cx = list.columns[i].width;
    SendMessageA(message_list_, LVM_INSERTCOLUMNA, i, reinterpret_cast<LPARAM>(&column));
  }
  // Moved before the rows are inserted so that rows_ and the control's items have the same
  // indices; RowSelected looks rows up by item number.
  rows_ = std::move(list.rows);
  for (size_t r = 0; r < rows_.size(); ++r) {
    const MessageListRow& row = rows_[r];
    LVITEMA item{};
    item.mask = LVIF_TEXT | LVIF_PARAM;
    item.iItem = static_cast<int>(r);
    // The item itself carries the text of column 0, blank when the row has none; the other columns
    // are set as subitems from 1 on.
    item.pszText = const_cast<LPSTR>(row.texts.empty() ? "" : row.texts[0].c_str());
    item.lParam = static_cast<LPARAM>(r);
    SendMessageA(message_list_, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item));
    for (size_t c = 1; c < row.texts.size(); ++c) {
      LVITEMA sub{};
      sub.iSubItem = static_cast<int>(c);
      sub.pszText = const_cast<LPSTR>(row.texts[c].c_str());
      SendMessageA(message_list_, LVM_SETITEMTEXTA, r, reinterpret_cast<LPARAM>(&sub));
    }
  }
}

bool Viewer::EditShownView() {
  if (!shown_folder_) return false;
  const FolderView* current = views_.Find(shown_folder_.get());
  const FolderView fallback = current == nullptr ? DefaultFolderView() : FolderView{};
  FolderView edited;
  std::string problem;
  switch (
      EditView(window_, shown_folder_.get(), current ? *current : fallback, &edited, &problem)) {
    case ViewEdit::kChanged:
      if (!views_.Set(shown_folder_.get(), std::move(edited), shown_path_)) return false;
      RefreshList();
      return true;
    // Cancelling counts as carried out, so Command answers true although the view is unchanged.
    case ViewEdit::kCancelled:
      return true;
    case ViewEdit::kNotEditable:
      list_problem_ = problem;
      return false;
  }
  return false;
}

bool Viewer::SortBy(int column) {
  if (!shown_folder_ || column < 0) return false;
  const FolderView* current = views_.Find(shown_folder_.get());
  if (current == nullptr) {
    if (!views_.Set(shown_folder_.get(), DefaultFolderView(), shown_path_)) return false;
    // Looked up again because the pointer from before was null; the checks below need the view
    // that was just stored.
    current = views_.Find(shown_folder_.get());
  }
  const auto at = static_cast<ULONG>(column);
  if (at >= current->columns.size()) return false;
  // Descending only when this column is the sort column and not yet marked descending. With the
  // view sorted ascending by column 1, a click on 1 gives descending; if 1 is marked descending it
  // gives ascending, and a click on 2 gives ascending.
  const bool descending = current->sort_column == at && !current->columns[at].descending;
  if (!views_.SetSort(shown_folder_.get(), at, descending)) return false;
  RefreshList();
  return true;
}

// The message becomes the selected item, while the object stays the folder that holds it. An index
// out of range or a group heading leaves the selection as it was.
void Viewer::RowSelected(int index) {
  if (index < 0 || static_cast<size_t>(index) >= rows_.size() || !shown_folder_) return;
  const MessageListRow& row = rows_[static_cast<size_t>(index)];
  if (row.heading) return;
  SelectionItem item;
  item.type = MAPI_MESSAGE;
  item.entry_id = row.entry_id;
  item.message_class = row.message_class;
  item.message_flags = row.message_flags;
  Select(shown_store_.get(), shown_folder_.get(), {item});
}

// The sender and code are checked before each cast, because they alone tell which larger structure
// the header begins.
LRESULT Viewer::Notify(const NMHDR& header) {
  if (header.hwndFrom == folder_tree_ && header.code == TVN_SELCHANGEDA) {
    const auto& change = reinterpret_cast<const NMTREEVIEWA&>(header);
    const LPARAM node = change.itemNew.lParam;
    if (node >= 1 && static_cast<size_t>(node) <= nodes_.size()) {
      std::string error;
      if (!ShowFolder(nodes_[static_cast<size_t>(node - 1)].path, &error)) list_problem_ = error;
    }
  } else if (header.hwndFrom == message_list_ && header.code == LVN_ITEMCHANGED) {
    const auto& change = reinterpret_cast<const NMLISTVIEW&>(header);
    // True only when the row goes from unselected to selected; a lost selection or a mere change
    // of focus is passed over.
    if ((change.uNewState & ~change.uOldState & LVIS_SELECTED) != 0) RowSelected(change.iItem);
  } else if (header.hwndFrom == message_list_ && header.code == LVN_COLUMNCLICK) {
    SortBy(reinterpret_cast<const NMLISTVIEW&>(header).iSubItem);
  }
  return 0;
}

Viewer::~Viewer() {
  // Closed first, while the window, menu and callback that the extensions were given still exist.
  if (context_ != nullptr) host_.Close(context_);
  if (window_ != nullptr) DestroyWindow(window_);
  if (menu_ != nullptr) DestroyMenu(menu_);
}

// Everything is recorded, here and in the callback, before the first extension is told, so an
// extension that asks during the event sees the new selection. Either pointer may be null.
void Viewer::Select(LPMDB store, LPMAPIPROP object, std::vector<SelectionItem> items) {
  // References are added before the old ones are released: the caller may pass the very object
  // already held, as when a second message in the same folder is selected.
  if (store != nullptr) store->AddRef();
  if (object != nullptr) object->AddRef();
  selected_store_.reset(store);
  selected_object_.reset(object);
  selected_items_ = items;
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
    // Compared with S_OK and not tested with SUCCEEDED, because S_FALSE is a success code too and
    // here means the extension did not take the command. The client's own ids are offered as well,
    // so an extension can replace one.
    if (extension.commands != nullptr && extension.commands->DoCommand(&callback_, id) == S_OK) {
      return true;
    }
  }
  return OwnCommand(id);
}

bool Viewer::OwnCommand(UINT id) {
  // All three open the same editor, which holds columns, sort and filter together.
  if (id == kCommandColumns || id == kCommandSort || id == kCommandFilter) return EditShownView();
  if (id == kCommandOptions) {
    OpenPropertySheet(EEPS_TOOLSOPTIONS, nullptr, nullptr, "Options");
    return true;
  }
  // Properties needs exactly one selected item and its store; Options above needs no selection.
  if (id != kCommandProperties || selected_items_.size() != 1 || !selected_store_) return false;
  const SelectionItem& item = selected_items_.front();
  if (item.type == MAPI_STORE) {
    // The store is passed twice: as the store and as the object the sheet is about.
    OpenPropertySheet(EEPS_STORE, selected_store_.get(), selected_store_.get(), "Properties");
    return true;
  }
  if (item.type == MAPI_FOLDER) {
    OpenPropertySheet(EEPS_FOLDER, selected_store_.get(), selected_object_.get(), "Properties");
    return true;
  }
  // A message: its sheet shows the message itself.
  MapiPtr<IMAPIProp> message;
  ULONG type = 0;
  // The selection holds only the message's entry id, so the message is opened here, with the best
  // access the store grants. The reference lasts until the sheet has closed, as OpenPropertySheet
  // returns only then.
  if (item.type != MAPI_MESSAGE ||
      FAILED(selected_store_->OpenEntry(
          static_cast<ULONG>(item.entry_id.size()),
          reinterpret_cast<LPENTRYID>(const_cast<BYTE*>(item.entry_id.data())), nullptr,
          MAPI_BEST_ACCESS, &type, reinterpret_cast<LPUNKNOWN*>(message.put())))) {
    return false;
  }
  OpenPropertySheet(EEPS_MESSAGE, selected_store_.get(), message.get(), "Properties");
  return true;
}

std::string Viewer::HelpText(UINT id, ULONG kind) {
  for (const InstalledExtension& extension : context_->installed()) {
    if (extension.commands == nullptr) continue;
    // A new zeroed buffer for each extension, so text left by one that declined cannot show up in
    // another's answer.
    char text[256] = {};
    if (extension.commands->QueryHelpText(id, kind, text, sizeof text) == S_OK) {
      text[sizeof text - 1] = '\0';  // an answer that filled the buffer without its NUL
      return text;
    }
  }
  return "";
}

// The toolbar stores no tooltip text: the index is turned into the button's command, and the
// extensions are asked about that. An index the toolbar does not know fails in TB_GETBUTTON and
// gives "".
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
  // A callback of its own, so the sheet's object does not disturb the one in callback_. It is a
  // local, so the context opened with it must be closed before this returns.
  ClientCallback sheet_callback;
  sheet_callback.SetWindow(window_, menu_);
  sheet_callback.SetSession(session_, nullptr);
  sheet_callback.SetObject(store, object);
  ExtensionContext* sheet = host_.Open(EECONTEXT_PROPERTYSHEETS, &sheet_callback, EE_MODAL);
  struct Given {
    LPEXCHEXTPROPERTYSHEETS sheets;
    // An index and not a pointer, because pages may move in memory as later extensions add theirs.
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
    // Makes room for the most pages it may give, then cuts back to what it gave. With 2 pages
    // already there, a maximum of 3 and 1 given, the size goes from 2 to 5 and back to 3.
    pages.resize(first + most, PROPSHEETPAGEA{});
    ULONG count = 0;
    HRESULT hr = extension.property_sheets->GetPages(&sheet_callback, kind, &pages[first], &count);
    if (FAILED(hr)) count = 0;
    count = std::min(count, most);  // never more than it said
    pages.resize(first + count);
    // Recorded even when GetPages failed or gave nothing, so FreePages is still called, with null
    // and a count of 0.
    given.push_back({extension.property_sheets, first, count});
  }
  INT_PTR result = 0;
  if (!pages.empty()) {
    PROPSHEETHEADERA header = {};
    header.dwSize = sizeof header;
    // PSH_PROPSHEETPAGE says the pages are an array of structures and not of handles;
    // PSH_NOAPPLYNOW leaves out the Apply button.
    header.dwFlags = PSH_PROPSHEETPAGE | PSH_NOAPPLYNOW;
    header.hwndParent = window_;
    header.pszCaption = caption.c_str();
    header.nPages = static_cast<UINT>(pages.size());
    header.ppsp = pages.data();
    result = PropertySheetA(&header);
  }
  // Only after the sheet has closed, as it uses the pages until then, and before the context
  // closes, while the extensions are still there.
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
    // Offered to the extensions first, as every command: one may want to know of the exit.
    if (message == WM_COMMAND && LOWORD(wparam) == kCommandExit) {
      (void)viewer->Command(kCommandExit);
      // Set whatever the extensions answered, so none of them can keep the window open.
      viewer->closed_ = true;
      return 0;
    }
    if ((message == WM_COMMAND && LOWORD(wparam) == IDCANCEL && lparam == 0) ||
        message == WM_CLOSE) {
      // WM_CLOSE must not reach DefWindowProcA, which would destroy the window while the viewer
      // still holds its handle. IDCANCEL counts only with lparam 0, so not when a control sends
      // it.
      viewer->closed_ = true;
      return 0;
    }
    // 0 tells the sender the command was carried out, 1 that nobody took it.
    if (message == WM_COMMAND) return viewer->Command(LOWORD(wparam)) ? 0 : 1;
    if (message == WM_NOTIFY && lparam != 0)
      return viewer->Notify(*reinterpret_cast<const NMHDR*>(lparam));
    if (message == WM_INITMENUPOPUP) {
      viewer->InitMenus();
      return 0;
    }
    if (message == WM_MENUSELECT) {
      // A closed menu (flags 0xFFFF, no menu), a popup or a separator has no status text.
      UINT flags = HIWORD(wparam);
      bool item = !(flags == 0xFFFF && lparam == 0) && (flags & (MF_POPUP | MF_SEPARATOR)) == 0;
      // Kept for F1, which arrives as a separate message; it goes back to 0 when the menu closes,
      // so F1 then takes the default path.
      viewer->highlighted_ = item ? LOWORD(wparam) : 0;
      viewer->status_text_ = item ? viewer->HelpText(LOWORD(wparam), EECQHT_STATUS) : "";
      return 0;
    }
    if (message == WM_KEYDOWN && wparam == kKeyF1 && viewer->highlighted_ != 0) {
      viewer->Help(viewer->highlighted_);
      return 0;
    }
    // The HRESULT is the message's result, so whoever sends the message learns whether the views
    // were written.
    if (message == FlushViewMessage()) return viewer->FlushViews();
  }
  return DefWindowProcA(window, message, wparam, lparam);
}

}  // namespace qv::mailclient

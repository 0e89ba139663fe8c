/*
 * Runs a modal tree dialog and hands back the table path of the node the user confirms.
 * ChooseTable builds a FolderChooser on its stack and passes its address through DialogBoxParamA
 * to DialogProc, which forwards messages to Handle. Nodes and tree items point at each other, the
 * node keeping the item handle and the item keeping the node's address, so a notification leads
 * straight to its node. Expanding an item reads and inserts one level of children, and selecting
 * one records the node that OK then tests. The path is kept in the chooser and copied to the
 * caller after the dialog has closed.
 */
#include "driver/chooser_dialog.h"

#include <cstdio>
#include <memory>
#include <new>
#include <string>

#include <win/commctrl.h>

#include "driver/chooser_node.h"
#include "driver/chooser_resources.h"
#include "mapi/text_cut.h"

namespace {

// The tree's window, as the dialog makes it.
inline constexpr char kTreeClass[] = "SysTreeView32";
inline constexpr char kTreeName[] = "Generic1";
inline constexpr DWORD kTreeStyle = 0x50810037;  // child, visible, border, tab stop, buttons,
                                                 // lines, lines at root, no dragging, selection
                                                 // always shown
inline constexpr RECT kTreeRect = {4, 67, 181, 225};  // dialog units
inline constexpr UINT kSimpleBeep = 0xFFFFFFFF;
inline constexpr size_t kMessageCapacity = 256;  // a warning's text is cut to 255 characters

// Image indexes of the tree's image list.
enum ChooserImage : int {
  // The values are positions in the image list, so they hold only while CreateImages adds the
  // bitmaps of kChooserBitmapIds in this same order.
  kImageProfile = 0,
  kImageStore = 1,
  kImageStoreSelected = 2,
  kImageFolder = 3,
  kImageFolderSelected = 4,
  kImageAddressBook = 5,
  kImageAddressBookSelected = 6,
  kImageContainer = 7,
};

// The dialog of one ChooseTable call.  It owns the tree of nodes and the image list; the tree
// items borrow the nodes (their item data).
class FolderChooser {
 public:
  FolderChooser(HINSTANCE instance, const ChooserSources& sources, const std::string& profileName)
      : instance_(instance), sources_(sources), root_(MakeProfileNode(profileName)) {}
  // Runs after DialogBoxParamA has returned, when the tree's window is gone. A tree view does not
  // destroy an image list set on it, so the chooser has to.
  ~FolderChooser() {
    if (images_ != nullptr) ImageList_Destroy(images_);
  }
  // The dialog holds this object's address in DWLP_USER, and a copy would destroy the same image
  // list twice.
  FolderChooser(const FolderChooser&) = delete;
  FolderChooser& operator=(const FolderChooser&) = delete;

  static INT_PTR CALLBACK DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

  const std::string& chosenPath() const { return chosenPath_; }

 private:
  // The dialog's messages; may throw std::bad_alloc, which DialogProc stops.
  INT_PTR Handle(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
  void OnInitDialog(HWND dialog);
  void CreateTree();
  void CreateImages();
  void Insert(ChooserNode& node);
  void OnExpanding(ChooserNode& node);
  void OnSelect(ChooserNode* node);
  void OnCommand(int code, int id);
  bool ConfirmChoice();
  void Warn(const std::string& text);

  HINSTANCE instance_;
  ChooserSources sources_;
  std::unique_ptr<ChooserNode> root_;
  ChooserNode* selected_ = nullptr;  // borrowed from the tree of nodes
  HWND dialog_ = nullptr;
  HWND tree_ = nullptr;
  HWND pathDisplay_ = nullptr;
  HIMAGELIST images_ = nullptr;
  // Set only by a successful ConfirmChoice, and read by ChooseTable once the dialog has ended.
  std::string chosenPath_;
};

// The chooser that is open, for refusing a second one.
FolderChooser* openChooser = nullptr;

// The profile, containers and distribution lists have one image each for both states; the other
// kinds change theirs when selected.
void ImagesFor(const ChooserNode& node, int& image, int& selected) {
  switch (node.kind()) {
    case ChooserNode::Kind::kProfile:
      image = selected = kImageProfile;
      break;
    case ChooserNode::Kind::kStore:
      image = kImageStore;
      selected = kImageStoreSelected;
      break;
    case ChooserNode::Kind::kFolder:
      image = kImageFolder;
      selected = kImageFolderSelected;
      break;
    case ChooserNode::Kind::kAddressBook:
      image = kImageAddressBook;
      selected = kImageAddressBookSelected;
      break;
    case ChooserNode::Kind::kContainer:
    case ChooserNode::Kind::kDistributionList:
      image = selected = kImageContainer;
      break;
  }
}

// Why choosing `node` is refused, or "" when its path names it.
std::string Refusal(const ChooserNode& node) {
  // snprintf cuts a message that does not fit and still ends it with a null. A name of 80
  // characters, quoted twice in the long-name message, makes 224 characters and fits; much longer
  // names lose the end of the sentence.
  char text[kMessageCapacity];
  text[0] = '\0';
  const char* name = node.name().c_str();
  const char* culprit = node.problemName().c_str();
  switch (node.pathProblem()) {
    // The profile is the one node without a parent. It has no path problem, yet it names no table,
    // so it is refused here; for other nodes the text stays empty, which means accepted.
    case PathProblem::kNone:
      if (node.parent() == nullptr)
        std::snprintf(text, sizeof text, "Profile \"%s\" cannot be reported !", name);
      break;
    case PathProblem::kEmptyName:
      std::snprintf(
          text, sizeof text,
          "\"%s\" cannot be reported: a folder or container on its way has no name, which a table "
          "path cannot hold.",
          name);
      break;
    case PathProblem::kSeparator:
      std::snprintf(text, sizeof text,
                    "\"%s\" cannot be reported: the name \"%s\" holds \"@\", which separates the "
                    "names of a table "
                    "path.",
                    name, culprit);
      break;
    case PathProblem::kLongName:
      std::snprintf(text, sizeof text,
                    "\"%s\" cannot be reported: the name \"%s\" is longer than %zu characters.",
                    name, culprit, kMaxComponentLength);
      break;
    case PathProblem::kLongPath:
      std::snprintf(text, sizeof text,
                    "\"%s\" cannot be reported: its table path is longer than %zu characters.",
                    name, kMaxTablePathLength);
      break;
  }
  return text;
}

INT_PTR CALLBACK FolderChooser::DialogProc(HWND dialog, UINT message, WPARAM wParam,
                                           LPARAM lParam) {
  // The chooser's address arrives with WM_INITDIALOG alone. Messages sent before it, such as
  // WM_SETFONT, find a null pointer below and get the default handling.
  if (message == WM_INITDIALOG) SetWindowLongPtrA(dialog, DWLP_USER, lParam);
  auto* chooser = reinterpret_cast<FolderChooser*>(GetWindowLongPtrA(dialog, DWLP_USER));
  if (chooser == nullptr) return 0;
  try {
    return chooser->Handle(dialog, message, wParam, lParam);
  } catch (const std::bad_alloc&) {
    // Nothing may leave through the Windows layer: a node whose children could not all be read
    // keeps those it has, and the user can still choose or cancel.
    return 0;
  }
}

INT_PTR FolderChooser::Handle(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      OnInitDialog(dialog);
      return TRUE;
    case WM_COMMAND:
      OnCommand(HIWORD(wParam), LOWORD(wParam));
      return 0;
    case WM_NOTIFY: {
      const auto* notice = reinterpret_cast<const NMTREEVIEWA*>(lParam);
      // Until OnInitDialog has set tree_, and again after WM_DESTROY, no sender matches, so
      // notifications from the tree's creation and teardown are dropped.
      if (notice == nullptr || notice->hdr.hwndFrom != tree_) return 0;
      auto* node = reinterpret_cast<ChooserNode*>(notice->itemNew.lParam);
      // This notification also precedes a collapse. OnExpanding inserts children only once, so a
      // collapse doubles nothing.
      if (notice->hdr.code == TVN_ITEMEXPANDINGA && node != nullptr) OnExpanding(*node);
      if (notice->hdr.code == TVN_SELCHANGEDA) OnSelect(node);
      return 0;
    }
    // The dialog gets this message before its child windows are destroyed, so clearing the handles
    // here keeps the tree's last notifications from changing the selection.
    case WM_DESTROY:
      tree_ = nullptr;
      pathDisplay_ = nullptr;
      return 0;
    default:
      return 0;
  }
}

void FolderChooser::OnInitDialog(HWND dialog) {
  dialog_ = dialog;
  CreateTree();
  // The tree is looked up by the id that CreateTree gave it. The handle must be set before the
  // first item is selected or expanded, since Handle compares senders with it.
  tree_ = GetDlgItem(dialog, kChooserTreeId);
  CreateImages();
  // The path display is taken before the root is selected, so the selection shows its name.
  pathDisplay_ = GetDlgItem(dialog, kChooserPathId);
  Insert(*root_);
  // The selection comes back as TVN_SELCHANGEDA while this call runs, so OnSelect makes the root
  // the selected node. OK pressed at once therefore gets the profile's refusal.
  SendMessageA(tree_, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(root_->item));
  SetDlgItemTextA(dialog, kChooserProfileId, root_->name().c_str());
  // The first expansion sends TVN_ITEMEXPANDINGA, and OnExpanding reads and inserts the profile's
  // children before this call returns.
  SendMessageA(tree_, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(root_->item));
}

void FolderChooser::CreateTree() {
  // A copy, because MapDialogRect converts it in place from dialog units to pixels by the dialog's
  // font. The tree is 181 - 4 = 177 units wide and 225 - 67 = 158 high.
  RECT rect = kTreeRect;
  MapDialogRect(dialog_, &rect);
  CreateWindowExA(0, kTreeClass, kTreeName, kTreeStyle, rect.left, rect.top, rect.right - rect.left,
                  rect.bottom - rect.top, dialog_,
                  reinterpret_cast<HMENU>(static_cast<INT_PTR>(kChooserTreeId)), instance_,
                  nullptr);
}

void FolderChooser::CreateImages() {
  images_ =
      ImageList_Create(kChooserImageSize, kChooserImageSize, ILC_COLOR32, kChooserImageCount, 0);
  if (images_ == nullptr) return;
  for (UINT id : kChooserBitmapIds) {
    const HBITMAP bitmap = LoadBitmapA(instance_, MAKEINTRESOURCEA(id));
    // A bitmap that is skipped moves the later ones down by one index; the count below catches
    // this.
    if (bitmap == nullptr) continue;
    ImageList_Add(images_, bitmap, nullptr);
    // ImageList_Add copies the pixels, so the bitmap can go at once.
    DeleteObject(bitmap);
  }
  // A list that lacks an image would give the nodes the wrong ones: the tree then shows none.
  if (ImageList_GetImageCount(images_) >= kChooserImageCount) {
    SendMessageA(tree_, TVM_SETIMAGELIST, TVSIL_NORMAL, reinterpret_cast<LPARAM>(images_));
  }
}

// The parent must be inserted first, because its item handle places the child. The node's address
// becomes the item data, so the node must stay where it is as long as the tree does.
void FolderChooser::Insert(ChooserNode& node) {
  TVINSERTSTRUCTA insert{};
  insert.hParent = node.parent() == nullptr ? TVI_ROOT : node.parent()->item;
  insert.hInsertAfter = TVI_SORT;
  insert.item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_PARAM | TVIF_SELECTEDIMAGE | TVIF_CHILDREN;
  insert.item.pszText = const_cast<LPSTR>(node.name().c_str());
  insert.item.cchTextMax = static_cast<int>(node.name().size());
  ImagesFor(node, insert.item.iImage, insert.item.iSelectedImage);
  // The expand button comes from hasChildren, before any children are read. OnExpanding takes it
  // away when the reading finds none.
  insert.item.cChildren = node.hasChildren() ? 1 : 0;
  insert.item.lParam = reinterpret_cast<LPARAM>(&node);
  node.item = reinterpret_cast<HTREEITEM>(
      SendMessageA(tree_, TVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&insert)));
}

void FolderChooser::OnExpanding(ChooserNode& node) {
  node.Expand(sources_);
  if (node.children().empty()) {
    TVITEMA item{};
    item.mask = TVIF_CHILDREN;
    item.hItem = node.item;
    item.cChildren = 0;
    SendMessageA(tree_, TVM_SETITEMA, 0, reinterpret_cast<LPARAM>(&item));
  } else if (node.children().front()->item == nullptr) {
    // Children are inserted together, so the first one's handle speaks for all: null means none is
    // in the tree yet, and a later expansion skips this loop.
    for (const auto& child : node.children()) Insert(*child);
  }
}

// A null node means that nothing is selected, and ConfirmChoice then only beeps. A node with an
// empty path, such as the profile, shows its name instead.
void FolderChooser::OnSelect(ChooserNode* node) {
  selected_ = node;
  if (node == nullptr || pathDisplay_ == nullptr) return;
  SetWindowTextA(pathDisplay_, node->path().empty() ? node->name().c_str() : node->path().c_str());
}

void FolderChooser::OnCommand(int code, int id) {
  if (code != BN_CLICKED) return;
  if (id == IDOK && ConfirmChoice()) EndDialog(dialog_, kChooserConfirmed);
  // Esc and the close box also arrive as IDCANCEL. The value given to EndDialog becomes the result
  // of DialogBoxParamA.
  if (id == IDCANCEL) EndDialog(dialog_, kChooserCancelled);
}

bool FolderChooser::ConfirmChoice() {
  if (selected_ == nullptr) {
    MessageBeep(kSimpleBeep);
    return false;
  }
  if (const std::string refusal = Refusal(*selected_); !refusal.empty()) {
    Warn(refusal);
    return false;
  }
  chosenPath_ = selected_->path();
  return true;
}

void FolderChooser::Warn(const std::string& text) {
  MessageBeep(kSimpleBeep);
  MessageBoxA(dialog_, text.c_str(), "Warning", MB_OK | MB_ICONINFORMATION);
}

}  // namespace

int ChooseTable(HINSTANCE instance, HWND owner, LPMAPISESSION session, LPADRBOOK addressBook,
                const char* profileName, char* path, size_t capacity) {
  // DialogBoxParamA handles messages while the dialog is open, so a second call can arrive before
  // the first returns. It is answered without building a node or touching `path`.
  if (openChooser != nullptr) return kChooserCancelled;
  try {
    FolderChooser chooser(instance, ChooserSources{session, addressBook}, profileName);
    openChooser = &chooser;
    const INT_PTR result =
        DialogBoxParamA(instance, MAKEINTRESOURCEA(kChooserTemplateId), owner,
                        &FolderChooser::DialogProc, reinterpret_cast<LPARAM>(&chooser));
    openChooser = nullptr;
    // DialogBoxParamA returns 0 or -1 when the dialog cannot be shown, so whatever is not a
    // confirmation counts as a cancel.
    if (result != kChooserConfirmed) return kChooserCancelled;
    CopyTextCut(path, chooser.chosenPath().c_str(), capacity);
    return kChooserConfirmed;
  } catch (const std::bad_alloc&) {
    // The profile's node could not be made: nothing was shown.
    openChooser = nullptr;
    return kChooserCancelled;
  }
}

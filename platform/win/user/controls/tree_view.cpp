// Sections: the item table of each tree; inserting and deleting; expanding; selecting; item
// fields; the procedure.
#include "controls/tree_view.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "controls/control_common.h"
#include "win/dialogs.h"
#include "window/window_event.h"
#include "window/window_table.h"

namespace qv::user {

namespace {

struct Item {
  // Item links are handles, not pointers, so following one means a lookup in Tree::items under the
  // lock.
  HTREEITEM parent = nullptr;  // null for a top item
  std::vector<HTREEITEM> children;
  std::string text;
  int image = 0;
  int selected_image = 0;
  // Kept as the program gave it and not adjusted when children come or go. A nonzero value lets
  // Expand notify the parent while `children` is still empty.
  int children_flag = 0;  // cChildren
  LPARAM param = 0;
  bool expanded = false;
};

// `items` owns the items of all depths, while `top` and Item::children hold just the order. Insert
// and Delete have to change both sides together: VisibleWalk looks up each listed handle with
// at(), which throws for one that is missing.
struct Tree {
  std::map<HTREEITEM, Item> items;
  std::vector<HTREEITEM> top;  // the top items in order
  HTREEITEM selection = nullptr;
  HIMAGELIST images = nullptr;
};

// The trees of the process.  The lock is never held while a message is sent.
struct Trees {
  std::recursive_mutex mutex;
  std::map<HWND, Tree> trees;
  // The next handle to give out, shared by all trees and raised by 2 each time: 0x80000, 0x80002,
  // 0x80004. A deleted item's handle is therefore not handed to a later item, and null stays free
  // to mean "none".
  std::uintptr_t next = 0x80000;
};

Trees& TheTrees() {
  static auto* trees = new Trees;  // controls may go while the process exits
  return *trees;
}

// Folds ASCII letters alone, whatever the locale; the bytes of a multi-byte UTF-8 character pass
// through unchanged.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Orders texts without regard to ASCII case. A text sorts before a longer one that begins with it,
// and for equal texts the answer is false both ways round.
bool SortsBefore(std::string_view a, std::string_view b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    // Compared as unsigned, since with a signed char the bytes from 0x80 up would sort before the
    // ASCII letters.
    return static_cast<unsigned char>(Lower(x)) < static_cast<unsigned char>(Lower(y));
  });
}

// The ordered list that holds the children of `parent`. Needs the lock and a parent known to be in
// the map, because operator[] would create an empty item for an unknown handle. The reference
// lasts until the parent item is erased.
std::vector<HTREEITEM>& SiblingsOf(Tree& tree, HTREEITEM parent) {
  return parent == nullptr ? tree.top : tree.items[parent].children;
}

// A copy of one item, under the lock.
std::optional<Item> ItemOf(HWND window, HTREEITEM handle) {
  auto& trees = TheTrees();
  std::lock_guard lock(trees.mutex);
  const auto tree = trees.trees.find(window);
  if (tree == trees.trees.end()) return std::nullopt;
  const auto it = tree->second.items.find(handle);
  if (it == tree->second.items.end()) return std::nullopt;
  // A snapshot: once the lock is released the real item can change or go, which is why Expand
  // looks it up again after notifying.
  return it->second;
}

// Adds one transcript entry for the tree. Callers do this after leaving their locked block, with
// texts they copied while holding the lock.
void Record(HWND tree, std::vector<ui::EventField> fields) {
  RecordWindowEvent("control", tree, std::move(fields));
}

// The state is worked out on demand, not stored. "Selected" comes from comparing with the tree's
// one selection, so two items can't both claim it; an expanded and selected item gives 0x20 | 0x02
// = 0x22.
UINT StateOf(const Tree& tree, HTREEITEM handle, const Item& item) {
  return (item.expanded ? TVIS_EXPANDED : 0u) | (tree.selection == handle ? TVIS_SELECTED : 0u);
}

// The notification's view of an item: handle, state and value.
TVITEMA NotifiedItem(HWND window, HTREEITEM handle) {
  TVITEMA item{};
  // No item, as for the old side of a first selection, yields an all-zero structure with mask 0. A
  // handle that has been deleted meanwhile gives the same.
  if (handle == nullptr) return item;
  auto& trees = TheTrees();
  std::lock_guard lock(trees.mutex);
  Tree& tree = trees.trees[window];
  const auto it = tree.items.find(handle);
  if (it == tree.items.end()) return item;
  item.mask = TVIF_HANDLE | TVIF_STATE | TVIF_PARAM;
  item.hItem = handle;
  item.state = StateOf(tree, handle, it->second);
  item.lParam = it->second.param;
  return item;
}

// Sends WM_NOTIFY to the parent and returns its answer. Without a local window or a parent the
// answer is 0, which Expand takes as leave to go on. Call it without the lock, since the parent
// may send messages to the tree while handling this. Both items are read here, so a call after a
// change reports the state after it.
LRESULT Notify(HWND tree, UINT code, UINT action, HTREEITEM old_item, HTREEITEM new_item) {
  const auto local = GetLocalWindow(tree);
  if (!local || local->parent == nullptr) return 0;
  NMTREEVIEWA notification{};
  notification.hdr = {tree, static_cast<UINT_PTR>(ControlId(tree)), code};
  notification.action = action;
  notification.itemOld = NotifiedItem(tree, old_item);
  notification.itemNew = NotifiedItem(tree, new_item);
  return SendMessageA(local->parent, WM_NOTIFY, static_cast<WPARAM>(ControlId(tree)),
                      reinterpret_cast<LPARAM>(&notification));
}

// ---- Inserting and deleting ----

LRESULT Insert(HWND window, const TVINSERTSTRUCTA* insert) {
  if (insert == nullptr) return 0;
  HTREEITEM handle = nullptr;
  std::string under;
  Item item;
  const TVITEMA& fields = insert->item;
  // A field whose mask bit is clear keeps its default from Item, and a null text pointer leaves
  // the text empty.
  if ((fields.mask & TVIF_TEXT) != 0 && fields.pszText != nullptr) item.text = fields.pszText;
  if ((fields.mask & TVIF_IMAGE) != 0) item.image = fields.iImage;
  if ((fields.mask & TVIF_SELECTEDIMAGE) != 0) item.selected_image = fields.iSelectedImage;
  if ((fields.mask & TVIF_CHILDREN) != 0) item.children_flag = fields.cChildren;
  if ((fields.mask & TVIF_PARAM) != 0) item.param = fields.lParam;
  {
    auto& trees = TheTrees();
    std::lock_guard lock(trees.mutex);
    Tree& tree = trees.trees[window];
    HTREEITEM parent = insert->hParent == TVI_ROOT ? nullptr : insert->hParent;
    // An unknown parent is refused before anything is changed or a handle is used up; the program
    // gets a null handle.
    if (parent != nullptr && tree.items.count(parent) == 0) return 0;
    item.parent = parent;
    std::vector<HTREEITEM>& siblings = SiblingsOf(tree, parent);
    // The end is the fallback: it serves TVI_LAST, a sorted text that belongs after all its
    // siblings, and an hInsertAfter that names no sibling.
    auto at = siblings.end();
    if (insert->hInsertAfter == TVI_FIRST) {
      at = siblings.begin();
    } else if (insert->hInsertAfter == TVI_SORT) {
      // Stops at the first sibling that sorts after the new text, so equal texts keep their order
      // of insertion. Putting "Archive" into {"address Book", "Mailbox"} stops at "Mailbox" and
      // gives index 1. The result is a sorted list only if the siblings were sorted before.
      at = std::find_if(siblings.begin(), siblings.end(), [&](HTREEITEM sibling) {
        return SortsBefore(item.text, tree.items[sibling].text);
      });
    } else if (insert->hInsertAfter != TVI_LAST) {
      const auto after = std::find(siblings.begin(), siblings.end(), insert->hInsertAfter);
      if (after != siblings.end()) at = after + 1;
    }
    // The handle is just a number, not the address of an Item, so a stale or invented one fails
    // its lookup instead of being followed.
    handle = reinterpret_cast<HTREEITEM>(trees.next);
    trees.next += 2;
    if (parent != nullptr) under = tree.items[parent].text;
    tree.items.emplace(handle, item);  // a map keeps its elements in place: `siblings` stays valid
    siblings.insert(at, handle);
  }
  std::vector<ui::EventField> event = {{"add", item.text, true}};
  if (item.parent != nullptr) event.push_back({"under", under, true});
  Record(window, event);
  return reinterpret_cast<LRESULT>(handle);
}

// Removes an item and everything below it, children first, and clears the selection if it lies in
// that branch. The handle stays in its parent's list: Delete takes it out there, while the lists
// inside the branch vanish with their items. Needs the lock.
void EraseLocked(Tree& tree, HTREEITEM handle) {
  const auto it = tree.items.find(handle);
  if (it == tree.items.end()) return;
  for (HTREEITEM child : std::vector<HTREEITEM>(it->second.children)) EraseLocked(tree, child);
  if (tree.selection == handle) tree.selection = nullptr;
  tree.items.erase(handle);
}

// Null and TVI_ROOT both empty the tree, recorded as "*"; the image list stays. For a single item
// one event names it, and its descendants go without events of their own. The parent window is
// sent nothing.
LRESULT Delete(HWND window, HTREEITEM handle) {
  std::string text;
  {
    auto& trees = TheTrees();
    std::lock_guard lock(trees.mutex);
    Tree& tree = trees.trees[window];
    if (handle == TVI_ROOT || handle == nullptr) {
      tree.items.clear();
      tree.top.clear();
      tree.selection = nullptr;
    } else {
      const auto it = tree.items.find(handle);
      if (it == tree.items.end()) return FALSE;
      text = it->second.text;
      // Read before EraseLocked, which destroys the item `it` points to. The parent itself lies
      // outside the erased branch, so SiblingsOf can still find its list.
      const HTREEITEM parent = it->second.parent;
      EraseLocked(tree, handle);
      auto& siblings = SiblingsOf(tree, parent);
      siblings.erase(std::remove(siblings.begin(), siblings.end(), handle), siblings.end());
    }
  }
  Record(window,
         {{"delete", handle == TVI_ROOT || handle == nullptr ? std::string("*") : text, true}});
  return TRUE;
}

// ---- Expanding ----

LRESULT Expand(HWND window, UINT action, HTREEITEM handle) {
  auto item = ItemOf(window, handle);
  if (!item) return FALSE;
  // TVE_TOGGLE flips the present state and TVE_EXPAND opens; every other action counts as a
  // collapse.
  const bool expand = action == TVE_TOGGLE ? !item->expanded : action == TVE_EXPAND;
  if (expand == item->expanded) return FALSE;
  if (expand && item->children.empty() && item->children_flag == 0)
    return FALSE;  // no expand button
  // Collapsing asks the parent too, and a nonzero answer stops either. The lock is free here, so
  // the handler can insert children or delete the item.
  if (Notify(window, TVN_ITEMEXPANDINGA, expand ? TVE_EXPAND : TVE_COLLAPSE, nullptr, handle) != 0)
    return FALSE;
  bool changed = false;
  {
    auto& trees = TheTrees();
    std::lock_guard lock(trees.mutex);
    Tree& tree = trees.trees[window];
    const auto it = tree.items.find(handle);
    if (it == tree.items.end()) return FALSE;  // the program deleted it meanwhile
    // Decided by the children there are now, not by the snapshot. An item with indicator 1 that
    // still has none gives now = false, which equals its old state, so Expand returns FALSE and no
    // TVN_ITEMEXPANDED follows.
    const bool now = expand && !it->second.children.empty();
    // Compared with the current state because the parent's handler may have expanded or collapsed
    // the item itself; the change is then not reported twice.
    changed = now != it->second.expanded;
    it->second.expanded = now;
    // Refreshed so that the event carries a text the handler may have set.
    item = it->second;
  }
  if (!changed) return FALSE;
  Record(window, {{expand ? "expand" : "collapse", item->text, true}});
  Notify(window, TVN_ITEMEXPANDEDA, expand ? TVE_EXPAND : TVE_COLLAPSE, nullptr, handle);
  return TRUE;
}

// ---- Selecting ----

LRESULT Select(HWND window, HTREEITEM handle, UINT cause) {
  // A null handle skips the lookup and clears the selection.
  if (handle != nullptr) {
    const auto item = ItemOf(window, handle);
    if (!item) return FALSE;
    // Shows the item: its collapsed ancestors open, the outermost first.
    std::vector<HTREEITEM> ancestors;
    // Collected from the inside out before anything is sent: for Inbox in Mailbox in Profile the
    // list is Mailbox, Profile, and walking it backwards opens Profile first.
    for (auto up = item->parent; up != nullptr;) {
      ancestors.push_back(up);
      const auto parent = ItemOf(window, up);
      up = parent ? parent->parent : nullptr;
    }
    // The answers are not looked at: an ancestor that the parent keeps closed doesn't stop the
    // selection.
    for (auto it = ancestors.rbegin(); it != ancestors.rend(); ++it)
      Expand(window, TVE_EXPAND, *it);
  }
  HTREEITEM old_selection = nullptr;
  std::string text;
  {
    auto& trees = TheTrees();
    std::lock_guard lock(trees.mutex);
    Tree& tree = trees.trees[window];
    old_selection = tree.selection;
    // Selecting the selected item again succeeds without an event or a notification, though its
    // ancestors have been opened by now.
    if (old_selection == handle) return TRUE;
    tree.selection = handle;
    if (handle != nullptr) text = tree.items[handle].text;
  }
  Record(window, {{"selection", text, true}});
  Notify(window, TVN_SELCHANGEDA, cause, old_selection, handle);
  return TRUE;
}

// ---- Item fields ----

LRESULT GetItem(HWND window, TVITEMA* out) {
  if (out == nullptr) return FALSE;
  auto& trees = TheTrees();
  std::lock_guard lock(trees.mutex);
  Tree& tree = trees.trees[window];
  const auto it = tree.items.find(out->hItem);
  if (it == tree.items.end()) return FALSE;
  const Item& item = it->second;
  if ((out->mask & TVIF_TEXT) != 0 && out->pszText != nullptr && out->cchTextMax > 0) {
    // cchTextMax counts the terminator: with 4, "Archive" comes back as "Arc".
    std::size_t length = std::min(item.text.size(), static_cast<std::size_t>(out->cchTextMax - 1));
    // Moves a cut that falls inside a UTF-8 character back to the character's start. "aé" is 3
    // bytes; with cchTextMax 3 the length starts at 2, the byte there is a continuation byte, and
    // just "a" is copied. A text that fits whole skips the loop.
    while (length > 0 && length < item.text.size() &&
           (static_cast<unsigned char>(item.text[length]) & 0xC0) == 0x80) {
      --length;
    }
    std::memcpy(out->pszText, item.text.data(), length);
    out->pszText[length] = '\0';
  }
  if ((out->mask & TVIF_IMAGE) != 0) out->iImage = item.image;
  if ((out->mask & TVIF_SELECTEDIMAGE) != 0) out->iSelectedImage = item.selected_image;
  if ((out->mask & TVIF_CHILDREN) != 0) out->cChildren = item.children_flag;
  if ((out->mask & TVIF_PARAM) != 0) out->lParam = item.param;
  // Bits outside stateMask read as 0, even when they are set in the item.
  if ((out->mask & TVIF_STATE) != 0) out->state = StateOf(tree, out->hItem, item) & out->stateMask;
  return TRUE;
}

LRESULT SetItem(HWND window, const TVITEMA* in) {
  if (in == nullptr) return FALSE;
  std::vector<ui::EventField> event;
  {
    auto& trees = TheTrees();
    std::lock_guard lock(trees.mutex);
    Tree& tree = trees.trees[window];
    const auto it = tree.items.find(in->hItem);
    if (it == tree.items.end()) return FALSE;
    Item& item = it->second;
    if ((in->mask & TVIF_TEXT) != 0 && in->pszText != nullptr && item.text != in->pszText) {
      // The old text names the item in the event, so it has to be taken before the assignment
      // below.
      event.push_back({"item", item.text, true});
      event.push_back({"text", in->pszText, true});
      item.text = in->pszText;
    }
    // The images and the program's value change without an event.
    if ((in->mask & TVIF_IMAGE) != 0) item.image = in->iImage;
    if ((in->mask & TVIF_SELECTEDIMAGE) != 0) item.selected_image = in->iSelectedImage;
    if ((in->mask & TVIF_PARAM) != 0) item.param = in->lParam;
    if ((in->mask & TVIF_CHILDREN) != 0 && item.children_flag != in->cChildren) {
      // After a text change in the same call the event already begins with the item's old text.
      if (event.empty()) event.push_back({"item", item.text, true});
      event.push_back({"children", std::to_string(in->cChildren), false});
      item.children_flag = in->cChildren;
    }
  }
  if (!event.empty()) Record(window, event);
  return TRUE;
}

// Answers null for an unknown item. TVGN_ROOT, TVGN_CARET and a TVGN_CHILD of null or TVI_ROOT
// don't need `found`, so they work with a `from` that is no item.
LRESULT NextItem(HWND window, UINT flag, HTREEITEM from) {
  auto& trees = TheTrees();
  std::lock_guard lock(trees.mutex);
  Tree& tree = trees.trees[window];
  const auto found = tree.items.find(from);
  const auto sibling = [&](int step) -> HTREEITEM {
    if (found == tree.items.end()) return nullptr;
    const auto& siblings = SiblingsOf(tree, found->second.parent);
    // Signed arithmetic, so stepping back from the first sibling gives -1 and fails the range
    // check. With three siblings, a step on from index 2 gives 3 and fails too.
    const auto at = std::find(siblings.begin(), siblings.end(), from) - siblings.begin() + step;
    return at >= 0 && at < static_cast<std::ptrdiff_t>(siblings.size())
               ? siblings[static_cast<std::size_t>(at)]
               : nullptr;
  };
  HTREEITEM answer = nullptr;
  switch (flag) {
    case TVGN_ROOT:
      answer = tree.top.empty() ? nullptr : tree.top.front();
      break;
    case TVGN_CARET:
      answer = tree.selection;
      break;
    case TVGN_NEXT:
      answer = sibling(1);
      break;
    case TVGN_PREVIOUS:
      answer = sibling(-1);
      break;
    case TVGN_PARENT:
      answer = found != tree.items.end() ? found->second.parent : nullptr;
      break;
    case TVGN_CHILD:
      if (from == nullptr || from == TVI_ROOT) {
        answer = tree.top.empty() ? nullptr : tree.top.front();
      } else if (found != tree.items.end() && !found->second.children.empty()) {
        answer = found->second.children.front();
      }
      break;
    default:
      break;
  }
  return reinterpret_cast<LRESULT>(answer);
}

// Walks in display order, testing an item before its children. A collapsed item can match, but
// nothing below it can. Needs the lock and starts with *found null.
void VisibleWalk(const Tree& tree, const std::vector<HTREEITEM>& level, std::string_view text,
                 HTREEITEM* found) {
  for (HTREEITEM handle : level) {
    // A hit in a deeper level ends the loops of the levels above it here.
    if (*found != nullptr) return;
    const Item& item = tree.items.at(handle);
    if (item.text == text) {
      *found = handle;
      return;
    }
    if (item.expanded) VisibleWalk(tree, item.children, text, found);
  }
}

}  // namespace

// Being disabled stops the user's selection alone; the program's TVM_SELECTITEM is not checked for
// it.
bool SelectTreeItemAsUser(HWND window, HTREEITEM item) {
  return IsWindowEnabled(window) && Select(window, item, TVC_BYMOUSE) != 0;
}

bool IsTreeView(HWND window) {
  const auto local = GetLocalWindow(window);
  return local && EqualsIgnoringCase(local->window_class.name, WC_TREEVIEWA);
}

HTREEITEM FindVisibleItem(HWND window, std::string_view text) {
  auto& trees = TheTrees();
  std::lock_guard lock(trees.mutex);
  // find, unlike operator[], leaves no empty record behind for a window that has none.
  const auto tree = trees.trees.find(window);
  if (tree == trees.trees.end()) return nullptr;
  HTREEITEM found = nullptr;
  VisibleWalk(tree->second, tree->second.top, text, &found);
  return found;
}

// The user's clicks reach the tree as these messages too, with TVC_BYMOUSE for a selection.
LRESULT CALLBACK TreeViewProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case TVM_INSERTITEMA:
      return Insert(window, reinterpret_cast<const TVINSERTSTRUCTA*>(lParam));
    case TVM_DELETEITEM:
      return Delete(window, reinterpret_cast<HTREEITEM>(lParam));
    case TVM_EXPAND:
      return Expand(window, static_cast<UINT>(wParam), reinterpret_cast<HTREEITEM>(lParam));
    case TVM_SELECTITEM:
      if (wParam != TVGN_CARET) return FALSE;
      return Select(window, reinterpret_cast<HTREEITEM>(lParam), TVC_UNKNOWN);
    case TVM_GETITEMA:
      return GetItem(window, reinterpret_cast<TVITEMA*>(lParam));
    case TVM_SETITEMA:
      return SetItem(window, reinterpret_cast<const TVITEMA*>(lParam));
    case TVM_GETNEXTITEM:
      return NextItem(window, static_cast<UINT>(wParam), reinterpret_cast<HTREEITEM>(lParam));
    case TVM_GETCOUNT: {
      auto& trees = TheTrees();
      std::lock_guard lock(trees.mutex);
      // operator[] makes a window's record on first use, so there is no set-up message to handle
      // and a fresh tree counts 0.
      return static_cast<LRESULT>(trees.trees[window].items.size());
    }
    case TVM_SETIMAGELIST:
    case TVM_GETIMAGELIST: {
      if (wParam != TVSIL_NORMAL) return 0;
      auto& trees = TheTrees();
      std::lock_guard lock(trees.mutex);
      HIMAGELIST& images = trees.trees[window].images;
      // Both messages answer with the list held before; setting differs just in replacing it. The
      // list is not destroyed here, also not when the window goes.
      const HIMAGELIST previous = images;
      if (message == TVM_SETIMAGELIST) images = reinterpret_cast<HIMAGELIST>(lParam);
      return reinterpret_cast<LRESULT>(previous);
    }
    case WM_NCDESTROY: {
      auto& trees = TheTrees();
      std::lock_guard lock(trees.mutex);
      // Without this the items would outlive the window, and a new window given the same handle
      // would start with them.
      trees.trees.erase(window);
      return 0;
    }
    default:
      return DefControlProc(window, message, wParam, lParam);
  }
}

}  // namespace qv::user

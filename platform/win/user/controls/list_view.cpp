// Sections: the columns and items of each list; notifying; columns; items; states; the
// procedure.
#include "controls/list_view.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "controls/control_common.h"
#include "win/dialogs.h"
#include "window/window_event.h"
#include "window/window_table.h"

namespace qv::user {

namespace {

struct Column {
  std::string heading;
  int width = 0;
  // Holds only the low two bits of the caller's fmt, the alignment; InsertColumn and SetColumn
  // mask off the rest.
  int format = LVCFMT_LEFT;
};

struct Item {
  std::vector<std::string> texts;  // one per column; missing ones are empty
  LPARAM param = 0;
  int image = 0;
  // Written only by SetState, which lets no bits through but those in kStates.
  UINT state = 0;  // LVIS_ bits
};

// An item's texts are matched to columns by position alone, so inserting or deleting a column must
// shift the texts of the items as well.
struct List {
  std::vector<Column> columns;
  std::vector<Item> items;
};

// The lists of the process.  The lock is never held while a message is sent.
struct Lists {
  std::recursive_mutex mutex;
  // An entry appears with the first message that looks its window up by operator[], and goes at
  // WM_NCDESTROY.
  std::map<HWND, List> lists;
};

Lists& TheLists() {
  static auto* lists = new Lists;  // controls may go while the process exits
  return *lists;
}

// The state bits that are kept. Others in a caller's mask are dropped without an error and read
// back as 0.
constexpr UINT kStates = LVIS_SELECTED | LVIS_FOCUSED;

void Record(HWND list, std::vector<ui::EventField> fields) {
  RecordWindowEvent("control", list, std::move(fields));
}

// Copies `text` into a buffer of `capacity` bytes, cut at a whole UTF-8 sequence; the length.
int CopyText(const std::string& text, LPSTR out, int capacity) {
  if (out == nullptr || capacity <= 0) return 0;
  // One byte of the capacity is kept for the NUL, so a capacity of 1 gives an empty string.
  std::size_t length = std::min(text.size(), static_cast<std::size_t>(capacity - 1));
  // Runs only when something is cut off. For "Gr\xC3\xBC" with capacity 4, length starts at 3,
  // where text[3] is a continuation byte, and moves back to 2, leaving "Gr".
  while (length > 0 && length < text.size() &&
         (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) {
    --length;
  }
  std::memcpy(out, text.data(), length);
  out[length] = '\0';
  return static_cast<int>(length);
}

const std::string& TextAt(const Item& item, std::size_t column) {
  // Static, so that the reference stays good after the return. A reference to an item's own text
  // lasts only while that item is left unchanged, so callers use it or copy it under the lock.
  static const std::string empty;
  return column < item.texts.size() ? item.texts[column] : empty;
}

// ---- Notifying ----

struct StateChange {
  // What one LVN_ITEMCHANGED has to say, copied under the lock so that it can be sent after the
  // lock is released, even if the item is gone by then.
  int index;
  UINT old_state;
  UINT new_state;
  LPARAM param;
};

// Sends WM_NOTIFY to the parent; a window without a parent tells nobody. A null change means the
// notification is not about state, and its state fields and lParam stay 0. The structure may live
// on the stack because SendMessageA returns only after the parent has handled it. Call this
// without the lock, since the parent may send messages back to the list.
void Notify(HWND list, UINT code, int item, int column, const StateChange* change) {
  const auto local = GetLocalWindow(list);
  if (!local || local->parent == nullptr) return;
  NMLISTVIEW notification{};
  notification.hdr = {list, static_cast<UINT_PTR>(ControlId(list)), code};
  notification.iItem = item;
  notification.iSubItem = column;
  if (change != nullptr) {
    notification.uOldState = change->old_state;
    notification.uNewState = change->new_state;
    notification.uChanged = LVIF_STATE;
    notification.lParam = change->param;
  }
  SendMessageA(local->parent, WM_NOTIFY, static_cast<WPARAM>(ControlId(list)),
               reinterpret_cast<LPARAM>(&notification));
}

// The text of the first selected item, or nothing when none is.
std::optional<std::string> SelectedText(const List& list) {
  for (const Item& item : list.items) {
    if ((item.state & LVIS_SELECTED) != 0) return TextAt(item, 0);
  }
  // Keeps "nothing selected" apart from a selected item whose text is empty.
  return std::nullopt;
}

// Sets the state bits `mask` of item `index` (-1: every item) to `state`, letting the other items
// go first when a single-selection list selects one; records and tells what changed.
LRESULT SetState(HWND window, int index, UINT state, UINT mask) {
  // Bits outside kStates are ignored: a call that asks only for such bits changes nothing and
  // still answers TRUE for a valid index.
  mask &= kStates;
  std::vector<StateChange> changes;
  std::optional<std::string> before, after;
  {
    auto& lists = TheLists();
    std::lock_guard lock(lists.mutex);
    List& list = lists.lists[window];
    // -1 passes even for an empty list; the loops then find nothing to change.
    if (index < -1 || index >= static_cast<int>(list.items.size())) return FALSE;
    before = SelectedText(list);
    const bool single = (GetWindowLongPtrA(window, GWL_STYLE) & LVS_SINGLESEL) != 0;
    const auto change = [&](int at, UINT bits, UINT value) {
      Item& item = list.items[static_cast<std::size_t>(at)];
      // Takes the bits named in `bits` from value and keeps the others. With state 3 (selected and
      // focused), bits 2 and value 0, next is 1: still focused, no longer selected.
      const UINT next = (item.state & ~bits) | (value & bits);
      if (next != item.state) changes.push_back({at, item.state, next, item.param});
      item.state = next;
    };
    // Selecting or focusing one item takes the bit from the others: focus always, the selection
    // in a single-selection list.
    UINT exclusive = LVIS_FOCUSED & mask & state;
    if (single) exclusive |= LVIS_SELECTED & mask & state;
    // Only bits that are being set are exclusive, so clearing a bit on one item leaves the others
    // alone, and so does a call for every item. In a single-selection list where item 0 has state
    // 3, setting both bits on item 2 queues 0: 3 to 0 first, then 2: 0 to 3.
    if (index >= 0 && exclusive != 0) {
      for (int at = 0; at < static_cast<int>(list.items.size()); ++at) {
        if (at != index) change(at, exclusive, 0);
      }
    }
    for (int at = 0; at < static_cast<int>(list.items.size()); ++at) {
      if (index == -1 || at == index) change(at, mask, state);
    }
    after = SelectedText(list);
  }
  // The lock is released by now. The transcript line comes ahead of the notifications, so it
  // precedes whatever the parent does in answer to them.
  if (before != after) Record(window, {{"selection", after.value_or(""), true}});
  // The loop runs over a local copy, so a parent that deletes items while handling one
  // notification does not disturb the rest.
  for (const StateChange& change : changes) {
    Notify(window, LVN_ITEMCHANGED, change.index, 0, &change);
  }
  return TRUE;
}

// ---- Columns ----

LRESULT InsertColumn(HWND window, WPARAM at, const LVCOLUMNA* in) {
  if (in == nullptr) return -1;
  Column column;
  if ((in->mask & LVCF_TEXT) != 0 && in->pszText != nullptr) column.heading = in->pszText;
  // A negative width is stored as 0; SetColumn does the same.
  if ((in->mask & LVCF_WIDTH) != 0) column.width = std::max(0, in->cx);
  if ((in->mask & LVCF_FMT) != 0) column.format = in->fmt & 3;
  std::size_t index = 0;
  {
    auto& lists = TheLists();
    std::lock_guard lock(lists.mutex);
    List& list = lists.lists[window];
    // WPARAM is unsigned, so -1 becomes a huge number and, like any index past the end, appends
    // the column.
    index = std::min(static_cast<std::size_t>(at), list.columns.size());
    list.columns.insert(list.columns.begin() + static_cast<std::ptrdiff_t>(index), column);
    for (Item& item : list.items) {
      // Texts {"a", "b"} become {"a", "", "b"} when a column goes in at 1. An item with fewer
      // texts needs no change, because TextAt reads a missing one as empty.
      if (index < item.texts.size())
        item.texts.insert(item.texts.begin() + static_cast<std::ptrdiff_t>(index), "");
    }
  }
  Record(window,
         {{"column", column.heading, true}, {"width", std::to_string(column.width), false}});
  return static_cast<LRESULT>(index);
}

LRESULT DeleteColumn(HWND window, WPARAM at) {
  std::string heading;
  {
    auto& lists = TheLists();
    std::lock_guard lock(lists.mutex);
    List& list = lists.lists[window];
    if (at >= list.columns.size()) return FALSE;
    // Copied before the erase, because the event is recorded after the lock is released.
    heading = list.columns[at].heading;
    list.columns.erase(list.columns.begin() + static_cast<std::ptrdiff_t>(at));
    for (Item& item : list.items) {
      // Without this, the texts to the right of the deleted column would show under the wrong
      // headings.
      if (at < item.texts.size())
        item.texts.erase(item.texts.begin() + static_cast<std::ptrdiff_t>(at));
    }
  }
  Record(window, {{"delete-column", heading, true}});
  return TRUE;
}

// Fills only the fields that out->mask names. With a mask of 0 it just tells whether the column
// exists, which ClickListViewColumnAsUser uses.
LRESULT GetColumn(HWND window, WPARAM at, LVCOLUMNA* out) {
  if (out == nullptr) return FALSE;
  auto& lists = TheLists();
  std::lock_guard lock(lists.mutex);
  const List& list = lists.lists[window];
  if (at >= list.columns.size()) return FALSE;
  const Column& column = list.columns[at];
  if ((out->mask & LVCF_TEXT) != 0) CopyText(column.heading, out->pszText, out->cchTextMax);
  if ((out->mask & LVCF_WIDTH) != 0) out->cx = column.width;
  if ((out->mask & LVCF_FMT) != 0) out->fmt = column.format;
  // The position itself is the answer; no separate subitem number is stored.
  if ((out->mask & LVCF_SUBITEM) != 0) out->iSubItem = static_cast<int>(at);
  return TRUE;
}

LRESULT SetColumn(HWND window, WPARAM at, const LVCOLUMNA* in) {
  if (in == nullptr) return FALSE;
  std::vector<ui::EventField> event;
  {
    auto& lists = TheLists();
    std::lock_guard lock(lists.mutex);
    List& list = lists.lists[window];
    if (at >= list.columns.size()) return FALSE;
    Column& column = list.columns[at];
    // The event names the column by its heading before the change, so a rename shows the old text
    // and then the new one.
    event.push_back({"column", column.heading, true});
    if ((in->mask & LVCF_TEXT) != 0 && in->pszText != nullptr && column.heading != in->pszText) {
      column.heading = in->pszText;
      event.push_back({"text", column.heading, true});
    }
    if ((in->mask & LVCF_WIDTH) != 0 && column.width != std::max(0, in->cx)) {
      column.width = std::max(0, in->cx);
      event.push_back({"width", std::to_string(column.width), false});
    }
    if ((in->mask & LVCF_FMT) != 0) column.format = in->fmt & 3;
  }
  // The first field is always there, so a second means that the text or the width really changed.
  // A new format alone is stored without an event.
  if (event.size() > 1) Record(window, event);
  return TRUE;
}

// ---- Items ----

LRESULT InsertItem(HWND window, const LVITEMA* in) {
  // Only a whole item can be inserted; the texts of its other columns are set afterwards, through
  // SetText.
  if (in == nullptr || in->iSubItem != 0) return -1;
  Item item;
  item.texts.push_back((in->mask & LVIF_TEXT) != 0 && in->pszText != nullptr ? in->pszText : "");
  if ((in->mask & LVIF_PARAM) != 0) item.param = in->lParam;
  if ((in->mask & LVIF_IMAGE) != 0) item.image = in->iImage;
  std::size_t index = 0;
  {
    auto& lists = TheLists();
    std::lock_guard lock(lists.mutex);
    List& list = lists.lists[window];
    // A negative position becomes 0 and one past the end appends: 100 in a list of 3 items gives
    // index 3.
    index = std::min(static_cast<std::size_t>(std::max(0, in->iItem)), list.items.size());
    list.items.insert(list.items.begin() + static_cast<std::ptrdiff_t>(index), item);
  }
  Record(window, {{"add", item.texts[0], true}});
  // The state goes through SetState, after the insert and outside the lock, so the
  // single-selection rule, the event and the notifications apply as they do for LVM_SETITEMSTATE.
  // The "add" line therefore comes before any "selection" line.
  if ((in->mask & LVIF_STATE) != 0 && (in->state & in->stateMask & kStates) != 0)
    SetState(window, static_cast<int>(index), in->state, in->stateMask);
  return static_cast<LRESULT>(index);
}

// Sets the text of an item's column; FALSE for an item or column that is not there.
LRESULT SetText(HWND window, int index, int column, const char* text) {
  auto& lists = TheLists();
  std::lock_guard lock(lists.mutex);
  List& list = lists.lists[window];
  // Column 0 is accepted even when the list has no columns, since an item has its first text
  // regardless; a higher column must exist.
  if (index < 0 || index >= static_cast<int>(list.items.size()) || column < 0 ||
      (column > 0 && column >= static_cast<int>(list.columns.size()))) {
    return FALSE;
  }
  Item& item = list.items[static_cast<std::size_t>(index)];
  // Texts grow only when needed. Setting column 3 of an item with one text makes four, with empty
  // ones at 1 and 2.
  if (item.texts.size() <= static_cast<std::size_t>(column))
    item.texts.resize(static_cast<std::size_t>(column) + 1);
  item.texts[static_cast<std::size_t>(column)] = text != nullptr ? text : "";
  return TRUE;
}

LRESULT SetItem(HWND window, const LVITEMA* in) {
  if (in == nullptr) return FALSE;
  // SetText takes and releases the lock itself and checks the item and the column. When it
  // refuses, the rest of the request is not carried out.
  if ((in->mask & LVIF_TEXT) != 0 && !SetText(window, in->iItem, in->iSubItem, in->pszText))
    return FALSE;
  {
    auto& lists = TheLists();
    std::lock_guard lock(lists.mutex);
    List& list = lists.lists[window];
    // Checked here as well, because a request without LVIF_TEXT has not been through SetText. It
    // also refuses -1, so every item at once can be addressed only through LVM_SETITEMSTATE.
    if (in->iItem < 0 || in->iItem >= static_cast<int>(list.items.size())) return FALSE;
    Item& item = list.items[static_cast<std::size_t>(in->iItem)];
    // The value and the image belong to the item as a whole, so a request for another column
    // leaves them alone.
    if (in->iSubItem == 0 && (in->mask & LVIF_PARAM) != 0) item.param = in->lParam;
    if (in->iSubItem == 0 && (in->mask & LVIF_IMAGE) != 0) item.image = in->iImage;
  }
  // Comes last and outside the lock, because it sends notifications.
  if ((in->mask & LVIF_STATE) != 0) return SetState(window, in->iItem, in->state, in->stateMask);
  return TRUE;
}

LRESULT GetItem(HWND window, LVITEMA* out) {
  if (out == nullptr) return FALSE;
  auto& lists = TheLists();
  std::lock_guard lock(lists.mutex);
  const List& list = lists.lists[window];
  // Only a negative column fails; one the item has no text for gives an empty text and TRUE.
  if (out->iItem < 0 || out->iItem >= static_cast<int>(list.items.size()) || out->iSubItem < 0)
    return FALSE;
  const Item& item = list.items[static_cast<std::size_t>(out->iItem)];
  if ((out->mask & LVIF_TEXT) != 0)
    CopyText(TextAt(item, static_cast<std::size_t>(out->iSubItem)), out->pszText, out->cchTextMax);
  if ((out->mask & LVIF_PARAM) != 0) out->lParam = item.param;
  if ((out->mask & LVIF_IMAGE) != 0) out->iImage = item.image;
  // Bits that the caller did not ask for in stateMask read as 0.
  if ((out->mask & LVIF_STATE) != 0) out->state = item.state & out->stateMask;
  return TRUE;
}

LRESULT GetItemText(HWND window, WPARAM index, LVITEMA* out) {
  if (out == nullptr) return 0;
  auto& lists = TheLists();
  std::lock_guard lock(lists.mutex);
  const List& list = lists.lists[window];
  if (index >= list.items.size() || out->iSubItem < 0) {
    // Empties the caller's buffer, so that old text in it is not taken for the item's. The index
    // is unsigned, so a negative one ends up here too.
    CopyText("", out->pszText, out->cchTextMax);
    return 0;
  }
  return CopyText(TextAt(list.items[index], static_cast<std::size_t>(out->iSubItem)), out->pszText,
                  out->cchTextMax);
}

// Without an index it deletes every item and records "*" as the text; with one it deletes that
// item and records its first text.
LRESULT DeleteItems(HWND window, std::optional<WPARAM> index) {
  std::string text = "*";
  bool had_selection = false;
  {
    auto& lists = TheLists();
    std::lock_guard lock(lists.mutex);
    List& list = lists.lists[window];
    if (!index) {
      had_selection = SelectedText(list).has_value();
      list.items.clear();
    } else {
      if (*index >= list.items.size()) return FALSE;
      const auto at = list.items.begin() + static_cast<std::ptrdiff_t>(*index);
      text = TextAt(*at, 0);
      // The selection is compared by the first selected item's text, before and after the erase.
      // Deleting an unselected item between others leaves it the same, and no "selection" line
      // follows.
      const auto before = SelectedText(list);
      list.items.erase(at);
      had_selection = before != SelectedText(list);
    }
  }
  Record(window, {{"delete", text, true}});
  // The lock was released for the "delete" line, so the selection is read afresh.
  if (had_selection) {
    auto& lists = TheLists();
    std::optional<std::string> now;
    {
      std::lock_guard lock(lists.mutex);
      now = SelectedText(lists.lists[window]);
    }
    Record(window, {{"selection", now.value_or(""), true}});
  }
  return TRUE;
}

LRESULT NextItem(HWND window, WPARAM start, LPARAM flags) {
  auto& lists = TheLists();
  std::lock_guard lock(lists.mutex);
  const List& list = lists.lists[window];
  // The LVNI_ flags for selected and focused have the same values as the LVIS_ bits. Other flags
  // are dropped, and if none is left, wanted is 0 and the very next item matches; with both, an
  // item needs both.
  const UINT wanted = static_cast<UINT>(flags) & kStates;
  // The start itself is not looked at: 2 begins at 3. Feeding each answer back in as the start
  // therefore walks through the matches until -1.
  const int from = static_cast<int>(static_cast<INT_PTR>(start)) + 1;  // -1: from the first
  for (int at = std::max(0, from); at < static_cast<int>(list.items.size()); ++at) {
    if ((list.items[static_cast<std::size_t>(at)].state & wanted) == wanted) return at;
  }
  return -1;
}

}  // namespace

bool IsListView(HWND window) {
  const auto local = GetLocalWindow(window);
  return local && EqualsIgnoringCase(local->window_class.name, WC_LISTVIEWA);
}

int FindListViewItem(HWND window, std::string_view text) {
  auto& lists = TheLists();
  std::lock_guard lock(lists.mutex);
  // Uses find, not operator[], so asking about a window without a list does not create one.
  const auto list = lists.lists.find(window);
  if (list == lists.lists.end()) return -1;
  for (std::size_t at = 0; at < list->second.items.size(); ++at) {
    if (TextAt(list->second.items[at], 0) == text) return static_cast<int>(at);
  }
  return -1;
}

int FindListViewColumn(HWND window, std::string_view heading) {
  auto& lists = TheLists();
  std::lock_guard lock(lists.mutex);
  const auto list = lists.lists.find(window);
  if (list == lists.lists.end()) return -1;
  for (std::size_t at = 0; at < list->second.columns.size(); ++at) {
    if (list->second.columns[at].heading == heading) return static_cast<int>(at);
  }
  return -1;
}

bool SelectListViewItemAsUser(HWND window, int item) {
  if (!IsWindowEnabled(window) || item < 0 ||
      item >= static_cast<int>(SendMessageA(window, LVM_GETITEMCOUNT, 0, 0))) {
    return false;
  }
  // A click selects the item alone, in any list.
  const int count = static_cast<int>(SendMessageA(window, LVM_GETITEMCOUNT, 0, 0));
  // SetState clears the other items by itself only in a single-selection list, so the selection is
  // taken from them here first. The focus needs no such step, because it is exclusive in both
  // kinds of list.
  for (int at = 0; at < count; ++at) {
    if (at != item) SetState(window, at, 0, LVIS_SELECTED);
  }
  // SetState checks the index again, which matters because the parent may have deleted items while
  // handling the notifications above.
  return SetState(window, item, kStates, kStates) != 0;
}

bool ClickListViewColumnAsUser(HWND window, int column) {
  LVCOLUMNA probe{};
  // The probe's mask is 0, so this only asks whether the column exists. A negative column turns
  // into a huge WPARAM and is refused.
  if (!IsWindowEnabled(window) || !SendMessageA(window, LVM_GETCOLUMNA, static_cast<WPARAM>(column),
                                                reinterpret_cast<LPARAM>(&probe))) {
    return false;
  }
  // A click on a heading concerns no item, hence -1.
  Notify(window, LVN_COLUMNCLICK, -1, column, nullptr);
  return true;
}

LRESULT CALLBACK ListViewProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case LVM_INSERTCOLUMNA:
      return InsertColumn(window, wParam, reinterpret_cast<const LVCOLUMNA*>(lParam));
    case LVM_DELETECOLUMN:
      return DeleteColumn(window, wParam);
    case LVM_GETCOLUMNA:
      return GetColumn(window, wParam, reinterpret_cast<LVCOLUMNA*>(lParam));
    case LVM_SETCOLUMNA:
      return SetColumn(window, wParam, reinterpret_cast<const LVCOLUMNA*>(lParam));
    case LVM_GETCOLUMNWIDTH: {
      LVCOLUMNA column{};
      column.mask = LVCF_WIDTH;
      // A column that does not exist answers 0, the same as one whose width is 0.
      return GetColumn(window, wParam, &column) ? column.cx : 0;
    }
    case LVM_INSERTITEMA:
      return InsertItem(window, reinterpret_cast<const LVITEMA*>(lParam));
    case LVM_SETITEMA:
      return SetItem(window, reinterpret_cast<const LVITEMA*>(lParam));
    case LVM_GETITEMA:
      return GetItem(window, reinterpret_cast<LVITEMA*>(lParam));
    case LVM_SETITEMTEXTA: {
      const auto* in = reinterpret_cast<const LVITEMA*>(lParam);
      return in != nullptr && SetText(window, static_cast<int>(wParam), in->iSubItem, in->pszText);
    }
    case LVM_GETITEMTEXTA:
      return GetItemText(window, wParam, reinterpret_cast<LVITEMA*>(lParam));
    case LVM_DELETEITEM:
      return DeleteItems(window, wParam);
    case LVM_DELETEALLITEMS:
      return DeleteItems(window, std::nullopt);
    case LVM_GETITEMCOUNT: {
      auto& lists = TheLists();
      std::lock_guard lock(lists.mutex);
      return static_cast<LRESULT>(lists.lists[window].items.size());
    }
    case LVM_GETNEXTITEM:
      return NextItem(window, wParam, lParam);
    case LVM_SETITEMSTATE: {
      const auto* in = reinterpret_cast<const LVITEMA*>(lParam);
      if (in == nullptr) return FALSE;
      // The cast through INT_PTR keeps a WPARAM of -1 as -1, which SetState takes as every item.
      return SetState(window, static_cast<int>(static_cast<INT_PTR>(wParam)), in->state,
                      in->stateMask);
    }
    case LVM_GETITEMSTATE: {
      auto& lists = TheLists();
      std::lock_guard lock(lists.mutex);
      const List& list = lists.lists[window];
      if (wParam >= list.items.size()) return 0;
      return static_cast<LRESULT>(list.items[wParam].state & static_cast<UINT>(lParam));
    }
    // The last message a window receives, so no later one brings the entry back through
    // operator[]. A new window that is given the same handle starts with an empty list.
    case WM_NCDESTROY: {
      auto& lists = TheLists();
      std::lock_guard lock(lists.mutex);
      lists.lists.erase(window);
      return 0;
    }
    default:
      return DefControlProc(window, message, wParam, lParam);
  }
}

}  // namespace qv::user

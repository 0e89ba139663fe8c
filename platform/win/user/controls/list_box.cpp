/*
 * Carries out a list box's messages on the entries and the selection kept in its window record.
 * ListBoxProc reads the record first, checks the index against it and answers queries from it;
 * changes go through UpdateLocalWindow and are then recorded as events. The user's path,
 * SelectListEntry, shares Select with the messages but adds the notification to the parent, and it
 * matches text exactly where the find messages ignore ASCII case.
 */
#include "controls/list_box.h"

#include <cstring>
#include <string>

#include "controls/control_common.h"
#include "win/dialogs.h"
#include "window/window_event.h"
#include "window/window_table.h"

namespace qv::user {

namespace {

// Changes only A to Z, whatever the locale, so the bytes of a UTF-8 sequence pass through as they
// are.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Compares without regard to ASCII case; other bytes by value.
int Compare(std::string_view a, std::string_view b) {
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
    // As unsigned values, bytes from 0x80 up sort after ASCII even where char is signed.
    const auto x = static_cast<unsigned char>(Lower(a[i]));
    const auto y = static_cast<unsigned char>(Lower(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  // When one text begins the other, the shorter sorts first: "week" before "weekly".
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && Compare(text.substr(0, prefix.size()), prefix) == 0;
}

std::string TextOf(LPARAM lParam) { return lParam != 0 ? reinterpret_cast<LPCSTR>(lParam) : ""; }

void Record(HWND list, std::vector<ui::EventField> fields) {
  RecordWindowEvent("control", list, std::move(fields));
}

// Answers the index of the new entry, or LB_ERR. An unsorted insert appends for a negative index
// and refuses one beyond the count; an index equal to the count is still accepted.
LRESULT Insert(HWND list, std::string text, int index, bool sorted) {
  int at = LB_ERR;
  UpdateLocalWindow(list, [&](LocalWindow& w) {
    const int count = static_cast<int>(w.entries.size());
    // Walks past the entries that sort before the text or equal it. Adding "annual" to Annual,
    // monthly, weekly passes Annual and stops at monthly, so it goes to 1.
    if (sorted) {
      at = 0;
      while (at < count && Compare(w.entries[static_cast<std::size_t>(at)].text, text) <= 0) ++at;
    } else {
      at = index < 0 ? count : index;
      if (at > count) {
        at = LB_ERR;
        return;
      }
    }
    w.entries.insert(w.entries.begin() + at, ListEntry{text, 0});
    // Keeps the same entry selected when it moves down. A selection of -1 stays, because at is 0
    // or more here.
    if (w.selection >= at) ++w.selection;
  });
  if (at != LB_ERR) Record(list, {{"add", text, true}, {"at", std::to_string(at), false}});
  return at;
}

// The index of the first entry after `start` (round to it) that `matches`, or LB_ERR.
template <typename Matches>
LRESULT Find(const LocalWindow& w, WPARAM start, const Matches& matches) {
  const int count = static_cast<int>(w.entries.size());
  const int first = static_cast<int>(static_cast<INT_PTR>(start));
  // An empty list skips the loop, so the remainder by count does not divide by zero.
  for (int step = 1; step <= count; ++step) {
    // A start outside the list counts as -1, and the search then begins at entry 0. With 4 entries
    // and start 2, the order is 3, 0, 1, 2: the start itself is tried last.
    const int index = ((first < 0 || first >= count ? -1 : first) + step) % count;
    if (matches(w.entries[static_cast<std::size_t>(index)].text)) return index;
  }
  return LB_ERR;
}

// Sets the selection; answers whether it changed.
bool Select(HWND list, int index) {
  bool changed = false;
  UpdateLocalWindow(list, [&](LocalWindow& w) {
    changed = w.selection != index;
    w.selection = index;
  });
  if (changed) Record(list, {{"selection", std::to_string(index), false}});
  return changed;
}

}  // namespace

bool IsListBox(HWND window) {
  const auto local = GetLocalWindow(window);
  return local && EqualsIgnoringCase(local->window_class.name, "LISTBOX");
}

int FindListEntry(HWND list, std::string_view text) {
  const auto local = GetLocalWindow(list);
  if (!local || !IsListBox(list)) return -1;
  for (std::size_t i = 0; i < local->entries.size(); ++i) {
    if (local->entries[i].text == text) return static_cast<int>(i);
  }
  return -1;
}

bool SelectListEntry(HWND list, std::string_view text) {
  const int index = FindListEntry(list, text);
  if (index < 0 || !IsWindowEnabled(list)) return false;
  (void)Select(list, index);
  // A click on an entry tells the parent even when it was selected already.
  if ((GetWindowLongPtrA(list, GWL_STYLE) & LBS_NOTIFY) != 0) NotifyParent(list, LBN_SELCHANGE);
  return true;
}

LRESULT CALLBACK ListBoxProc(HWND list, UINT message, WPARAM wParam, LPARAM lParam) {
  const auto local = GetLocalWindow(list);
  if (!local) return 0;
  const int count = static_cast<int>(local->entries.size());
  // Going through INT_PTR turns a WPARAM of -1 back into -1, which LB_INSERTSTRING and
  // LB_SETCURSEL treat specially.
  const int index = static_cast<int>(static_cast<INT_PTR>(wParam));
  const bool valid = index >= 0 && index < count;
  switch (message) {
    case LB_ADDSTRING:
      return Insert(list, TextOf(lParam), -1, (local->style & LBS_SORT) != 0);
    case LB_INSERTSTRING:
      return Insert(list, TextOf(lParam), index, false);
    case LB_DELETESTRING: {
      if (!valid) return LB_ERR;
      UpdateLocalWindow(list, [&](LocalWindow& w) {
        w.entries.erase(w.entries.begin() + index);
        // Once the selection is -1, the next test leaves it alone. A selection after the deleted
        // entry moves up instead: deleting 0 turns 2 into 1.
        if (w.selection == index) w.selection = -1;
        if (w.selection > index) --w.selection;
      });
      Record(list, {{"delete", std::to_string(index), false}});
      // The count was taken before the erase, so this is the number of entries left.
      return count - 1;
    }
    case LB_RESETCONTENT:
      UpdateLocalWindow(list, [](LocalWindow& w) {
        w.entries.clear();
        w.selection = -1;
      });
      Record(list, {{"reset", "1", false}});
      return 0;
    case LB_SETCURSEL:
      // Clearing the selection answers LB_ERR although it succeeds. Another index outside the list
      // gives the same answer but leaves the selection as it was.
      if (index == -1) {
        (void)Select(list, -1);
        return LB_ERR;
      }
      if (!valid) return LB_ERR;
      (void)Select(list, index);
      return index;
    case LB_GETCURSEL:
      return local->selection;
    case LB_GETCOUNT:
      return count;
    case LB_GETTEXTLEN:
      return valid
                 ? static_cast<LRESULT>(local->entries[static_cast<std::size_t>(index)].text.size())
                 : LB_ERR;
    case LB_GETTEXT: {
      if (!valid || lParam == 0) return LB_ERR;
      const std::string& text = local->entries[static_cast<std::size_t>(index)].text;
      // The NUL is copied too, so the caller's buffer needs one byte more than LB_GETTEXTLEN
      // answers.
      std::memcpy(reinterpret_cast<char*>(lParam), text.c_str(), text.size() + 1);
      return static_cast<LRESULT>(text.size());
    }
    case LB_GETITEMDATA:
      return valid ? local->entries[static_cast<std::size_t>(index)].data : LB_ERR;
    case LB_SETITEMDATA:
      if (!valid) return LB_ERR;
      UpdateLocalWindow(
          list, [&](LocalWindow& w) { w.entries[static_cast<std::size_t>(index)].data = lParam; });
      return TRUE;
    case LB_FINDSTRING:
    case LB_SELECTSTRING: {
      const std::string prefix = TextOf(lParam);
      const LRESULT found =
          Find(*local, wParam, [&](std::string_view text) { return StartsWith(text, prefix); });
      if (message == LB_SELECTSTRING && found != LB_ERR)
        (void)Select(list, static_cast<int>(found));
      return found;
    }
    case LB_FINDSTRINGEXACT: {
      const std::string wanted = TextOf(lParam);
      return Find(*local, wParam,
                  [&](std::string_view text) { return Compare(text, wanted) == 0; });
    }
    default:
      return DefControlProc(list, message, wParam, lParam);
  }
}

}  // namespace qv::user

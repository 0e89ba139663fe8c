/*
 * Turns a folder's contents table into display rows under a view. ReadMessageList asks the table
 * for the view's columns plus three fixed ones, lets the table filter and sort, then walks the
 * sorted rows once, converting values with DisplayText and inserting a heading row where a
 * grouping value changes. The headings are made here, so they rely on the grouping columns being
 * the first sort keys. Positions matter throughout: level k groups by column k, and the fixed
 * columns follow the view's own.
 */
#include "host/message_list.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

#include "mapi/mapi_holders.h"
#include "win/kernel.h"

namespace qv::mailclient {
namespace {

// The columns every row is read with after the view's own.
constexpr ULONG kRowTags[] = {PR_ENTRYID, PR_MESSAGE_CLASS_A, PR_MESSAGE_FLAGS};

ViewColumn Column(ULONG tag, SHORT width, const char* heading) {
  ViewColumn column;
  column.tag = tag;
  column.width = width;
  column.width_in_characters = true;
  column.heading = heading;
  return column;
}

// A MAPI block of `size` bytes, or null.
template <typename T>
T* Allocate(size_t size) {
  void* block = nullptr;
  return SUCCEEDED(MAPIAllocateBuffer(static_cast<ULONG>(size), &block)) ? static_cast<T*>(block)
                                                                         : nullptr;
}

}  // namespace

FolderView DefaultFolderView() {
  FolderView view;
  view.columns = {Column(PR_SENDER_NAME_A, 24, "From"), Column(PR_SUBJECT_A, 40, "Subject"),
                  Column(PR_MESSAGE_DELIVERY_TIME, 18, "Received")};
  // Column 2 is Received, which sort_column names below; descending puts the newest first.
  view.columns[2].descending = true;
  view.sort_column = 2;
  return view;
}

int ColumnPixels(const ViewColumn& column, int char_width) {
  return column.width_in_characters ? column.width * char_width : column.width;
}

std::string DisplayText(const SPropValue& value) {
  char text[64];
  // The type comes from the value's own tag, not from the column asked for. For a property the
  // message lacks that type is PT_ERROR, which falls to the default.
  switch (PROP_TYPE(value.ulPropTag)) {
    case PT_STRING8:
      return value.Value.lpszA != nullptr ? value.Value.lpszA : "";
    case PT_SHORT:
      return std::to_string(value.Value.i);
    case PT_LONG:
      return std::to_string(value.Value.l);
    case PT_I8:
      return std::to_string(value.Value.li.QuadPart);
    case PT_BOOLEAN:
      return value.Value.b ? "Yes" : "No";
    case PT_DOUBLE:
      std::snprintf(text, sizeof text, "%g", value.Value.dbl);
      return text;
    case PT_SYSTIME: {
      SYSTEMTIME time{};
      if (!FileTimeToSystemTime(&value.Value.ft, &time)) return "";
      std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u", time.wYear, time.wMonth,
                    time.wDay, time.wHour, time.wMinute);
      return text;
    }
    default:
      return "";
  }
}

HRESULT ReadMessageList(LPMAPIFOLDER folder, const FolderView& view, MessageList* list) {
  *list = {};
  for (const ViewColumn& column : view.columns) {
    list->columns.push_back({column.heading, ColumnPixels(column, 7)});
  }
  MapiPtr<IMAPITable> table;
  HRESULT hr = folder->GetContentsTable(0, table.put());
  if (FAILED(hr)) return hr;
  const ULONG count = static_cast<ULONG>(view.columns.size());
  const ULONG extra = static_cast<ULONG>(std::size(kRowTags));
  MapiBuffer<SPropTagArray> tags(Allocate<SPropTagArray>(CbNewSPropTagArray(count + extra)));
  if (!tags) return MAPI_E_NOT_ENOUGH_MEMORY;
  tags->cValues = count + extra;
  for (ULONG i = 0; i < count; ++i) tags->aulPropTag[i] = view.columns[i].tag;
  for (ULONG i = 0; i < extra; ++i) tags->aulPropTag[count + i] = kRowTags[i];
  if (hr = table->SetColumns(tags.get(), 0); FAILED(hr)) return hr;
  if (view.filter && FAILED(hr = table->Restrict(view.filter.get(), 0))) return hr;

  // The grouping levels first (level k on column k), then the sort column.
  const ULONG levels = std::min<ULONG>(static_cast<ULONG>(view.group_descending.size()), count);
  // An index outside the columns means there is no sort column. Grouping levels beyond the number
  // of columns were cut off above, as they have no column to group by.
  const bool sorted = view.sort_column < count;
  // Room for every level and one sort column; cSorts then counts the entries really filled.
  MapiBuffer<SSortOrderSet> order(Allocate<SSortOrderSet>(CbNewSSortOrderSet(levels + 1)));
  if (!order) return MAPI_E_NOT_ENOUGH_MEMORY;
  order->cSorts = 0;
  // No categories are requested, so the table returns message rows alone and the headings are
  // built below.
  order->cCategories = 0;
  order->cExpanded = 0;
  for (ULONG level = 0; level < levels; ++level) {
    order->aSort[order->cSorts++] = {view.columns[level].tag, view.group_descending[level]
                                                                  ? TABLE_SORT_DESCEND
                                                                  : TABLE_SORT_ASCEND};
  }
  if (sorted) {
    const ViewColumn& column = view.columns[view.sort_column];
    order->aSort[order->cSorts++] = {column.tag,
                                     column.descending ? TABLE_SORT_DESCEND : TABLE_SORT_ASCEND};
  }
  // An order without keys is not sent, and the table then keeps its own order.
  if (order->cSorts > 0 && FAILED(hr = table->SortTable(order.get(), 0))) return hr;

  LPSRowSet rows = nullptr;
  // Null for the columns, filter and order keeps what was set on the table above.
  if (hr = HrQueryAllRows(table.get(), nullptr, nullptr, nullptr, 0, &rows); FAILED(hr)) return hr;
  std::vector<std::string> group_values(levels);
  for (ULONG r = 0; r < rows->cRows; ++r) {
    const SPropValue* props = rows->aRow[r].lpProps;
    MessageListRow row;
    for (ULONG i = 0; i < count; ++i) row.texts.push_back(DisplayText(props[i]));
    // A heading row for each level from the first whose value differs from the row before.
    for (ULONG level = 0; level < levels; ++level) {
      // The comparison is by displayed text, so two times within the same minute share a heading.
      // The first row has nothing before it and always opens the outermost level.
      if (r > 0 && group_values[level] == row.texts[level]) continue;
      // A change at one level restarts the levels inside it. With two levels and the rows A/X,
      // A/Y, B/Y, the first row adds headings at levels 0 and 1, the second at 1, and the third at
      // 0 and 1 although Y is unchanged.
      for (ULONG inner = level; inner < levels; ++inner) {
        group_values[inner] = row.texts[inner];
        MessageListRow heading;
        heading.heading = true;
        heading.level = static_cast<int>(inner);
        heading.texts.assign(count, "");
        heading.texts[0] = view.columns[inner].heading + ": " +
                           (row.texts[inner].empty() ? "(none)" : row.texts[inner]);
        list->rows.push_back(std::move(heading));
      }
      break;
    }
    // The fixed columns start at index `count` in the order of kRowTags, so a change to that order
    // must be made to the offsets here too.
    const SPropValue& id = props[count];
    if (id.ulPropTag == PR_ENTRYID)
      row.entry_id.assign(id.Value.bin.lpb, id.Value.bin.lpb + id.Value.bin.cb);
    if (props[count + 1].ulPropTag == PR_MESSAGE_CLASS_A)
      row.message_class = props[count + 1].Value.lpszA;
    if (props[count + 2].ulPropTag == PR_MESSAGE_FLAGS)
      row.message_flags = props[count + 2].Value.ul;
    list->rows.push_back(std::move(row));
  }
  FreeProws(rows);
  return S_OK;
}

}  // namespace qv::mailclient

// A folder's current view: its columns, sort, grouping and filter, as the client keeps it for each
// folder and writes it into a named-view message.  The view owns its filter (one MAPI block).
#pragma once

#include <string>
#include <vector>

#include "mapi/mapi.h"
#include "mapi/mapi_holders.h"

namespace qv::mailclient {

// The name of a named-property column: a property set with a number or a text.
struct ColumnName {
  GUID property_set = {};
  bool is_string = false;
  ULONG id = 0;      // without is_string
  std::string name;  // with is_string: the name's bytes as stored (UTF-8)
};

struct ViewColumn {
  ULONG tag = 0;    // the property shown (of a named property: its tag in the store)
  SHORT width = 0;  // in characters with width_in_characters, else in the view's units
  bool width_in_characters = false;
  bool descending = false;  // the sort direction when this is the sort column
  bool named = false;       // `name` says which named property the column shows
  ColumnName name;
  std::string heading;
};

struct FolderView {
  std::vector<ViewColumn> columns;
  // The sort column's index; none (columns.size() or more) leaves the view unsorted.
  ULONG sort_column = 0xFFFFFFFF;
  // One entry per grouping level: level k groups on column k; true when it runs descending.
  std::vector<bool> group_descending;
  // The filter, or null.  Its nodes and values live in this one block.
  MapiBuffer<SRestriction> filter;
  // The filter as the JSON it was made from (docs/store-json.md, "Restrictions"), for editing;
  // "" without a filter.
  std::string filter_text;
  bool is_link = false;    // the view is held by another message
  std::vector<BYTE> link;  // that message's entry identifier
};

}  // namespace qv::mailclient

// What a viewer's message list shows of a folder in a view: the view's columns with their
// headings and widths, and the folder's messages that pass the view's filter (the contents
// table's Restrict), ordered by the grouping levels, then the sort column (SortTable).  Each
// grouping level starts a heading row ("Heading: value") where its value changes.
#pragma once

#include <string>
#include <vector>

#include "views/folder_view.h"

namespace qv::mailclient {

struct MessageListColumn {
  std::string heading;
  int width = 0;  // in pixels
};

struct MessageListRow {
  std::vector<std::string> texts;  // one per column; a heading row's first text is its heading
  bool heading = false;            // a grouping level's heading row, not a message
  int level = 0;                   // a heading row's grouping level, 0 for the outermost
  // A message's own fields, for selecting it.
  std::vector<BYTE> entry_id;
  std::string message_class;
  ULONG message_flags = 0;
};

struct MessageList {
  std::vector<MessageListColumn> columns;
  std::vector<MessageListRow> rows;
};

// The view a folder has before anyone sets one: From, Subject and Received, newest first.
FolderView DefaultFolderView();

// A column's width in pixels: a width in characters at `char_width` pixels each.
int ColumnPixels(const ViewColumn& column, int char_width);

// A property value as the list shows it: texts as they are, numbers in decimal, times as
// "YYYY-MM-DD HH:MM" (UTC), booleans as Yes/No; other types and errors (a property the message
// lacks) as "".
std::string DisplayText(const SPropValue& value);

// Reads the folder's messages under the view; S_OK, or the failing table call's code (a filter
// the store cannot evaluate, for instance).
[[nodiscard]] HRESULT ReadMessageList(LPMAPIFOLDER folder, const FolderView& view,
                                      MessageList* list);

}  // namespace qv::mailclient

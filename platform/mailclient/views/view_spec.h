// The view that `qvclient view set` is given on its command line, made into a FolderView:
// columns as "TAG[:WIDTH][:HEADING]", the sort as "INDEX[:desc]", one direction per grouping
// level, the filter as JSON (docs/store-json.md, "Restrictions").
#pragma once

#include <string>
#include <vector>

#include "views/folder_view.h"

namespace qv::mailclient {

struct ViewSpec {
  std::vector<std::string> columns;  // "PR_SUBJECT_A:40:Subject"; WIDTH digits, "c" for characters
  std::string sort;                  // "" (unsorted), "2" or "2:desc"
  std::vector<std::string> groups;   // "asc" or "desc", level 1 first
  std::string filter;                // JSON, or "" for none
  std::string link;                  // the entry identifier of a linked view in hexadecimal
};

// True and the view; false and one line saying which part is wrong.
bool MakeFolderView(const ViewSpec& spec, FolderView* out, std::string* error);

}  // namespace qv::mailclient

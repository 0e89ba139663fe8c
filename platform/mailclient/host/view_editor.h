// The client's view editor (View > Columns, Sort and Filter): a modal dialog over a folder's
// current view.  Columns are lines "TAG[:WIDTH[c]][:HEADING]" in order (the folder's properties
// listed beside them, Add appending the one chosen), the sort "INDEX[:asc|:desc]", the grouping
// levels "asc" or "desc" separated by blanks, and the filter as JSON (docs/store-json.md,
// "Restrictions").  OK makes the view as `qvclient view set` does; a part that is not valid is
// told in the dialog, which stays open.  The dialog's template is the client's own resource
// (the program's module), registered on first use.
#pragma once

#include <string>

#include "views/folder_view.h"
#include "win/user.h"

namespace qv::mailclient {

// The dialog's control ids.
enum ViewEditorControl : int {
  kViewColumns = 401,
  kViewProperties = 402,
  kViewAdd = 403,
  kViewSort = 404,
  kViewGroups = 405,
  kViewFilter = 406,
  kViewProblem = 407,
};

enum class ViewEdit { kChanged, kCancelled, kNotEditable };

// Shows the editor over `current` for `folder` (whose contents table gives the properties to
// choose from), owned by `owner`.  kChanged with the new view in *edited; kCancelled; or
// kNotEditable with *problem when the view holds what the editor cannot show (a named-property
// column) or the dialog cannot be made.
ViewEdit EditView(HWND owner, LPMAPIFOLDER folder, const FolderView& current, FolderView* edited,
                  std::string* problem);

}  // namespace qv::mailclient

// The current view of every folder the client has shown, and their flush into named-view
// messages when the client is asked to store its views.
//
// Holds one reference to each folder it keeps a view of; views changed since the last flush are
// written at the next one.  A view that fails to be written stays changed, so that a later flush
// tries it again.
#pragma once

#include <map>
#include <string>

#include "views/folder_view.h"

namespace qv::mailclient {

class CurrentViews {
 public:
  // Sets the folder's current view (replacing the one it had); false when the folder's entry
  // identifier cannot be read.
  bool Set(LPMAPIFOLDER folder, FolderView view, const std::string& name);
  // The folder's current view, or null.
  const FolderView* Find(LPMAPIFOLDER folder) const;
  // Sorts the folder's current view by column `column` in that direction, as a click on its
  // heading does; false when the folder has no view or the view no such column.
  bool SetSort(LPMAPIFOLDER folder, ULONG column, bool descending);
  // Writes every changed view (SaveNamedView); S_OK, or the first failure after trying them all.
  HRESULT Flush(LPMAPISESSION session);

 private:
  struct Entry {
    MapiPtr<IMAPIFolder> folder;
    FolderView view;
    std::string name;
    bool changed = true;
  };
  std::map<std::string, Entry> views_;  // by the folder's entry identifier
};

}  // namespace qv::mailclient

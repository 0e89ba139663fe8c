// The stores of a session and the folders of each, as a viewer's folder tree shows them: every
// store (its top folder, the store's interpersonal tree), then its folders below it, depth first,
// each level in the order of the store's hierarchy table.  Each node carries its table path
// (folder_path.h), by which the viewer opens what is selected.
#pragma once

#include <string>
#include <vector>

#include "mapi/mapi.h"

namespace qv::mailclient {

struct FolderNode {
  std::string name;  // the display name
  std::string path;  // "Store@Folder@..."; a store's is its name
  int parent = -1;   // the index of the node above, -1 for a store
};

// S_OK and every node (a parent before its children); or the failing call's code.  A store that
// cannot be opened is left out, so that one broken store does not hide the others.
[[nodiscard]] HRESULT ListFolders(LPMAPISESSION session, std::vector<FolderNode>* nodes);

}  // namespace qv::mailclient

/*
 * Builds the flat list of nodes behind a folder tree. ListFolders reads the stores table and adds
 * a node for each store whose top folder opens; AddChildren recurses from there, adding a node
 * before it goes into that folder. This order lets a node name its parent by index. A failure
 * below the stores table cuts off only the branch it occurs in.
 */
#include "host/folder_tree.h"

#include "mapi/mapi_holders.h"

namespace qv::mailclient {
namespace {

struct NamedEntry {
  std::string name;
  std::string entry_id;
};

HRESULT Entries(LPMAPITABLE table, std::vector<NamedEntry>* entries) {
  SizedSPropTagArray(2, columns) = {2, {PR_DISPLAY_NAME_A, PR_ENTRYID}};
  LPSRowSet rows = nullptr;
  HRESULT hr = HrQueryAllRows(table, reinterpret_cast<LPSPropTagArray>(&columns), nullptr, nullptr,
                              0, &rows);
  if (FAILED(hr)) return hr;
  for (ULONG i = 0; i < rows->cRows; ++i) {
    const SPropValue* props = rows->aRow[i].lpProps;
    // A row without a name or an identifier carries an error type in that tag; it could be neither
    // shown nor opened, so it is left out.
    if (props[0].ulPropTag != PR_DISPLAY_NAME_A || props[1].ulPropTag != PR_ENTRYID) continue;
    entries->push_back(
        {props[0].Value.lpszA, std::string(reinterpret_cast<const char*>(props[1].Value.bin.lpb),
                                           props[1].Value.bin.cb)});
  }
  FreeProws(rows);
  return S_OK;
}

// Flags of 0 ask for the default read-only access, which is enough for listing.
HRESULT OpenFolder(LPMDB store, const std::string& entry_id, LPMAPIFOLDER* folder) {
  ULONG type = 0;
  return store->OpenEntry(static_cast<ULONG>(entry_id.size()),
                          reinterpret_cast<LPENTRYID>(const_cast<char*>(entry_id.data())), nullptr,
                          0, &type, reinterpret_cast<LPUNKNOWN*>(folder));
}

// Adds the folders under `folder` (node `parent`), depth first.  A folder whose children cannot
// be read shows without them.
void AddChildren(LPMDB store, LPMAPIFOLDER folder, int parent, std::vector<FolderNode>* nodes) {
  MapiPtr<IMAPITable> children;
  std::vector<NamedEntry> entries;
  if (FAILED(folder->GetHierarchyTable(0, children.put())) ||
      FAILED(Entries(children.get(), &entries))) {
    return;
  }
  for (const NamedEntry& entry : entries) {
    // Taken before the push, so it is the new node's own position and the parent index for its
    // children.
    const int index = static_cast<int>(nodes->size());
    // The parent is looked up by index because push_back may move the nodes in memory. Under the
    // path "Store" the folder "Inbox" gets "Store@Inbox".
    nodes->push_back(
        {entry.name, (*nodes)[static_cast<size_t>(parent)].path + "@" + entry.name, parent});
    MapiPtr<IMAPIFolder> child;
    // The node is already in the list, so a folder that cannot be opened still shows, as a leaf.
    if (SUCCEEDED(OpenFolder(store, entry.entry_id, child.put())))
      AddChildren(store, child.get(), index, nodes);
  }
}

}  // namespace

HRESULT ListFolders(LPMAPISESSION session, std::vector<FolderNode>* nodes) {
  nodes->clear();
  MapiPtr<IMAPITable> table;
  std::vector<NamedEntry> stores;
  HRESULT hr = session->GetMsgStoresTable(0, table.put());
  if (SUCCEEDED(hr)) hr = Entries(table.get(), &stores);
  if (FAILED(hr)) return hr;
  for (NamedEntry& entry : stores) {
    MapiPtr<IMsgStore> store;
    if (FAILED(session->OpenMsgStore(0, static_cast<ULONG>(entry.entry_id.size()),
                                     reinterpret_cast<LPENTRYID>(entry.entry_id.data()), nullptr,
                                     MAPI_BEST_ACCESS, store.put()))) {
      continue;
    }
    LPSPropValue top = nullptr;
    if (FAILED(HrGetOneProp(store.get(), PR_IPM_SUBTREE_ENTRYID, &top))) continue;
    const std::string top_id(reinterpret_cast<const char*>(top->Value.bin.lpb), top->Value.bin.cb);
    MAPIFreeBuffer(top);
    MapiPtr<IMAPIFolder> root;
    if (FAILED(OpenFolder(store.get(), top_id, root.put()))) continue;
    const int index = static_cast<int>(nodes->size());
    // Added only once the top folder is open, so a store skipped above leaves no node behind.
    nodes->push_back({entry.name, entry.name, -1});
    AddChildren(store.get(), root.get(), index, nodes);
  }
  return S_OK;
}

}  // namespace qv::mailclient

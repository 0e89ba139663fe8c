/*
 * Keeps one entry per folder in a map keyed by the raw bytes of PR_ENTRYID, so two folder objects
 * with equal identifiers share an entry. Set and SetSort mark an entry changed. Flush passes the
 * changed entries to SaveNamedView and clears the mark only on success.
 */
#include "views/current_views.h"

#include "views/named_view_store.h"

namespace qv::mailclient {
namespace {

bool EntryIdOf(LPMAPIFOLDER folder, std::string* id) {
  LPSPropValue value = nullptr;
  if (FAILED(HrGetOneProp(folder, PR_ENTRYID, &value))) return false;
  id->assign(reinterpret_cast<const char*>(value->Value.bin.lpb), value->Value.bin.cb);
  MAPIFreeBuffer(value);
  return true;
}

}  // namespace

bool CurrentViews::Set(LPMAPIFOLDER folder, FolderView view, const std::string& name) {
  std::string id;
  if (!EntryIdOf(folder, &id)) return false;
  // The entry keeps the folder beyond this call, so it needs a reference of its own besides the
  // caller's.
  folder->AddRef();
  views_[id] = {MapiPtr<IMAPIFolder>(folder), std::move(view), name, true};
  return true;
}

const FolderView* CurrentViews::Find(LPMAPIFOLDER folder) const {
  std::string id;
  if (!EntryIdOf(folder, &id)) return nullptr;
  auto found = views_.find(id);
  return found == views_.end() ? nullptr : &found->second.view;
}

bool CurrentViews::SetSort(LPMAPIFOLDER folder, ULONG column, bool descending) {
  std::string id;
  if (!EntryIdOf(folder, &id)) return false;
  auto found = views_.find(id);
  // With 5 columns, 0 to 4 pass; a larger index would reach past the vector below.
  if (found == views_.end() || column >= found->second.view.columns.size()) return false;
  found->second.view.sort_column = column;
  found->second.view.columns[column].descending = descending;
  found->second.changed = true;
  return true;
}

HRESULT CurrentViews::Flush(LPMAPISESSION session) {
  HRESULT first = S_OK;
  for (auto& [id, entry] : views_) {
    if (!entry.changed) continue;
    HRESULT hr = SaveNamedView(session, entry.folder.get(), entry.view, entry.name);
    if (SUCCEEDED(hr)) {
      entry.changed = false;
    } else if (first == S_OK) {
      first = hr;
    }
  }
  return first;
}

}  // namespace qv::mailclient

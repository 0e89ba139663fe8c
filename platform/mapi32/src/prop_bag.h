// The properties of one object being read or changed (folder, message, recipient, attachment):
// values by property identifier, which ones changed since loading, and which were deleted.
//
// Large values loaded from a store stay in the store's blob table until asked for: their entry
// holds the blob's id and size, and the owning object reads them through StoreDb.
#pragma once

#include <map>
#include <set>

#include "mapi/mapi_types.h"
#include "mapi_memory.h"

namespace qv::mapi {

class PropertyBag {
 public:
  struct Entry {
    ULONG tag = 0;                     // the value's full tag (its stored type)
    ProviderBuffer<SPropValue> value;  // the value, or null while it is only in the blob table
    int64_t blob = 0;                  // the blob holding the value, when value is null
    ULONG size = 0;                    // the value's size (PropValueSize)
  };

  PropertyBag() = default;
  PropertyBag(PropertyBag&&) = default;
  PropertyBag& operator=(PropertyBag&&) = default;

  // Sets a value (copied) and marks it changed.
  [[nodiscard]] HRESULT Set(const SPropValue& v);
  // Records a value loaded from the store (not a change).
  void Load(Entry entry);
  // Removes a value and marks it deleted; false when there was none.
  bool Delete(ULONG propId);
  // Deep-copies another bag's values as changes of this one.
  [[nodiscard]] HRESULT CopyFrom(const PropertyBag& other);

  const Entry* Find(ULONG propId) const;
  Entry* FindMutable(ULONG propId);
  const std::map<ULONG, Entry>& entries() const { return entries_; }
  const std::set<ULONG>& changed() const { return changed_; }
  const std::set<ULONG>& deleted() const { return deleted_; }
  bool dirty() const { return !changed_.empty() || !deleted_.empty(); }
  void ClearChanges() {
    changed_.clear();
    deleted_.clear();
  }
  ULONG TotalSize() const;

 private:
  std::map<ULONG, Entry> entries_;
  std::set<ULONG> changed_;
  std::set<ULONG> deleted_;
};

}  // namespace qv::mapi

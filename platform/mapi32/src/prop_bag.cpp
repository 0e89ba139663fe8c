// Properties of one object in memory.
#include "prop_bag.h"

#include "prop_value.h"

namespace qv::mapi {

// Holds property values in a map keyed by identifier, with two sets recording which identifiers
// were changed or deleted. Set stores a copy and marks it changed, Load stores without marking,
// and Delete moves the mark from changed to deleted. As the type is not part of the key, setting a
// property with another type replaces the earlier value.
HRESULT PropertyBag::Set(const SPropValue& v) {
  auto block = AllocateBuffer<SPropValue>(sizeof(SPropValue));
  if (!block) return MAPI_E_NOT_ENOUGH_MEMORY;
  // Copied before the map is touched, so a failure leaves the old entry and marks intact.
  if (HRESULT hr = CopyPropValue(block.get(), v, block.get()); FAILED(hr)) return hr;
  ULONG id = PROP_ID(v.ulPropTag);
  Entry& e = entries_[id];
  e.tag = v.ulPropTag;
  e.value = std::move(block);
  e.blob = 0;
  e.size = PropValueSize(v);
  changed_.insert(id);
  deleted_.erase(id);
  return S_OK;
}

void PropertyBag::Load(Entry entry) {
  ULONG id = PROP_ID(entry.tag);
  entries_[id] = std::move(entry);
}

bool PropertyBag::Delete(ULONG propId) {
  if (entries_.erase(propId) == 0) return false;
  changed_.erase(propId);
  deleted_.insert(propId);
  return true;
}

HRESULT PropertyBag::CopyFrom(const PropertyBag& other) {
  for (const auto& [id, e] : other.entries_) {
    if (!e.value) {
      // A value still in the blob table stays there: the copy refers to the same blob.
      Entry copy;
      copy.tag = e.tag;
      copy.blob = e.blob;
      copy.size = e.size;
      entries_[id] = std::move(copy);
      changed_.insert(id);
      continue;
    }
    // A failure here leaves the values already copied in place.
    if (HRESULT hr = Set(*e.value); FAILED(hr)) return hr;
  }
  return S_OK;
}

const PropertyBag::Entry* PropertyBag::Find(ULONG propId) const {
  auto it = entries_.find(propId);
  return it == entries_.end() ? nullptr : &it->second;
}

PropertyBag::Entry* PropertyBag::FindMutable(ULONG propId) {
  auto it = entries_.find(propId);
  return it == entries_.end() ? nullptr : &it->second;
}

ULONG PropertyBag::TotalSize() const {
  ULONG total = 0;
  for (const auto& [id, e] : entries_) total += e.size;
  return total;
}

}  // namespace qv::mapi

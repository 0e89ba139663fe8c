/*
 * Builds the property list shown for an address-book object and answers property reads from such a
 * list. Stored properties are copied first, identity and other computed values are merged in, and
 * the result is sorted by tag. Lookups go by property identifier and ignore the type, which is
 * compared separately where it matters. The reading functions fill a MAPI block and hand it to the
 * caller only on success; on failure the outputs stay null.
 */
#include "addrbook/ab_properties.h"

#include <algorithm>

#include "addrbook/ab_entry_id.h"
#include "addrbook/search_key.h"
#include "description/prop_values.h"
#include "mapi/mapi.h"
#include "src/mapi_memory.h"

namespace qv::addrbook {
namespace {

store::Property Make(ULONG tag, int64_t integer) {
  // The value's type is taken from the tag, so the two cannot disagree.
  store::Property p;
  p.tag = tag;
  p.value.type = PROP_TYPE(tag);
  p.value.integer = integer;
  return p;
}

store::Property MakeBytes(ULONG tag, std::string bytes) {
  store::Property p;
  p.tag = tag;
  p.value.type = PROP_TYPE(tag);
  p.value.bytes = std::move(bytes);
  return p;
}

const store::Property* Find(const std::vector<store::Property>& properties, ULONG propId) {
  for (const auto& p : properties) {
    // A match may have another type than the caller expects; callers that depend on the type check
    // it themselves.
    if (PROP_ID(p.tag) == propId) return &p;
  }
  return nullptr;
}

// Adds `p` unless a property of its identifier is there already (stored values win).
void AddComputed(std::vector<store::Property>& properties, store::Property p) {
  if (Find(properties, PROP_ID(p.tag)) == nullptr) properties.push_back(std::move(p));
}

void SortByTag(std::vector<store::Property>& properties) {
  std::sort(properties.begin(), properties.end(),
            [](const store::Property& a, const store::Property& b) { return a.tag < b.tag; });
}

void AddIdentity(std::vector<store::Property>& properties, ULONG objectType, int64_t id) {
  const std::string entryId = EncodeEntryId({objectType, id});
  // The computed identity always wins: it is what the address book opens.
  std::erase_if(properties, [](const store::Property& p) {
    // Compared by identifier, so a stored value is dropped even if it has an unexpected type.
    const ULONG pid = PROP_ID(p.tag);
    return pid == PROP_ID(PR_ENTRYID) || pid == PROP_ID(PR_RECORD_KEY) ||
           pid == PROP_ID(PR_INSTANCE_KEY) || pid == PROP_ID(PR_OBJECT_TYPE);
  });
  // All three keys hold the same 36 bytes, so a client can pass any of them to OpenEntry.
  properties.push_back(MakeBytes(PR_ENTRYID, entryId));
  properties.push_back(MakeBytes(PR_RECORD_KEY, entryId));
  properties.push_back(MakeBytes(PR_INSTANCE_KEY, entryId));
  properties.push_back(Make(PR_OBJECT_TYPE, objectType));
}

}  // namespace

std::vector<store::Property> ShownProperties(const AbObject& object, bool hasChildren, int depth) {
  // Works on a copy; the caller's object keeps just its stored properties.
  std::vector<store::Property> properties = object.properties;
  AddIdentity(properties, object.kind, object.id);
  switch (object.kind) {
    case MAPI_MAILUSER:
    case MAPI_DISTLIST: {
      AddComputed(properties,
                  Make(PR_DISPLAY_TYPE, object.kind == MAPI_DISTLIST ? DT_DISTLIST : DT_MAILUSER));
      const store::Property* type = Find(properties, PROP_ID(PR_ADDRTYPE_A));
      const store::Property* address = Find(properties, PROP_ID(PR_EMAIL_ADDRESS_A));
      std::erase_if(properties, [](const store::Property& p) {
        return PROP_ID(p.tag) == PROP_ID(PR_SEARCH_KEY);
      });
      // The search key depends on both address type and address as 8-bit strings. If either is
      // absent or of another type, the object shows no search key at all, not even a stored one.
      if (type != nullptr && address != nullptr && type->value.type == PT_STRING8 &&
          address->value.type == PT_STRING8) {
        properties.push_back(
            MakeBytes(PR_SEARCH_KEY, SearchKey(type->value.bytes, address->value.bytes)));
      }
      if (object.kind == MAPI_DISTLIST) {
        AddComputed(properties, Make(PR_CONTAINER_FLAGS, AB_RECIPIENTS | AB_UNMODIFIABLE));
      }
      break;
    }
    case MAPI_ABCONT:
      AddComputed(properties, Make(PR_DISPLAY_TYPE, DT_NOT_SPECIFIC));
      // For a container with sub-containers the flags also carry AB_SUBCONTAINERS; a stored
      // PR_CONTAINER_FLAGS replaces the whole computed value, that bit included.
      AddComputed(properties, Make(PR_CONTAINER_FLAGS, AB_RECIPIENTS | AB_UNMODIFIABLE |
                                                           (hasChildren ? AB_SUBCONTAINERS : 0)));
      break;
  }
  // Depth 0 is a real value and is shown; callers pass -1 to leave PR_DEPTH out.
  if (depth >= 0) AddComputed(properties, Make(PR_DEPTH, depth));
  SortByTag(properties);
  return properties;
}

std::vector<store::Property> RootProperties() {
  // The root has no row in the database, so its whole list is made here. Unlike other containers
  // it does not carry AB_RECIPIENTS, and AB_SUBCONTAINERS is set without looking for children.
  std::vector<store::Property> properties;
  AddIdentity(properties, MAPI_ABCONT, 0);
  properties.push_back(MakeBytes(PR_DISPLAY_NAME_A, ""));
  properties.push_back(Make(PR_CONTAINER_FLAGS, AB_SUBCONTAINERS | AB_UNMODIFIABLE));
  properties.push_back(Make(PR_DISPLAY_TYPE, DT_NOT_SPECIFIC));
  SortByTag(properties);
  return properties;
}

HRESULT GetPropsOf(const std::vector<store::Property>& properties, LPSPropTagArray tags,
                   ULONG* count, LPSPropValue* values) {
  if (count == nullptr || values == nullptr) return MAPI_E_INVALID_PARAMETER;
  *count = 0;
  *values = nullptr;
  std::vector<ULONG> wanted;
  if (tags == nullptr) {
    for (const auto& p : properties) wanted.push_back(p.tag);
  } else {
    wanted.assign(tags->aulPropTag, tags->aulPropTag + tags->cValues);
  }
  // Room for at least one value, so an empty request still returns a block that the caller can
  // free.
  auto block =
      mapi::AllocateBuffer<SPropValue>(sizeof(SPropValue) * (wanted.empty() ? 1 : wanted.size()));
  if (!block) return MAPI_E_NOT_ENOUGH_MEMORY;
  bool missing = false;
  for (size_t i = 0; i < wanted.size(); ++i) {
    const ULONG tag = wanted[i];
    const store::Property* p = Find(properties, PROP_ID(tag));
    // A request for the identifier with PT_UNSPECIFIED accepts what is stored; PT_UNICODE against
    // a stored PT_STRING8 does not fit and is reported as missing, with no conversion.
    const bool typeFits =
        p != nullptr && (PROP_TYPE(tag) == PT_UNSPECIFIED || PROP_TYPE(tag) == PROP_TYPE(p->tag));
    if (!typeFits) {
      // The slot is filled rather than skipped: value i always answers tag i, which callers with
      // fixed columns rely on.
      block.get()[i].ulPropTag = PROP_TAG(PT_ERROR, PROP_ID(tag));
      block.get()[i].Value.err = MAPI_E_NOT_FOUND;
      missing = true;
      continue;
    }
    // The block is passed along as the owner of the value's data, so that freeing the block frees
    // everything. A failure here gives up the whole call, unlike a missing property.
    const HRESULT hr = store::ToPropValue(p->tag, p->value, block.get(), &block.get()[i]);
    if (FAILED(hr)) return hr;
  }
  *count = static_cast<ULONG>(wanted.size());
  *values = block.release();
  return missing ? MAPI_W_ERRORS_RETURNED : S_OK;
}

HRESULT GetPropListOf(const std::vector<store::Property>& properties, LPSPropTagArray* tags) {
  if (tags == nullptr) return MAPI_E_INVALID_PARAMETER;
  *tags = nullptr;
  auto block = mapi::AllocateBuffer<SPropTagArray>(CbNewSPropTagArray(properties.size()));
  if (!block) return MAPI_E_NOT_ENOUGH_MEMORY;
  // The tags keep the list's order, which is tag order for lists built by ShownProperties and
  // RootProperties.
  block->cValues = static_cast<ULONG>(properties.size());
  for (size_t i = 0; i < properties.size(); ++i) block->aulPropTag[i] = properties[i].tag;
  *tags = block.release();
  return S_OK;
}

}  // namespace qv::addrbook

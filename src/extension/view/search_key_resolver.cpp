/*
 * Attach walks the address book's search path once and keeps a table reader for each container;
 * Resolve then runs one prebuilt restriction through the readers in path order and takes the first
 * usable name. The constructor prepares the restriction and the column, so a lookup only fills in
 * the key's size and address. Resolve finds nothing unless Attach has succeeded.
 */
#include "extension/view/search_key_resolver.h"

namespace {

constexpr ULONG kSearchKeyTag = 0x300B0102;    // PR_SEARCH_KEY
constexpr ULONG kDisplayNameTag = 0x3001001E;  // PR_DISPLAY_NAME_A
constexpr ULONG kEntryIdTag = 0x0FFF0102;      // PR_ENTRYID
// The search path's rows carry the container's entry identifier as their third value.
constexpr ULONG kEntryIdColumn = 2;

}  // namespace

SearchKeyResolver::SearchKeyResolver() {
  lookupKey_.ulPropTag = kSearchKeyTag;
  lookup_.rt = RES_PROPERTY;
  lookup_.res.resProperty.relop = RELOP_EQ;
  lookup_.res.resProperty.ulPropTag = kSearchKeyTag;
  // Points into this object, so a copy would search with the original's key; hence the deleted
  // copy operations.
  lookup_.res.resProperty.lpProp = &lookupKey_;
  lookupColumns_.cValues = 1;
  lookupColumns_.aulPropTag[0] = kDisplayNameTag;
}

bool SearchKeyResolver::Attach(LPADRBOOK addressBook) {
  Detach();
  if (!addressBook) return false;
  addressBook->AddRef();
  addressBook_.reset(addressBook);
  LPSRowSet path = nullptr;
  if (FAILED(addressBook->GetSearchPath(0, &path)) || !path) return false;
  // An empty search path counts as a failure.
  bool opened = path->cRows > 0;
  for (ULONG i = 0; opened && i < path->cRows; ++i) {
    const SRow& row = path->aRow[i];
    const SPropValue* id = row.cValues > kEntryIdColumn ? &row.lpProps[kEntryIdColumn] : nullptr;
    MapiPtr<IABContainer> container;
    ULONG type = 0;
    // The tag is checked before the binary member is read, since a column that could not be had
    // carries an error value instead.
    opened = id && id->ulPropTag == kEntryIdTag &&
             SUCCEEDED(addressBook->OpenEntry(
                 id->Value.bin.cb, reinterpret_cast<LPENTRYID>(id->Value.bin.lpb),
                 &IID_IABContainer, MAPI_BEST_ACCESS, &type, container.put_as<IUnknown>())) &&
             container;
    if (opened) containers_.push_back(std::move(container));
  }
  // Freed only after the loop, because the entry identifiers passed to OpenEntry point into these
  // rows.
  FreeProws(path);
  if (!opened) return false;
  for (const auto& container : containers_) {
    auto reader = std::make_unique<MapiTableCursor>();
    if (!reader->OpenContentsTable(container.get())) {
      // A partial set of readers would silently skip containers, so none is kept.
      readers_.clear();
      return false;
    }
    readers_.push_back(std::move(reader));
  }
  return true;
}

void SearchKeyResolver::Detach() {
  // Released in the reverse of the order in which Attach obtained them.
  readers_.clear();
  containers_.clear();
  addressBook_.reset();
}

bool SearchKeyResolver::Resolve(ULONG keySize, const BYTE* key, std::string& name) {
  lookupKey_.Value.bin.cb = keySize;
  lookupKey_.Value.bin.lpb = const_cast<BYTE*>(key);
  for (const auto& reader : readers_) {
    if (!reader->Prepare(&lookupColumns_, &lookup_, nullptr)) {
      continue;
    }
    const SRow* row = reader->NextRow();
    // An entry without a text name does not end the search; the next container is tried.
    if (row && row->cValues > 0 && PROP_TYPE(row->lpProps[0].ulPropTag) == PT_STRING8 &&
        row->lpProps[0].Value.lpszA) {
      name = row->lpProps[0].Value.lpszA;
      return true;
    }
  }
  return false;
}

SearchKeyResolver& ProcessSearchKeyResolver() {
  static SearchKeyResolver resolver;
  return resolver;
}

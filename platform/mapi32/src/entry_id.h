// Entry identifiers of the message-store provider.
//
// Layout: 4 flag bytes (zero), the provider's 16-byte UID, a kind byte and 3 zero bytes, then
//   store:            the store's GUID (16 bytes; zero when it could not be read) and the store
//                     file's path (UTF-8, no terminator);
//   folder, message:  the store's GUID and the object's id (8 bytes, little-endian).
// Record keys of folders and messages are the same bytes without the flags.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "mapi/mapi_types.h"
#include "store_db.h"

namespace qv::mapi {

enum class EntryKind : BYTE { kStore = 1, kFolder = 2, kMessage = 3 };

// The provider's UID, also the first bytes of PR_MDB_PROVIDER.
extern const MAPIUID kStoreProviderUid;

struct ParsedEntryId {
  EntryKind kind = EntryKind::kStore;
  StoreGuid store{};
  int64_t object = 0;  // folders and messages
  std::string path;    // stores
};

std::vector<BYTE> MakeStoreEntryId(const StoreGuid& store, const std::string& path);
std::vector<BYTE> MakeObjectEntryId(EntryKind kind, const StoreGuid& store, int64_t object);

// Whether the bytes carry this provider's UID (then Parse decides whether they are valid).
bool IsStoreProviderEntryId(ULONG cb, const BYTE* bytes);
// MAPI_E_INVALID_ENTRYID for bytes that are not one of the layouts above.
[[nodiscard]] HRESULT ParseEntryId(ULONG cb, const BYTE* bytes, ParsedEntryId* out);

}  // namespace qv::mapi

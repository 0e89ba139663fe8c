// Building and reading the provider's entry identifiers.
#include "entry_id.h"

#include <cstring>

#include "mapi/mapi_codes.h"

namespace qv::mapi {

// Converts between entry identifiers and their parts. Header lays down the shared start, the two
// Make functions append a path or an object id, and ParseEntryId undoes both after checking UID
// and length. Writer and reader use the same offsets, so a layout change has to be made on both
// sides.
const MAPIUID kStoreProviderUid = {{0x51, 0x56, 0x4D, 0x53, 0x54, 0x4F, 0x52, 0x45, 0x8A, 0x1F,
                                    0x3C, 0x62, 0xB0, 0x4E, 0x91, 0x07}};

namespace {
constexpr size_t kHeader = 4 + 16 + 4;
// 24 + 16 + 8 = 48 bytes, the exact length required of folder and message identifiers.
constexpr size_t kObjectSize = kHeader + 16 + 8;

// The common start of every identifier, with room for `extra` bytes after the store's GUID.
std::vector<BYTE> Header(EntryKind kind, const StoreGuid& store, size_t extra) {
  // The zero fill supplies the flags and the three bytes after the kind.
  std::vector<BYTE> b(kHeader + store.size() + extra, 0);
  std::memcpy(b.data() + 4, kStoreProviderUid.ab, 16);
  b[20] = static_cast<BYTE>(kind);
  std::memcpy(b.data() + kHeader, store.data(), store.size());
  return b;
}
}  // namespace

std::vector<BYTE> MakeStoreEntryId(const StoreGuid& store, const std::string& path) {
  std::vector<BYTE> b = Header(EntryKind::kStore, store, path.size());
  if (!path.empty()) std::memcpy(b.data() + kHeader + 16, path.data(), path.size());
  return b;
}

std::vector<BYTE> MakeObjectEntryId(EntryKind kind, const StoreGuid& store, int64_t object) {
  std::vector<BYTE> b = Header(kind, store, 8);
  auto u = static_cast<uint64_t>(object);
  // Shifting gives little-endian bytes on any host: 258 becomes 02 01 and six zeros.
  for (int i = 0; i < 8; ++i) b[kHeader + 16 + i] = static_cast<BYTE>(u >> (8 * i));
  return b;
}

bool IsStoreProviderEntryId(ULONG cb, const BYTE* bytes) {
  // The length test must come first, as the comparison reads up to byte 20.
  return bytes && cb >= kHeader && std::memcmp(bytes + 4, kStoreProviderUid.ab, 16) == 0;
}

HRESULT ParseEntryId(ULONG cb, const BYTE* bytes, ParsedEntryId* out) {
  if (!IsStoreProviderEntryId(cb, bytes) || cb < kHeader + 16) return MAPI_E_INVALID_ENTRYID;
  auto kind = static_cast<EntryKind>(bytes[20]);
  std::memcpy(out->store.data(), bytes + kHeader, 16);
  // Store and kind are set before the remaining checks, so `out` counts only when the result is
  // S_OK.
  out->kind = kind;
  switch (kind) {
    case EntryKind::kStore:
      out->path.assign(reinterpret_cast<const char*>(bytes + kHeader + 16), cb - kHeader - 16);
      return out->path.empty() ? MAPI_E_INVALID_ENTRYID : S_OK;
    case EntryKind::kFolder:
    case EntryKind::kMessage: {
      if (cb != kObjectSize) return MAPI_E_INVALID_ENTRYID;
      uint64_t u = 0;
      for (int i = 7; i >= 0; --i) u = (u << 8) | bytes[kHeader + 16 + i];
      out->object = static_cast<int64_t>(u);
      return out->object > 0 ? S_OK : MAPI_E_INVALID_ENTRYID;
    }
    default:
      return MAPI_E_INVALID_ENTRYID;
  }
}

}  // namespace qv::mapi

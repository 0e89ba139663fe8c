/*
 * Packs an object's type and id into the fixed byte layout of an entry identifier and unpacks it
 * again. Encoding appends the fields in order while decoding reads them at fixed offsets, so a
 * change to one needs the same change to the other. Decoding fills its output only after every
 * check has passed.
 */
#include "addrbook/ab_entry_id.h"

#include <cstring>

#include "mapi/mapi_flags.h"

namespace qv::addrbook {
namespace {

constexpr uint32_t kVersion = 1;

void PutLittleEndian(std::string& out, uint64_t value, int bytes) {
  // Lowest byte first on any machine: value 1 in 4 bytes gives 01 00 00 00.
  for (int i = 0; i < bytes; ++i) out += static_cast<char>(value >> (8 * i) & 0xFF);
}

uint64_t GetLittleEndian(const BYTE* in, int bytes) {
  uint64_t value = 0;
  for (int i = 0; i < bytes; ++i) value |= static_cast<uint64_t>(in[i]) << (8 * i);
  return value;
}

}  // namespace

std::string EncodeEntryId(const AbEntryId& entry) {
  std::string bytes(4, '\0');
  bytes.append(reinterpret_cast<const char*>(kAddressBookUid.ab), sizeof kAddressBookUid.ab);
  PutLittleEndian(bytes, kVersion, 4);
  PutLittleEndian(bytes, entry.objectType, 4);
  PutLittleEndian(bytes, static_cast<uint64_t>(entry.id), 8);
  return bytes;
}

bool DecodeEntryId(ULONG cb, const ENTRYID* entryId, AbEntryId* out) {
  // The exact size keeps the last read, 8 bytes at offset 28, within the 36.
  if (entryId == nullptr || cb != kEntryIdSize) return false;
  const BYTE* bytes = reinterpret_cast<const BYTE*>(entryId);
  if (std::memcmp(bytes + 4, kAddressBookUid.ab, sizeof kAddressBookUid.ab) != 0) return false;
  if (GetLittleEndian(bytes + 20, 4) != kVersion) return false;
  const auto type = static_cast<ULONG>(GetLittleEndian(bytes + 24, 4));
  if (type != MAPI_ABCONT && type != MAPI_MAILUSER && type != MAPI_DISTLIST) return false;
  out->objectType = type;
  out->id = static_cast<int64_t>(GetLittleEndian(bytes + 28, 8));
  return true;
}

}  // namespace qv::addrbook

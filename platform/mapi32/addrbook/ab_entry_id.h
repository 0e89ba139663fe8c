// Entry identifiers of the address book.
//
// Layout, 36 bytes: four flag bytes (0), the address book's provider UID (16 bytes), a 32-bit
// version (1), the 32-bit object type (MAPI_ABCONT, MAPI_MAILUSER or MAPI_DISTLIST) and the
// 64-bit object id of the address-book database, integers little-endian.  The root container
// is MAPI_ABCONT with id 0; it is also opened by the empty identifier.  MAPI_MAILUSER with id 0
// names no entry: it is the template of a new mail user, which a writable container shows as
// PR_DEF_CREATE_MAILUSER and takes in CreateEntry.
#pragma once

#include <cstdint>
#include <string>

#include "mapi/mapi_flags.h"
#include "mapi/mapi_types.h"

namespace qv::addrbook {

// The provider UID that every entry identifier of the address book carries.
inline constexpr MAPIUID kAddressBookUid = {{0x51, 0x56, 0xAB, 0x01, 0x7E, 0x3C, 0x4D, 0x21, 0x9A,
                                             0x60, 0x2B, 0x14, 0xC8, 0x55, 0x0E, 0x93}};

inline constexpr ULONG kEntryIdSize = 36;

struct AbEntryId {
  ULONG objectType = 0;  // MAPI_ABCONT, MAPI_MAILUSER or MAPI_DISTLIST
  int64_t id = 0;        // 0 with MAPI_ABCONT: the root container
};

// The template identifier of a new mail user (PR_DEF_CREATE_MAILUSER).
inline constexpr AbEntryId kMailUserTemplate = {MAPI_MAILUSER, 0};

// The bytes of the identifier.
std::string EncodeEntryId(const AbEntryId& entry);

// Reads an identifier of the address book (the flag bytes are not looked at).  False when the
// bytes are not one: another provider's, a wrong size, an unknown version or object type.
bool DecodeEntryId(ULONG cb, const ENTRYID* bytes, AbEntryId* out);

}  // namespace qv::addrbook

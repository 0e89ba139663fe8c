// The profile's address book: a hierarchy of containers of mail users and distribution lists,
// kept in one SQLite database per profile.
//
// The session creates the address book when it is asked for one (IMAPISession::OpenAddressBook)
// and hands the reference to its caller, who releases it.  Entry identifiers of the address book
// carry the address book's own provider UID, so that the session can route them here.
#pragma once

#include <filesystem>

#include "mapi/mapi_interfaces.h"

// Opens (creating it empty when it does not exist) the address-book database at `database` and
// answers a new IAddrBook with one reference, owned by the caller.  `session` is borrowed and
// must outlive the address book.  On failure *out is null and the result says why:
// MAPI_E_INVALID_PARAMETER for a null out-pointer, MAPI_E_CORRUPT_DATA for a file that is not an
// address-book database, MAPI_E_NO_ACCESS when the file cannot be opened.
HRESULT CreateAddressBook(const std::filesystem::path& database, IMAPISession* session,
                          IAddrBook** out);

// Whether an entry identifier is one of the address book's (carries its provider UID), so that
// the session can hand it to the address book.
bool IsAddressBookEntryId(ULONG cbEntryID, const ENTRYID* entryId);

// Compares two identifiers of the address book (the empty one is the root container): *result
// TRUE when they name the same object.  MAPI_E_UNKNOWN_ENTRYID when one is not the address
// book's.
HRESULT CompareAddressBookEntryIds(ULONG cb1, const ENTRYID* id1, ULONG cb2, const ENTRYID* id2,
                                   ULONG* result);

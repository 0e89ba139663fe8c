// What the objects of one opened address book share: its database and the session it belongs
// to, and the one way of opening an entry by identifier.
//
// Created by CreateAddressBook; every object of the address book (the IAddrBook, its containers,
// lists and users, their tables) holds a shared reference, so the database stays open while any
// of them lives.
#pragma once

#include <memory>

#include "addrbook/ab_database.h"
#include "mapi/mapi.h"

namespace qv::addrbook {

struct AbContext {
  std::unique_ptr<AbDatabase> db;
  IMAPISession* session = nullptr;  // borrowed; outlives the address book
};
using AbContextPtr = std::shared_ptr<AbContext>;

// IAddrBook::OpenEntry and the containers' OpenEntry: the empty identifier opens the root
// container; an identifier of this address book opens its container (IABContainer), list
// (IDistList, or IABContainer when asked) or user (IMailUser; writable with MAPI_MODIFY or
// MAPI_BEST_ACCESS in `flags`).  MAPI_E_UNKNOWN_ENTRYID for an
// identifier of another provider or that names nothing; MAPI_E_INTERFACE_NOT_SUPPORTED when the
// object has not the asked interface.  *objectType and *object are cleared on failure.
HRESULT OpenAbEntry(const AbContextPtr& context, ULONG cbEntryID, LPENTRYID entryId, LPCIID iid,
                    ULONG flags, ULONG* objectType, LPUNKNOWN* object);

// A table over rows of properties for the address book's hierarchy and contents tables, with the
// given initial columns.  The table owns copies of the rows.
HRESULT OpenAbTable(std::vector<std::vector<store::Property>> rows,
                    const std::vector<ULONG>& columns, LPMAPITABLE* table);

}  // namespace qv::addrbook

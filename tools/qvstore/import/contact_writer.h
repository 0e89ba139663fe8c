// Writes imported entries into one container of the address book as new mail users, skipping
// entries the container holds already: the same e-mail address (letters compared without case),
// or, for an entry without one, the same display name.
//
// The caller owns the container and keeps it open while the writer lives.  Each entry is saved
// whole by its own SaveChanges, so an import that stops leaves whole entries only.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_set>

#include "contact_source.h"
#include "folder_writer.h"
#include "mapi/mapi.h"

namespace qv::qvstore::import {

// Opens the container that an address-book path ("Address Book@CONTAINER@...") names, through
// the session's address book; containers are looked up by display name in each hierarchy.
// *book and *container are the caller's to release.  MAPI_E_NOT_FOUND with *error set when a
// component names no container.
HRESULT OpenAddressBookContainer(IMAPISession* session, const std::string& path, IAddrBook** book,
                                 IABContainer** container, std::string* error);

class ContactWriter {
 public:
  explicit ContactWriter(IABContainer* container) : container_(container) {}
  ContactWriter(const ContactWriter&) = delete;
  ContactWriter& operator=(const ContactWriter&) = delete;

  // Reads the keys of the container's entries and the template of new ones.  S_OK or the
  // address book's error (*error says what).
  HRESULT Start(std::string* error);
  WriteResult Add(const ImportedContact& contact, std::string* error);

 private:
  static std::string KeyOf(const std::string& email, const std::string& displayName);

  IABContainer* container_;                // borrowed
  std::string template_;                   // entry identifier of the new-user template
  std::unordered_set<std::string> known_;  // of every entry of the container and this import
};

}  // namespace qv::qvstore::import

// The address book's SQLite database: containers, mail users and distribution lists with their
// properties, the members of lists, and the search path.
//
// Schema (version 1, application id 'QVAB'):
//   objects(id, kind, parent, label)   kind MAPI_ABCONT, MAPI_MAILUSER or MAPI_DISTLIST; parent is
//                                      the parent container (NULL at the top) or the entry's
//                                      container; label is the description's id of an entry
//   properties(object, tag, value)     one row per property; the type is the tag's low 16 bits
//   members(list, position, member)    the members of distribution lists, in order
//   search_path(position, container)   the containers to search, in order; empty: all of them
// Siblings come in the order they were created (by id).
//
// Created by the address book (CreateAddressBook) and by the store loader; owned by one holder
// (std::unique_ptr); not copyable.  Every operation is whole (a savepoint); a mapi::Transaction
// over database() joins several into one.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "description/store_description.h"
#include "src/sqlite_db.h"

namespace qv::addrbook {

// One container or entry as stored.
struct AbObject {
  int64_t id = 0;
  ULONG kind = 0;      // MAPI_ABCONT, MAPI_MAILUSER or MAPI_DISTLIST
  int64_t parent = 0;  // the parent container; 0 for a container at the top
  std::string label;
  std::vector<store::Property> properties;  // by tag, in tag order
};

// Every operation answers S_OK, MAPI_E_NOT_FOUND (no such object), MAPI_E_CORRUPT_DATA (the file
// is not an address-book database of this version, or holds a value that cannot be read), or the
// code of the file's failure (MAPI_E_NO_ACCESS, MAPI_E_DISK_ERROR, MAPI_E_BUSY, ...).
class AbDatabase {
 public:
  // Opens the database at `path`, creating an empty one when the file does not exist.
  static HRESULT Open(const std::filesystem::path& path, std::unique_ptr<AbDatabase>* out);
  AbDatabase(const AbDatabase&) = delete;
  AbDatabase& operator=(const AbDatabase&) = delete;

  // Containers whose parent is `parent` (0: those at the top).
  HRESULT Containers(int64_t parent, std::vector<AbObject>* out);
  // Mail users and distribution lists of a container.
  HRESULT Entries(int64_t container, std::vector<AbObject>* out);
  // The members of a distribution list, in order.
  HRESULT Members(int64_t list, std::vector<AbObject>* out);
  HRESULT Get(int64_t id, AbObject* out);
  // The stored search path (empty when none is stored).
  HRESULT SearchPath(std::vector<int64_t>* out);

  HRESULT Create(ULONG kind, int64_t parent, const std::string& label,
                 const std::vector<store::Property>& properties, int64_t* id);
  // Sets `properties` (replacing those of the same identifier) and removes `removed`.
  HRESULT Update(int64_t id, const std::vector<store::Property>& properties,
                 const std::vector<ULONG>& removed);
  // Removes an object with its properties and its places in distribution lists (and, for a
  // container or list, what it holds).
  HRESULT Delete(int64_t id);
  HRESULT AddMember(int64_t list, int64_t member);
  HRESULT SetSearchPath(const std::vector<int64_t>& containers);

  // The connection, for a transaction around several operations (mapi::Transaction).
  mapi::Database& database() { return db_; }

 private:
  AbDatabase() = default;
  HRESULT Objects(const char* sql, int64_t key, std::vector<AbObject>* out);
  HRESULT LoadProperties(AbObject* object);

  mapi::Database db_;
};

}  // namespace qv::addrbook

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
// (std::unique_ptr); not copyable.  Every operation is one transaction unless the caller holds an
// AbTransaction.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "demo/store_description.h"

struct sqlite3;

namespace qv::addrbook {

// Results of the database.  kOk: done.  kNotFound: no such object.  kCorrupt: the file is not an
// address-book database of this version, or holds a value that cannot be read.  kIoError: the
// file cannot be opened, read or written.
enum class [[nodiscard]] AbResult { kOk, kNotFound, kCorrupt, kIoError };

// The HRESULT for a result: S_OK, MAPI_E_NOT_FOUND, MAPI_E_CORRUPT_DATA, MAPI_E_DISK_ERROR.
HRESULT HresultFromAbResult(AbResult result);

// One container or entry as stored.
struct AbObject {
  int64_t id = 0;
  ULONG kind = 0;       // MAPI_ABCONT, MAPI_MAILUSER or MAPI_DISTLIST
  int64_t parent = 0;   // the parent container; 0 for a container at the top
  std::string label;
  std::vector<store::Property> properties;  // by tag, in tag order
};

class AbDatabase {
 public:
  // Opens the database at `path`, creating an empty one when the file does not exist.
  static AbResult Open(const std::filesystem::path& path, std::unique_ptr<AbDatabase>* out);
  ~AbDatabase();
  AbDatabase(const AbDatabase&) = delete;
  AbDatabase& operator=(const AbDatabase&) = delete;

  // Containers whose parent is `parent` (0: those at the top).
  AbResult Containers(int64_t parent, std::vector<AbObject>* out);
  // Mail users and distribution lists of a container.
  AbResult Entries(int64_t container, std::vector<AbObject>* out);
  // The members of a distribution list, in order.
  AbResult Members(int64_t list, std::vector<AbObject>* out);
  AbResult Get(int64_t id, AbObject* out);
  // The stored search path (empty when none is stored).
  AbResult SearchPath(std::vector<int64_t>* out);

  AbResult Create(ULONG kind, int64_t parent, const std::string& label,
                  const std::vector<store::Property>& properties, int64_t* id);
  // Sets `properties` (replacing those of the same identifier) and removes `removed`.
  AbResult Update(int64_t id, const std::vector<store::Property>& properties,
                  const std::vector<ULONG>& removed);
  AbResult AddMember(int64_t list, int64_t member);
  AbResult RemoveMember(int64_t list, int64_t member);
  // Removes an entry, its properties and its place in every list.
  AbResult Remove(int64_t id);
  AbResult SetSearchPath(const std::vector<int64_t>& containers);

  sqlite3* handle() const { return db_; }

 private:
  explicit AbDatabase(sqlite3* db) : db_(db) {}
  AbResult Objects(const char* sql, int64_t key, std::vector<AbObject>* out);
  AbResult LoadProperties(AbObject* object);

  sqlite3* db_;  // owned
};

// Holds one transaction over the database: everything done while it lives is committed by
// Commit, and rolled back if it goes without.  Operations inside join it.
class AbTransaction {
 public:
  explicit AbTransaction(AbDatabase& db);
  ~AbTransaction();
  AbTransaction(const AbTransaction&) = delete;
  AbTransaction& operator=(const AbTransaction&) = delete;

  AbResult begun() const { return begun_; }
  AbResult Commit();

 private:
  AbDatabase& db_;
  AbResult begun_;
  bool open_ = false;
};

}  // namespace qv::addrbook

// Sections: statements; value encoding; opening and the schema; reading; writing; transactions.
#include "addrbook/ab_database.h"

#include <sqlite3.h>

#include <cstring>

#include "mapi/mapi.h"

namespace qv::addrbook {
namespace {

constexpr int kSchemaVersion = 1;
constexpr int kApplicationId = 0x51564142;  // 'QVAB'

constexpr const char* kSchema = R"sql(
CREATE TABLE objects (
  id INTEGER PRIMARY KEY,
  kind INTEGER NOT NULL,
  parent INTEGER REFERENCES objects(id) ON DELETE CASCADE,
  label TEXT NOT NULL DEFAULT ''
);
CREATE INDEX objects_by_parent ON objects(parent, kind);
CREATE TABLE properties (
  object INTEGER NOT NULL REFERENCES objects(id) ON DELETE CASCADE,
  tag INTEGER NOT NULL,
  value BLOB,
  PRIMARY KEY (object, tag)
) WITHOUT ROWID;
CREATE TABLE members (
  list INTEGER NOT NULL REFERENCES objects(id) ON DELETE CASCADE,
  position INTEGER NOT NULL,
  member INTEGER NOT NULL REFERENCES objects(id) ON DELETE CASCADE,
  PRIMARY KEY (list, position)
);
CREATE INDEX members_by_member ON members(member);
CREATE TABLE search_path (
  position INTEGER PRIMARY KEY,
  container INTEGER NOT NULL REFERENCES objects(id) ON DELETE CASCADE
);
)sql";

// ---- Statements ---------------------------------------------------------------------------------

// One prepared statement, finalized when it goes.  Every value reaches SQL through a binding.
class Statement {
 public:
  Statement(sqlite3* db, const char* sql) {
    if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) stmt_ = nullptr;
  }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  bool ok() const { return stmt_ != nullptr; }
  sqlite3_stmt* get() const { return stmt_; }
  void Bind(int index, int64_t value) { sqlite3_bind_int64(stmt_, index, value); }
  void Bind(int index, const std::string& text) {
    sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
  }
  // SQLITE_ROW, SQLITE_DONE or an error code.
  int Step() { return sqlite3_step(stmt_); }
  void Reset() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
  }

 private:
  sqlite3_stmt* stmt_ = nullptr;
};

AbResult ResultOf(int rc) {
  switch (rc) {
    case SQLITE_OK:
    case SQLITE_DONE:
    case SQLITE_ROW: return AbResult::kOk;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
    case SQLITE_SCHEMA:
    case SQLITE_MISMATCH: return AbResult::kCorrupt;
    default: return AbResult::kIoError;
  }
}

AbResult Execute(sqlite3* db, const char* sql) {
  return ResultOf(sqlite3_exec(db, sql, nullptr, nullptr, nullptr));
}

// Runs `body` inside a savepoint, so that a multi-statement operation is whole whether or not
// the caller holds a transaction.
template <typename Body>
AbResult Atomically(sqlite3* db, Body body) {
  AbResult result = Execute(db, "SAVEPOINT ab_operation");
  if (result != AbResult::kOk) return result;
  result = body();
  if (result != AbResult::kOk) {
    (void)Execute(db, "ROLLBACK TO ab_operation");
  }
  const AbResult released = Execute(db, "RELEASE ab_operation");
  return result != AbResult::kOk ? result : released;
}

// ---- Value encoding -----------------------------------------------------------------------------
// Scalars use SQLite's own types (integer, real, text, blob).  Multi-valued values are one blob:
// a 32-bit count, then each element: 8 bytes for numbers and times, or a 32-bit length and the
// bytes for texts, binaries and GUIDs.  Integers are little-endian.

bool IsIntegerType(ULONG type) {
  return type == PT_I2 || type == PT_LONG || type == PT_BOOLEAN || type == PT_CURRENCY ||
         type == PT_I8 || type == PT_SYSTIME;
}
bool IsRealType(ULONG type) { return type == PT_R4 || type == PT_DOUBLE || type == PT_APPTIME; }

void PutU32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>(v >> (8 * i) & 0xFF);
}
void PutU64(std::string& out, uint64_t v) {
  for (int i = 0; i < 8; ++i) out += static_cast<char>(v >> (8 * i) & 0xFF);
}
bool GetU32(const std::string& in, size_t& pos, uint32_t* v) {
  if (pos > in.size() || in.size() - pos < 4) return false;
  *v = 0;
  for (int i = 0; i < 4; ++i) *v |= static_cast<uint32_t>(static_cast<unsigned char>(in[pos + i])) << (8 * i);
  pos += 4;
  return true;
}
bool GetU64(const std::string& in, size_t& pos, uint64_t* v) {
  if (pos > in.size() || in.size() - pos < 8) return false;
  *v = 0;
  for (int i = 0; i < 8; ++i) *v |= static_cast<uint64_t>(static_cast<unsigned char>(in[pos + i])) << (8 * i);
  pos += 8;
  return true;
}

std::string EncodeMultiValue(const store::Value& value) {
  const ULONG type = value.type & ~MV_FLAG;
  std::string out;
  PutU32(out, static_cast<uint32_t>(value.values.size()));
  for (const auto& element : value.values) {
    if (IsIntegerType(type)) {
      PutU64(out, static_cast<uint64_t>(element.integer));
    } else if (IsRealType(type)) {
      uint64_t bits;
      std::memcpy(&bits, &element.real, sizeof bits);
      PutU64(out, bits);
    } else {
      PutU32(out, static_cast<uint32_t>(element.bytes.size()));
      out += element.bytes;
    }
  }
  return out;
}

bool DecodeMultiValue(const std::string& in, ULONG mvType, store::Value* out) {
  const ULONG type = mvType & ~MV_FLAG;
  size_t pos = 0;
  uint32_t count;
  if (!GetU32(in, pos, &count)) return false;
  out->type = mvType;
  for (uint32_t i = 0; i < count; ++i) {
    store::Value element;
    element.type = type;
    if (IsIntegerType(type) || IsRealType(type)) {
      uint64_t bits;
      if (!GetU64(in, pos, &bits)) return false;
      if (IsIntegerType(type)) {
        element.integer = static_cast<int64_t>(bits);
      } else {
        std::memcpy(&element.real, &bits, sizeof bits);
      }
    } else {
      uint32_t length;
      if (!GetU32(in, pos, &length) || in.size() - pos < length) return false;
      element.bytes = in.substr(pos, length);
      pos += length;
    }
    out->values.push_back(std::move(element));
  }
  return pos == in.size();
}

void BindValue(Statement& stmt, int index, const store::Value& value) {
  if ((value.type & MV_FLAG) != 0) {
    const std::string blob = EncodeMultiValue(value);
    sqlite3_bind_blob(stmt.get(), index, blob.data(), static_cast<int>(blob.size()), SQLITE_TRANSIENT);
  } else if (IsIntegerType(value.type)) {
    sqlite3_bind_int64(stmt.get(), index, value.integer);
  } else if (IsRealType(value.type)) {
    sqlite3_bind_double(stmt.get(), index, value.real);
  } else if (value.type == PT_STRING8 || value.type == PT_UNICODE) {
    stmt.Bind(index, value.bytes);
  } else {
    sqlite3_bind_blob(stmt.get(), index, value.bytes.data(), static_cast<int>(value.bytes.size()),
                      SQLITE_TRANSIENT);
  }
}

std::string ColumnBytes(sqlite3_stmt* stmt, int column) {
  const void* data = sqlite3_column_blob(stmt, column);
  const int size = sqlite3_column_bytes(stmt, column);
  return data != nullptr ? std::string(static_cast<const char*>(data), static_cast<size_t>(size))
                         : std::string();
}

bool ColumnValue(sqlite3_stmt* stmt, int column, ULONG type, store::Value* out) {
  out->type = type;
  if ((type & MV_FLAG) != 0) return DecodeMultiValue(ColumnBytes(stmt, column), type, out);
  if (IsIntegerType(type)) {
    if (sqlite3_column_type(stmt, column) != SQLITE_INTEGER) return false;
    out->integer = sqlite3_column_int64(stmt, column);
  } else if (IsRealType(type)) {
    if (sqlite3_column_type(stmt, column) == SQLITE_NULL) return false;
    out->real = sqlite3_column_double(stmt, column);
  } else {
    out->bytes = ColumnBytes(stmt, column);
  }
  return true;
}

}  // namespace

HRESULT HresultFromAbResult(AbResult result) {
  switch (result) {
    case AbResult::kOk: return S_OK;
    case AbResult::kNotFound: return MAPI_E_NOT_FOUND;
    case AbResult::kCorrupt: return MAPI_E_CORRUPT_DATA;
    case AbResult::kIoError: return MAPI_E_DISK_ERROR;
  }
  return MAPI_E_CALL_FAILED;
}

// ---- Opening ------------------------------------------------------------------------------------

AbResult AbDatabase::Open(const std::filesystem::path& path, std::unique_ptr<AbDatabase>* out) {
  out->reset();
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                                 nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_close(db);
    return AbResult::kIoError;
  }
  std::unique_ptr<AbDatabase> database(new AbDatabase(db));
  sqlite3_busy_timeout(db, 5000);
  sqlite3_extended_result_codes(db, 0);
  if (Execute(db, "PRAGMA foreign_keys = ON") != AbResult::kOk) return AbResult::kIoError;

  Statement id(db, "PRAGMA application_id");
  Statement version(db, "PRAGMA user_version");
  if (!id.ok() || !version.ok()) {
    // A file that SQLite cannot read as a database at all.
    return sqlite3_errcode(db) == SQLITE_NOTADB ? AbResult::kCorrupt : AbResult::kIoError;
  }
  if (id.Step() != SQLITE_ROW || version.Step() != SQLITE_ROW) return AbResult::kCorrupt;
  const int applicationId = sqlite3_column_int(id.get(), 0);
  const int schemaVersion = sqlite3_column_int(version.get(), 0);
  if (applicationId == 0 && schemaVersion == 0) {
    Statement tables(db, "SELECT count(*) FROM sqlite_master");
    if (!tables.ok() || tables.Step() != SQLITE_ROW) return AbResult::kCorrupt;
    if (sqlite3_column_int(tables.get(), 0) != 0) return AbResult::kCorrupt;  // someone else's
    const AbResult created = Atomically(db, [&] {
      AbResult r = Execute(db, kSchema);
      const std::string stamp = "PRAGMA application_id = " + std::to_string(kApplicationId) +
                                "; PRAGMA user_version = " + std::to_string(kSchemaVersion);
      if (r == AbResult::kOk) r = Execute(db, stamp.c_str());
      return r;
    });
    if (created != AbResult::kOk) return created;
  } else if (applicationId != kApplicationId || schemaVersion != kSchemaVersion) {
    return AbResult::kCorrupt;
  }
  (void)Execute(db, "PRAGMA journal_mode = WAL");
  *out = std::move(database);
  return AbResult::kOk;
}

AbDatabase::~AbDatabase() { sqlite3_close(db_); }

// ---- Reading ------------------------------------------------------------------------------------

AbResult AbDatabase::LoadProperties(AbObject* object) {
  Statement stmt(db_, "SELECT tag, value FROM properties WHERE object = ?1 ORDER BY tag");
  if (!stmt.ok()) return AbResult::kCorrupt;
  stmt.Bind(1, object->id);
  int rc;
  while ((rc = stmt.Step()) == SQLITE_ROW) {
    store::Property property;
    property.tag = static_cast<ULONG>(sqlite3_column_int64(stmt.get(), 0));
    if (!ColumnValue(stmt.get(), 1, PROP_TYPE(property.tag), &property.value)) {
      return AbResult::kCorrupt;
    }
    object->properties.push_back(std::move(property));
  }
  return ResultOf(rc);
}

AbResult AbDatabase::Objects(const char* sql, int64_t key, std::vector<AbObject>* out) {
  out->clear();
  Statement stmt(db_, sql);
  if (!stmt.ok()) return AbResult::kCorrupt;
  stmt.Bind(1, key);
  int rc;
  while ((rc = stmt.Step()) == SQLITE_ROW) {
    AbObject object;
    object.id = sqlite3_column_int64(stmt.get(), 0);
    object.kind = static_cast<ULONG>(sqlite3_column_int64(stmt.get(), 1));
    object.parent = sqlite3_column_int64(stmt.get(), 2);
    object.label = reinterpret_cast<const char*>(sqlite3_column_text(stmt.get(), 3));
    out->push_back(std::move(object));
  }
  if (rc != SQLITE_DONE) return ResultOf(rc);
  for (auto& object : *out) {
    const AbResult result = LoadProperties(&object);
    if (result != AbResult::kOk) return result;
  }
  return AbResult::kOk;
}

AbResult AbDatabase::Containers(int64_t parent, std::vector<AbObject>* out) {
  return Objects(
      "SELECT id, kind, coalesce(parent, 0), label FROM objects "
      "WHERE coalesce(parent, 0) = ?1 AND kind = 4 ORDER BY id",
      parent, out);
}

AbResult AbDatabase::Entries(int64_t container, std::vector<AbObject>* out) {
  return Objects(
      "SELECT id, kind, coalesce(parent, 0), label FROM objects "
      "WHERE parent = ?1 AND kind <> 4 ORDER BY id",
      container, out);
}

AbResult AbDatabase::Members(int64_t list, std::vector<AbObject>* out) {
  return Objects(
      "SELECT o.id, o.kind, coalesce(o.parent, 0), o.label FROM members m "
      "JOIN objects o ON o.id = m.member WHERE m.list = ?1 ORDER BY m.position",
      list, out);
}

AbResult AbDatabase::Get(int64_t id, AbObject* out) {
  std::vector<AbObject> found;
  const AbResult result = Objects(
      "SELECT id, kind, coalesce(parent, 0), label FROM objects WHERE id = ?1", id, &found);
  if (result != AbResult::kOk) return result;
  if (found.empty()) return AbResult::kNotFound;
  *out = std::move(found.front());
  return AbResult::kOk;
}

AbResult AbDatabase::SearchPath(std::vector<int64_t>* out) {
  out->clear();
  Statement stmt(db_, "SELECT container FROM search_path ORDER BY position");
  if (!stmt.ok()) return AbResult::kCorrupt;
  int rc;
  while ((rc = stmt.Step()) == SQLITE_ROW) out->push_back(sqlite3_column_int64(stmt.get(), 0));
  return ResultOf(rc);
}

// ---- Writing ------------------------------------------------------------------------------------

AbResult AbDatabase::Create(ULONG kind, int64_t parent, const std::string& label,
                            const std::vector<store::Property>& properties, int64_t* id) {
  return Atomically(db_, [&] {
    Statement insert(db_, "INSERT INTO objects(kind, parent, label) VALUES (?1, ?2, ?3)");
    if (!insert.ok()) return AbResult::kCorrupt;
    insert.Bind(1, static_cast<int64_t>(kind));
    if (parent != 0) insert.Bind(2, parent);
    insert.Bind(3, label);
    const int rc = insert.Step();
    if (rc == SQLITE_CONSTRAINT) return AbResult::kNotFound;  // no such parent
    if (rc != SQLITE_DONE) return ResultOf(rc);
    *id = sqlite3_last_insert_rowid(db_);
    return Update(*id, properties, {});
  });
}

AbResult AbDatabase::Update(int64_t id, const std::vector<store::Property>& properties,
                            const std::vector<ULONG>& removed) {
  return Atomically(db_, [&] {
    Statement remove(db_, "DELETE FROM properties WHERE object = ?1 AND (tag >> 16) = ?2");
    Statement insert(db_, "INSERT INTO properties(object, tag, value) VALUES (?1, ?2, ?3)");
    if (!remove.ok() || !insert.ok()) return AbResult::kCorrupt;
    const auto removeId = [&](ULONG tag) {
      remove.Reset();
      remove.Bind(1, id);
      remove.Bind(2, static_cast<int64_t>(PROP_ID(tag)));
      return ResultOf(remove.Step());
    };
    for (ULONG tag : removed) {
      const AbResult r = removeId(tag);
      if (r != AbResult::kOk) return r;
    }
    for (const auto& property : properties) {
      AbResult r = removeId(property.tag);
      if (r != AbResult::kOk) return r;
      insert.Reset();
      insert.Bind(1, id);
      insert.Bind(2, static_cast<int64_t>(property.tag));
      BindValue(insert, 3, property.value);
      const int rc = insert.Step();
      if (rc == SQLITE_CONSTRAINT) return AbResult::kNotFound;
      if (rc != SQLITE_DONE) return ResultOf(rc);
    }
    return AbResult::kOk;
  });
}

AbResult AbDatabase::AddMember(int64_t list, int64_t member) {
  Statement stmt(db_,
                 "INSERT INTO members(list, position, member) SELECT ?1, "
                 "coalesce(max(position), 0) + 1, ?2 FROM members WHERE list = ?1");
  if (!stmt.ok()) return AbResult::kCorrupt;
  stmt.Bind(1, list);
  stmt.Bind(2, member);
  const int rc = stmt.Step();
  return rc == SQLITE_CONSTRAINT ? AbResult::kNotFound : ResultOf(rc);
}

AbResult AbDatabase::RemoveMember(int64_t list, int64_t member) {
  Statement stmt(db_, "DELETE FROM members WHERE list = ?1 AND member = ?2");
  if (!stmt.ok()) return AbResult::kCorrupt;
  stmt.Bind(1, list);
  stmt.Bind(2, member);
  const int rc = stmt.Step();
  if (rc != SQLITE_DONE) return ResultOf(rc);
  return sqlite3_changes(db_) > 0 ? AbResult::kOk : AbResult::kNotFound;
}

AbResult AbDatabase::Remove(int64_t id) {
  Statement stmt(db_, "DELETE FROM objects WHERE id = ?1");
  if (!stmt.ok()) return AbResult::kCorrupt;
  stmt.Bind(1, id);
  const int rc = stmt.Step();
  if (rc != SQLITE_DONE) return ResultOf(rc);
  return sqlite3_changes(db_) > 0 ? AbResult::kOk : AbResult::kNotFound;
}

AbResult AbDatabase::SetSearchPath(const std::vector<int64_t>& containers) {
  return Atomically(db_, [&] {
    AbResult r = Execute(db_, "DELETE FROM search_path");
    if (r != AbResult::kOk) return r;
    Statement insert(db_, "INSERT INTO search_path(position, container) VALUES (?1, ?2)");
    if (!insert.ok()) return AbResult::kCorrupt;
    for (size_t i = 0; i < containers.size(); ++i) {
      insert.Reset();
      insert.Bind(1, static_cast<int64_t>(i + 1));
      insert.Bind(2, containers[i]);
      const int rc = insert.Step();
      if (rc == SQLITE_CONSTRAINT) return AbResult::kNotFound;
      if (rc != SQLITE_DONE) return ResultOf(rc);
    }
    return AbResult::kOk;
  });
}

// ---- Transactions -------------------------------------------------------------------------------

AbTransaction::AbTransaction(AbDatabase& db) : db_(db) {
  begun_ = Execute(db_.handle(), "BEGIN IMMEDIATE");
  open_ = begun_ == AbResult::kOk;
}

AbTransaction::~AbTransaction() {
  if (open_) (void)Execute(db_.handle(), "ROLLBACK");
}

AbResult AbTransaction::Commit() {
  if (!open_) return begun_ == AbResult::kOk ? AbResult::kIoError : begun_;
  open_ = false;
  const AbResult result = Execute(db_.handle(), "COMMIT");
  if (result != AbResult::kOk) (void)Execute(db_.handle(), "ROLLBACK");
  return result;
}

}  // namespace qv::addrbook

// Sections: value encoding; opening and the schema; reading; writing.
#include "addrbook/ab_database.h"

#include <cstring>

#include "mapi/mapi.h"

namespace qv::addrbook {
namespace {

constexpr int kSchemaVersion = 1;
constexpr int kApplicationId = 0x51564142;  // 'QVAB'

// Deleting an object removes its children, properties, memberships and search path entries through
// the cascades, which SQLite carries out only while foreign_keys is on. The value column has BLOB
// affinity, so a value keeps the storage class it was bound with, which ColumnValue relies on.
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

// A constraint failure means a row pointed at an object that does not exist.
HRESULT StepResult(mapi::Statement& stmt) {
  const int rc = stmt.Step();
  // The mask keeps the primary code of an extended result: SQLITE_CONSTRAINT_FOREIGNKEY is 787, or
  // 0x313, and its low byte 0x13 is SQLITE_CONSTRAINT.
  if ((rc & 0xFF) == SQLITE_CONSTRAINT) return MAPI_E_NOT_FOUND;
  const HRESULT hr = mapi::SqliteResult(rc);
  return hr == MAPI_E_CORRUPT_STORE ? MAPI_E_CORRUPT_DATA : hr;
}

// Runs `body` as one whole operation: a savepoint, or joined to the caller's transaction.
template <typename Body>
HRESULT Atomically(mapi::Database& db, Body body) {
  mapi::Transaction transaction(db);
  if (FAILED(transaction.status())) return transaction.status();
  const HRESULT hr = body();
  if (FAILED(hr)) return hr;
  return transaction.Commit();
}

// ---- Value encoding -----------------------------------------------------------------------------
// Scalars use SQLite's own types (integer, real, text, blob).  Multi-valued values are one blob:
// a 32-bit count, then each element: 8 bytes for numbers and times, or a 32-bit length and the
// bytes for texts, binaries and GUIDs.  Integers are little-endian.

bool IsIntegerType(ULONG type) {
  // The encoder and the decoder both choose the layout by this test and the next, so moving a type
  // from one group to another can make values already stored unreadable.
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
bool GetU32(std::string_view in, size_t& pos, uint32_t* v) {
  // The position is compared with the size first; otherwise the unsigned subtraction could wrap
  // and pass.
  if (pos > in.size() || in.size() - pos < 4) return false;
  *v = 0;
  for (int i = 0; i < 4; ++i) {
    *v |= static_cast<uint32_t>(static_cast<unsigned char>(in[pos + i])) << (8 * i);
  }
  pos += 4;
  return true;
}
bool GetU64(std::string_view in, size_t& pos, uint64_t* v) {
  if (pos > in.size() || in.size() - pos < 8) return false;
  *v = 0;
  for (int i = 0; i < 8; ++i) {
    *v |= static_cast<uint64_t>(static_cast<unsigned char>(in[pos + i])) << (8 * i);
  }
  pos += 8;
  return true;
}

// Two PT_LONG values take 4 + 2 * 8 = 20 bytes; the texts "ab" and "" take 4 + (4 + 2) + (4 + 0) =
// 14.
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

// Reads back what EncodeMultiValue wrote. Elements are appended, so *out must come in without any.
// False means that the blob is too short or has bytes left over; *out may then already hold some
// elements.
bool DecodeMultiValue(std::string_view in, ULONG mvType, store::Value* out) {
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
      element.bytes = std::string(in.substr(pos, length));
      pos += length;
    }
    out->values.push_back(std::move(element));
  }
  return pos == in.size();
}

// Each branch has its counterpart in ColumnValue, and the two must change together. The
// multi-valued flag is tested first, because the types after it are compared without the flag. A
// type that is neither number nor text, such as PT_BINARY, goes in as a blob.
void BindValue(mapi::Statement& stmt, int index, const store::Value& value) {
  if ((value.type & MV_FLAG) != 0) {
    const std::string blob = EncodeMultiValue(value);
    stmt.BindBlob(index, blob.data(), blob.size());
  } else if (IsIntegerType(value.type)) {
    stmt.Bind(index, value.integer);
  } else if (IsRealType(value.type)) {
    stmt.Bind(index, value.real);
  } else if (value.type == PT_STRING8 || value.type == PT_UNICODE) {
    stmt.Bind(index, std::string_view(value.bytes));
  } else {
    stmt.BindBlob(index, value.bytes.data(), value.bytes.size());
  }
}

bool ColumnValue(const mapi::Statement& stmt, int column, ULONG type, store::Value* out) {
  out->type = type;
  if ((type & MV_FLAG) != 0) return DecodeMultiValue(stmt.Blob(column), type, out);
  if (IsIntegerType(type)) {
    // The type comes from the tag and not from the row, so another storage class here means
    // damaged data, which SQLite would otherwise convert silently. Reals refuse only NULL.
    if (stmt.Type(column) != SQLITE_INTEGER) return false;
    out->integer = stmt.Int(column);
  } else if (IsRealType(type)) {
    if (stmt.IsNull(column)) return false;
    out->real = stmt.Real(column);
  } else if (type == PT_STRING8 || type == PT_UNICODE) {
    out->bytes = std::string(stmt.Text(column));
  } else {
    out->bytes = std::string(stmt.Blob(column));
  }
  return true;
}

}  // namespace

// ---- Opening ------------------------------------------------------------------------------------

HRESULT AbDatabase::Open(const std::filesystem::path& path, std::unique_ptr<AbDatabase>* out) {
  out->reset();
  std::unique_ptr<AbDatabase> database(new AbDatabase);
  mapi::Database& db = database->db_;
  HRESULT hr = db.Open(path, true);
  if (FAILED(hr)) return hr == MAPI_E_CORRUPT_STORE ? MAPI_E_CORRUPT_DATA : hr;
  hr = db.Exec("PRAGMA foreign_keys = ON");
  if (FAILED(hr)) return hr == MAPI_E_CORRUPT_STORE ? MAPI_E_CORRUPT_DATA : hr;

  mapi::Statement stamp = db.Prepare(
      "SELECT (SELECT application_id FROM pragma_application_id), "
      "(SELECT user_version FROM pragma_user_version), "
      "(SELECT count(*) FROM sqlite_master)");
  if (!stamp || stamp.Step() != SQLITE_ROW) return MAPI_E_CORRUPT_DATA;
  const int64_t applicationId = stamp.Int(0);
  const int64_t schemaVersion = stamp.Int(1);
  const int64_t objects = stamp.Int(2);
  // Lets go of the SELECT, which still stands on its row, before the schema or the journal mode is
  // changed.
  stamp = mapi::Statement();
  // Only a file with no stamps and no schema objects is taken as new. One that has tables but no
  // application id is some other database and is refused below instead of being filled.
  if (applicationId == 0 && schemaVersion == 0 && objects == 0) {
    // Schema and stamps are written together, so a creation that breaks off does not leave tables
    // without stamps, which later opens would refuse.
    hr = Atomically(db, [&] {
      HRESULT r = db.Exec(kSchema);
      // Both stamps are constants of the code.
      if (SUCCEEDED(r)) r = db.Exec("PRAGMA application_id = 1364607298");
      if (SUCCEEDED(r)) r = db.Exec("PRAGMA user_version = 1");
      return r;
    });
    if (FAILED(hr)) return hr;
  } else if (applicationId != kApplicationId || schemaVersion != kSchemaVersion) {
    return MAPI_E_CORRUPT_DATA;
  }
  (void)db.Exec("PRAGMA journal_mode = WAL");
  *out = std::move(database);
  return S_OK;
}

// ---- Reading ------------------------------------------------------------------------------------

HRESULT AbDatabase::LoadProperties(AbObject* object) {
  mapi::Statement& stmt =
      db_.Cached("SELECT tag, value FROM properties WHERE object = ?1 ORDER BY tag");
  if (!stmt) return MAPI_E_CORRUPT_DATA;
  stmt.Bind(1, object->id);
  int rc;
  while ((rc = stmt.Step()) == SQLITE_ROW) {
    store::Property property;
    property.tag = static_cast<ULONG>(stmt.Int(0));
    if (!ColumnValue(stmt, 1, PROP_TYPE(property.tag), &property.value)) {
      // The statement is cached and used again by later calls, so it is reset on this way out too;
      // left on a row, it would keep its read open.
      stmt.Reset();
      return MAPI_E_CORRUPT_DATA;
    }
    object->properties.push_back(std::move(property));
  }
  stmt.Reset();
  return mapi::SqliteResult(rc);
}

HRESULT AbDatabase::Objects(const char* sql, int64_t key, std::vector<AbObject>* out) {
  out->clear();
  {
    mapi::Statement& stmt = db_.Cached(sql);
    if (!stmt) return MAPI_E_CORRUPT_DATA;
    stmt.Bind(1, key);
    int rc;
    while ((rc = stmt.Step()) == SQLITE_ROW) {
      AbObject object;
      object.id = stmt.Int(0);
      object.kind = static_cast<ULONG>(stmt.Int(1));
      object.parent = stmt.Int(2);
      object.label = std::string(stmt.Text(3));
      out->push_back(std::move(object));
    }
    stmt.Reset();
    if (rc != SQLITE_DONE) return mapi::SqliteResult(rc);
  }
  // The rows are read to the end and their statement reset before any properties are loaded, so
  // the two cached statements are not stepped in turns. If loading fails, *out holds objects whose
  // properties are incomplete.
  for (auto& object : *out) {
    const HRESULT hr = LoadProperties(&object);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

HRESULT AbDatabase::Containers(int64_t parent, std::vector<AbObject>* out) {
  // Kind 4 is MAPI_ABCONT. Parent 0 selects the top-level containers, whose stored parent is NULL
  // and which coalesce turns into 0.
  return Objects(
      "SELECT id, kind, coalesce(parent, 0), label FROM objects "
      "WHERE coalesce(parent, 0) = ?1 AND kind = 4 ORDER BY id",
      parent, out);
}

HRESULT AbDatabase::Entries(int64_t container, std::vector<AbObject>* out) {
  // The parent is compared without coalesce, so 0 does not find the top-level objects: a NULL
  // parent equals no number.
  return Objects(
      "SELECT id, kind, coalesce(parent, 0), label FROM objects "
      "WHERE parent = ?1 AND kind <> 4 ORDER BY id",
      container, out);
}

HRESULT AbDatabase::Members(int64_t list, std::vector<AbObject>* out) {
  return Objects(
      "SELECT o.id, o.kind, coalesce(o.parent, 0), o.label FROM members m "
      "JOIN objects o ON o.id = m.member WHERE m.list = ?1 ORDER BY m.position",
      list, out);
}

HRESULT AbDatabase::Get(int64_t id, AbObject* out) {
  std::vector<AbObject> found;
  const HRESULT hr =
      Objects("SELECT id, kind, coalesce(parent, 0), label FROM objects WHERE id = ?1", id, &found);
  if (FAILED(hr)) return hr;
  if (found.empty()) return MAPI_E_NOT_FOUND;
  *out = std::move(found.front());
  return S_OK;
}

HRESULT AbDatabase::SearchPath(std::vector<int64_t>* out) {
  out->clear();
  mapi::Statement& stmt = db_.Cached("SELECT container FROM search_path ORDER BY position");
  if (!stmt) return MAPI_E_CORRUPT_DATA;
  int rc;
  while ((rc = stmt.Step()) == SQLITE_ROW) out->push_back(stmt.Int(0));
  stmt.Reset();
  return mapi::SqliteResult(rc);
}

// ---- Writing ------------------------------------------------------------------------------------

HRESULT AbDatabase::Create(ULONG kind, int64_t parent, const std::string& label,
                           const std::vector<store::Property>& properties, int64_t* id) {
  return Atomically(db_, [&] {
    mapi::Statement& insert =
        db_.Cached("INSERT INTO objects(kind, parent, label) VALUES (?1, ?2, ?3)");
    if (!insert) return MAPI_E_CORRUPT_DATA;
    insert.Bind(1, static_cast<int64_t>(kind));
    // Parent 0 is not bound, since the foreign key would take a stored 0 as a reference to an
    // object with that id. The readers give a NULL parent back as 0.
    if (parent != 0) insert.Bind(2, parent);
    insert.Bind(3, std::string_view(label));
    const HRESULT hr = StepResult(insert);
    insert.Reset();
    if (FAILED(hr)) return hr;
    *id = db_.LastInsertId();
    // Update joins this transaction, so the object is not kept without its properties. *id is
    // already set when Update fails, so it counts only with a success.
    return Update(*id, properties, {});
  });
}

HRESULT AbDatabase::Update(int64_t id, const std::vector<store::Property>& properties,
                           const std::vector<ULONG>& removed) {
  return Atomically(db_, [&] {
    // A property is matched by its id, the upper 16 bits of the tag, whatever its type: setting
    // 0x0037001F removes a stored 0x0037001E, so an object has at most one property for an id.
    const auto removeId = [&](ULONG tag) {
      mapi::Statement& remove =
          db_.Cached("DELETE FROM properties WHERE object = ?1 AND (tag >> 16) = ?2");
      if (!remove) return MAPI_E_CORRUPT_DATA;
      remove.Bind(1, id).Bind(2, static_cast<int64_t>(PROP_ID(tag)));
      const HRESULT hr = StepResult(remove);
      remove.Reset();
      return hr;
    };
    for (ULONG tag : removed) {
      const HRESULT hr = removeId(tag);
      if (FAILED(hr)) return hr;
    }
    for (const auto& property : properties) {
      HRESULT hr = removeId(property.tag);
      if (FAILED(hr)) return hr;
      mapi::Statement& insert =
          db_.Cached("INSERT INTO properties(object, tag, value) VALUES (?1, ?2, ?3)");
      if (!insert) return MAPI_E_CORRUPT_DATA;
      insert.Bind(1, id).Bind(2, static_cast<int64_t>(property.tag));
      BindValue(insert, 3, property.value);
      hr = StepResult(insert);
      insert.Reset();
      if (FAILED(hr)) return hr;
    }
    return S_OK;
  });
}

HRESULT AbDatabase::Delete(int64_t id) {
  mapi::Statement& stmt = db_.Cached("DELETE FROM objects WHERE id = ?1");
  if (!stmt) return MAPI_E_CORRUPT_DATA;
  stmt.Bind(1, id);
  HRESULT hr = StepResult(stmt);
  stmt.Reset();
  // A DELETE that matches no row is a success for SQLite, so the change count tells whether the
  // object existed.
  if (SUCCEEDED(hr) && db_.Changes() == 0) hr = MAPI_E_NOT_FOUND;
  return hr;
}

HRESULT AbDatabase::AddMember(int64_t list, int64_t member) {
  // The aggregate gives one row even for an empty list, so the first member gets position 1; with
  // positions 1, 2 and 5 the next is 6. Gaps left by deleted members are not filled.
  mapi::Statement& stmt = db_.Cached(
      "INSERT INTO members(list, position, member) SELECT ?1, "
      "coalesce(max(position), 0) + 1, ?2 FROM members WHERE list = ?1");
  if (!stmt) return MAPI_E_CORRUPT_DATA;
  stmt.Bind(1, list).Bind(2, member);
  const HRESULT hr = StepResult(stmt);
  stmt.Reset();
  return hr;
}

HRESULT AbDatabase::SetSearchPath(const std::vector<int64_t>& containers) {
  return Atomically(db_, [&] {
    // The old path goes first, because the new positions start from 1 again and would collide with
    // the primary key. An id that names no object ends the loop with MAPI_E_NOT_FOUND, before
    // anything is committed.
    HRESULT hr = db_.Exec("DELETE FROM search_path");
    for (size_t i = 0; SUCCEEDED(hr) && i < containers.size(); ++i) {
      mapi::Statement& insert =
          db_.Cached("INSERT INTO search_path(position, container) VALUES (?1, ?2)");
      if (!insert) return MAPI_E_CORRUPT_DATA;
      insert.Bind(1, static_cast<int64_t>(i + 1)).Bind(2, containers[i]);
      hr = StepResult(insert);
      insert.Reset();
    }
    return hr;
  });
}

}  // namespace qv::addrbook

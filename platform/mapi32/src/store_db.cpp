// The message-store file.
//
// Sections: schema; creating and opening; SQL functions; the consistency check; bulk mode;
// folders; property rows (encoding, loading, saving, blobs); messages; recipients and
// attachments; named properties.
#include "store_db.h"

#include <sys/random.h>

#include <chrono>
#include <cstring>

#include "mapi/mapi_codes.h"
#include "mapi/mapi_flags.h"
#include "mapi/mapi_tags.h"
#include "mapi/qv_admin.h"
#include "prop_value.h"
#include "text_fold.h"
#include "wide_string.h"

namespace qv::mapi {

// Keeps a message store in one SQLite file, with properties as rows and large values in a separate
// blobs table. Create builds a store; Open checks the file, upgrades an older schema and registers
// the SQL functions that triggers and queries call. Loading turns rows into property bags through
// ReadPropRows and DecodeScalar, and saving turns bags into rows through SaveProps and BindScalar.
// Triggers keep folder counters and blob rows in step, except that bulk mode leaves inserts
// uncounted until EndBulk. The order of this array is fixed: WriteMessageRow binds entry i to
// parameter 9 + i.
const HotColumn kHotColumns[] = {
    {PR_SUBJECT_A, "subject"},
    {PR_SENT_REPRESENTING_NAME_A, "sender_name"},
    {PR_MESSAGE_CLASS_A, "class"},
    {PR_MESSAGE_DELIVERY_TIME, "delivery_time"},
    {PR_CLIENT_SUBMIT_TIME, "submit_time"},
    {PR_CREATION_TIME, "creation_time"},
    {PR_LAST_MODIFICATION_TIME, "modification_time"},
    {PR_IMPORTANCE, "importance"},
    {PR_SENSITIVITY, "sensitivity"},
    {PR_SENT_REPRESENTING_EMAIL_ADDRESS_A, "sender_email"},
};
// Ten entries, so the hot parameters in WriteMessageRow run from ?9 (subject) to ?18
// (sender_email). A new entry needs a schema column, a parameter in both statement texts there, a
// new number for the id parameter ?19, a query in Check and an upgrade step for existing files.
const size_t kHotColumnCount = sizeof(kHotColumns) / sizeof(kHotColumns[0]);

namespace {

// Must equal the user_version and the schema_version written by kSchema, Create and
// AddSenderAddressColumn. Open takes this version as it is, upgrades version 1 and rejects the
// rest, so raising the number without an upgrade step shuts out existing stores.
constexpr int kSchemaVersion = 2;
constexpr int kApplicationId = 0x51564D53;  // "QVMS"

// ---- Schema --------------------------------------------------------------------------------------

constexpr const char* kSchema = R"sql(
PRAGMA application_id = 1364610387;
PRAGMA user_version = 2;
CREATE TABLE meta(key TEXT PRIMARY KEY, value BLOB) WITHOUT ROWID;
CREATE TABLE folders(
  id INTEGER PRIMARY KEY,
  parent INTEGER REFERENCES folders(id),
  name TEXT NOT NULL,
  comment TEXT NOT NULL DEFAULT '',
  folder_type INTEGER NOT NULL,
  content_count INTEGER NOT NULL DEFAULT 0,
  assoc_count INTEGER NOT NULL DEFAULT 0,
  unread_count INTEGER NOT NULL DEFAULT 0,
  created INTEGER NOT NULL,
  modified INTEGER NOT NULL);
CREATE INDEX folders_parent ON folders(parent, name);
CREATE TABLE messages(
  id INTEGER PRIMARY KEY,
  folder INTEGER NOT NULL REFERENCES folders(id),
  associated INTEGER NOT NULL,
  flags INTEGER NOT NULL,
  size INTEGER NOT NULL,
  has_attach INTEGER NOT NULL,
  display_to TEXT NOT NULL DEFAULT '',
  display_cc TEXT NOT NULL DEFAULT '',
  display_bcc TEXT NOT NULL DEFAULT '',
  subject TEXT, sender_name TEXT, class TEXT,
  delivery_time INTEGER, submit_time INTEGER, creation_time INTEGER, modification_time INTEGER,
  importance INTEGER, sensitivity INTEGER, sender_email TEXT);
CREATE INDEX messages_folder ON messages(folder, associated, id);
CREATE TABLE recipients(
  id INTEGER PRIMARY KEY,
  message INTEGER NOT NULL REFERENCES messages(id) ON DELETE CASCADE,
  row_id INTEGER NOT NULL,
  recipient_type INTEGER,
  email TEXT,
  UNIQUE(message, row_id));
CREATE TABLE attachments(
  id INTEGER PRIMARY KEY,
  message INTEGER NOT NULL REFERENCES messages(id) ON DELETE CASCADE,
  num INTEGER NOT NULL,
  size INTEGER NOT NULL DEFAULT 0,
  UNIQUE(message, num));
CREATE TABLE blobs(id INTEGER PRIMARY KEY, data BLOB NOT NULL);
CREATE TABLE folder_props(
  folder INTEGER NOT NULL REFERENCES folders(id) ON DELETE CASCADE,
  prop INTEGER NOT NULL, seq INTEGER NOT NULL, type INTEGER NOT NULL, value BLOB, blob INTEGER,
  PRIMARY KEY(folder, prop, seq)) WITHOUT ROWID;
CREATE TABLE message_props(
  message INTEGER NOT NULL REFERENCES messages(id) ON DELETE CASCADE,
  prop INTEGER NOT NULL, seq INTEGER NOT NULL, type INTEGER NOT NULL, value BLOB, blob INTEGER,
  PRIMARY KEY(message, prop, seq)) WITHOUT ROWID;
CREATE TABLE recipient_props(
  recipient INTEGER NOT NULL REFERENCES recipients(id) ON DELETE CASCADE,
  prop INTEGER NOT NULL, seq INTEGER NOT NULL, type INTEGER NOT NULL, value BLOB, blob INTEGER,
  PRIMARY KEY(recipient, prop, seq)) WITHOUT ROWID;
CREATE TABLE attachment_props(
  attachment INTEGER NOT NULL REFERENCES attachments(id) ON DELETE CASCADE,
  prop INTEGER NOT NULL, seq INTEGER NOT NULL, type INTEGER NOT NULL, value BLOB, blob INTEGER,
  PRIMARY KEY(attachment, prop, seq)) WITHOUT ROWID;
CREATE TABLE named_props(
  id INTEGER PRIMARY KEY CHECK (id BETWEEN 32768 AND 65534),
  guid BLOB NOT NULL,
  kind INTEGER NOT NULL CHECK (kind IN (0, 1)),
  num INTEGER,
  name TEXT,
  CHECK ((kind = 0 AND num IS NOT NULL AND name IS NULL) OR (kind = 1 AND name IS NOT NULL AND num IS NULL)));
CREATE UNIQUE INDEX named_props_num ON named_props(guid, num) WHERE kind = 0;
CREATE UNIQUE INDEX named_props_name ON named_props(guid, name) WHERE kind = 1;
CREATE TRIGGER folder_props_blob AFTER DELETE ON folder_props WHEN old.blob IS NOT NULL
  BEGIN DELETE FROM blobs WHERE id = old.blob; END;
CREATE TRIGGER message_props_blob AFTER DELETE ON message_props WHEN old.blob IS NOT NULL
  BEGIN DELETE FROM blobs WHERE id = old.blob; END;
CREATE TRIGGER recipient_props_blob AFTER DELETE ON recipient_props WHEN old.blob IS NOT NULL
  BEGIN DELETE FROM blobs WHERE id = old.blob; END;
CREATE TRIGGER attachment_props_blob AFTER DELETE ON attachment_props WHEN old.blob IS NOT NULL
  BEGIN DELETE FROM blobs WHERE id = old.blob; END;
CREATE TRIGGER messages_count_insert AFTER INSERT ON messages WHEN NOT qv_bulk() BEGIN
  UPDATE folders SET content_count = content_count + (new.associated = 0),
                     assoc_count = assoc_count + (new.associated <> 0),
                     unread_count = unread_count + (new.associated = 0 AND (new.flags & 1) = 0)
  WHERE id = new.folder;
END;
CREATE TRIGGER messages_count_delete AFTER DELETE ON messages BEGIN
  UPDATE folders SET content_count = content_count - (old.associated = 0),
                     assoc_count = assoc_count - (old.associated <> 0),
                     unread_count = unread_count - (old.associated = 0 AND (old.flags & 1) = 0)
  WHERE id = old.folder;
END;
CREATE TRIGGER messages_count_flags AFTER UPDATE OF flags ON messages
  WHEN old.associated = 0 AND ((old.flags & 1) <> (new.flags & 1)) BEGIN
  UPDATE folders SET unread_count = unread_count + ((old.flags & 1) - (new.flags & 1))
  WHERE id = new.folder;
END;
)sql";

// The seven columns come in the order ReadPropRows reads them by index, and ORDER BY prop, seq
// keeps the elements of a multi-valued property together. The blob's data is not fetched, only its
// length. The cast to BLOB makes length() count bytes: for a text it would count characters, so an
// accented letter of two UTF-8 bytes would count as 1.
constexpr const char* kLoadProps[] = {
    "SELECT folder, prop, seq, type, value, blob, length(CAST((SELECT data FROM blobs WHERE id = "
    "blob) AS BLOB)) "
    "FROM folder_props WHERE folder = ?1 ORDER BY prop, seq",
    "SELECT message, prop, seq, type, value, blob, length(CAST((SELECT data FROM blobs WHERE id = "
    "blob) AS BLOB)) "
    "FROM message_props WHERE message = ?1 ORDER BY prop, seq",
    "SELECT recipient, prop, seq, type, value, blob, length(CAST((SELECT data FROM blobs WHERE id "
    "= blob) AS BLOB)) "
    "FROM recipient_props WHERE recipient = ?1 ORDER BY prop, seq",
    "SELECT attachment, prop, seq, type, value, blob, length(CAST((SELECT data FROM blobs WHERE id "
    "= blob) AS BLOB)) "
    "FROM attachment_props WHERE attachment = ?1 ORDER BY prop, seq",
};
// Removes every seq row of one property. The AFTER DELETE triggers of the schema then drop the
// blob row such a property points to, so callers never delete from blobs themselves.
constexpr const char* kDeleteProp[] = {
    "DELETE FROM folder_props WHERE folder = ?1 AND prop = ?2",
    "DELETE FROM message_props WHERE message = ?1 AND prop = ?2",
    "DELETE FROM recipient_props WHERE recipient = ?1 AND prop = ?2",
    "DELETE FROM attachment_props WHERE attachment = ?1 AND prop = ?2",
};

// The value picks the entry in kLoadProps, kDeleteProp, kPropTableNames and kOwnerColumns, so
// these four arrays share one order: folder, message, recipient, attachment.
int Index(PropTable t) { return static_cast<int>(t); }

// Runs a statement whose rows, if it gives any, are of no interest. The result is worked out
// before Reset, and the reset leaves a cached statement ready for its next use. LastInsertId and
// Changes still describe this statement afterwards, which several callers rely on.
HRESULT StepDone(Statement& s) {
  int rc = s.Step();
  HRESULT hr = rc == SQLITE_DONE ? S_OK : (rc == SQLITE_ROW ? S_OK : SqliteResult(rc));
  s.Reset();
  return hr;
}

// Joins the two halves into one signed number, so that times compare and sort as plain integers in
// SQL. High 1 and low 2 give 4294967296 + 2 = 4294967298. IntToFileTime is the exact inverse.
int64_t FileTimeToInt(const FILETIME& ft) {
  return static_cast<int64_t>((uint64_t{ft.dwHighDateTime} << 32) | ft.dwLowDateTime);
}

// Goes through an unsigned value so that the right shift brings in zero bits and no copies of the
// sign. 4294967298 splits back into high 1 and low 2.
FILETIME IntToFileTime(int64_t v) {
  auto u = static_cast<uint64_t>(v);
  FILETIME ft;
  ft.dwLowDateTime = static_cast<DWORD>(u & 0xFFFFFFFFu);
  ft.dwHighDateTime = static_cast<DWORD>(u >> 32);
  return ft;
}

// Counts UTF-16 units up to the terminator, not characters: a surrogate pair counts as 2. A null
// pointer gives 0, so VariableBytes can treat a missing string as an empty one.
size_t WideLen(LPCWSTR s) {
  size_t n = 0;
  while (s && s[n]) ++n;
  return n;
}

// ---- Encoding of values as rows --------------------------------------------------------------------

// The bytes of a variable-length scalar (texts without terminator), or empty for fixed types.
std::string_view VariableBytes(ULONG type, const SPropValue& e) {
  // The views point into the value itself, so they last only as long as its buffers do. SaveProps
  // compares their size with kInlineValueLimit to choose between a property row and the blob
  // table.
  switch (type) {
    case PT_STRING8:
      return TextOf(e);
    case PT_UNICODE:
      // The length is in bytes, two for each UTF-16 unit: "AB" gives 4. The units are stored as
      // they lie in memory, and DecodeScalar copies them back the same way.
      return std::string_view(reinterpret_cast<const char*>(e.Value.lpszW),
                              WideLen(e.Value.lpszW) * sizeof(WCHAR));
    case PT_BINARY:
      return std::string_view(reinterpret_cast<const char*>(e.Value.bin.lpb), e.Value.bin.cb);
    case PT_CLSID:
      return e.Value.lpguid
                 ? std::string_view(reinterpret_cast<const char*>(e.Value.lpguid), sizeof(GUID))
                 : std::string_view();
    // Fixed-size types report no bytes, so SaveProps never moves them to the blob table.
    default:
      return std::string_view();
  }
}

void BindScalar(Statement& s, int col, ULONG type, const SPropValue& e) {
  // Chooses the SQLite storage class for each type, and DecodeScalar must read back with the
  // matching accessor. Integers, flags and times become INTEGER and floating types REAL. A change
  // here alters the file format for existing stores, and the hot columns with it, since
  // WriteMessageRow binds through this function too.
  switch (type) {
    case PT_I2:
      s.Bind(col, int64_t{e.Value.i});
      break;
    case PT_LONG:
      s.Bind(col, int64_t{e.Value.l});
      break;
    case PT_BOOLEAN:
      // Any nonzero flag is stored as 1, so comparisons in SQL need to know only 0 and 1.
      s.Bind(col, int64_t{e.Value.b != 0});
      break;
    case PT_ERROR:
      s.Bind(col, int64_t{e.Value.err});
      break;
    case PT_I8:
      s.Bind(col, int64_t{e.Value.li.QuadPart});
      break;
    case PT_CURRENCY:
      s.Bind(col, int64_t{e.Value.cur.int64});
      break;
    case PT_SYSTIME:
      s.Bind(col, FileTimeToInt(e.Value.ft));
      break;
    case PT_R4:
      s.Bind(col, double{e.Value.flt});
      break;
    case PT_DOUBLE:
      s.Bind(col, e.Value.dbl);
      break;
    case PT_APPTIME:
      s.Bind(col, e.Value.at);
      break;
    case PT_STRING8:
      // Stored as TEXT and not as a blob, so that the text collations registered by
      // RegisterFunctions apply to it and the hot copies compare equal to it in Check.
      s.Bind(col, TextOf(e));
      break;
    default: {
      // Unicode strings, binaries and GUIDs are stored as raw blobs. A type that VariableBytes
      // does not know ends up here as an empty blob, and DecodeScalar answers MAPI_E_CORRUPT_STORE
      // for it when it is read back.
      std::string_view bytes = VariableBytes(type, e);
      s.BindBlob(col, bytes.data(), bytes.size());
    }
  }
}

// Decodes one stored scalar (column col of s) into e, allocating on parent.
HRESULT DecodeScalar(const Statement& s, int col, ULONG type, SPropValue* e, void* parent) {
  // Fixed-size values are held in e itself and need no allocation, so these cases cannot fail. The
  // narrowing casts undo the widening to 64 bits done by BindScalar.
  switch (type) {
    case PT_I2:
      e->Value.i = static_cast<SHORT>(s.Int(col));
      return S_OK;
    case PT_LONG:
      e->Value.l = static_cast<LONG>(s.Int(col));
      return S_OK;
    case PT_BOOLEAN:
      e->Value.b = s.Int(col) != 0;
      return S_OK;
    case PT_ERROR:
      e->Value.err = static_cast<SCODE>(s.Int(col));
      return S_OK;
    case PT_I8:
      e->Value.li.QuadPart = s.Int(col);
      return S_OK;
    case PT_CURRENCY:
      e->Value.cur.int64 = s.Int(col);
      return S_OK;
    case PT_SYSTIME:
      e->Value.ft = IntToFileTime(s.Int(col));
      return S_OK;
    case PT_R4:
      e->Value.flt = static_cast<FLOAT>(s.Real(col));
      return S_OK;
    case PT_DOUBLE:
      e->Value.dbl = s.Real(col);
      return S_OK;
    case PT_APPTIME:
      e->Value.at = s.Real(col);
      return S_OK;
    default:
      break;
  }
  // The accessor follows the way BindScalar stored the value: PT_STRING8 as text, the others as
  // blobs. The view belongs to the statement and lasts only until its next step or reset, so each
  // case below copies the bytes to memory attached to parent.
  std::string_view bytes = type == PT_STRING8 ? s.Text(col) : s.Blob(col);
  switch (type) {
    case PT_STRING8: {
      char* p = AllocateMore<char>(bytes.size() + 1, parent);
      if (!p) return MAPI_E_NOT_ENOUGH_MEMORY;
      std::memcpy(p, bytes.data(), bytes.size());
      e->Value.lpszA = p;
      return S_OK;
    }
    case PT_UNICODE: {
      // Rounds down to whole UTF-16 units, so 5 stored bytes give 2 units and the odd byte is
      // dropped. This can happen when LoadPropsOf cuts a long value at an odd number of bytes.
      size_t n = bytes.size() / sizeof(WCHAR);
      auto* p = AllocateMore<WCHAR>((n + 1) * sizeof(WCHAR), parent);
      if (!p) return MAPI_E_NOT_ENOUGH_MEMORY;
      std::memcpy(p, bytes.data(), n * sizeof(WCHAR));
      e->Value.lpszW = p;
      return S_OK;
    }
    case PT_BINARY: {
      auto* p = AllocateMore<BYTE>(bytes.size(), parent);
      if (!p) return MAPI_E_NOT_ENOUGH_MEMORY;
      std::memcpy(p, bytes.data(), bytes.size());
      e->Value.bin.cb = static_cast<ULONG>(bytes.size());
      e->Value.bin.lpb = p;
      return S_OK;
    }
    case PT_CLSID: {
      auto* p = AllocateMore<GUID>(sizeof(GUID), parent);
      if (!p) return MAPI_E_NOT_ENOUGH_MEMORY;
      // Copies no more than a GUID holds, whatever the length of the stored blob, so an overlong
      // value cannot run past the allocation.
      std::memcpy(p, bytes.data(), std::min(bytes.size(), sizeof(GUID)));
      e->Value.lpguid = p;
      return S_OK;
    }
    default:
      // The stored type is none of those BindScalar writes with meaning, so the row is taken as
      // damage in the file and the whole load fails.
      return MAPI_E_CORRUPT_STORE;
  }
}

// The size of one element in a multi-valued array, used by ReadPropRows to lay the elements side
// by side. Strings count as a pointer and binaries as an SBinary, because the array holds just
// these; the characters and bytes stay in their own allocations.
size_t ScalarSize(ULONG type) {
  switch (type) {
    case PT_I2:
      return sizeof(SHORT);
    case PT_LONG:
      return sizeof(LONG);
    case PT_R4:
      return sizeof(FLOAT);
    case PT_DOUBLE:
    case PT_APPTIME:
      return sizeof(double);
    case PT_CURRENCY:
      return sizeof(CURRENCY);
    case PT_SYSTIME:
      return sizeof(FILETIME);
    case PT_I8:
      return sizeof(LARGE_INTEGER);
    case PT_CLSID:
      return sizeof(GUID);
    case PT_STRING8:
      return sizeof(LPSTR);
    case PT_UNICODE:
      return sizeof(LPWSTR);
    case PT_BINARY:
      return sizeof(SBinary);
    default:
      return 0;
  }
}

// Where the element array of a multi-valued value lives: the count and the array pointer.
void MultiValueArray(SPropValue* v, ULONG** count, void*** array) {
  // Every multi-value array member starts with cValues followed by the pointer.
  auto* raw = reinterpret_cast<SShortArray*>(&v->Value);
  *count = &raw->cValues;
  *array = reinterpret_cast<void**>(&raw->lpi);
}

}  // namespace

// Gives the current time in the form of the time columns, 100 ns units since 1601. The constant is
// 11644473600 s times 10000000 units, so the Unix epoch itself gives 116444736000000000 and one
// second later gives 10000000 more.
int64_t NowFileTime() {
  using namespace std::chrono;
  // FILETIME counts 100 ns from 1601; the Unix epoch is 11644473600 s later.
  auto since1970 = duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count() / 100;
  return since1970 + int64_t{116444736000000000};
}

// ---- Creating and opening ------------------------------------------------------------------------

HRESULT StoreDb::Create(const std::filesystem::path& path, const std::string& displayName,
                        ULONG flags) {
  // The filesystem calls below take this error code instead of throwing. Only the result of the
  // rename is tested; the removals are best effort, and a file that was not there is no error.
  std::error_code ec;
  if (std::filesystem::exists(path, ec)) {
    if (!(flags & QV_STORE_REPLACE)) return MAPI_E_COLLISION;
    std::filesystem::remove(path, ec);
    // The side files go with the database. A write-ahead log left from the old store would lie
    // beside the new file of the same name, where SQLite would look for it at the next open.
    std::filesystem::remove(path.string() + "-wal", ec);
    std::filesystem::remove(path.string() + "-shm", ec);
  }
  // Build under a temporary name and rename, so that a failure leaves no half-made store.
  std::filesystem::path temp = path.string() + ".creating";
  // Clears what an interrupted earlier creation left under the temporary name; otherwise the
  // schema would meet tables that already exist and fail.
  std::filesystem::remove(temp, ec);
  HRESULT hr = S_OK;
  {
    // The inner block ends the connection before the rename below, so that SQLite has closed the
    // file, and its log with it, when the name changes.
    Database db;
    // A creation that reports "not found" would mislead the caller, who asked for a file that need
    // not exist, so this result becomes MAPI_E_NO_ACCESS.
    if (FAILED(hr = db.Open(temp, true))) return hr == MAPI_E_NOT_FOUND ? MAPI_E_NO_ACCESS : hr;
    // Has to precede BEGIN: SQLite ignores a change of foreign_keys inside a transaction. The
    // setting belongs to the connection and not to the file, which is why Open sets it again.
    hr = db.Exec("PRAGMA foreign_keys = ON");
    // The tables, the first folders and the meta rows are written in one transaction. It is
    // started by plain SQL and not by Database::Begin, so it must be ended by plain SQL as well.
    if (SUCCEEDED(hr)) hr = db.Exec("BEGIN IMMEDIATE");
    if (SUCCEEDED(hr)) hr = db.Exec(kSchema);
    StoreGuid guid{};
    // A short read counts as failure too, because a partly filled GUID would keep zero bytes.
    if (SUCCEEDED(hr) &&
        getrandom(guid.data(), guid.size(), 0) != static_cast<ssize_t>(guid.size())) {
      hr = MAPI_E_CALL_FAILED;
    }
    int64_t now = NowFileTime();
    // Both helpers return at once when hr already holds a failure, and store their own result in
    // it. The calls below can therefore stand in a row without tests, and the first failure is the
    // one reported.
    auto folder = [&](int64_t parent, const char* name, ULONG type, int64_t* id) {
      if (FAILED(hr)) return;
      Statement s = db.Prepare(
          "INSERT INTO folders(parent, name, folder_type, created, modified) VALUES(?1, ?2, ?3, "
          "?4, ?4)");
      // Parent 0 means no parent and is stored as NULL. A literal 0 would break the foreign key,
      // since no folder has that id. ReadFolderRow turns the NULL back into 0.
      if (parent)
        s.Bind(1, parent);
      else
        s.BindNull(1);
      s.Bind(2, std::string_view(name)).Bind(3, int64_t{type}).Bind(4, now);
      hr = StepDone(s);
      *id = db.LastInsertId();
    };
    auto meta = [&](const char* key, auto value) {
      if (FAILED(hr)) return;
      Statement s = db.Prepare("INSERT INTO meta(key, value) VALUES(?1, ?2)");
      s.Bind(1, std::string_view(key));
      // The type of the argument decides the storage: an int64_t becomes an INTEGER, anything else
      // a blob of its bytes. Number arguments must therefore be exactly int64_t, as in
      // int64_t{kSchemaVersion}; a plain int has no data() and would not compile.
      if constexpr (std::is_same_v<decltype(value), int64_t>) {
        s.Bind(2, value);
      } else {
        s.BindBlob(2, value.data(), value.size());
      }
      hr = StepDone(s);
    };
    // Ids of folders that the flags leave out stay 0 and are written to meta as 0. After opening,
    // validFolderMask leaves out the bit of such a folder.
    int64_t root = 0, ipm = 0, views = 0, common = 0;
    folder(0, "", FOLDER_ROOT, &root);
    // Without an IPM tree the views are left out as well, whatever QV_STORE_NO_VIEWS says, because
    // that test is nested in this one.
    if (!(flags & QV_STORE_NO_IPM_TREE)) {
      folder(root, "Top of Information Store", FOLDER_GENERIC, &ipm);
      if (!(flags & QV_STORE_NO_VIEWS)) {
        folder(root, "Views", FOLDER_GENERIC, &views);
        folder(root, "Common Views", FOLDER_GENERIC, &common);
      }
    }
    meta("schema_version", int64_t{kSchemaVersion});
    meta("store_guid", std::string_view(reinterpret_cast<const char*>(guid.data()), guid.size()));
    meta("display_name", std::string_view(displayName));
    meta("root", root);
    meta("ipm_subtree", ipm);
    meta("views", views);
    meta("common_views", common);
    if (SUCCEEDED(hr)) hr = db.Exec("COMMIT");
    // SQLite cannot switch to WAL inside a transaction, so this follows COMMIT. The mode is
    // recorded in the file, and Open does not have to set it.
    if (SUCCEEDED(hr)) hr = db.Exec("PRAGMA journal_mode = WAL");
  }
  // The store gets its real name only after every step has succeeded. The temporary file lies in
  // the same directory, so the rename stays within one file system.
  if (SUCCEEDED(hr)) {
    std::filesystem::rename(temp, path, ec);
    if (ec) hr = MAPI_E_DISK_ERROR;
  }
  if (FAILED(hr)) {
    std::filesystem::remove(temp, ec);
  }
  std::filesystem::remove(temp.string() + "-wal", ec);
  std::filesystem::remove(temp.string() + "-shm", ec);
  return hr;
}

namespace {

// A store of the first schema lacked the sender's address among the hot columns: the column is
// added and filled from the property rows in one transaction, so a failure leaves the file as it
// was.
HRESULT AddSenderAddressColumn(Database& db) {
  // Written in plain SQL because Open calls it before the store is ready for use. An immediate
  // transaction takes the write lock at the start, so a competing writer shows up here and not
  // halfway through the upgrade.
  HRESULT hr = db.Exec("BEGIN IMMEDIATE");
  if (FAILED(hr)) return hr;
  // Fills the column by the rule Check applies later: property 101 with type 30, taken from the
  // row or, when the row has none, from the blob table. Messages without such a property get NULL.
  // Both version numbers change in this transaction, so a file never carries version 2 without the
  // column.
  hr = db.Exec(
      "ALTER TABLE messages ADD COLUMN sender_email TEXT;"
      "UPDATE messages SET sender_email = (SELECT COALESCE(p.value, (SELECT b.data FROM blobs b "
      "WHERE b.id = p.blob)) FROM message_props p WHERE p.message = messages.id AND p.prop = 101 "
      "AND p.seq = 0 AND p.type = 30);"
      "UPDATE meta SET value = 2 WHERE key = 'schema_version';"
      "PRAGMA user_version = 2;");
  if (SUCCEEDED(hr)) hr = db.Exec("COMMIT");
  // Also runs when COMMIT itself failed, since the transaction can still be open then. The result
  // is dropped so that the caller sees the first error.
  if (FAILED(hr)) (void)db.Exec("ROLLBACK");
  return hr;
}

}  // namespace

// The order of steps matters: identify the file, upgrade it, read meta, set up the connection,
// register the functions. The caller's pointer is cleared first and set last, so after a failure
// it is null and the half-opened store is released on return.
HRESULT StoreDb::Open(const std::filesystem::path& path, std::shared_ptr<StoreDb>* out) {
  out->reset();
  std::shared_ptr<StoreDb> store(new StoreDb);
  store->path_ = path;
  if (HRESULT hr = store->db_.Open(path, false); FAILED(hr)) return hr;
  // Read only until the file is known to be a store: a damaged or foreign file is never written.
  Statement check = store->db_.Prepare("PRAGMA application_id");
  if (!check || check.Step() != SQLITE_ROW || check.Int(0) != kApplicationId)
    return MAPI_E_CORRUPT_STORE;
  // Stays -1 when the version cannot be read. That is neither 1 nor the current version, so the
  // file is rejected below.
  int64_t schema = -1;
  {
    Statement version = store->db_.Prepare("PRAGMA user_version");
    if (version && version.Step() == SQLITE_ROW) schema = version.Int(0);
  }
  if (schema == 1) {
    // Only version 1 can be brought up to date, in this one step. A store with a higher version
    // than this code knows is refused and left unwritten.
    if (HRESULT hr = AddSenderAddressColumn(store->db_); FAILED(hr)) return hr;
  } else if (schema != kSchemaVersion) {
    return MAPI_E_CORRUPT_STORE;
  }
  if (FAILED(store->ReadMeta())) return MAPI_E_CORRUPT_STORE;
  if (FAILED(store->db_.Exec("PRAGMA foreign_keys = ON"))) return MAPI_E_CORRUPT_STORE;
  // WAL with NORMAL synchronisation: a commit is atomic and the file never corrupt; a power
  // failure may lose the last commits.  The page cache is bounded at 2 MiB: tables stream their
  // rows, so a larger cache only makes a long read's memory grow with the folder.
  if (FAILED(store->db_.Exec("PRAGMA synchronous = NORMAL; PRAGMA cache_size = -2048"))) {
    return MAPI_E_CORRUPT_STORE;
  }
  // Needed before any message is inserted: the insert trigger calls qv_bulk(), and SQLite refuses
  // a statement whose trigger names an unknown function. The same goes for queries that use the
  // qvsort and qvci collations.
  if (HRESULT hr = store->RegisterFunctions(); FAILED(hr)) return hr;
  *out = std::move(store);
  return S_OK;
}

// Reads every meta row in one pass and ignores unknown keys. It runs before the connection is
// fully set up, so it may use only plain SQL and GetFolder.
HRESULT StoreDb::ReadMeta() {
  Statement s = db_.Prepare("SELECT key, value FROM meta");
  if (!s) return MAPI_E_CORRUPT_STORE;
  // Counts the three keys a store cannot do without: store_guid, display_name and root. The key is
  // the table's primary key, so a duplicate cannot make up for a missing one. The other folder ids
  // are optional.
  int found = 0;
  int rc;
  while ((rc = s.Step()) == SQLITE_ROW) {
    std::string_view key = s.Text(0);
    if (key == "store_guid") {
      std::string_view b = s.Blob(1);
      // The size is tested before the copy, because the blob comes from the file and guid_ has a
      // fixed length.
      if (b.size() != guid_.size()) return MAPI_E_CORRUPT_STORE;
      std::memcpy(guid_.data(), b.data(), b.size());
      ++found;
    } else if (key == "display_name") {
      // Read as a blob because Create stores the name through the branch of its meta helper that
      // binds bytes.
      displayName_ = std::string(s.Blob(1));
      ++found;
    } else if (key == "root") {
      root_ = s.Int(1);
      ++found;
    } else if (key == "ipm_subtree") {
      ipmSubtree_ = s.Int(1);
    } else if (key == "views") {
      views_ = s.Int(1);
    } else if (key == "common_views") {
      commonViews_ = s.Int(1);
    }
  }
  if (rc != SQLITE_DONE || found != 3 || root_ == 0) return MAPI_E_CORRUPT_STORE;
  // The id in meta is only a number; this makes sure that the folder it names exists, so later
  // code can count on a root.
  FolderRow root;
  return GetFolder(root_, &root) == S_OK ? S_OK : MAPI_E_CORRUPT_STORE;
}

ULONG StoreDb::validFolderMask() const {
  // A bit is set only when meta held a nonzero id. A store created without views, for example,
  // answers just FOLDER_IPM_SUBTREE_VALID.
  ULONG mask = 0;
  if (ipmSubtree_) mask |= FOLDER_IPM_SUBTREE_VALID;
  if (views_) mask |= FOLDER_VIEWS_VALID;
  if (commonViews_) mask |= FOLDER_COMMON_VIEWS_VALID;
  return mask;
}

// ---- SQL functions -------------------------------------------------------------------------------

namespace {

// SQLite passes each text with its length and promises no terminator, so the views are built from
// both. As for any collation, the order must be consistent: if it changed between calls, sorts and
// any index built on it would go wrong.
int CollateSort(void*, int na, const void* a, int nb, const void* b) {
  return CompareTextForSort(std::string_view(static_cast<const char*>(a), na),
                            std::string_view(static_cast<const char*>(b), nb));
}

int CollateIgnoreCase(void*, int na, const void* a, int nb, const void* b) {
  return CompareTextIgnoringCase(std::string_view(static_cast<const char*>(a), na),
                                 std::string_view(static_cast<const char*>(b), nb));
}

// qv_content(value, pattern, fuzzy level): 1 when the content restriction holds, else 0.
void ContentFunction(sqlite3_context* ctx, int, sqlite3_value** argv) {
  // A missing value or pattern never matches. The answer is 0 and not NULL, so a NOT around the
  // call in SQL gives true instead of NULL.
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL) {
    sqlite3_result_int(ctx, 0);
    return;
  }
  // The pattern alone decides how both sides are compared: a blob pattern makes the value be read
  // as bytes too.
  bool binary = sqlite3_value_type(argv[1]) == SQLITE_BLOB;
  // The pointer is fetched before the length. Reading a value as text can convert it inside
  // SQLite, and sqlite3_value_bytes then gives the length of the converted form.
  auto bytes = [binary](sqlite3_value* v) {
    const void* p =
        binary ? sqlite3_value_blob(v) : static_cast<const void*>(sqlite3_value_text(v));
    return std::string_view(static_cast<const char*>(p), sqlite3_value_bytes(v));
  };
  std::string_view value = bytes(argv[0]);
  std::string_view pattern = bytes(argv[1]);
  ContentMatch how;
  Fold fold;
  // A fuzzy level that cannot be decoded matches nothing, and the query goes on without an error.
  if (!DecodeFuzzyLevel(static_cast<unsigned long>(sqlite3_value_int64(argv[2])), &how, &fold)) {
    sqlite3_result_int(ctx, 0);
    return;
  }
  // Case and similar folding apply to text only, so binary data is compared byte by byte whatever
  // the level asks for.
  sqlite3_result_int(ctx, MatchContent(value, pattern, how, binary ? Fold::kNone : fold) ? 1 : 0);
}

// qv_bulk(): 1 while the connection is in bulk mode, when folder counters are recounted once at
// the end instead of at every insert.
void BulkFunction(sqlite3_context* ctx, int, sqlite3_value**) {
  // The store registered itself as user data, so the function sees the bulk flag of its own
  // connection at the time of each call.
  auto* store = static_cast<StoreDb*>(sqlite3_user_data(ctx));
  sqlite3_result_int(ctx, store->inBulk() ? 1 : 0);
}

// qv_leaf(token, node, object, kind): a restriction leaf evaluated in C++.
void LeafFunction(sqlite3_context* ctx, int, sqlite3_value** argv) {
  // The arguments only identify things: which registered evaluator, which node of its restriction
  // and which object. The work is done by EvaluateLeaf, which runs while SQLite is in the middle
  // of the calling query, so an evaluator must not reset or rebind that query's statement.
  auto* store = static_cast<StoreDb*>(sqlite3_user_data(ctx));
  bool ok = store->EvaluateLeaf(sqlite3_value_int64(argv[0]), sqlite3_value_int64(argv[1]),
                                sqlite3_value_int64(argv[2]), sqlite3_value_int(argv[3]));
  sqlite3_result_int(ctx, ok ? 1 : 0);
}

}  // namespace

HRESULT StoreDb::RegisterFunctions() {
  sqlite3* db = db_.get();
  // The functions that use the store get `this` as a plain pointer, so the object must not move
  // while the connection is open. Only qv_content is marked deterministic, since its result
  // depends on nothing but its arguments. The other two depend on state of the store, and with
  // that mark SQLite would be free to reuse an earlier answer.
  if (sqlite3_create_collation(db, "qvsort", SQLITE_UTF8, nullptr, CollateSort) != SQLITE_OK ||
      sqlite3_create_collation(db, "qvci", SQLITE_UTF8, nullptr, CollateIgnoreCase) != SQLITE_OK ||
      sqlite3_create_function(db, "qv_content", 3, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                              ContentFunction, nullptr, nullptr) != SQLITE_OK ||
      sqlite3_create_function(db, "qv_leaf", 4, SQLITE_UTF8, this, LeafFunction, nullptr,
                              nullptr) != SQLITE_OK ||
      sqlite3_create_function(db, "qv_bulk", 0, SQLITE_UTF8, this, BulkFunction, nullptr,
                              nullptr) != SQLITE_OK) {
    return MAPI_E_CALL_FAILED;
  }
  return S_OK;
}

// ---- The consistency check -----------------------------------------------------------------------

HRESULT StoreDb::Check() {
  Statement integrity = db_.Prepare("PRAGMA integrity_check");
  if (!integrity || integrity.Step() != SQLITE_ROW || integrity.Text(0) != "ok")
    return MAPI_E_CORRUPT_STORE;
  Statement fk = db_.Prepare("PRAGMA foreign_key_check");
  if (!fk || fk.Step() != SQLITE_DONE) return MAPI_E_CORRUPT_STORE;
  // The folder counters against the messages.
  Statement counts = db_.Prepare(
      "SELECT count(*) FROM folders f WHERE content_count <> "
      "(SELECT count(*) FROM messages m WHERE m.folder = f.id AND m.associated = 0) OR assoc_count "
      "<> "
      "(SELECT count(*) FROM messages m WHERE m.folder = f.id AND m.associated <> 0) OR "
      "unread_count <> "
      "(SELECT count(*) FROM messages m WHERE m.folder = f.id AND m.associated = 0 AND (m.flags & "
      "1) = 0)");
  // The query yields one number, the count of folders in which at least one of the three counters
  // is off; only 0 passes. In bulk mode it can fail for a good store, since inserts are not
  // counted until EndBulk.
  if (!counts || counts.Step() != SQLITE_ROW || counts.Int(0) != 0) return MAPI_E_CORRUPT_STORE;
  // Each hot copy against its property row.
  static const char* const kHotChecks[] = {
      "SELECT count(*) FROM messages m WHERE m.subject IS NOT (SELECT COALESCE(p.value, (SELECT "
      "b.data FROM blobs b WHERE b.id = p.blob)) FROM message_props p WHERE p.message = m.id AND "
      "p.prop = 55 AND p.seq = 0 AND p.type = 30)",
      "SELECT count(*) FROM messages m WHERE m.sender_name IS NOT (SELECT COALESCE(p.value, "
      "(SELECT b.data FROM blobs b WHERE b.id = p.blob)) FROM message_props p WHERE p.message = "
      "m.id AND p.prop = 66 AND p.seq = 0 AND p.type = 30)",
      "SELECT count(*) FROM messages m WHERE m.class IS NOT (SELECT COALESCE(p.value, (SELECT "
      "b.data FROM blobs b WHERE b.id = p.blob)) FROM message_props p WHERE p.message = m.id AND "
      "p.prop = 26 AND p.seq = 0 AND p.type = 30)",
      "SELECT count(*) FROM messages m WHERE m.delivery_time IS NOT (SELECT value FROM "
      "message_props p WHERE p.message = m.id AND p.prop = 3590 AND p.seq = 0 AND p.type = 64)",
      "SELECT count(*) FROM messages m WHERE m.submit_time IS NOT (SELECT value FROM message_props "
      "p WHERE p.message = m.id AND p.prop = 57 AND p.seq = 0 AND p.type = 64)",
      "SELECT count(*) FROM messages m WHERE m.creation_time IS NOT (SELECT value FROM "
      "message_props p WHERE p.message = m.id AND p.prop = 12295 AND p.seq = 0 AND p.type = 64)",
      "SELECT count(*) FROM messages m WHERE m.modification_time IS NOT (SELECT value FROM "
      "message_props p WHERE p.message = m.id AND p.prop = 12296 AND p.seq = 0 AND p.type = 64)",
      "SELECT count(*) FROM messages m WHERE m.importance IS NOT (SELECT value FROM message_props "
      "p WHERE p.message = m.id AND p.prop = 23 AND p.seq = 0 AND p.type = 3)",
      "SELECT count(*) FROM messages m WHERE m.sensitivity IS NOT (SELECT value FROM message_props "
      "p WHERE p.message = m.id AND p.prop = 54 AND p.seq = 0 AND p.type = 3)",
      "SELECT count(*) FROM messages m WHERE m.sender_email IS NOT (SELECT COALESCE(p.value, "
      "(SELECT b.data FROM blobs b WHERE b.id = p.blob)) FROM message_props p WHERE p.message = "
      "m.id AND p.prop = 101 AND p.seq = 0 AND p.type = 30)",
      "SELECT count(*) FROM messages m WHERE m.has_attach <> EXISTS (SELECT 1 FROM attachments a "
      "WHERE a.message = m.id)",
      "SELECT count(*) FROM message_props p WHERE p.blob IS NOT NULL AND NOT EXISTS (SELECT 1 FROM "
      "blobs b WHERE b.id = p.blob)",
  };
  // Ten queries for the hot columns, one for has_attach and one for message properties whose blob
  // row is gone. The hot queries use IS NOT, which treats two NULLs as equal: a message with
  // neither the property nor the copy passes, while one with only one of them is counted.
  static_assert(sizeof(kHotChecks) / sizeof(kHotChecks[0]) == 12);
  for (const char* sql : kHotChecks) {
    Statement s = db_.Prepare(sql);
    if (!s || s.Step() != SQLITE_ROW || s.Int(0) != 0) return MAPI_E_CORRUPT_STORE;
  }
  return S_OK;
}

// ---- Bulk mode -----------------------------------------------------------------------------------

HRESULT StoreDb::BeginBulk() {
  // Bulk mode owns the outermost transaction, so it cannot start inside another one or twice.
  // Transactions begun later nest in it as savepoints, and nothing becomes permanent before
  // EndBulk.
  if (bulk_ || db_.depth() != 0) return MAPI_E_BUSY;
  // One transaction of many saves dirties most of the file's index pages: a large page cache
  // keeps them from being spilled to the journal again and again.
  if (HRESULT hr = db_.Exec("PRAGMA cache_size = -262144"); FAILED(hr)) return hr;
  if (HRESULT hr = db_.Begin(); FAILED(hr)) return hr;
  // Set only once the transaction is open. From here on the insert trigger skips its update, so
  // folder counters leave out the messages added until the recount. The triggers for deletes and
  // for flag changes go on working.
  bulk_ = true;
  return S_OK;
}

HRESULT StoreDb::EndBulk(bool commit) {
  // Ends the transaction in either case, so the bulk is over even when the commit fails and an
  // error is returned. Giving up the bulk on request is not an error and answers S_OK.
  if (!bulk_) return MAPI_E_INVALID_PARAMETER;
  HRESULT hr = S_OK;
  if (commit) {
    // The inserts of the bulk did not count themselves: recount every folder in the transaction.
    hr = db_.Exec(
        "UPDATE folders SET "
        "content_count = (SELECT count(*) FROM messages m WHERE m.folder = folders.id AND "
        "m.associated = 0), "
        "assoc_count = (SELECT count(*) FROM messages m WHERE m.folder = folders.id AND "
        "m.associated <> 0), "
        "unread_count = (SELECT count(*) FROM messages m WHERE m.folder = folders.id AND "
        "m.associated = 0 "
        "AND (m.flags & 1) = 0)");
    // The recount sets the counters from scratch, so it also puts right whatever deletes and flag
    // changes did to them during the bulk. A failed recount skips the commit and rolls everything
    // back, as a store with wrong counters would not pass Check.
    bulk_ = false;
    if (SUCCEEDED(hr)) hr = db_.Commit();
    if (FAILED(hr)) db_.Rollback();
  } else {
    bulk_ = false;
    // The rollback restores the counters along with the messages, so no recount is needed.
    db_.Rollback();
  }
  (void)db_.Exec("PRAGMA cache_size = -2048");
  return hr;
}

// ---- Folders -------------------------------------------------------------------------------------

namespace {
// ReadFolderRow reads these columns by position, 0 to 10, so the two must change together. Column
// 8 is computed by EXISTS on each read; it stops at the first child and can use the index on
// parent. Callers append their own WHERE clause.
constexpr const char* kFolderColumns =
    "SELECT f.id, f.parent, f.name, f.comment, f.folder_type, f.content_count, f.assoc_count, "
    "f.unread_count, EXISTS (SELECT 1 FROM folders c WHERE c.parent = f.id), f.created, f.modified "
    "FROM folders f ";

void ReadFolderRow(const Statement& s, FolderRow* f) {
  f->id = s.Int(0);
  // The root's parent is NULL in the table and 0 in the row structure.
  f->parent = s.IsNull(1) ? 0 : s.Int(1);
  f->name = std::string(s.Text(2));
  f->comment = std::string(s.Text(3));
  f->type = static_cast<ULONG>(s.Int(4));
  f->contentCount = static_cast<ULONG>(s.Int(5));
  f->assocCount = static_cast<ULONG>(s.Int(6));
  f->unreadCount = static_cast<ULONG>(s.Int(7));
  f->hasSubfolders = s.Int(8) != 0;
  f->created = s.Int(9);
  f->modified = s.Int(10);
}
}  // namespace

HRESULT StoreDb::GetFolder(int64_t id, FolderRow* out) {
  // Static for more than speed: the statement cache is a map keyed by the pointer, not by the
  // text. A string built anew on each call would have another address, miss the cached statement
  // and add one more entry every time.
  static const std::string sql = std::string(kFolderColumns) + "WHERE f.id = ?1";
  // Cached: contents tables read the folder's counters at every batch.
  Statement& s = db_.Cached(sql.c_str());
  if (!s) return MAPI_E_CORRUPT_STORE;
  s.Bind(1, id);
  int rc = s.Step();
  // The row is copied out before Reset, because the column values are no longer available after
  // it.
  if (rc == SQLITE_ROW) ReadFolderRow(s, out);
  s.Reset();
  if (rc == SQLITE_DONE) return MAPI_E_NOT_FOUND;
  return rc == SQLITE_ROW ? S_OK : SqliteResult(rc);
}

// A narrow form of GetFolder that reads just the two counters, without the names and the subfolder
// test. The count is written only when the folder exists.
HRESULT StoreDb::FolderCount(int64_t id, bool associated, ULONG* count) {
  Statement& s = db_.Cached("SELECT content_count, assoc_count FROM folders WHERE id = ?1");
  if (!s) return MAPI_E_CORRUPT_STORE;
  s.Bind(1, id);
  int rc = s.Step();
  // Column 0 is the count of ordinary messages and column 1 that of associated ones, in the order
  // of the SELECT.
  if (rc == SQLITE_ROW) *count = static_cast<ULONG>(s.Int(associated ? 1 : 0));
  s.Reset();
  if (rc == SQLITE_DONE) return MAPI_E_NOT_FOUND;
  return rc == SQLITE_ROW ? S_OK : SqliteResult(rc);
}

// Collects all direct children before it returns, in order of id. DeleteFolder can therefore
// remove them while it walks the list, with no query on folders still running. An unknown parent
// gives an empty list and S_OK.
HRESULT StoreDb::ChildFolders(int64_t parent, std::vector<FolderRow>* out) {
  static const std::string sql = std::string(kFolderColumns) + "WHERE f.parent = ?1 ORDER BY f.id";
  out->clear();
  Statement s = db_.Prepare(sql.c_str());
  if (!s) return MAPI_E_CORRUPT_STORE;
  s.Bind(1, parent);
  int rc;
  while ((rc = s.Step()) == SQLITE_ROW) {
    FolderRow f;
    ReadFolderRow(s, &f);
    out->push_back(std::move(f));
  }
  return rc == SQLITE_DONE ? S_OK : SqliteResult(rc);
}

HRESULT StoreDb::CreateFolder(int64_t parent, const std::string& name, const std::string& comment,
                              ULONG type, bool openIfExists, int64_t* id) {
  // Names are compared exactly, so "Inbox" and "inbox" can stand side by side under one parent.
  // When the name is found and openIfExists is set, only the id is returned; the type and comment
  // of the existing folder stay as they are.
  Statement find = db_.Prepare("SELECT id FROM folders WHERE parent = ?1 AND name = ?2");
  find.Bind(1, parent).Bind(2, std::string_view(name));
  if (find.Step() == SQLITE_ROW) {
    if (!openIfExists) return MAPI_E_COLLISION;
    *id = find.Int(0);
    return S_OK;
  }
  Transaction t(db_);
  if (FAILED(t.status())) return t.status();
  Statement s = db_.Prepare(
      "INSERT INTO folders(parent, name, comment, folder_type, created, modified) "
      "VALUES(?1, ?2, ?3, ?4, ?5, ?5)");
  s.Bind(1, parent).Bind(2, std::string_view(name)).Bind(3, std::string_view(comment));
  s.Bind(4, int64_t{type}).Bind(5, NowFileTime());
  // On failure the return destroys the Transaction, which rolls back. Here and in the functions
  // below this is why error paths contain no explicit rollback.
  if (HRESULT hr = StepDone(s); FAILED(hr)) return hr;
  *id = db_.LastInsertId();
  return t.Commit();
}

HRESULT StoreDb::DeleteFolder(int64_t id, bool recursive) {
  // The root is protected here because meta refers to it: without it ReadMeta would refuse to open
  // the store.
  if (id == root_) return MAPI_E_NO_ACCESS;
  FolderRow f;
  if (HRESULT hr = GetFolder(id, &f); FAILED(hr)) return hr;
  // The checks are for the caller's folder only. The recursive calls pass true, so nested folders
  // are removed with their contents.
  if (!recursive) {
    if (f.hasSubfolders) return MAPI_E_HAS_FOLDERS;
    if (f.contentCount || f.assocCount) return MAPI_E_HAS_MESSAGES;
  }
  // Each level of the recursion opens its own transaction, which becomes a savepoint inside the
  // outer one. A failure deep down passes up through every level, and the outermost rollback
  // restores the whole tree.
  Transaction t(db_);
  if (FAILED(t.status())) return t.status();
  std::vector<FolderRow> children;
  if (HRESULT hr = ChildFolders(id, &children); FAILED(hr)) return hr;
  // The order is forced by foreign keys that do not cascade: folders.parent and messages.folder.
  // Children go first, then messages, then the folder itself; any other order makes SQLite refuse
  // the delete.
  for (const FolderRow& c : children) {
    if (HRESULT hr = DeleteFolder(c.id, true); FAILED(hr)) return hr;
  }
  // One statement removes much more than these rows: recipients, attachments and all their
  // properties go by ON DELETE CASCADE, and the triggers on the property tables delete the blobs.
  // This works only with foreign_keys on, as Open sets it.
  Statement msgs = db_.Prepare("DELETE FROM messages WHERE folder = ?1");
  msgs.Bind(1, id);
  if (HRESULT hr = StepDone(msgs); FAILED(hr)) return hr;
  Statement del = db_.Prepare("DELETE FROM folders WHERE id = ?1");
  del.Bind(1, id);
  if (HRESULT hr = StepDone(del); FAILED(hr)) return hr;
  return t.Commit();
}

// ---- Property rows -------------------------------------------------------------------------------

namespace {

// Reads property rows (owner, prop, seq, type, value, blob, blob size) ordered by owner, prop,
// seq, and hands each property to `take`.
template <typename Take>
HRESULT ReadPropRows(Statement& s, Take take) {
  // The loop always holds a row that has been fetched but not yet used. The scalar branch steps on
  // after one row; the multi-valued branch steps until the property changes and so leaves the next
  // property's first row for the following round.
  int rc = s.Step();
  while (rc == SQLITE_ROW) {
    int64_t owner = s.Int(0);
    ULONG id = static_cast<ULONG>(s.Int(1));
    ULONG type = static_cast<ULONG>(s.Int(3));
    PropertyBag::Entry entry;
    entry.tag = PROP_TAG(type, id);
    if (!IsMultiValued(type)) {
      // A value that lives in the blob table is not read here: the entry carries its id and size,
      // and Materialize fetches it on demand. The size includes the terminator, so a PT_STRING8 of
      // 5000 stored bytes counts as 5001 and a PT_UNICODE of 5000 as 5002.
      if (!s.IsNull(5) && s.IsNull(4)) {
        entry.blob = s.Int(5);
        entry.size = static_cast<ULONG>(s.Int(6)) + (type == PT_STRING8   ? 1
                                                     : type == PT_UNICODE ? 2
                                                                          : 0);
      } else {
        entry.value = AllocateBuffer<SPropValue>(sizeof(SPropValue));
        if (!entry.value) return MAPI_E_NOT_ENOUGH_MEMORY;
        entry.value->ulPropTag = entry.tag;
        // The value is its own allocation parent, so its strings and bytes are released together
        // with it.
        if (HRESULT hr = DecodeScalar(s, 4, type, entry.value.get(), entry.value.get());
            FAILED(hr)) {
          return hr;
        }
        entry.size = PropValueSize(*entry.value);
      }
      take(owner, std::move(entry));
      rc = s.Step();
      continue;
    }
    // A multi-valued property: rows seq 0..n-1 (or one seq -1 row for an empty array).
    ULONG scalar = ScalarType(type);
    std::vector<SPropValue> elements;
    entry.value = AllocateBuffer<SPropValue>(sizeof(SPropValue));
    if (!entry.value) return MAPI_E_NOT_ENOUGH_MEMORY;
    void* parent = entry.value.get();
    // Gathers rows while owner and property stay the same, which relies on the query's order. Rows
    // with seq 0, 1 and 2 give three elements; a lone row with seq -1 adds none and gives an array
    // of length 0.
    while (rc == SQLITE_ROW && s.Int(0) == owner && static_cast<ULONG>(s.Int(1)) == id) {
      if (s.Int(2) >= 0) {
        SPropValue e{};
        e.ulPropTag = PROP_TAG(scalar, id);
        if (HRESULT hr = DecodeScalar(s, 4, scalar, &e, parent); FAILED(hr)) return hr;
        elements.push_back(e);
      }
      rc = s.Step();
    }
    SPropValue* v = entry.value.get();
    v->ulPropTag = entry.tag;
    ULONG* count;
    void** array;
    MultiValueArray(v, &count, &array);
    *count = static_cast<ULONG>(elements.size());
    // The elements were decoded as full SPropValue structures, while MAPI wants a packed array of
    // the bare members. Only the first elementSize bytes of each value are copied; pointers inside
    // them still lead to memory attached to the same parent.
    size_t elementSize = ScalarSize(scalar);
    auto* bytes =
        AllocateMore<BYTE>(elementSize * (elements.empty() ? 1 : elements.size()), parent);
    if (!bytes) return MAPI_E_NOT_ENOUGH_MEMORY;
    for (size_t i = 0; i < elements.size(); ++i) {
      // A single CLSID is held by pointer, an array of them by value.
      const void* from = scalar == PT_CLSID ? static_cast<const void*>(elements[i].Value.lpguid)
                                            : static_cast<const void*>(&elements[i].Value);
      std::memcpy(bytes + i * elementSize, from, elementSize);
    }
    *array = bytes;
    // Taken only now, after the count and the array pointer are set, because the size is worked
    // out from them.
    entry.size = PropValueSize(*v);
    take(owner, std::move(entry));
  }
  return rc == SQLITE_DONE ? S_OK : SqliteResult(rc);
}

constexpr const char* kPropTableNames[] = {"folder_props", "message_props", "recipient_props",
                                           "attachment_props"};
constexpr const char* kOwnerColumns[] = {"folder", "message", "recipient", "attachment"};

}  // namespace

HRESULT StoreDb::LoadProps(PropTable table, int64_t owner, PropertyBag* bag) {
  // The statement is shared by every load from this table, so it is reset also after a failed
  // read. ReadPropRows finishes with it before this function returns, and the lambda only fills
  // the bag, without running SQL.
  Statement& s = db_.Cached(kLoadProps[Index(table)]);
  if (!s) return MAPI_E_CORRUPT_STORE;
  s.Bind(1, owner);
  HRESULT hr = ReadPropRows(s, [bag](int64_t, PropertyBag::Entry e) { bag->Load(std::move(e)); });
  s.Reset();
  return hr;
}

Statement& StoreDb::PropsOfStatement(PropTable table, size_t owners, size_t props) {
  // The statement text depends on just these three numbers, so the key covers everything that can
  // differ. Asking for 2 owners and 3 properties, then for other ids in the same numbers, uses one
  // prepared statement twice.
  const std::tuple<int, size_t, size_t> key{Index(table), owners, props};
  auto it = propsOf_.find(key);
  if (it != propsOf_.end()) {
    it->second.Reset();
    return it->second;
  }
  // The owner's rows are found with one seek per owner; the property list only filters them
  // (the unary + keeps it out of the index), which beats one seek per owner and property when a
  // table shows most of a message's properties.
  std::string sql = "SELECT p.";
  sql += kOwnerColumns[Index(table)];
  sql +=
      ", p.prop, p.seq, p.type, CASE WHEN p.blob IS NULL THEN p.value ELSE "
      "(SELECT substr(b.data, 1, ?1) FROM blobs b WHERE b.id = p.blob) END, NULL, 0 FROM ";
  sql += kPropTableNames[Index(table)];
  sql += " p WHERE p.";
  sql += kOwnerColumns[Index(table)];
  sql += " IN (";
  // Plain question marks are numbered onwards from ?1, the cut length. With 2 owners and 3
  // properties the owners are 2 and 3 and the properties 4 to 6, the order in which LoadPropsOf
  // binds them.
  for (size_t i = 0; i < owners; ++i) sql += i ? ", ?" : "?";
  sql += ") AND +p.prop IN (";
  for (size_t i = 0; i < props; ++i) sql += i ? ", ?" : "?";
  // Owner, property and seq, which is the grouping ReadPropRows needs to keep objects and array
  // elements apart.
  sql += ") ORDER BY 1, 2, 3";
  return propsOf_.emplace(key, db_.Prepare(sql.c_str())).first->second;
}

HRESULT StoreDb::LoadPropsOf(PropTable table, const std::vector<int64_t>& owners,
                             const std::vector<ULONG>& propIds, size_t cut,
                             std::map<int64_t, PropertyBag>* out) {
  // With nothing to ask for, the call succeeds and leaves the map alone, since an empty IN list
  // needs no query. The map is never cleared here, and an owner with none of the properties gets
  // no entry in it.
  if (owners.empty() || propIds.empty()) return S_OK;
  Statement& s = PropsOfStatement(table, owners.size(), propIds.size());
  if (!s) return MAPI_E_CORRUPT_STORE;
  int col = 1;
  // Limits values from the blob table only; inline values come whole. substr counts characters for
  // a stored text and bytes for a stored blob. A shortened value looks complete in the bag, so
  // these bags suit display and not saving.
  s.Bind(col++, static_cast<int64_t>(cut));
  for (int64_t o : owners) s.Bind(col++, o);
  for (ULONG id : propIds) s.Bind(col++, int64_t{id});
  HRESULT hr = ReadPropRows(
      s, [out](int64_t owner, PropertyBag::Entry e) { (*out)[owner].Load(std::move(e)); });
  // Reset at once: a statement left part-way holds its read transaction open.
  s.Reset();
  return hr;
}

int64_t StoreDb::RegisterLeafEvaluator(LeafEvaluator evaluator) {
  // Tokens come from a counter and are not handed out again, so a query that still carries the
  // token of a removed evaluator cannot reach a newer one.
  int64_t token = nextLeafToken_++;
  leafEvaluators_[token] = std::move(evaluator);
  return token;
}

void StoreDb::UnregisterLeafEvaluator(int64_t token) { leafEvaluators_.erase(token); }

bool StoreDb::EvaluateLeaf(int64_t token, int64_t node, int64_t object, int kind) {
  auto it = leafEvaluators_.find(token);
  // An unknown token makes the leaf false, so the query simply finds no match through it.
  return it != leafEvaluators_.end() && it->second(node, object, kind);
}

HRESULT StoreDb::ReadBlobValue(ULONG tag, int64_t blob, ProviderBuffer<SPropValue>* out) {
  Statement s = db_.Prepare("SELECT data FROM blobs WHERE id = ?1");
  s.Bind(1, blob);
  int rc = s.Step();
  // No row means that a property refers to a blob that does not exist, which is damage in the
  // store and not a missing property. The caller's buffer is set only after the value has been
  // decoded.
  if (rc != SQLITE_ROW) return rc == SQLITE_DONE ? MAPI_E_CORRUPT_STORE : SqliteResult(rc);
  auto v = AllocateBuffer<SPropValue>(sizeof(SPropValue));
  if (!v) return MAPI_E_NOT_ENOUGH_MEMORY;
  v->ulPropTag = tag;
  if (HRESULT hr = DecodeScalar(s, 0, PROP_TYPE(tag), v.get(), v.get()); FAILED(hr)) return hr;
  *out = std::move(v);
  return S_OK;
}

HRESULT StoreDb::Materialize(PropertyBag::Entry* entry) {
  // Does nothing for a value that is already in memory. Otherwise it reads the blob and keeps the
  // result in the entry, so a second call costs no query.
  if (entry->value) return S_OK;
  return ReadBlobValue(entry->tag, entry->blob, &entry->value);
}

Statement& StoreDb::MultiInsert(PropTable table, size_t rows) {
  // SaveProps asks for 1 to 16 rows, so each table has at most sixteen of these statements.
  auto key = std::make_pair(Index(table), rows);
  auto it = multiInsert_.find(key);
  if (it != multiInsert_.end()) {
    it->second.Reset();
    return it->second;
  }
  // The text depends only on the table and the number of rows.
  std::string sql = "INSERT INTO ";
  sql += kPropTableNames[Index(table)];
  sql += "(";
  sql += kOwnerColumns[Index(table)];
  sql += ", prop, seq, type, value, blob) VALUES ";
  // Six parameters for each row, numbered through: row 0 has 1 to 6, row 1 has 7 to 12. SaveProps
  // counts its column along in the same order: owner, prop, seq, type, value, blob.
  for (size_t i = 0; i < rows; ++i) sql += i ? ", (?, ?, ?, ?, ?, ?)" : "(?, ?, ?, ?, ?, ?)";
  return multiInsert_.emplace(key, db_.Prepare(sql.c_str())).first->second;
}

HRESULT StoreDb::SaveProps(PropTable table, int64_t owner, PropertyBag& bag, bool all) {
  // Cached: saving is the hot path of bulk loads.  Nothing below re-enters this statement.
  Statement& del = db_.Cached(kDeleteProp[Index(table)]);
  if (!del) return MAPI_E_CORRUPT_STORE;
  auto deleteProp = [&](ULONG id) {
    del.Bind(1, owner).Bind(2, int64_t{id});
    return StepDone(del);
  };
  // With `all` set the owner is taken to be new and without rows, as in ReplaceRecipients and
  // WriteAttachment, so nothing is deleted and every entry is written. Otherwise only deleted and
  // changed properties are touched. No transaction is started here; the caller's has to hold the
  // deletes and inserts together.
  if (!all) {
    for (ULONG id : bag.deleted()) {
      if (HRESULT hr = deleteProp(id); FAILED(hr)) return hr;
    }
  }
  // The rows to insert: one per scalar value, one per element of a multi-valued one.
  struct Row {
    ULONG id;
    int64_t seq;
    ULONG type;        // the stored type (multi-valued types keep their flag)
    SPropValue value;  // the scalar to bind; unused when null
    bool null;
    int64_t blob;
  };
  // All rows are collected first and then inserted in groups. The values are shallow copies whose
  // pointers lead into the bag, so the bag's entries must not be changed or freed before the
  // inserts are done.
  std::vector<Row> rows;
  for (auto& [id, entry] : bag.entries()) {
    if (!all && !bag.changed().count(id)) continue;
    auto* e = bag.FindMutable(id);
    // A value copied from another object's blob is written anew, never shared.
    if (HRESULT hr = Materialize(e); FAILED(hr)) return hr;
    // The old rows must go first, or the insert would hit the primary key. The delete comes after
    // Materialize for a reason: its trigger removes the property's blob, which may be the only
    // place the value was still held.
    if (!all) {
      if (HRESULT hr = deleteProp(id); FAILED(hr)) return hr;
    }
    const SPropValue& v = *e->value;
    ULONG type = PROP_TYPE(v.ulPropTag);
    if (IsMultiValued(type)) {
      ULONG n = MultiValueCount(v);
      // An empty array still needs a row, or the property would be gone after loading. Its seq of
      // -1 sets it apart from an array with one element, whose seq is 0.
      if (n == 0) rows.push_back({id, -1, type, {}, true, 0});
      for (ULONG i = 0; i < n; ++i)
        rows.push_back({id, i, type, MultiValueElement(v, i), false, 0});
      continue;
    }
    std::string_view bytes = VariableBytes(type, v);
    // The limit is compared without the terminator, and a value of exactly that size stays in the
    // property row. Elements of multi-valued properties have left the loop already and are always
    // stored inline.
    if (bytes.size() > kInlineValueLimit) {
      Statement& blob = db_.Cached("INSERT INTO blobs(data) VALUES(?1)");
      // Text stays TEXT in the blob table as well. SQLite never finds a text equal to a blob, so
      // with a blob here the hot copy of a long subject would differ from its property in Check.
      if (type == PT_STRING8)
        blob.Bind(1, bytes);
      else
        blob.BindBlob(1, bytes.data(), bytes.size());
      if (HRESULT hr = StepDone(blob); FAILED(hr)) return hr;
      // The new id has to be read before another insert runs. The property row then holds NULL as
      // value and the id as blob, the combination by which ReadPropRows recognises an outside
      // value.
      rows.push_back({id, 0, type, {}, true, db_.LastInsertId()});
      continue;
    }
    rows.push_back({id, 0, type, v, false, 0});
  }
  // Groups of 16 rows save statement runs while keeping the number of different texts small. 35
  // rows go in as 16, 16 and 3.
  constexpr size_t kChunk = 16;
  for (size_t at = 0; at < rows.size(); at += kChunk) {
    size_t n = std::min(kChunk, rows.size() - at);
    Statement& ins = MultiInsert(table, n);
    if (!ins) return MAPI_E_CORRUPT_STORE;
    int col = 1;
    for (size_t i = at; i < at + n; ++i) {
      const Row& r = rows[i];
      ins.Bind(col, owner);
      ins.Bind(col + 1, int64_t{r.id});
      ins.Bind(col + 2, r.seq);
      ins.Bind(col + 3, int64_t{r.type});
      col += 4;
      if (r.null)
        ins.BindNull(col++);
      else
        BindScalar(ins, col++, ScalarType(r.type), r.value);
      if (r.blob)
        ins.Bind(col++, r.blob);
      else
        ins.BindNull(col++);
    }
    if (HRESULT hr = StepDone(ins); FAILED(hr)) return hr;
  }
  return S_OK;
}

// ---- Messages ------------------------------------------------------------------------------------

HRESULT StoreDb::GetMessage(int64_t id, MessageRow* out) {
  // Reads only the fixed columns. The hot columns are copies for sorting and searching; the values
  // themselves come from LoadProps.
  Statement& s = db_.Cached(
      "SELECT id, folder, associated, flags, size, has_attach, display_to, display_cc, display_bcc "
      "FROM messages WHERE id = ?1");
  if (!s) return MAPI_E_CORRUPT_STORE;
  s.Bind(1, id);
  int rc = s.Step();
  if (rc == SQLITE_DONE) return MAPI_E_NOT_FOUND;
  if (rc != SQLITE_ROW) {
    s.Reset();
    return SqliteResult(rc);
  }
  out->id = s.Int(0);
  out->folder = s.Int(1);
  out->associated = s.Int(2) != 0;
  out->flags = static_cast<ULONG>(s.Int(3));
  out->size = static_cast<ULONG>(s.Int(4));
  out->hasAttach = s.Int(5) != 0;
  out->displayTo = std::string(s.Text(6));
  out->displayCc = std::string(s.Text(7));
  out->displayBcc = std::string(s.Text(8));
  s.Reset();
  return S_OK;
}

HRESULT StoreDb::WriteMessageRow(MessageRow* row, const PropertyBag& bag) {
  // An id of 0 means a new message: the insert passes NULL as id, and SQLite assigns one. Both
  // texts number the parameters 1 to 18 alike, so the binding below serves both, and only the
  // update has ?19 for the id.
  Statement& s = db_.Cached(
      row->id == 0
          ? "INSERT INTO messages(folder, associated, flags, size, has_attach, display_to, "
            "display_cc, "
            "display_bcc, subject, sender_name, class, delivery_time, submit_time, creation_time, "
            "modification_time, importance, sensitivity, sender_email, id) "
            "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, "
            "?18, NULL)"
          : "UPDATE messages SET folder = ?1, associated = ?2, flags = ?3, size = ?4, has_attach = "
            "?5, "
            "display_to = ?6, display_cc = ?7, display_bcc = ?8, subject = ?9, sender_name = ?10, "
            "class = ?11, delivery_time = ?12, submit_time = ?13, creation_time = ?14, "
            "modification_time = ?15, importance = ?16, sensitivity = ?17, sender_email = ?18 "
            "WHERE "
            "id = ?19");
  if (!s) return MAPI_E_CORRUPT_STORE;
  s.Bind(1, row->folder).Bind(2, int64_t{row->associated}).Bind(3, int64_t{row->flags});
  s.Bind(4, int64_t{row->size}).Bind(5, int64_t{row->hasAttach});
  s.Bind(6, std::string_view(row->displayTo)).Bind(7, std::string_view(row->displayCc));
  s.Bind(8, std::string_view(row->displayBcc));
  for (size_t i = 0; i < kHotColumnCount; ++i) {
    int col = static_cast<int>(9 + i);
    // The lookup goes by id alone and may find the property with another type.
    const PropertyBag::Entry* e = bag.Find(PROP_ID(kHotColumns[i].tag));
    // A value of the hot tag's own type has a whole copy on the row, also when the property row
    // keeps it in the blob table: restrictions and sorts on the column see the whole value.
    if (!e || e->tag != kHotColumns[i].tag || (!e->value && !e->blob)) {
      // A missing property, or one of another type such as the Unicode form of a subject, leaves
      // the column NULL. Check expects the same, since its queries ask for the type as well as the
      // id.
      s.BindNull(col);
      continue;
    }
    const SPropValue* value = e->value.get();
    ProviderBuffer<SPropValue>
        stored;  // a value still only in the blob table (unchanged since loading)
    if (!value) {
      // Costs a read of the blob, but the column must be written again because the UPDATE sets all
      // of them. The statement is reset before leaving, so its bindings are not left in the middle
      // of a use.
      if (HRESULT hr = ReadBlobValue(e->tag, e->blob, &stored); FAILED(hr)) {
        s.Reset();
        return hr;
      }
      value = stored.get();
    }
    BindScalar(s, col, PROP_TYPE(e->tag), *value);
  }
  if (row->id != 0) s.Bind(19, row->id);
  if (HRESULT hr = StepDone(s); FAILED(hr)) return hr;
  // Tells the caller the new id, needed as the owner when properties, recipients and attachments
  // are saved.
  if (row->id == 0) row->id = db_.LastInsertId();
  return S_OK;
}

HRESULT StoreDb::DeleteMessage(int64_t id) {
  Statement& s = db_.Cached("DELETE FROM messages WHERE id = ?1");
  s.Bind(1, id);
  if (HRESULT hr = StepDone(s); FAILED(hr)) return hr;
  // Changes counts only the rows this statement deleted itself, not those removed by cascades or
  // triggers. A result of 0 therefore means that there was no such message.
  return db_.Changes() ? S_OK : MAPI_E_NOT_FOUND;
}

HRESULT StoreDb::RecipientIsMe(int64_t message, LONG recipientType, bool* out) {
  *out = false;
  // Without an identity address nobody is "me", and the answer is false. Otherwise an empty
  // address could match recipients whose stored address is empty.
  if (identityAddress_.empty()) return S_OK;
  Statement& s = db_.Cached(
      "SELECT EXISTS (SELECT 1 FROM recipients WHERE message = ?1 AND recipient_type = ?2 AND "
      "email = ?3 COLLATE qvci)");
  // The address is compared through the qvci collation, so case makes no difference. It is matched
  // against the recipients table's own email column, which ReplaceRecipients fills.
  s.Bind(1, message).Bind(2, int64_t{recipientType}).Bind(3, std::string_view(identityAddress_));
  int rc = s.Step();
  if (rc != SQLITE_ROW) return SqliteResult(rc);
  *out = s.Int(0) != 0;
  s.Reset();
  return S_OK;
}

// ---- Recipients and attachments ------------------------------------------------------------------

HRESULT StoreDb::LoadRecipients(int64_t message, std::vector<PropertyBag>* out) {
  out->clear();
  Statement s = db_.Prepare("SELECT id FROM recipients WHERE message = ?1 ORDER BY row_id");
  s.Bind(1, message);
  // The ids are read to the end before any properties are loaded, so the outer query is finished
  // when LoadProps runs its own. The result keeps the order of row_id.
  std::vector<int64_t> ids;
  int rc;
  while ((rc = s.Step()) == SQLITE_ROW) ids.push_back(s.Int(0));
  if (rc != SQLITE_DONE) return SqliteResult(rc);
  for (int64_t id : ids) {
    PropertyBag bag;
    if (HRESULT hr = LoadProps(PropTable::kRecipient, id, &bag); FAILED(hr)) return hr;
    out->push_back(std::move(bag));
  }
  return S_OK;
}

HRESULT StoreDb::ReplaceRecipients(int64_t message, std::vector<PropertyBag>& recipients) {
  // The whole list is replaced and not compared. The delete takes the old recipients' properties
  // and blobs with it through cascade and triggers, and an empty new list stops there.
  Statement& del = db_.Cached("DELETE FROM recipients WHERE message = ?1");
  del.Bind(1, message);
  if (HRESULT hr = StepDone(del); FAILED(hr)) return hr;
  if (recipients.empty()) return S_OK;
  Statement ins = db_.Prepare(
      "INSERT INTO recipients(message, row_id, recipient_type, email) VALUES(?1, ?2, ?3, ?4)");
  for (PropertyBag& r : recipients) {
    const auto* rowId = r.Find(PROP_ID(PR_ROWID));
    const auto* type = r.Find(PROP_ID(PR_RECIPIENT_TYPE));
    const auto* email = r.Find(PROP_ID(PR_EMAIL_ADDRESS_A));
    // A recipient without a row id gets 0. The pair of message and row id is unique in the table,
    // so two recipients with the same number, or two without one, make the second insert fail.
    ins.Bind(1, message).Bind(2, int64_t{rowId && rowId->value ? rowId->value->Value.l : 0});
    // The type and address columns are copies for RecipientIsMe and take only values with the
    // expected tag. Whatever is left NULL here is still saved with the other properties below.
    if (type && type->value && type->tag == PR_RECIPIENT_TYPE)
      ins.Bind(3, int64_t{type->value->Value.l});
    else
      ins.BindNull(3);
    if (email && email->value && email->tag == PR_EMAIL_ADDRESS_A)
      ins.Bind(4, TextOf(*email->value));
    else
      ins.BindNull(4);
    if (HRESULT hr = StepDone(ins); FAILED(hr)) return hr;
    // The id of the recipient just inserted is evaluated as an argument, before SaveProps runs
    // inserts of its own and changes it.
    if (HRESULT hr = SaveProps(PropTable::kRecipient, db_.LastInsertId(), r, true); FAILED(hr))
      return hr;
  }
  return S_OK;
}

HRESULT StoreDb::ListAttachments(int64_t message, std::vector<AttachmentRow>* out) {
  out->clear();
  Statement s = db_.Prepare("SELECT id, num FROM attachments WHERE message = ?1 ORDER BY num");
  s.Bind(1, message);
  int rc;
  while ((rc = s.Step()) == SQLITE_ROW) out->push_back({s.Int(0), static_cast<ULONG>(s.Int(1))});
  return rc == SQLITE_DONE ? S_OK : SqliteResult(rc);
}

HRESULT StoreDb::WriteAttachment(int64_t message, ULONG num, PropertyBag& bag) {
  // Writing replaces: an attachment with this number is removed first with its properties, and it
  // is no error when there was none. The number stays the same while the row id is new, so ids
  // taken from ListAttachments earlier no longer hold.
  if (HRESULT hr = DeleteAttachment(message, num); FAILED(hr) && hr != MAPI_E_NOT_FOUND) return hr;
  Statement ins = db_.Prepare("INSERT INTO attachments(message, num, size) VALUES(?1, ?2, ?3)");
  // The size is stored on the row so that AttachmentTotals can add sizes up without reading
  // properties.
  ins.Bind(1, message).Bind(2, int64_t{num}).Bind(3, int64_t{bag.TotalSize()});
  if (HRESULT hr = StepDone(ins); FAILED(hr)) return hr;
  return SaveProps(PropTable::kAttachment, db_.LastInsertId(), bag, true);
}

HRESULT StoreDb::DeleteAttachment(int64_t message, ULONG num) {
  Statement del = db_.Prepare("DELETE FROM attachments WHERE message = ?1 AND num = ?2");
  del.Bind(1, message).Bind(2, int64_t{num});
  if (HRESULT hr = StepDone(del); FAILED(hr)) return hr;
  // As for messages, only the attachment row itself counts, not the property rows that go with it.
  return db_.Changes() ? S_OK : MAPI_E_NOT_FOUND;
}

HRESULT StoreDb::AttachmentTotals(int64_t message, ULONG* size, bool* any) {
  Statement& s =
      db_.Cached("SELECT count(*), COALESCE(sum(size), 0) FROM attachments WHERE message = ?1");
  s.Bind(1, message);
  int rc = s.Step();
  // An aggregate without GROUP BY gives exactly one row, even for a message without attachments.
  // COALESCE turns the NULL sum of that case into 0, so the answer is size 0 and any false.
  if (rc != SQLITE_ROW) return SqliteResult(rc);
  *any = s.Int(0) != 0;
  *size = static_cast<ULONG>(s.Int(1));
  s.Reset();
  return S_OK;
}

// ---- Named properties ----------------------------------------------------------------------------

HRESULT StoreDb::IdFromName(const MAPINAMEID& name, bool create, ULONG* id) {
  *id = 0;
  if (!name.lpguid || (name.ulKind != MNID_ID && name.ulKind != MNID_STRING) ||
      (name.ulKind == MNID_STRING && !name.Kind.lpwstrName)) {
    return MAPI_E_INVALID_PARAMETER;
  }
  // String names match exactly, case included.
  std::string text = name.ulKind == MNID_STRING ? WideToUtf8(name.Kind.lpwstrName) : std::string();
  // The kind is written into each statement, so that SQLite can use the partial index of that
  // kind; with the kind as a parameter it scans every name of the GUID.
  Statement& find =
      name.ulKind == MNID_ID
          ? db_.Cached("SELECT id FROM named_props WHERE guid = ?1 AND kind = 0 AND num = ?2")
          : db_.Cached("SELECT id FROM named_props WHERE guid = ?1 AND kind = 1 AND name = ?2");
  // The GUID is compared as raw bytes in memory order, the form in which the insert below stores
  // it.
  find.BindBlob(1, name.lpguid, sizeof(GUID));
  if (name.ulKind == MNID_ID)
    find.Bind(2, int64_t{name.Kind.lID});
  else
    find.Bind(2, std::string_view(text));
  int rc = find.Step();
  if (rc == SQLITE_ROW) {
    *id = static_cast<ULONG>(find.Int(0));
    find.Reset();
    return S_OK;
  }
  // Ends the lookup before the insert below begins to write to the same table.
  find.Reset();
  if (rc != SQLITE_DONE) return SqliteResult(rc);
  // An unknown name without `create` is no error: the call succeeds and the id stays 0, which the
  // caller must test.
  if (!create) return S_OK;
  // Choosing the next id and inserting it happen in one transaction, so no other connection can
  // take the same number in between.
  Transaction t(db_);
  if (FAILED(t.status())) return t.status();
  // Starts at 32768 in an empty table and otherwise goes one past the highest id: with 32768 and
  // 33000 in use, the next is 33001. Gaps are not filled.
  Statement next = db_.Prepare("SELECT COALESCE(max(id) + 1, 32768) FROM named_props");
  if (next.Step() != SQLITE_ROW) return MAPI_E_CORRUPT_STORE;
  int64_t newId = next.Int(0);
  // Leaves with the id still 0, and the transaction, which has written nothing, is rolled back by
  // its destructor.
  if (newId > MAPI_NAMED_PROP_LAST) return S_OK;  // none left: the caller answers an error tag
  Statement ins =
      db_.Prepare("INSERT INTO named_props(id, guid, kind, num, name) VALUES(?1, ?2, ?3, ?4, ?5)");
  ins.Bind(1, newId).BindBlob(2, name.lpguid, sizeof(GUID)).Bind(3, int64_t{name.ulKind});
  // Exactly one of number and name is filled, as the table's CHECK demands; the other is bound as
  // NULL explicitly.
  if (name.ulKind == MNID_ID)
    ins.Bind(4, int64_t{name.Kind.lID}).BindNull(5);
  else
    ins.BindNull(4).Bind(5, std::string_view(text));
  if (HRESULT hr = StepDone(ins); FAILED(hr)) return hr;
  if (HRESULT hr = t.Commit(); FAILED(hr)) return hr;
  *id = static_cast<ULONG>(newId);
  return S_OK;
}

HRESULT StoreDb::NameFromId(ULONG id, MAPINAMEID* out, void* parent) {
  // The reverse of IdFromName. The GUID and the string are allocated on parent, so the caller
  // releases them with it and must not free them singly.
  Statement s = db_.Prepare("SELECT guid, kind, num, name FROM named_props WHERE id = ?1");
  s.Bind(1, int64_t{id});
  int rc = s.Step();
  if (rc == SQLITE_DONE) return MAPI_E_NOT_FOUND;
  if (rc != SQLITE_ROW) return SqliteResult(rc);
  auto* guid = AllocateMore<GUID>(sizeof(GUID), parent);
  if (!guid) return MAPI_E_NOT_ENOUGH_MEMORY;
  std::string_view g = s.Blob(0);
  std::memcpy(guid, g.data(), std::min(g.size(), sizeof(GUID)));
  out->lpguid = guid;
  out->ulKind = static_cast<ULONG>(s.Int(1));
  if (out->ulKind == MNID_ID) {
    out->Kind.lID = static_cast<LONG>(s.Int(2));
    return S_OK;
  }
  // Names are kept as UTF-8 and given out as UTF-16, so the length is counted anew after the
  // conversion.
  std::u16string wide = Utf8ToWide(s.Text(3));
  auto* w = AllocateMore<WCHAR>((wide.size() + 1) * sizeof(WCHAR), parent);
  if (!w) return MAPI_E_NOT_ENOUGH_MEMORY;
  std::memcpy(w, wide.data(), wide.size() * sizeof(WCHAR));
  out->Kind.lpwstrName = w;
  return S_OK;
}

HRESULT StoreDb::AllNamedIds(std::vector<ULONG>* out) {
  // Gives the ids in ascending order, which is also the order in which the names were first
  // registered, since IdFromName always goes past the highest one.
  out->clear();
  Statement s = db_.Prepare("SELECT id FROM named_props ORDER BY id");
  int rc;
  while ((rc = s.Step()) == SQLITE_ROW) out->push_back(static_cast<ULONG>(s.Int(0)));
  return rc == SQLITE_DONE ? S_OK : SqliteResult(rc);
}

}  // namespace qv::mapi

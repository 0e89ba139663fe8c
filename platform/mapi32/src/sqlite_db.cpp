// The SQLite connection and statement wrappers.
#include "sqlite_db.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "mapi/mapi_codes.h"

namespace qv::mapi {

// Wraps a SQLite connection and its prepared statements, and maps SQLite results to MAPI codes.
// The connection reports extended codes, so only the low byte is matched: 517 & 0xFF is 5,
// SQLITE_BUSY. Database keeps statements by their SQL text and runs its transaction commands
// through that cache. depth_ counts open levels: the outermost is a real transaction, deeper ones
// are savepoints.
HRESULT SqliteResult(int rc) {
  switch (rc & 0xFF) {
    case SQLITE_OK:
    case SQLITE_ROW:
    case SQLITE_DONE:
      return S_OK;
    case SQLITE_NOMEM:
      return MAPI_E_NOT_ENOUGH_MEMORY;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return MAPI_E_BUSY;
    case SQLITE_FULL:
      return MAPI_E_NOT_ENOUGH_DISK;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
    case SQLITE_FORMAT:
      return MAPI_E_CORRUPT_STORE;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH:
      return MAPI_E_NO_ACCESS;
    case SQLITE_CANTOPEN:
      return MAPI_E_NOT_FOUND;
    case SQLITE_IOERR:
      return MAPI_E_DISK_ERROR;
    case SQLITE_CONSTRAINT:
      return MAPI_E_COLLISION;
    case SQLITE_TOOBIG:
      return MAPI_E_TOO_BIG;
    default:
      return MAPI_E_CALL_FAILED;
  }
}

Statement& Statement::operator=(Statement&& o) noexcept {
  // Self-assignment would otherwise finalize the statement and then keep the dead pointer.
  if (this != &o) {
    sqlite3_finalize(stmt_);
    stmt_ = o.stmt_;
    o.stmt_ = nullptr;
  }
  return *this;
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

Statement& Statement::Bind(int i, int64_t v) {
  sqlite3_bind_int64(stmt_, i, v);
  return *this;
}

Statement& Statement::Bind(int i, double v) {
  sqlite3_bind_double(stmt_, i, v);
  return *this;
}

Statement& Statement::Bind(int i, std::string_view text) {
  // A null pointer would bind SQL NULL instead of an empty text. SQLITE_TRANSIENT makes SQLite
  // copy the bytes, so the caller's buffer may go away.
  sqlite3_bind_text64(stmt_, i, text.data() ? text.data() : "", text.size(), SQLITE_TRANSIENT,
                      SQLITE_UTF8);
  return *this;
}

Statement& Statement::BindBlob(int i, const void* data, size_t n) {
  static const char kEmpty = 0;
  sqlite3_bind_blob64(stmt_, i, n ? data : &kEmpty, n, SQLITE_TRANSIENT);
  return *this;
}

Statement& Statement::BindNull(int i) {
  sqlite3_bind_null(stmt_, i);
  return *this;
}

int Statement::Step() { return sqlite3_step(stmt_); }

void Statement::Reset() {
  // sqlite3_reset keeps the bindings, so they are cleared separately.
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
}

// The view points into SQLite's memory and lasts only until the next Step or Reset; copy it to
// keep it.
std::string_view Statement::Text(int col) const {
  auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
  return p ? std::string_view(p, sqlite3_column_bytes(stmt_, col)) : std::string_view();
}

std::string_view Statement::Blob(int col) const {
  // SQLite returns null for a zero-length blob too, so an empty blob and NULL look the same here.
  auto* p = static_cast<const char*>(sqlite3_column_blob(stmt_, col));
  return p ? std::string_view(p, sqlite3_column_bytes(stmt_, col)) : std::string_view();
}

Database::~Database() {
  // Cached statements are finalized first, as open ones would keep the connection alive after
  // sqlite3_close_v2.
  cache_.clear();
  if (db_) sqlite3_close_v2(db_);
}

HRESULT Database::Open(const std::filesystem::path& path, bool create) {
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | (create ? SQLITE_OPEN_CREATE : 0);
  std::error_code ec;
  if (!create && !std::filesystem::exists(path, ec)) return MAPI_E_NOT_FOUND;
  if (create) {
    // SQLite would make the file 0644; made empty first with 0600, it is a new database, and
    // SQLite gives its journal files the database's own mode.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      close(fd);
    } else if (errno != EEXIST) {
      return MAPI_E_NO_ACCESS;
    }
  }
  int rc = sqlite3_open_v2(path.c_str(), &db_, flags, nullptr);
  if (rc != SQLITE_OK) {
    // SQLite may hand back a connection even when opening fails, and it still has to be closed.
    sqlite3_close_v2(db_);
    db_ = nullptr;
    return rc == SQLITE_CANTOPEN ? MAPI_E_NO_ACCESS : SqliteResult(rc);
  }
  sqlite3_extended_result_codes(db_, 1);
  sqlite3_busy_timeout(db_, 5000);
  return S_OK;
}

HRESULT Database::Exec(const char* sql) {
  return SqliteResult(sqlite3_exec(db_, sql, nullptr, nullptr, nullptr));
}

Statement Database::Prepare(const char* sql) {
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v2(db_, sql, -1, &s, nullptr) != SQLITE_OK) {
    sqlite3_finalize(s);
    return Statement();
  }
  return Statement(s);
}

Statement& Database::Cached(const char* sql) {
  auto it = cache_.find(sql);
  if (it == cache_.end()) it = cache_.emplace(sql, Prepare(sql)).first;
  // Clears what the previous user left, so two uses of the same SQL must not overlap.
  if (it->second) it->second.Reset();
  return it->second;
}

namespace {
// Takes the write lock at once, so a busy database shows up in Begin and not at a later write.
constexpr const char kBegin[] = "BEGIN IMMEDIATE";
// One name serves all depths, because SQLite resolves it to the innermost savepoint.
constexpr const char kSavepoint[] = "SAVEPOINT nested";
constexpr const char kCommit[] = "COMMIT";
constexpr const char kRelease[] = "RELEASE nested";

HRESULT Run(Statement& s) {
  if (!s) return MAPI_E_CALL_FAILED;
  int rc = s.Step();
  s.Reset();
  return rc == SQLITE_DONE || rc == SQLITE_ROW ? S_OK : SqliteResult(rc);
}
}  // namespace

HRESULT Database::Begin() {
  // Prepared once: every save of a bulk load opens and releases a savepoint.
  HRESULT hr = Run(Cached(depth_ == 0 ? kBegin : kSavepoint));
  if (SUCCEEDED(hr)) ++depth_;
  return hr;
}

HRESULT Database::Commit() {
  HRESULT hr = Run(Cached(depth_ == 1 ? kCommit : kRelease));
  // A failed commit leaves the level open, so Rollback can still undo it.
  if (SUCCEEDED(hr)) --depth_;
  return hr;
}

void Database::Rollback() {
  if (depth_ == 0) return;
  // ROLLBACK TO undoes the changes but leaves the savepoint in place; the RELEASE removes it,
  // matching the decrement of depth_.
  if (depth_ == 1) {
    (void)Exec("ROLLBACK");
  } else {
    (void)Exec("ROLLBACK TO nested");
    (void)Exec("RELEASE nested");
  }
  --depth_;
}

}  // namespace qv::mapi

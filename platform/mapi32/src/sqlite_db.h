// A thin RAII layer over SQLite for the provider: a connection, prepared statements with bound
// parameters (statement text is always a constant of the code, never built from data), and
// transactions that nest through savepoints.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "mapi/mapi_types.h"

namespace qv::mapi {

// One prepared statement.  Reset() makes it ready for new bindings.  Not copyable.
class Statement {
 public:
  Statement() = default;
  explicit Statement(sqlite3_stmt* s) : stmt_(s) {}
  Statement(Statement&& o) noexcept : stmt_(o.stmt_) { o.stmt_ = nullptr; }
  Statement& operator=(Statement&& o) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  explicit operator bool() const { return stmt_ != nullptr; }
  sqlite3_stmt* get() const { return stmt_; }

  Statement& Bind(int i, int64_t v);
  Statement& Bind(int i, double v);
  Statement& Bind(int i, std::string_view text);
  Statement& BindBlob(int i, const void* data, size_t n);
  Statement& BindNull(int i);
  // SQLITE_ROW, SQLITE_DONE or an error code.
  int Step();
  void Reset();

  int64_t Int(int col) const { return sqlite3_column_int64(stmt_, col); }
  double Real(int col) const { return sqlite3_column_double(stmt_, col); }
  bool IsNull(int col) const { return sqlite3_column_type(stmt_, col) == SQLITE_NULL; }
  int Type(int col) const { return sqlite3_column_type(stmt_, col); }
  // A column's bytes; an empty or null column gives an empty view that still points somewhere,
  // so that callers may copy from it without a test.
  std::string_view Text(int col) const;
  std::string_view Blob(int col) const;

 private:
  sqlite3_stmt* stmt_ = nullptr;
};

// A connection to one database file.  Not copyable.
class Database {
 public:
  Database() = default;
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;
  ~Database();

  // Opens (create: creating) the file.  MAPI_E_NOT_FOUND when it does not exist, MAPI_E_NO_ACCESS
  // when it cannot be opened, MAPI_E_CORRUPT_STORE when it is not a database.  A file it creates
  // is readable by its owner only (0600), and so are the -wal and -shm files SQLite makes beside
  // it.
  [[nodiscard]] HRESULT Open(const std::filesystem::path& path, bool create);
  sqlite3* get() const { return db_; }

  // Runs statements without results (constant schema text only).
  [[nodiscard]] HRESULT Exec(const char* sql);
  // Prepares a statement; on failure the statement is empty.
  Statement Prepare(const char* sql);
  // A cached statement, reset and ready for bindings; owned by the connection.
  Statement& Cached(const char* sql);
  int64_t LastInsertId() const { return sqlite3_last_insert_rowid(db_); }
  int Changes() const { return sqlite3_changes(db_); }

  // Transactions: the outermost Begin starts an immediate transaction, inner ones savepoints.
  [[nodiscard]] HRESULT Begin();
  [[nodiscard]] HRESULT Commit();
  void Rollback();
  int depth() const { return depth_; }

 private:
  sqlite3* db_ = nullptr;
  std::map<const char*, Statement> cache_;
  int depth_ = 0;
};

// A transaction that rolls back unless committed.
class Transaction {
 public:
  explicit Transaction(Database& db) : db_(db) { hr_ = db_.Begin(); }
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  ~Transaction() {
    if (SUCCEEDED(hr_) && !done_) db_.Rollback();
  }
  HRESULT status() const { return hr_; }
  [[nodiscard]] HRESULT Commit() {
    if (FAILED(hr_)) return hr_;
    done_ = true;
    HRESULT hr = db_.Commit();
    if (FAILED(hr)) db_.Rollback();
    return hr;
  }

 private:
  Database& db_;
  HRESULT hr_;
  bool done_ = false;
};

// Maps a SQLite result code to the HRESULT the provider answers.
HRESULT SqliteResult(int rc);

}  // namespace qv::mapi

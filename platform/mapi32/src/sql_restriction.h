// Translation of restrictions and sort orders of a contents table into SQL over the store's
// schema (store_db.h), so that a restricted, sorted view is filled by one streaming statement.
//
// Every translated leaf yields 0 or 1 (never NULL), so NOT keeps the evaluator's semantics
// (restriction.h).  A leaf that SQL cannot express the same way calls the registered function
//   qv_leaf(token, node, object, kind)
// which evaluates that node in C++ on the object (kind 0: message m.id, 1: recipient r.id,
// 2: attachment a.id); the caller registers the evaluator under `token`.
#pragma once

#include <string>
#include <vector>

#include "restriction.h"

namespace qv::mapi {

// One bound parameter of a statement.
struct SqlParam {
  enum class Kind { kInt, kReal, kText, kBlob };
  Kind kind = Kind::kInt;
  int64_t integer = 0;
  double real = 0;
  std::string bytes;  // kText, kBlob

  static SqlParam Int(int64_t v) { return {Kind::kInt, v, 0, {}}; }
  static SqlParam Real(double v) { return {Kind::kReal, 0, v, {}}; }
  static SqlParam Text(std::string v) { return {Kind::kText, 0, 0, std::move(v)}; }
  static SqlParam Blob(const void* p, size_t n) {
    return {Kind::kBlob, 0, 0, std::string(static_cast<const char*>(p), n)};
  }
};

struct SqlFragment {
  std::string sql;               // constant text of this code; values only as ? parameters
  std::vector<SqlParam> params;  // in the order of the ? in sql
};

// The WHERE condition for the restriction over messages aliased m.  `forceFallback` sends every
// leaf through qv_leaf (a test of the evaluator on the store).
[[nodiscard]] HRESULT TranslateRestriction(const Restriction& restriction, int64_t token,
                                           bool forceFallback, SqlFragment* out);

// The ORDER BY list for the sort keys, ending with the tie-break on m.id.  MAPI_E_TOO_COMPLEX
// for a key that cannot be sorted on in SQL.
[[nodiscard]] HRESULT TranslateSort(const std::vector<SSortOrder>& keys, SqlFragment* out);

}  // namespace qv::mapi

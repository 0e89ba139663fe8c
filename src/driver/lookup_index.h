// LookupIndex: the rows of a linked table grouped by their lookup key, read once, so that each
// lookup of the table is a hash probe instead of a restriction evaluated over the whole table.
//
// Built by SetLookup (record_reader.h) once a table has been looked up through the provider's own
// restriction, and owned by the table's handle until its next query.  The index holds its own
// copy of every row (the values of the table's column set), at most kBudgetBytes of them; the
// rows it hands out stay valid while the index lives.
//
// It answers only where its equality is the provider's for certain: integer keys (PT_I2,
// PT_BOOLEAN, PT_LONG, PT_I8, PT_CURRENCY, PT_SYSTIME) compared as integers, and texts of ASCII
// characters compared without regard to case, trailing blanks removed.  A table with a text key
// outside ASCII, a row value of a type the index does not copy, or more rows than the budget is
// not indexed; a key outside ASCII is not answered.  The caller then restricts the table itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <mapi/mapi.h>

#include "tables/table_source.h"

class LookupIndex {
 public:
  // The most bytes of copied rows an index keeps (64 MiB).
  static constexpr size_t kBudgetBytes = size_t{64} << 20;

  // Whether keys of MAPI type `type` can be indexed.
  static bool Indexes(uint16_t type);

  // Reads every row of `source` with no restriction and groups them by the value of the first
  // column whose identifier is `propertyId`, of type `type`.  Null when the table cannot be
  // indexed (see above), cannot be read, or memory runs out; the table is left prepared
  // without restriction either way.
  static std::unique_ptr<LookupIndex> Build(MapiTableSource& source, uint16_t propertyId,
                                            uint16_t type, size_t budgetBytes = kBudgetBytes);

  // Positions on the rows whose key equals `key` (in the MAPI form of the type; a text without
  // its trailing blanks).  False when the index cannot answer for this key.
  bool Seek(const void* key);
  // The next row of the key's rows, in the table's order, or null.
  const SRow* Next();
  // How many rows the key of the last Seek has.
  size_t MatchCount() const { return matches_ != nullptr ? matches_->size() : 0; }

 private:
  explicit LookupIndex(uint16_t type) : type_(type) {}
  // Copies `row` into rows_; false for a value type the index does not copy or past the budget.
  bool Keep(const SRow& row, size_t budgetBytes);

  struct StoredRow {
    std::vector<SPropValue> values;  // the row's values; pointers lead into `bytes`
    std::unique_ptr<char[]> bytes;   // texts and binaries of the values
    SRow row{};                      // what Next hands out, over `values`
  };

  uint16_t type_;
  std::vector<std::unique_ptr<StoredRow>> rows_;                  // in the table's order
  std::unordered_map<std::string, std::vector<uint32_t>> byKey_;  // normalised key -> rows
  size_t bytesKept_ = 0;
  const std::vector<uint32_t>* matches_ = nullptr;  // rows of the key sought, or none
  size_t next_ = 0;                                 // next position in *matches_
};

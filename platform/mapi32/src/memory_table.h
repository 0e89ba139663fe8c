// An IMAPITable over rows held in memory: for tables whose rows the provider builds itself
// (address-book containers, forms registries, hierarchy, recipient, attachment, status and
// message-store tables).  Every IMAPITable operation works, with restrictions evaluated by the
// restriction evaluator (restriction.h) and sorts by the comparison rules of prop_value.h, the
// same semantics as the SQL path of contents tables.
//
// Header for other parts of libmapi32: "memory_table.h" in platform/mapi32/src (the source folder
// is on the library's include path).  This interface is kept stable.
//
// Use: build a std::vector<PropRow> (PropRow::Make copies the values), then
//   IMAPITable* table; HRESULT hr = CreateMemoryTable(std::move(rows), defaultColumns, &table);
// The table owns its rows; the caller owns the one reference handed out and Releases it.
// Row order is the vector's order until a sort; ties in a sort keep that order.  Rows that lack
// PR_INSTANCE_KEY get one (their index in the vector, 4 bytes).
#pragma once

#include <initializer_list>
#include <vector>

#include "mapi/mapi_interfaces.h"
#include "mapi_memory.h"

namespace qv::mapi {

// One row of a memory table: an owned copy of property values.  Movable, not copyable.
class PropRow {
 public:
  PropRow() = default;
  PropRow(PropRow&&) = default;
  PropRow& operator=(PropRow&&) = default;

  // Copies count values into *out.  MAPI_E_NOT_ENOUGH_MEMORY leaves *out empty.
  [[nodiscard]] static HRESULT Make(const SPropValue* values, ULONG count, PropRow* out);

  // The value with property identifier propId (any type other than PT_ERROR), or null.
  const SPropValue* Find(ULONG propId) const;
  const SPropValue* values() const { return values_.get(); }
  ULONG count() const { return count_; }

 private:
  ProviderBuffer<SPropValue> values_;
  ULONG count_ = 0;
};

// Creates a snapshot table over rows with the given initial columns.  *out is null on failure
// (MAPI_E_INVALID_PARAMETER for a null out-pointer, MAPI_E_NOT_ENOUGH_MEMORY).
[[nodiscard]] HRESULT CreateMemoryTable(std::vector<PropRow> rows,
                                        const SPropTagArray& defaultColumns, IMAPITable** out);
// The same with the initial columns listed.
[[nodiscard]] HRESULT CreateMemoryTable(std::vector<PropRow> rows,
                                        std::initializer_list<ULONG> defaultColumns,
                                        IMAPITable** out);

}  // namespace qv::mapi

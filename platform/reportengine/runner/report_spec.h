// What a report run reads and shows: the table, the fields, the selection, sort, groups, totals
// and a linked table, plus how the driver is to be set.  Filled from a report file or from the
// command line; a plain value.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "driver_connection.h"
#include "driver_table.h"

namespace qv::engine {

// A sort or group key: a field (a bare name or "{alias.name}") or a formula expression such as
// "Month({Received})".
struct KeySpec {
  std::string key;
  bool ascending = true;
};

// A second table whose rows are joined to each row of the report's table: those whose key field
// equals the report table's join field (rows without a match keep empty linked fields).
struct LinkSpec {
  std::string tablePath;
  std::string alias;      // empty: the table name
  std::string joinField;  // a field of the report's table
  std::string keyField;   // a field of the linked table
};

struct ReportSpec {
  std::string title;
  ConnectionSettings connection;
  std::string alias;  // the table's alias in formulas; empty: the table name
  std::vector<StoredFieldDescription> storedFields;  // a report's stored list, or empty
  std::vector<std::string> fields;  // the columns; empty: a default set for the table
  std::string where;                // the selection formula; empty: every row
  std::vector<KeySpec> sort;
  std::vector<KeySpec> groups;    // outermost first
  std::vector<std::string> sums;  // fields with totals
  std::optional<LinkSpec> link;
};

}  // namespace qv::engine

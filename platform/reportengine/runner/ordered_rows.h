// Report rows handed in one by one and handed back in the report's order: the row sorter for
// sort keys, the row grouper when the rows are only grouped.  The runner owns one for one run.
#pragma once

#include "report_layout.h"

namespace qv::engine {

class OrderedRows {
 public:
  virtual ~OrderedRows() = default;
  // False when rows could not be set aside in the temporary file.
  [[nodiscard]] virtual bool Add(render::Cells row) = 0;
  // Ends the adding and prepares the rows' order; false on a file error.
  [[nodiscard]] virtual bool Finish() = 0;
  // The next row in order; false when there are none left, or when rows set aside could not be
  // read back, which Failed then tells.
  virtual bool Next(render::Cells* row) = 0;
  // Whether Next stopped because the temporary file could not be read: the rows handed out are
  // not all.
  virtual bool Failed() const = 0;
};

}  // namespace qv::engine

// Sorts report rows on several keys, stably, within a memory budget.
//
// Rows are held in memory until their estimated size passes the budget; then the held rows are
// sorted and written to a temporary file as one run, and at the end the runs are merged.  Equal
// keys keep the order in which the rows were added (runs are merged with ties going to the
// earlier run).  Nulls sort before every value.  Created by the runner for one run; the
// temporary file, in the temporary directory but without a name there, goes with the object.
// Not copyable.
#pragma once

#include <cstdio>
#include <memory>
#include <vector>

#include "report_layout.h"

namespace qv::engine {

struct SortKey {
  size_t slot = 0;  // the position of the key value in a row
  bool ascending = true;
};

// <0, 0, >0 for two values of one column; nulls first, then by value.
int CompareForSort(const formula::Value& a, const formula::Value& b);

class RowSorter {
 public:
  RowSorter(std::vector<SortKey> keys, size_t memoryBudget);
  ~RowSorter();
  RowSorter(const RowSorter&) = delete;
  RowSorter& operator=(const RowSorter&) = delete;

  // False when a run could not be written to the temporary file.
  [[nodiscard]] bool Add(render::Cells row);
  // Sorts what is held and prepares the merge; false on a file error.
  [[nodiscard]] bool Finish();
  // The next row in order; false when there are none left, or when a run could not be read,
  // which Failed then tells.
  bool Next(render::Cells* row);
  // Whether the merge stopped because a run could not be read: the rows handed out are not all.
  bool Failed() const { return failed_; }
  size_t runs() const { return runs_.size(); }

 private:
  struct Run {
    long start = 0;     // file offset of the run's first row
    long position = 0;  // file offset of the next row to read
    size_t left = 0;    // rows not yet read
    render::Cells head;
    bool hasHead = false;
  };
  bool Less(const render::Cells& a, const render::Cells& b) const;
  bool Spill();
  bool Advance(Run& run);

  std::vector<SortKey> keys_;
  size_t budget_;
  size_t held_ = 0;  // estimated bytes of rows_
  std::vector<render::Cells> rows_;
  size_t next_ = 0;  // next row of rows_ to hand out when nothing was spilled
  std::FILE* file_ = nullptr;
  std::vector<Run> runs_;
  bool failed_ = false;  // a run could not be read during the merge
};

}  // namespace qv::engine

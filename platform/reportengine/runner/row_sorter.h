// Sorts report rows on several keys, stably, within a memory budget.
//
// Rows are held in memory until their estimated size passes the budget; then the held rows are
// sorted and written to a temporary file as one run, and at the end the runs are merged.  Equal
// keys keep the order in which the rows were added (runs are merged with ties going to the
// earlier run).  Nulls sort before every value.  Created by the runner for one run; the
// temporary file (a SpillFile) goes with the object.  Not copyable.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ordered_rows.h"
#include "report_layout.h"
#include "spill_file.h"
#include "text_collation.h"

namespace qv::engine {

struct SortKey {
  size_t slot = 0;  // the position of the key value in a row
  bool ascending = true;
  // Texts in this order rather than byte order; borrowed, must outlive the sorter.
  const TextCollation* collation = nullptr;
};

// <0, 0, >0 for two values of one column; nulls first, then by value.
int CompareForSort(const formula::Value& a, const formula::Value& b);
// <0, 0, >0 for two rows on the keys alone: the first key that differs decides.  Texts compare
// equal only when their bytes are equal, under a collation too.
int CompareOnKeys(const std::vector<SortKey>& keys, const render::Cells& a, const render::Cells& b);
// The bytes a row held in memory takes: its cells and the texts too long to live inside them.
size_t HeldRowSize(const render::Cells& row);

class RowSorter : public OrderedRows {
 public:
  RowSorter(std::vector<SortKey> keys, size_t memoryBudget);
  ~RowSorter();
  RowSorter(const RowSorter&) = delete;
  RowSorter& operator=(const RowSorter&) = delete;

  // Add writes a run when the held rows pass the budget; Finish sorts what is held and prepares
  // the merge of the runs.
  [[nodiscard]] bool Add(render::Cells row) override;
  [[nodiscard]] bool Finish() override;
  bool Next(render::Cells* row) override;
  bool Failed() const override { return failed_; }
  size_t runs() const { return stretches_.size(); }

 private:
  // A run is read through a buffer of its own, so that the merge reads each run in sequence
  // instead of seeking for every row.
  struct Run {
    SpillFile::Reader reader;
    render::Cells head;
    bool hasHead = false;
  };
  int Compare(const render::Cells& a, const render::Cells& b) const {
    return CompareOnKeys(keys_, a, b);
  }
  bool Less(const render::Cells& a, const render::Cells& b) const { return Compare(a, b) < 0; }
  // Puts rows_ in key order, equal keys in the order they were added.
  void SortHeld();
  bool Spill();
  bool Advance(Run& run);

  std::vector<SortKey> keys_;
  size_t budget_;
  size_t held_ = 0;  // estimated bytes of rows_ and their sort keys
  std::vector<render::Cells> rows_;
  // Under a collation of the first key, the held rows' sort keys of it end to end, and where
  // each row's ends (a row whose key is no text has none).
  std::string sortKeys_;
  std::vector<size_t> sortKeyEnds_;
  size_t next_ = 0;  // next row of rows_ to hand out when nothing was spilled
  std::unique_ptr<SpillFile> file_;
  std::vector<SpillFile::Stretch> stretches_;  // the runs written
  std::vector<Run> runs_;                      // their readers, once the merge is prepared
  bool failed_ = false;                        // a run could not be read during the merge
};

}  // namespace qv::engine

// Puts report rows in the order of their group keys, each group's rows in the order they were
// added: the order a stable sort on the group keys gives, without comparing the rows with each
// other.
//
// Rows are gathered per group through a hash of their encoded keys, each group's rows held in
// the spill file's encoding, a few times smaller than the rows themselves.  When the held rows
// pass the memory budget, each group's held rows are written to a spill file as they are, a
// stretch of their own.
// At the end the groups are put in key order once, and each group's stretches are read back in
// sequence, then its held rows.  When the groups themselves take more than a quarter of the
// budget (nearly every row a group of its own), the rows go on to a RowSorter instead, group by
// group, so that each group keeps its order.  Created by the runner for one run; the spill file
// goes with the object.  Not copyable.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "ordered_rows.h"
#include "row_sorter.h"
#include "spill_file.h"

namespace qv::engine {

class RowGrouper : public OrderedRows {
 public:
  // `keys`: the group keys, outermost first, with the same meaning as the sorter's.
  RowGrouper(std::vector<SortKey> keys, size_t memoryBudget);
  ~RowGrouper() override;
  RowGrouper(const RowGrouper&) = delete;
  RowGrouper& operator=(const RowGrouper&) = delete;

  [[nodiscard]] bool Add(render::Cells row) override;
  [[nodiscard]] bool Finish() override;
  bool Next(render::Cells* row) override;
  bool Failed() const override;

  // How the rows went: the groups seen (before any hand-over to the sorter), whether held rows
  // were written to the spill file, whether the sorter took over.
  size_t groups() const { return groupsSeen_; }
  bool spilled() const { return spilled_; }
  bool sorting() const { return sorter_ != nullptr; }

 private:
  struct Group {
    render::Cells keys;                         // the group's key values, in key order
    std::string held;                           // held rows, encoded, in the order added
    size_t heldRows = 0;                        // how many rows `held` holds
    std::vector<SpillFile::Stretch> stretches;  // rows written, in the order added
  };

  bool Spill();
  // Hands every row to a new RowSorter, group by group, and frees the groups.
  bool SortInstead();

  std::vector<SortKey> keys_;       // as given: slots of the rows
  std::vector<SortKey> groupKeys_;  // the same keys over Group::keys
  size_t budget_;
  size_t held_ = 0;                                // bytes reserved for the held rows
  size_t directory_ = 0;                           // bytes of the groups themselves
  std::unordered_map<std::string, size_t> index_;  // encoded keys: the group's position
  std::vector<Group> groups_;                      // in the order first seen
  std::string scratch_;                            // one row's encoded keys
  std::unique_ptr<SpillFile> file_;
  std::unique_ptr<RowSorter> sorter_;  // once the groups outgrew their share
  size_t groupsSeen_ = 0;
  bool spilled_ = false;

  // Handing out: the group, its stretch being read, the next of its held rows.
  std::vector<size_t> order_;  // positions of groups_ in key order
  size_t current_ = 0;
  size_t stretch_ = 0;
  size_t row_ = 0;  // held rows handed out
  size_t at_ = 0;   // offset of the next held row in Group::held
  std::optional<SpillFile::Reader> reader_;
  bool failed_ = false;
};

}  // namespace qv::engine

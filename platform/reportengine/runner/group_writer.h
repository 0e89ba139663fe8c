// Turns an ordered stream of rows into renderer events: group headers and footers where a
// group key changes, counts and totals per group and for the whole report.
//
// Rows carry their shown cells first, then every other key and total value (slots).  Created by
// the runner for one output pass, with the renderer it writes to, which must outlive it.
#pragma once

#include <vector>

#include "renderer.h"

namespace qv::engine {

class GroupWriter {
 public:
  // `groupSlots`: the slot of each group level's key, outermost first; `sumSlots`: the slot of
  // each summed column's value (as ReportLayout::summed lists them; a summed slot is one of the
  // shown cells); `shown`: the number of shown cells at the start of a row.
  GroupWriter(render::Renderer& renderer, std::vector<size_t> groupSlots,
              std::vector<size_t> sumSlots, size_t shown);

  void Row(const render::Cells& row);
  // Closes the open groups and ends the document.
  void End(bool interrupted);
  const render::Totals& grand() const { return grand_; }

 private:
  void Count(render::Totals& totals, const render::Cells& row) const;
  render::Totals Empty() const;

  render::Renderer& renderer_;
  std::vector<size_t> groupSlots_, sumSlots_;
  size_t shown_;
  bool open_ = false;   // groups are open
  render::Cells keys_;  // the open groups' keys
  std::vector<render::Totals> levels_;
  render::Totals grand_;
  render::Cells cells_;  // reused for the shown cells
};

}  // namespace qv::engine

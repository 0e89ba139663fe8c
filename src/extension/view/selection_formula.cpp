// Placeholder body until the formula conversion lands: no formula.
#include "extension/view/selection_formula.h"

std::optional<std::string> BuildSelectionFormula(LPSRestriction, const TableSourceBase&,
                                                 const char*, bool& selectsMore) {
  selectsMore = false;
  return std::nullopt;
}

/*
 * Walks a restriction tree depth first and takes out the leaves whose property the field map
 * lacks, then the inner nodes that this leaves without a child. PruneRestrictions works on a list
 * and Keep on one node of it; they call each other down the tree, so a node is judged after what
 * lies below it.
 */
#include "extension/view/formula_prune.h"

#include <vector>

namespace {

// Prunes the single child of a "not", sub-object or comment restriction; whether it is kept.
bool KeepChild(const FieldMap& map, SRestriction* child, FormulaPlace place,
               FormulaFidelity& fidelity) {
  if (!child) return false;
  // Pruned as a list of one, the count comes back as 1 for a kept child and 0 for a dropped one.
  ULONG count = 1;
  PruneRestrictions(map, count, child, place, fidelity);
  return count == 1;
}

bool Keep(const FieldMap& map, SRestriction& r, FormulaPlace place, FormulaFidelity& fidelity) {
  // Negation is passed down but inOr is not: in or(and(x, y)) the loss of y only widens the "and".
  FormulaPlace below{false, place.negated};
  switch (r.rt) {
    case RES_AND:
      // An "and" of nothing holds for every row: there is nothing to leave out.
      if (r.res.resAnd.cRes == 0) return true;
      PruneRestrictions(map, r.res.resAnd.cRes, r.res.resAnd.lpRes, below, fidelity);
      return r.res.resAnd.cRes > 0;
    case RES_OR:
      below.inOr = true;
      PruneRestrictions(map, r.res.resOr.cRes, r.res.resOr.lpRes, below, fidelity);
      return r.res.resOr.cRes > 0;
    case RES_NOT:
      below.negated = true;
      return KeepChild(map, r.res.resNot.lpRes, below, fidelity);
    case RES_SUBRESTRICTION:
      return KeepChild(map, r.res.resSub.lpRes, below, fidelity);
    case RES_COMMENT:
      r.res.resComment.cValues = 0;
      return KeepChild(map, r.res.resComment.lpRes, below, fidelity);
    case RES_CONTENT:
      return map.Find(r.res.resContent.ulPropTag) != nullptr;
    case RES_PROPERTY:
      return map.Find(r.res.resProperty.ulPropTag) != nullptr;
    case RES_BITMASK:
      return map.Find(r.res.resBitMask.ulPropTag) != nullptr;
    case RES_SIZE:
      return map.Find(r.res.resSize.ulPropTag) != nullptr;
    case RES_EXIST:
      return map.Find(r.res.resExist.ulPropTag) != nullptr;
    // A comparison of two properties, for one, stays in the tree for the formula builder to judge.
    default:
      return true;
  }
}

}  // namespace

void PruneRestrictions(const FieldMap& map, ULONG& count, SRestriction* list, FormulaPlace place,
                       FormulaFidelity& fidelity) {
  if (!list) {
    count = 0;
    return;
  }
  std::vector<bool> keep(count);
  for (ULONG i = 0; i < count; ++i) {
    keep[i] = Keep(map, list[i], place, fidelity);
    if (!keep[i]) fidelity.LeftOut(place);
  }
  ULONG kept = 0;
  for (ULONG i = 0; i < count; ++i) {
    if (!keep[i]) continue;
    // kept never passes i, so no node is overwritten before it is read: with nodes 1 and 3 of four
    // kept, 1 goes to 0 and 3 to 1.
    if (kept != i) list[kept] = list[i];
    ++kept;
  }
  count = kept;
}

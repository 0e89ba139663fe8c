// Removes the conditions on properties that a report's table does not carry from a view's
// restriction, before it is turned into a formula.
#pragma once

#include <mapi/mapi.h>

#include "extension/view/formula_fidelity.h"
#include "extension/view/formula_field_map.h"

// Prunes the `count` restriction nodes at `list` in place, recursively: a leaf on a property the
// map lacks is dropped, an "and" or "or" whose children are all dropped is dropped (an "or" of
// nothing too), a "not", sub-object or comment restriction whose child is dropped is dropped
// (the child stays where it was; comment values are cleared).  The nodes kept move to the front in
// their order and `count` becomes their number.  `place` is where the list stands (inOr: the list
// is an "or"'s); every drop is recorded in `fidelity`.
void PruneRestrictions(const FieldMap& map, ULONG& count, SRestriction* list, FormulaPlace place,
                       FormulaFidelity& fidelity);

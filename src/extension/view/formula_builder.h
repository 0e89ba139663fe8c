// Turns one restriction node (after pruning) into a formula node: composites for "and", "or"
// and "not", comparisons for content, property, bit-mask and existence conditions, and the
// sender and recipient conditions for the two search keys.  What cannot be expressed becomes an
// empty node and is recorded, by where it stands, in the conversion's fidelity.
#pragma once

#include <mapi/mapi.h>

#include "extension/view/formula_fidelity.h"
#include "extension/view/formula_field_map.h"
#include "extension/view/formula_node.h"
#include "extension/view/search_key_resolver.h"

// The state of one conversion that the node builders share; borrowed for its length.
struct FormulaBuild {
  const FieldMap& map;          // the report fields by property
  SearchKeyResolver& resolver;  // recipients' search keys to display names
  FormulaFidelity& fidelity;    // what was left out or widened
};

// Fills `node` (which starts empty) from `restriction`, standing at `place`.
void BuildFormulaNode(FormulaNode& node, const SRestriction& restriction, FormulaBuild& build,
                      FormulaPlace place);

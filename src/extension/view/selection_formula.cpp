/*
 * Turns a restriction into formula text in three steps: pruning, building a node tree, and
 * rendering it. The first two record in one FormulaFidelity what was lost, which decides
 * selectsMore and whether any text is given.
 */
#include "extension/view/selection_formula.h"

#include <new>

#include "extension/view/formula_builder.h"
#include "extension/view/formula_prune.h"

std::optional<std::string> BuildSelectionFormula(LPSRestriction restriction,
                                                 const TableSourceBase& tableSource,
                                                 const char* alias, bool& selectsMore) {
  selectsMore = false;
  if (!restriction) return std::string();
  try {
    FieldMap map(tableSource);
    FormulaFidelity fidelity;
    // The root is pruned as a list of one and stays in place whatever the answer.
    ULONG count = 1;
    PruneRestrictions(map, count, restriction, FormulaPlace{}, fidelity);
    FormulaNode root;
    FormulaBuild build{map, ProcessSearchKeyResolver(), fidelity};
    BuildFormulaNode(root, *restriction, build, FormulaPlace{});
    selectsMore = fidelity.leftOut || fidelity.narrowed;
    // A narrowed formula would lose rows, so no filter is given; selectsMore is already true.
    if (fidelity.narrowed) return std::string();
    return RenderFormulaNode(root, alias ? alias : "");
  } catch (const std::bad_alloc&) {
    // Rendering may run out of memory after the flag was set, so it is reset.
    selectsMore = false;
    return std::nullopt;
  }
}

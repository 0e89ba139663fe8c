// A view's filter (a MAPI restriction) as a record selection formula of the report engine, over
// the report fields of a folder's table source.
#pragma once

#include <optional>
#include <string>

#include <mapi/mapi.h>

#include "tables/table_source.h"

// The formula for `restriction` with field references "{alias.name}"; an empty text means no
// formula.  None when the field map cannot be built.  `selectsMore` is set when parts of the
// filter could not be expressed and the formula keeps more rows than the view.  The restriction
// is pruned in place.
std::optional<std::string> BuildSelectionFormula(LPSRestriction restriction,
                                                 const TableSourceBase& tableSource,
                                                 const char* alias, bool& selectsMore);

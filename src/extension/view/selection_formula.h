// A view's filter (a MAPI restriction) as a record selection formula of the report engine, over
// the report fields of a folder's table source.
#pragma once

#include <optional>
#include <string>

#include <mapi/mapi.h>

#include "tables/table_source.h"

// The formula for `restriction` with field references "{alias.name}"; an empty text means no
// formula (as for a null restriction).  None when memory runs out.  The formula keeps every row
// the view keeps: conditions it cannot express are left out where that only keeps more rows, and
// where leaving one out would lose rows (an alternative of an "or", anything under a "not") the
// whole filter is left out.  `selectsMore` is set in both cases, for the caller to tell the user
// that the report selects more than the view.  Recipient conditions are resolved through
// ProcessSearchKeyResolver(), which the caller attaches.  The restriction is pruned in place.
std::optional<std::string> BuildSelectionFormula(LPSRestriction restriction,
                                                 const TableSourceBase& tableSource,
                                                 const char* alias, bool& selectsMore);

// Conditions on the sender's and on a recipient's search key, which the report's table does not
// carry, rewritten as conditions on its text fields: the sender on "Sender Address Type" and
// "Sender Email Address", a recipient, by display name, on the name lists "To" and "Cc".
// "Is" (RELOP_EQ) and "is not" (RELOP_NE) are expressed; other relations, keys without bytes or
// without a colon, unknown recipients and tables without the fields are left out.  The sender's
// texts keep more rows than the view (they compare texts, not keys); a recipient's name is
// looked for as a piece of the lists, which keeps more rows for "is" and loses rows for "is
// not".  `build.fidelity` records which, by `place`.
#pragma once

#include <mapi/mapi.h>

#include "extension/view/formula_builder.h"

void BuildSenderCondition(FormulaNode& node, ULONG relop, ULONG tag, const SPropValue* value,
                          FormulaBuild& build, FormulaPlace place);
void BuildRecipientCondition(FormulaNode& node, ULONG relop, ULONG tag, const SPropValue* value,
                             FormulaBuild& build, FormulaPlace place);

/*
 * Holds one process-wide table of MAPI function pointers, replaced whole on each set.
 */
#include "mapi/mapi_function_table.h"

namespace {

MapiFunctions functionsInUse;

}  // namespace

const MapiFunctions& Mapi() { return functionsInUse; }

void SetMapiFunctions(const MapiFunctions& functions) { functionsInUse = functions; }

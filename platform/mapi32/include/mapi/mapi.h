// Everything of MAPI in one include: types and structures, result codes, flags, property tags,
// identifiers, the interfaces (objects and forms) and the exported functions.
#pragma once

#include "mapi/mapi_codes.h"
#include "mapi/mapi_flags.h"
#include "mapi/mapi_forms.h"
#include "mapi/mapi_functions.h"
#include "mapi/mapi_guids.h"
#include "mapi/mapi_interfaces.h"
#include "mapi/mapi_tags.h"
#include "mapi/mapi_types.h"

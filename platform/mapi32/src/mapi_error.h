// GetLastError for the provider's objects: a MAPIERROR describing a result code.
#pragma once

#include "mapi/mapi_types.h"

namespace qv::mapi {

// The constant name of a result code ("MAPI_E_NOT_FOUND"), or null for one the provider never
// answers.
const char* ResultName(HRESULT hr);

// Builds the MAPIERROR that GetLastError answers: the code's name as the error text and
// `component` as the component.  MAPI_E_BAD_CHARWIDTH for MAPI_UNICODE (texts are 8-bit).
[[nodiscard]] HRESULT MakeLastError(HRESULT hr, ULONG flags, const char* component,
                                    LPMAPIERROR* out);

}  // namespace qv::mapi

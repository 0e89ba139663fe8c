// Form property sets: the fields of a registry's forms as the MAPI structure that
// CalcFormPropSet answers.
#pragma once

#include <vector>

#include "forms/form_definition.h"
#include "mapi/mapi.h"

namespace qv::forms {

// The fields that the forms share: with FORMPROPSET_UNION each field of any form once, with
// FORMPROPSET_INTERSECTION the fields every form has; in the order of first appearance.
std::vector<FormField> CombineFields(const std::vector<FormDefinition>& forms, ULONG flags);

// `fields` as an SMAPIFormPropArray in one MAPI block (GUIDs, names and display names linked to
// it), freed with one MAPIFreeBuffer.  Each property is FPST_VANILLA with its type, its named-
// property identity in nmid (a 16-bit name for MNID_STRING) and its display name.  *out is null
// on failure (MAPI_E_NOT_ENOUGH_MEMORY).
HRESULT BuildFormPropArray(const std::vector<FormField>& fields, LPMAPIFORMPROPARRAY* out);

}  // namespace qv::forms

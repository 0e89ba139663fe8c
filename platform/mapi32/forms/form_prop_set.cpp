/*
 * Gathers the fields of a registry's forms and lays them out as one block of MAPI memory that a
 * client can free by itself. CombineFields chooses the fields and BuildFormPropArray copies them,
 * strings included, so the block does not depend on the vector it was built from.
 */
#include "forms/form_prop_set.h"

#include <cstring>

#include "src/mapi_memory.h"
#include "src/wide_string.h"

namespace qv::forms {

// Starts from the union and, for an intersection, drops each field that some form lacks: with
// forms {Budget, Amount} and {Budget}, Amount goes. Flags other than exactly
// FORMPROPSET_INTERSECTION give the union.
std::vector<FormField> CombineFields(const std::vector<FormDefinition>& forms, ULONG flags) {
  std::vector<FormField> all = UnionOfFields(forms);
  if (flags != FORMPROPSET_INTERSECTION) return all;
  std::erase_if(all, [&](const FormField& field) {
    for (const auto& form : forms) {
      bool has = false;
      for (const auto& own : form.fields) has = has || own.SameProperty(field);
      if (!has) return true;
    }
    return false;
  });
  return all;
}

HRESULT BuildFormPropArray(const std::vector<FormField>& fields, LPMAPIFORMPROPARRAY* out) {
  *out = nullptr;
  auto array = mapi::AllocateBuffer<SMAPIFormPropArray>(CbMAPIFormPropArray(fields.size()));
  if (!array) return MAPI_E_NOT_ENOUGH_MEMORY;
  std::memset(array.get(), 0, CbMAPIFormPropArray(fields.size()));
  // The later allocations are linked to this block, so `array` still owns everything when one of
  // them fails and the function returns early.
  void* parent = array.get();
  for (size_t i = 0; i < fields.size(); ++i) {
    const FormField& field = fields[i];
    SMAPIFormProp& prop = array->aFormProp[i];
    prop.ulFlags = 0;
    prop.nPropType = field.type;
    prop.nSpecialType = FPST_VANILLA;
    auto* guid = mapi::AllocateMore<GUID>(sizeof(GUID), parent);
    auto* display = mapi::AllocateMore<char>(field.displayName.size() + 1, parent);
    if (guid == nullptr || display == nullptr) return MAPI_E_NOT_ENOUGH_MEMORY;
    *guid = field.propertySet;
    std::memcpy(display, field.displayName.c_str(), field.displayName.size() + 1);
    prop.nmid.lpguid = guid;
    prop.nmid.ulKind = field.kind;
    prop.pszDisplayName = display;
    if (field.kind == MNID_STRING) {
      const std::u16string wide = mapi::Utf8ToWide(field.name);
      auto* name = mapi::AllocateMore<WCHAR>((wide.size() + 1) * sizeof(WCHAR), parent);
      if (name == nullptr) return MAPI_E_NOT_ENOUGH_MEMORY;
      // Sizes are in bytes, with one more 16-bit unit for the terminator: a name of 4 units takes
      // 10 bytes.
      std::memcpy(name, wide.c_str(), (wide.size() + 1) * sizeof(WCHAR));
      prop.nmid.Kind.lpwstrName = name;
    } else {
      prop.nmid.Kind.lID = field.id;
    }
  }
  array->cProps = static_cast<ULONG>(fields.size());
  *out = array.release();
  return S_OK;
}

}  // namespace qv::forms

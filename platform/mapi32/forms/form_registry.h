// Where forms registries keep their forms.
//
// The personal registry is a file named by the profile: {"forms": [FORM, ...]} in UTF-8 JSON,
// rewritten whole through a temporary file and a rename, so that a reader sees the old or the
// new registry and never a part.  A folder's registry is the folder's associated messages of
// class kFolderFormClass, one per form: PR_DISPLAY_NAME_A the form's display name, PR_SUBJECT_A
// its message class and PR_BODY_A its FORM, so that any MAPI client can read it.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "forms/form_definition.h"
#include "mapi/mapi.h"

namespace qv::forms {

inline constexpr const char* kFolderFormClass = "IPM.QV.FormDefinition";

// Reads the personal registry.  A missing file is an empty registry.  MAPI_E_CORRUPT_DATA for a
// file that is not a registry (*error then says why), MAPI_E_DISK_ERROR when it cannot be read.
HRESULT ReadPersonalRegistry(const std::filesystem::path& path, std::vector<FormDefinition>* out,
                             std::string* error);
// Replaces the personal registry with `forms`.  MAPI_E_DISK_ERROR when it cannot be written (the
// old registry is then unchanged).
HRESULT WritePersonalRegistry(const std::filesystem::path& path,
                              const std::vector<FormDefinition>& forms);

// Reads a folder's registry, in the order of the folder's associated contents.
// MAPI_E_CORRUPT_DATA when a form message does not hold a valid FORM.
HRESULT ReadFolderRegistry(IMAPIFolder* folder, std::vector<FormDefinition>* out);
// Adds one form message to the folder.
HRESULT AddFolderForm(IMAPIFolder* folder, const FormDefinition& form);
// Deletes the folder's form messages for `messageClass` (compared without regard to case).
// MAPI_E_NOT_FOUND when there is none.
HRESULT RemoveFolderForm(IMAPIFolder* folder, const std::string& messageClass);

}  // namespace qv::forms

// The exported entry points of store descriptions: QvLoadDescription and QvDumpDescription.
#include <cstring>

#include "description/store_dumper.h"
#include "description/store_json_format.h"
#include "description/store_json_reader.h"
#include "description/store_json_writer.h"
#include "description/property_names.h"
#include "description/restriction_json.h"
#include "description/store_loader.h"
#include "mapi/qv_admin.h"
#include "src/mapi_memory.h"

namespace {

// Copies `text` into a MAPI block for an out-argument (left null when the block cannot be made).
void HandOut(const std::string& text, LPSTR* out) {
  if (out == nullptr) return;
  auto block = qv::mapi::AllocateBuffer<char>(text.size() + 1);
  if (!block) return;
  std::memcpy(block.get(), text.c_str(), text.size() + 1);
  *out = block.release();
}

}  // namespace

HRESULT QvLoadDescription(const char* jsonText, const char* profileName, const char* storePath,
                          LPSTR* errorText, ULONG flags) noexcept {
  if (errorText != nullptr) *errorText = nullptr;
  if (jsonText == nullptr || (flags & ~QV_LOAD_REPLACE_ANY_FILE) != 0) return MAPI_E_INVALID_PARAMETER;
  try {
    qv::store::Profile profile;
    std::string error;
    if (!qv::store::ReadStoreJson(jsonText, &profile, &error)) {
      HandOut(error, errorText);
      return MAPI_E_CORRUPT_DATA;
    }
    std::string name = profileName != nullptr && *profileName != '\0' ? profileName : profile.name;
    if (name.empty()) name = "Default";
    const HRESULT hr = qv::store::LoadProfile(profile, name, storePath != nullptr ? storePath : "",
                                              (flags & QV_LOAD_REPLACE_ANY_FILE) != 0, &error);
    if (FAILED(hr)) HandOut(qv::store::json_format::QuoteControls(error), errorText);
    return hr;
  } catch (const std::exception& e) {
    // The filesystem and the standard containers may throw; nothing crosses the export.
    HandOut(e.what(), errorText);
    return MAPI_E_CALL_FAILED;
  }
}

HRESULT QvDumpDescription(const char* profileName, LPSTR* jsonText, LPSTR* errorText) noexcept {
  if (errorText != nullptr) *errorText = nullptr;
  if (jsonText == nullptr) return MAPI_E_INVALID_PARAMETER;
  *jsonText = nullptr;
  if (profileName == nullptr || *profileName == '\0') return MAPI_E_INVALID_PARAMETER;
  try {
    qv::store::Profile profile;
    std::string error;
    const HRESULT hr = qv::store::DumpProfile(profileName, &profile, &error);
    if (FAILED(hr)) {
      HandOut(error, errorText);
      return hr;
    }
    HandOut(qv::store::WriteStoreJson(profile), jsonText);
    return *jsonText != nullptr ? S_OK : MAPI_E_NOT_ENOUGH_MEMORY;
  } catch (const std::exception& e) {
    HandOut(e.what(), errorText);
    return MAPI_E_CALL_FAILED;
  }
}

HRESULT QvReadRestriction(const char* jsonText, LPSRestriction* restriction,
                          LPSTR* errorText) noexcept {
  if (errorText != nullptr) *errorText = nullptr;
  if (restriction == nullptr) return MAPI_E_INVALID_PARAMETER;
  *restriction = nullptr;
  if (jsonText == nullptr) return MAPI_E_INVALID_PARAMETER;
  try {
    MapiBuffer<SRestriction> tree;
    std::string error;
    if (!qv::store::ReadRestrictionJson(jsonText, &tree, &error)) {
      HandOut(qv::store::json_format::QuoteControls(error), errorText);
      return MAPI_E_CORRUPT_DATA;
    }
    *restriction = tree.release();
    return S_OK;
  } catch (const std::bad_alloc&) {
    return MAPI_E_NOT_ENOUGH_MEMORY;
  }
}

HRESULT QvPropTagFromText(const char* text, ULONG* tag) noexcept {
  if (text == nullptr || tag == nullptr) return MAPI_E_INVALID_PARAMETER;
  std::optional<ULONG> found = qv::store::TagFromText(text);
  if (!found) return MAPI_E_NOT_FOUND;
  *tag = *found;
  return S_OK;
}

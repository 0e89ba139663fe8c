// Names of result codes and the MAPIERROR blocks of GetLastError.
#include "mapi_error.h"

#include <cstring>

#include "mapi/mapi_codes.h"
#include "mapi/mapi_flags.h"
#include "mapi_memory.h"

namespace qv::mapi {
namespace {

// Pairs result codes with their constant names and packs such a name, with a component, into the
// block GetLastError returns. MakeLastError looks the code up through ResultName, measures both
// texts and lays them behind the structure in a single allocation, so the caller frees everything
// with one call.
struct NamedCode {
  HRESULT hr;
  const char* name;
};

constexpr NamedCode kNames[] = {
    {S_OK, "S_OK"},
    {MAPI_E_CALL_FAILED, "MAPI_E_CALL_FAILED"},
    {MAPI_E_NOT_ENOUGH_MEMORY, "MAPI_E_NOT_ENOUGH_MEMORY"},
    {MAPI_E_INVALID_PARAMETER, "MAPI_E_INVALID_PARAMETER"},
    {MAPI_E_INTERFACE_NOT_SUPPORTED, "MAPI_E_INTERFACE_NOT_SUPPORTED"},
    {MAPI_E_NO_ACCESS, "MAPI_E_NO_ACCESS"},
    {MAPI_E_NO_SUPPORT, "MAPI_E_NO_SUPPORT"},
    {MAPI_E_BAD_CHARWIDTH, "MAPI_E_BAD_CHARWIDTH"},
    {MAPI_E_UNKNOWN_FLAGS, "MAPI_E_UNKNOWN_FLAGS"},
    {MAPI_E_INVALID_ENTRYID, "MAPI_E_INVALID_ENTRYID"},
    {MAPI_E_INVALID_OBJECT, "MAPI_E_INVALID_OBJECT"},
    {MAPI_E_OBJECT_DELETED, "MAPI_E_OBJECT_DELETED"},
    {MAPI_E_BUSY, "MAPI_E_BUSY"},
    {MAPI_E_NOT_ENOUGH_DISK, "MAPI_E_NOT_ENOUGH_DISK"},
    {MAPI_E_NOT_FOUND, "MAPI_E_NOT_FOUND"},
    {MAPI_E_LOGON_FAILED, "MAPI_E_LOGON_FAILED"},
    {MAPI_E_USER_CANCEL, "MAPI_E_USER_CANCEL"},
    {MAPI_E_DISK_ERROR, "MAPI_E_DISK_ERROR"},
    {MAPI_E_TOO_COMPLEX, "MAPI_E_TOO_COMPLEX"},
    {MAPI_E_BAD_COLUMN, "MAPI_E_BAD_COLUMN"},
    {MAPI_E_COMPUTED, "MAPI_E_COMPUTED"},
    {MAPI_E_CORRUPT_DATA, "MAPI_E_CORRUPT_DATA"},
    {MAPI_E_FAILONEPROVIDER, "MAPI_E_FAILONEPROVIDER"},
    {MAPI_E_UNKNOWN_ENTRYID, "MAPI_E_UNKNOWN_ENTRYID"},
    {MAPI_E_BAD_VALUE, "MAPI_E_BAD_VALUE"},
    {MAPI_E_INVALID_TYPE, "MAPI_E_INVALID_TYPE"},
    {MAPI_E_TYPE_NO_SUPPORT, "MAPI_E_TYPE_NO_SUPPORT"},
    {MAPI_E_UNEXPECTED_TYPE, "MAPI_E_UNEXPECTED_TYPE"},
    {MAPI_E_TOO_BIG, "MAPI_E_TOO_BIG"},
    {MAPI_E_TABLE_TOO_BIG, "MAPI_E_TABLE_TOO_BIG"},
    {MAPI_E_INVALID_BOOKMARK, "MAPI_E_INVALID_BOOKMARK"},
    {MAPI_E_CORRUPT_STORE, "MAPI_E_CORRUPT_STORE"},
    {MAPI_E_COLLISION, "MAPI_E_COLLISION"},
    {MAPI_E_NOT_INITIALIZED, "MAPI_E_NOT_INITIALIZED"},
    {MAPI_E_HAS_FOLDERS, "MAPI_E_HAS_FOLDERS"},
    {MAPI_E_HAS_MESSAGES, "MAPI_E_HAS_MESSAGES"},
    {MAPI_W_ERRORS_RETURNED, "MAPI_W_ERRORS_RETURNED"},
};

}  // namespace

// Searches the table from the top and answers a pointer to a string literal, which must not be
// freed. A code without an entry gives null, so callers have to check.
const char* ResultName(HRESULT hr) {
  for (const auto& n : kNames) {
    if (n.hr == hr) return n.name;
  }
  return nullptr;
}

// The component must not be null, as its length is taken unchecked.
HRESULT MakeLastError(HRESULT hr, ULONG flags, const char* component, LPMAPIERROR* out) {
  if (!out) return MAPI_E_INVALID_PARAMETER;
  *out = nullptr;
  if (flags & MAPI_UNICODE) return MAPI_E_BAD_CHARWIDTH;
  const char* name = ResultName(hr);
  // Lengths include the terminating zero. MAPI_E_BUSY with component IMAPIFolder needs 12 + 12
  // bytes after the structure; a code without a name adds 0 for it.
  size_t nameLen = name ? std::strlen(name) + 1 : 0;
  size_t compLen = std::strlen(component) + 1;
  auto block = AllocateBuffer<MAPIERROR>(sizeof(MAPIERROR) + nameLen + compLen);
  if (!block) return MAPI_E_NOT_ENOUGH_MEMORY;
  // The first byte past the structure; characters need no alignment, so no padding is added.
  char* text = reinterpret_cast<char*>(block.get() + 1);
  block->ulVersion = MAPI_ERROR_VERSION;
  if (name) {
    std::memcpy(text, name, nameLen);
    block->lpszError = text;
    text += nameLen;
  }
  // With a name, text has moved past it and its zero; without one, the component comes directly
  // after the structure.
  std::memcpy(text, component, compLen);
  block->lpszComponent = text;
  // The raw code is kept as well, so a code without a name can still be told apart.
  block->ulLowLevelError = static_cast<ULONG>(hr);
  *out = block.release();
  return S_OK;
}

}  // namespace qv::mapi

/*
 * Wraps two MAPI calls so that callers get entry identifiers as byte strings and folders as owning
 * pointers, with failures passed back as the HRESULT.
 */
#include "description/folder_access.h"

namespace qv::store {

HRESULT ReadEntryId(IMAPIProp* object, ULONG tag, std::string* out) {
  LPSPropValue value = nullptr;
  const HRESULT hr = HrGetOneProp(object, tag, &value);
  if (FAILED(hr)) return hr;
  // Copied by count, since identifiers may hold zero bytes, and before the buffer that owns them
  // is freed.
  out->assign(reinterpret_cast<const char*>(value->Value.bin.lpb), value->Value.bin.cb);
  MAPIFreeBuffer(value);
  return S_OK;
}

HRESULT OpenFolder(IMsgStore* store, const std::string& entryId, ULONG flags,
                   MapiPtr<IMAPIFolder>* out) {
  ULONG type = 0;
  MapiPtr<IUnknown> unknown;
  const HRESULT hr =
      store->OpenEntry(static_cast<ULONG>(entryId.size()),
                       reinterpret_cast<LPENTRYID>(const_cast<char*>(entryId.data())),
                       &IID_IMAPIFolder, flags, &type, unknown.put());
  if (FAILED(hr)) return hr;
  *out = MapiPtr<IMAPIFolder>(reinterpret_cast<IMAPIFolder*>(unknown.release()));
  return S_OK;
}

}  // namespace qv::store

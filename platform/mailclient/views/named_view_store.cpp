/*
 * Writes one folder's view as a message and finds the place it belongs in. SaveNamedView
 * serialises the view first, derives two forms of the folder's identifier, then goes from the
 * session to the default store, its views folder and the matching message, creating one when the
 * search comes back empty. Properties and both streams are set on that open message, and the final
 * SaveChanges makes them lasting. A failure to read the store's record key is tolerated; other
 * failures end the save at once.
 */
#include "views/named_view_store.h"

#include <cstring>

#include "views/view_descriptor_format.h"
#include "views/view_descriptor_writer.h"

namespace qv::mailclient {
namespace {

using namespace view_format;

std::string Bytes(const SBinary& bin) {
  return std::string(reinterpret_cast<const char*>(bin.lpb), bin.cb);
}

// A failed read leaves *out as it was; the free is still reached then, because MAPIFreeBuffer
// accepts null.
HRESULT BinaryProp(LPMAPIPROP object, ULONG tag, std::string* out) {
  LPSPropValue value = nullptr;
  HRESULT hr = HrGetOneProp(object, tag, &value);
  if (SUCCEEDED(hr)) *out = Bytes(value->Value.bin);
  MAPIFreeBuffer(value);
  return hr;
}

HRESULT WriteStream(LPMESSAGE message, ULONG tag, const std::string& bytes) {
  MapiPtr<IStream> stream;
  // MAPI_CREATE discards a value already there, so a shorter stream leaves no tail of the old one.
  HRESULT hr = message->OpenProperty(tag, &IID_IStream, 0, MAPI_CREATE | MAPI_MODIFY,
                                     reinterpret_cast<LPUNKNOWN*>(stream.put()));
  if (FAILED(hr)) return hr;
  ULONG written = 0;
  hr = stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written);
  // A write can succeed yet take fewer bytes; that counts as a failure here, so a cut-off stream
  // is not committed.
  if (SUCCEEDED(hr) && written != bytes.size()) hr = MAPI_E_DISK_ERROR;
  if (SUCCEEDED(hr)) hr = stream->Commit(0);
  return hr;
}

// The named-view message of the folder whose view-folder forms are `forms`, opened for writing,
// or none (S_OK and null).
HRESULT FindNamedView(LPMAPIFOLDER views, const std::string forms[2], LPMESSAGE* found) {
  *found = nullptr;
  MapiPtr<IMAPITable> table;
  HRESULT hr = views->GetContentsTable(0, table.put());
  if (FAILED(hr)) return hr;
  // Rows come back with their columns in this order, hence props[0] to props[2] below. A property
  // that a message lacks arrives with an error type in its tag, so comparing whole tags skips such
  // rows.
  SizedSPropTagArray(3, columns) = {3, {PR_MESSAGE_CLASS_A, PR_ENTRYID, kViewFolderTag}};
  LPSRowSet rows = nullptr;
  hr = HrQueryAllRows(table.get(), reinterpret_cast<LPSPropTagArray>(&columns), nullptr, nullptr, 0,
                      &rows);
  if (FAILED(hr)) return hr;
  for (ULONG i = 0; i < rows->cRows && *found == nullptr; ++i) {
    const SPropValue* props = rows->aRow[i].lpProps;
    if (props[0].ulPropTag != PR_MESSAGE_CLASS_A || props[1].ulPropTag != PR_ENTRYID ||
        props[2].ulPropTag != kViewFolderTag ||
        strcasecmp(props[0].Value.lpszA, kNamedViewClass) != 0) {
      continue;
    }
    std::string folder = Bytes(props[2].Value.bin);
    if (folder != forms[0] && folder != forms[1]) continue;
    ULONG type = 0;
    hr =
        views->OpenEntry(props[1].Value.bin.cb, reinterpret_cast<LPENTRYID>(props[1].Value.bin.lpb),
                         nullptr, MAPI_MODIFY, &type, reinterpret_cast<LPUNKNOWN*>(found));
    // Leaves the loop instead of returning so that the rows are freed; the error keeps
    // SaveNamedView from creating a second message for the folder.
    if (FAILED(hr)) break;
  }
  FreeProws(rows);
  return hr;
}

}  // namespace

HRESULT OpenDefaultStore(LPMAPISESSION session, LPMDB* store) {
  *store = nullptr;
  MapiPtr<IMAPITable> table;
  HRESULT hr = session->GetMsgStoresTable(0, table.put());
  if (FAILED(hr)) return hr;
  SizedSPropTagArray(2, columns) = {2, {PR_DEFAULT_STORE, PR_ENTRYID}};
  LPSRowSet rows = nullptr;
  hr = HrQueryAllRows(table.get(), reinterpret_cast<LPSPropTagArray>(&columns), nullptr, nullptr, 0,
                      &rows);
  if (FAILED(hr)) return hr;
  // Stands unless a default store's row is met, when the result of OpenMsgStore replaces it.
  hr = MAPI_E_NOT_FOUND;
  for (ULONG i = 0; i < rows->cRows; ++i) {
    const SPropValue* props = rows->aRow[i].lpProps;
    if (props[0].ulPropTag != PR_DEFAULT_STORE || !props[0].Value.b ||
        props[1].ulPropTag != PR_ENTRYID) {
      continue;
    }
    hr = session->OpenMsgStore(0, props[1].Value.bin.cb,
                               reinterpret_cast<LPENTRYID>(props[1].Value.bin.lpb), nullptr,
                               MDB_WRITE, store);
    break;
  }
  FreeProws(rows);
  return hr;
}

HRESULT OpenViewsFolder(LPMDB store, LPMAPIFOLDER* views) {
  *views = nullptr;
  std::string id;
  HRESULT hr = BinaryProp(store, PR_VIEWS_ENTRYID, &id);
  // MAPI_W_ERRORS_RETURNED is a warning that FAILED does not catch, hence the separate test.
  if (hr == MAPI_E_NOT_FOUND || hr == MAPI_W_ERRORS_RETURNED) return MAPI_E_NOT_FOUND;
  if (FAILED(hr)) return hr;
  ULONG type = 0;
  return store->OpenEntry(static_cast<ULONG>(id.size()), reinterpret_cast<LPENTRYID>(id.data()),
                          nullptr, MAPI_MODIFY, &type, reinterpret_cast<LPUNKNOWN*>(views));
}

HRESULT SaveNamedView(LPMAPISESSION session, LPMAPIFOLDER folder, const FolderView& view,
                      const std::string& name) {
  ViewStreams streams;
  if (HRESULT hr = WriteViewStreams(view, &streams); FAILED(hr)) return hr;
  std::string entry_id, record_key;
  if (HRESULT hr = BinaryProp(folder, PR_ENTRYID, &entry_id); FAILED(hr)) return hr;
  // Guards substr(4), which throws when the start lies past the end.
  if (entry_id.size() < 4) return MAPI_E_CORRUPT_DATA;
  if (FAILED(BinaryProp(folder, PR_STORE_RECORD_KEY, &record_key))) record_key.clear();
  // With a 24-byte entry identifier and a 16-byte record key the forms have 20 and 40 bytes.
  // Without a record key the second form is the bare entry identifier.
  const std::string forms[2] = {entry_id.substr(4), record_key + entry_id};

  MapiPtr<IMsgStore> store;
  if (HRESULT hr = OpenDefaultStore(session, store.put()); FAILED(hr)) return hr;
  MapiPtr<IMAPIFolder> views;
  if (HRESULT hr = OpenViewsFolder(store.get(), views.put()); FAILED(hr)) return hr;
  MapiPtr<IMessage> message;
  if (HRESULT hr = FindNamedView(views.get(), forms, message.put()); FAILED(hr)) return hr;
  if (!message) {
    if (HRESULT hr = views->CreateMessage(nullptr, 0, message.put()); FAILED(hr)) return hr;
  }

  SPropValue props[6] = {};
  props[0].ulPropTag = PR_MESSAGE_CLASS_A;
  props[0].Value.lpszA = const_cast<LPSTR>(kNamedViewClass);
  props[1].ulPropTag = PR_DISPLAY_NAME_A;
  props[1].Value.lpszA = const_cast<LPSTR>(name.c_str());
  props[2].ulPropTag = PR_SUBJECT_A;
  props[2].Value.lpszA = const_cast<LPSTR>(name.c_str());
  props[3].ulPropTag = kViewFlagsTag;
  props[3].Value.l = view.is_link ? static_cast<LONG>(kViewIsLink) : 0;
  // The first form is written even when the message was found by the second, so a save converts it
  // to the short form.
  props[4].ulPropTag = kViewFolderTag;
  props[4].Value.bin = {static_cast<ULONG>(forms[0].size()),
                        reinterpret_cast<LPBYTE>(const_cast<char*>(forms[0].data()))};
  props[5].ulPropTag = kLinkTag;
  props[5].Value.bin = {static_cast<ULONG>(view.link.size()), const_cast<LPBYTE>(view.link.data())};
  // The link sits last in the array so that a count of 5 leaves it out.
  ULONG count = view.is_link ? 6 : 5;
  LPSPropProblemArray problems = nullptr;
  HRESULT hr = message->SetProps(count, props, &problems);
  // SetProps can succeed as a whole and still report single properties it did not set; the first
  // of these becomes the failure.
  if (SUCCEEDED(hr) && problems != nullptr && problems->cProblem > 0) {
    hr = problems->aProblem[0].scode;
  }
  MAPIFreeBuffer(problems);
  if (FAILED(hr)) return hr;
  if (!view.is_link) {
    // A message being updated may still carry the link from an earlier save.
    SizedSPropTagArray(1, link) = {1, {kLinkTag}};
    hr = message->DeleteProps(reinterpret_cast<LPSPropTagArray>(&link), nullptr);
    if (FAILED(hr)) return hr;
  }
  if (HRESULT hr2 = WriteStream(message.get(), kDescriptorTag, streams.descriptor); FAILED(hr2)) {
    return hr2;
  }
  if (HRESULT hr2 = WriteStream(message.get(), kStringsTag, streams.strings); FAILED(hr2)) {
    return hr2;
  }
  return message->SaveChanges(0);
}

}  // namespace qv::mailclient

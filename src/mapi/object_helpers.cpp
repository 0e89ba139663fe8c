/*
 * Opens MAPI objects by display name or entry identifier and reads two kinds of property from
 * them: the entry identifier and long texts. The lookups by name share one path: a table cursor
 * finds the row, the row yields an entry identifier, and a callback passed by the caller opens it
 * with the right interface. The text readers likewise differ just in how they open the object,
 * then share one stream reader. MAPI memory goes into holders that free it through the bound
 * function table, so that table must be set before this code runs.
 */
#include "mapi/object_helpers.h"

#include <windows.h>

#include <new>

#include "mapi/mapi_function_table.h"
#include "mapi/table_cursor.h"

namespace {

// The columns every lookup by name reads: the name, then the entry identifier to open.
const SizedSPropTagArray(2, kNameColumns) = {2, {PR_DISPLAY_NAME_A, PR_ENTRYID}};
// The entry identifier is the sole column here, so it sits at index 0, not at index 1 as in the
// name lookups.
const SizedSPropTagArray(1, kEntryIdColumn) = {1, {PR_ENTRYID}};

// Longest text read through a stream, so that a text and its NUL fit in a 16-bit length.
constexpr ULONG kMaxStreamText = 0xFFFE;

// SizedSPropTagArray declares a separate struct type with the layout of SPropTagArray, a count
// followed by the tags, so MAPI can read it through this cast.
const SPropTagArray* Columns(const auto& sized) {
  return reinterpret_cast<const SPropTagArray*>(&sized);
}

// The entry identifier in column 1 of a row found by FindRowByName.
bool RowEntryId(const SRow& row, ULONG& size, LPENTRYID& entryId) {
  // MAPI marks a column it could not supply with type PT_ERROR in the tag. Without the type check
  // the error code would be read as a size and a pointer.
  if (row.cValues < 2 || PROP_TYPE(row.lpProps[1].ulPropTag) != PT_BINARY) return false;
  size = row.lpProps[1].Value.bin.cb;
  entryId = reinterpret_cast<LPENTRYID>(row.lpProps[1].Value.bin.lpb);
  return true;
}

// Finds `name` in the table opened in `cursor` (hierarchy or contents) and opens its entry through
// `open(size, entryId)`.  MAPI_E_NOT_FOUND when no row has the name; the table's code when it
// cannot be read.
template <class Open>
HRESULT OpenRowByName(MapiTableCursor& cursor, bool opened, const char* name, Open open) {
  // The caller opens the table while building the arguments, so `opened` already holds the outcome
  // and a failed open skips Prepare. If the cursor reports no failure code, MAPI_E_NOT_FOUND
  // stands in, so this path cannot return success with nothing opened.
  if (!opened || !cursor.Prepare(Columns(kNameColumns), nullptr, nullptr)) {
    HRESULT hr = cursor.LastResult();
    return FAILED(hr) ? hr : MAPI_E_NOT_FOUND;
  }
  const SRow* row = cursor.FindRowByName(name);
  ULONG size = 0;
  LPENTRYID entryId = nullptr;
  if (!row || !RowEntryId(*row, size, entryId)) return MAPI_E_NOT_FOUND;
  return open(size, entryId);
}

}  // namespace

// Asks the store for the entry identifier of its visible tree and opens that entry through the
// store itself. The out holder is emptied first and again after a failed open.
HRESULT OpenStoreRoot(LPMDB store, MapiPtr<IMAPIFolder>& root) {
  root.reset();
  const SizedSPropTagArray(1, subtree) = {1, {PR_IPM_SUBTREE_ENTRYID}};
  ULONG count = 0;
  LPSPropValue raw = nullptr;
  HRESULT hr = store->GetProps(const_cast<LPSPropTagArray>(Columns(subtree)), 0, &count, &raw);
  MapiBuffer<SPropValue, BoundMapiFree> value(raw);
  if (FAILED(hr)) return hr;
  // GetProps can succeed as a call, with a warning, while the property itself failed. The value
  // then has type PT_ERROR and carries the real code, which is handed on in place of
  // MAPI_E_NOT_FOUND.
  if (!value || count < 1 || PROP_TYPE(value->ulPropTag) != PT_BINARY)
    return value && PROP_TYPE(value->ulPropTag) == PT_ERROR ? value->Value.err : MAPI_E_NOT_FOUND;
  ULONG type = 0;
  // The null interface identifier asks for the entry's standard interface, which for a folder is
  // IMAPIFolder; that is what makes the typed slot in `root` fit.
  hr = store->OpenEntry(value->Value.bin.cb, reinterpret_cast<LPENTRYID>(value->Value.bin.lpb),
                        nullptr, MAPI_BEST_ACCESS, &type, root.put_as<IUnknown>());
  if (FAILED(hr)) root.reset();
  return hr;
}

// Looks the name up in the session's stores table, opens that store, then opens its root through
// it.
HRESULT OpenStoreByName(LPMAPISESSION session, const char* name, BOOL silent,
                        MapiPtr<IMsgStore>& store, MapiPtr<IMAPIFolder>& root) {
  store.reset();
  root.reset();
  MapiTableCursor cursor;
  HRESULT hr = OpenRowByName(
      cursor, cursor.OpenStoresTable(session), name, [&](ULONG size, LPENTRYID entryId) {
        ULONG flags = silent ? (MDB_NO_DIALOG | MAPI_BEST_ACCESS) : MAPI_BEST_ACCESS;
        return session->OpenMsgStore(reinterpret_cast<ULONG_PTR>(GetActiveWindow()), size, entryId,
                                     &IID_IMsgStore, flags, store.put());
      });
  // The root is opened through the store, so it comes second. Store and root are handed out
  // together or not at all: if the root fails, the store that did open is released as well.
  if (SUCCEEDED(hr)) hr = OpenStoreRoot(store.get(), root);
  if (FAILED(hr)) {
    root.reset();
    store.reset();
  }
  return hr;
}

// The parent folder supplies the hierarchy table, while the store opens the entry found in it.
HRESULT OpenSubfolderByName(LPMDB store, MapiPtr<IMAPIFolder>& folder, const char* name) {
  MapiTableCursor cursor;
  return OpenRowByName(
      cursor, cursor.OpenHierarchyTable(folder.get()), name, [&](ULONG size, LPENTRYID entryId) {
        // The entry identifier lives in the cursor's batch, which stays until the cursor goes.
        ULONG type = 0;
        // put_as releases the parent before OpenEntry runs, so from here on a failure cannot bring
        // the old folder back. A missing name never gets this far, which is why the folder then
        // stays in place.
        HRESULT hr = store->OpenEntry(size, entryId, &IID_IMAPIFolder, MAPI_BEST_ACCESS, &type,
                                      folder.put_as<IUnknown>());
        if (FAILED(hr)) folder.reset();
        return hr;
      });
}

HRESULT OpenRootContainerChild(LPADRBOOK addressBook, const char* name,
                               MapiPtr<IABContainer>& container) {
  container.reset();
  if (!addressBook) return MAPI_E_NOT_FOUND;
  MapiPtr<IABContainer> root;
  ULONG type = 0;
  // A zero size with a null entry identifier names the root container of the address book. Its
  // hierarchy table lists the top containers and is where the name is looked up.
  HRESULT hr =
      addressBook->OpenEntry(0, nullptr, &IID_IABContainer, 0, &type, root.put_as<IUnknown>());
  if (FAILED(hr)) return hr;
  MapiTableCursor cursor;
  return OpenRowByName(
      cursor, cursor.OpenHierarchyTable(root.get()), name, [&](ULONG size, LPENTRYID entryId) {
        ULONG childType = 0;
        HRESULT openHr = addressBook->OpenEntry(size, entryId, &IID_IABContainer, MAPI_BEST_ACCESS,
                                                &childType, container.put_as<IUnknown>());
        if (FAILED(openHr)) container.reset();
        return openHr;
      });
}

// Opens into a separate holder and replaces `container` only on success, so the caller keeps the
// parent after a failed open too, not just after a missing name.
HRESULT OpenChildContainerByName(LPADRBOOK addressBook, MapiPtr<IABContainer>& container,
                                 const char* name, BOOL alsoEntries) {
  MapiPtr<IABContainer> child;
  auto openChild = [&](ULONG size, LPENTRYID entryId) {
    ULONG type = 0;
    HRESULT hr = addressBook->OpenEntry(size, entryId, &IID_IABContainer, MAPI_BEST_ACCESS, &type,
                                        child.put_as<IUnknown>());
    if (FAILED(hr)) child.reset();
    return hr;
  };
  HRESULT hr;
  {
    // The inner scope ends this cursor's life before the contents table is tried.
    MapiTableCursor cursor;
    hr = OpenRowByName(cursor, cursor.OpenHierarchyTable(container.get()), name, openChild);
  }
  // Any failure of the first lookup leads here, not just a missing name, and the second lookup's
  // result then replaces the first one's.
  if (FAILED(hr) && alsoEntries) {
    // Distribution lists are entries of the container, not children in its hierarchy.
    MapiTableCursor cursor;
    hr = OpenRowByName(cursor, cursor.OpenContentsTable(container.get()), name, openChild);
  }
  // The move assignment releases the parent container and takes over the child's reference.
  if (SUCCEEDED(hr)) container = std::move(child);
  return hr;
}

HRESULT ReadEntryId(LPMAPIPROP object, std::vector<BYTE>& entryId) {
  entryId.clear();
  LPSPropValue raw = nullptr;
  HRESULT hr = Mapi().HrGetOneProp(object, PR_ENTRYID, &raw);
  // Taking ownership before the result is checked frees the block on each way out, including the
  // allocation failure below.
  MapiBuffer<SPropValue, BoundMapiFree> value(raw);
  if (FAILED(hr)) return hr;
  try {
    // The vector allocates and may throw; the catch turns that into a result code, since callers
    // of these helpers look at an HRESULT.
    entryId.assign(value->Value.bin.lpb, value->Value.bin.lpb + value->Value.bin.cb);
  } catch (const std::bad_alloc&) {
    entryId.clear();
    return E_OUTOFMEMORY;
  }
  return hr;
}

// Walks the contents table and tries each row until one opens. A contents table that cannot be
// opened or prepared gives MAPI_E_TABLE_EMPTY too, so callers cannot tell it from an empty folder.
HRESULT OpenFirstMessage(LPMAPIFOLDER folder, MapiPtr<IMessage>& message) {
  message.reset();
  MapiTableCursor cursor;
  if (!cursor.OpenContentsTable(folder) ||
      !cursor.Prepare(Columns(kEntryIdColumn), nullptr, nullptr) || cursor.RowCount() == 0)
    return MAPI_E_TABLE_EMPTY;
  while (const SRow* row = cursor.NextRow()) {
    // A row without a usable entry identifier is passed over, so one bad row does not hide the
    // messages after it.
    if (row->cValues < 1 || PROP_TYPE(row->lpProps[0].ulPropTag) != PT_BINARY) continue;
    const SBinary& id = row->lpProps[0].Value.bin;
    ULONG type = 0;
    if (SUCCEEDED(folder->OpenEntry(id.cb, reinterpret_cast<LPENTRYID>(id.lpb), &IID_IMessage,
                                    MAPI_BEST_ACCESS, &type, message.put_as<IUnknown>())))
      return S_OK;
    message.reset();
  }
  return MAPI_E_TABLE_EMPTY;
}

namespace {

// The text of property `propTag` of an opened object, read through a stream: at most
// kMaxStreamText bytes, NUL-terminated.  *result as for ReadStreamText.
std::unique_ptr<char[]> ReadPropertyText(LPMAPIPROP object, ULONG propTag, HRESULT* result) {
  MapiPtr<IStream> stream;
  *result = object->OpenProperty(propTag, &IID_IStream, 0, 0, stream.put_as<IUnknown>());
  if (*result == MAPI_E_NOT_FOUND) {
    *result = S_OK;  // the object has no such text
    return nullptr;
  }
  if (FAILED(*result)) return nullptr;
  STATSTG stat{};
  *result = stream->Stat(&stat, STATFLAG_NONAME);
  if (FAILED(*result)) return nullptr;
  // A stream of 70000 bytes is cut to 65534 and gets a buffer of 65535 bytes, the extra one being
  // for the terminator.
  ULONG size = stat.cbSize.u.LowPart;
  if (size > kMaxStreamText) size = kMaxStreamText;
  std::unique_ptr<char[]> text(new (std::nothrow) char[size + 1]);
  if (!text) {
    *result = E_OUTOFMEMORY;
    return nullptr;
  }
  ULONG read = 0;
  *result = stream->Read(text.get(), size, &read);
  // A count above the buffer size is treated as a failed call, because the terminator is written
  // at index `read`. After a failure `read` is 0, so the caller gets an empty text along with the
  // failure code. Other success codes become plain S_OK.
  if (FAILED(*result) || read > size) {
    if (SUCCEEDED(*result)) *result = MAPI_E_CALL_FAILED;
    read = 0;
  } else {
    *result = S_OK;
  }
  text[read] = '\0';
  return text;
}

}  // namespace

std::unique_ptr<char[]> ReadStreamText(LPMAPICONTAINER container, ULONG entryIdSize,
                                       LPENTRYID entryId, ULONG propTag, HRESULT* result) {
  *result = MAPI_E_INVALID_PARAMETER;
  // MAPI_E_INVALID_PARAMETER was stored just before, so a null container reports that code.
  if (!container) return nullptr;
  MapiPtr<IMessage> message;
  ULONG type = 0;
  *result = container->OpenEntry(entryIdSize, entryId, &IID_IMessage, MAPI_BEST_ACCESS, &type,
                                 message.put_as<IUnknown>());
  if (FAILED(*result)) return nullptr;
  return ReadPropertyText(message.get(), propTag, result);
}

std::unique_ptr<char[]> ReadAddressEntryStreamText(LPADRBOOK addressBook, ULONG entryIdSize,
                                                   LPENTRYID entryId, ULONG propTag,
                                                   HRESULT* result) {
  *result = MAPI_E_INVALID_PARAMETER;
  if (!addressBook) return nullptr;
  // Mail users and distribution lists open with their own interface, both a property object.
  MapiPtr<IMAPIProp> entry;
  // Receives the type of the opened object, which is not looked at: both kinds of entry are read
  // as plain property objects.
  ULONG type = 0;
  *result =
      addressBook->OpenEntry(entryIdSize, entryId, nullptr, 0, &type, entry.put_as<IUnknown>());
  if (FAILED(*result)) return nullptr;
  return ReadPropertyText(entry.get(), propTag, result);
}

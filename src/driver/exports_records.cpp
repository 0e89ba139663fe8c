// The query export, reading records, lookups of linked tables and memo texts.
#include <cstring>
#include <new>

#include "driver/error_report.h"
#include "driver/exports.h"
#include "driver/query.h"
#include "driver/record_reader.h"
#include "driver/table_handle.h"
#include "driver/value_conversion.h"
#include "qv/wait_cursor.h"

extern "C" {

QV_EXPORT DriverResult SQLBuildAndExecSQLQueryVer110(
    void*, LogonInfo* info, TableHandle** handles, DataFileInfo** infos, void*, IndexInfo** indexes,
    uint32_t tableCount, TableCondition** conditions, uint32_t conditionCount, void*, void*, void*,
    uint32_t refuse, void* buffer36, void* buffer34, char* errorText) noexcept {
  WaitCursor waitCursor;
  // Only the low 16 bits are tested, and a refused query returns before the request is built, so
  // no handle is touched.
  if (static_cast<uint16_t>(refuse) != 0) return resultNotSupported;
  // The members are filled by position, so this order must follow the declaration of QueryRequest.
  // The request only borrows the caller's pointers for the length of the call. Both counts keep
  // their low 16 bits: 0x00030002 tables become 2.
  const QueryRequest request{info,
                             handles,
                             infos,
                             indexes,
                             static_cast<uint16_t>(tableCount),
                             conditions,
                             static_cast<uint16_t>(conditionCount),
                             buffer36,
                             buffer34,
                             errorText};
  // The export is noexcept, so a std::bad_alloc that left it would end the process; it becomes a
  // result code instead.
  try {
    return RunQuery(request);
  } catch (const std::bad_alloc&) {
    return resultNoMemory;
  }
}

QV_EXPORT DriverResult SQLNRecurringRecordsToRead(TableHandle* handle, uint32_t* count,
                                                  void*) noexcept {
  *count = LookupRowCount(*handle);
  return resultOk;
}

QV_EXPORT DriverResult SQLReadNextRecurringRecord(void*, TableHandle* handle, void* flatRecord,
                                                  uint16_t* flatNulls, void* recurringRecord,
                                                  uint16_t* recurringNulls, uint16_t* gotRecord,
                                                  uint32_t* more, char* errorText) noexcept {
  *gotRecord = 0;
  *more = 0;
  // The flag separates the end of the records from a failure: resultOk with *gotRecord 0 means
  // that no record was read, while another result is an error. *more stays 0 on each path.
  bool read = false;
  const DriverResult result = ReadLookupRecord(*handle, flatRecord, flatNulls, recurringRecord,
                                               recurringNulls, read, errorText);
  if (result == resultOk && read) *gotRecord = 1;
  return result;
}

QV_EXPORT DriverResult SQLReadFlatRecord(void* a1, TableHandle* handle, void* flatRecord,
                                         uint16_t* flatNulls, void* recurringRecord,
                                         uint16_t* recurringNulls, uint16_t* gotRecord,
                                         char* errorText) noexcept {
  // Flat records come from the same reader as recurring ones. The local variable only fills the
  // parameter that this export lacks.
  uint32_t more = 0;
  return SQLReadNextRecurringRecord(a1, handle, flatRecord, flatNulls, recurringRecord,
                                    recurringNulls, gotRecord, &more, errorText);
}

QV_EXPORT DriverResult SQLLookupMatchingRecurringRecord(
    void* a1, TableHandle* handle, void* key, uint16_t* keyNull, void*, uint32_t first,
    void* flatRecord, uint16_t* flatNulls, void* recurringRecord, uint16_t* recurringNulls,
    uint16_t* gotRecord, char* errorText) noexcept {
  *gotRecord = 0;
  // The return comes before SetLookup, so a lookup set earlier stays in place.
  if (*keyNull != 0) return resultOk;  // a null key matches nothing
  // A nonzero low word starts a new lookup for the key; zero goes on with the lookup already set.
  // The rows of one key are thus read by a call with first 1 and further calls with first 0, until
  // *gotRecord comes back 0.
  if (static_cast<uint16_t>(first) != 0) {
    // Preset so that running out of memory inside SetLookup takes the same error report as a
    // failed HRESULT.
    HRESULT hr = E_OUTOFMEMORY;
    try {
      hr = SetLookup(*handle, key, false);
    } catch (const std::bad_alloc&) {
      // hr stays E_OUTOFMEMORY
    }
    if (FAILED(hr)) return ReportMapiResult(hr, errorText);
  }
  uint32_t more = 0;
  return SQLReadNextRecurringRecord(a1, handle, flatRecord, flatNulls, recurringRecord,
                                    recurringNulls, gotRecord, &more, errorText);
}

QV_EXPORT DriverResult SQLFetchPersistentMemoField(TableHandle* handle, const void* value,
                                                   char** textOut, void*) noexcept {
  *textOut = nullptr;
  // Without a memo store the answer is a null text and resultOk. That is also the state after
  // SQLTermDataFileForReading.
  if (!handle->memoStore) return resultOk;
  MemoReference reference;
  // The value is an untyped pointer into a record and need not be aligned for a MemoReference, so
  // it is copied rather than cast.
  std::memcpy(&reference, value, sizeof reference);
  // The kind is checked before length and offset are used, because the bytes of any other value
  // would give a meaningless size and position.
  if (reference.kind != kMemoReferenceKind) return resultBadValue;
  // An empty memo is handed out as a null pointer, with nothing allocated.
  if (reference.length == 0) return resultOk;
  // One byte more than the text is needed for the terminator: a length of 10 allocates 11 bytes.
  char* text = new (std::nothrow) char[size_t{reference.length} + 1];
  if (text == nullptr) return resultNoMemory;
  uint32_t read = 0;
  // A text that cannot be read back is a failure, never an empty text.  The export has no error
  // buffer, so the failure comes without a text.
  if (!handle->memoStore->ReadText(text, reference.length, reference.offset, &read)) {
    delete[] text;
    return resultErrorText;
  }
  // The terminator goes after the bytes that ReadText reports, not after the length asked for.
  text[read] = '\0';
  *textOut = text;
  return resultOk;
}

QV_EXPORT DriverResult SQLFreePersistentMemoField(void*, char** textRef, void*) noexcept {
  if (textRef != nullptr) {
    // The text must come from SQLFetchPersistentMemoField, which allocates it with new[]. A null
    // text is accepted, and clearing the pointer makes a second call harmless.
    delete[] * textRef;
    *textRef = nullptr;
  }
  return resultOk;
}

}  // extern "C"

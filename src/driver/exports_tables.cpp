// Opening and closing tables, and describing their fields and indexes to the engine.
#include <cstring>
#include <new>

#include <windows.h>

#include "driver/driver_session.h"
#include "driver/driver_strings.h"
#include "driver/error_report.h"
#include "driver/exports.h"
#include "driver/table_handle.h"
#include "driver/table_open.h"
#include "qv/wait_cursor.h"

extern "C" {

QV_EXPORT DriverResult SQLOpenDataFileIfRecognizedVer19(DriverSession* session, LogonInfo* info,
                                                        const char* path, void*, void*,
                                                        uint16_t* recognised,
                                                        TableHandle** handleOut,
                                                        char* errorText) noexcept {
  WaitCursor waitCursor;
  // Either pointer may be null; the option then counts as 0.
  const DriverOptions* options = info != nullptr ? info->options : nullptr;
  // The option word is taken as a signed value.
  const LONG datesAsText = options != nullptr ? static_cast<int16_t>(options->datesAsText) : 0;
  *recognised = 0;
  *handleOut = nullptr;
  // Both objects are held by smart pointers until the end, so each early return frees them. They
  // are tested together, since the opening needs the source and its success needs the handle.
  std::unique_ptr<MapiTableSource> source(new (std::nothrow) MapiTableSource);
  std::unique_ptr<TableHandle> handle(new (std::nothrow) TableHandle);
  if (!source || !handle) return resultNoMemory;
  bool opened = false;
  // Running out of memory must not pass the noexcept boundary, where it would end the process.
  try {
    opened = OpenTableSource(*source, *session, path);
  } catch (const std::bad_alloc&) {
    return resultNoMemory;
  }
  if (opened) {
    // Set before the source moves into the handle, because the local pointer is empty after that.
    // The handle then owns the source, and the engine owns the handle until SQLCloseDataFile.
    source->datesAsText = datesAsText;
    handle->source = std::move(source);
    *handleOut = handle.release();
    *recognised = 1;
    return resultOk;
  }
  // A false answer from the opening has two meanings, and the last result tells them apart: a
  // success code means the path was not recognised, a failure code is an error to report.
  const HRESULT hr = source->LastResult();
  if (SUCCEEDED(hr)) return resultOk;  // the path names no container: not a table of this driver
  // This failure gets the driver's own message from its string table instead of the general MAPI
  // report.
  if (hr == MAPI_E_FAILONEPROVIDER) {
    LoadDriverString(kStringCannotLogonStore, errorText, static_cast<int>(engineErrorTextCapacity));
    return resultErrorText;
  }
  return ReportMapiResult(hr, errorText);
}

QV_EXPORT DriverResult SQLCloseDataFile(void*, TableHandle** handleRef, void*) noexcept {
  if (handleRef != nullptr) {
    // Deleting the handle also destroys the table source it owns. The caller's pointer is cleared,
    // so closing twice deletes null.
    delete *handleRef;
    *handleRef = nullptr;
  }
  return resultOk;
}

QV_EXPORT DriverResult SQLTermDataFileForReading(TableHandle* handle, void*) noexcept {
  // Only the memo store goes; the handle and its source stay until SQLCloseDataFile. Memo
  // references fetched after this yield null texts, so memos must be read before.
  if (handle != nullptr) handle->memoStore.reset();
  return resultOk;
}

QV_EXPORT DriverResult SQLFetchDataFileInfo(TableHandle* handle, void*, DataFileInfo** infoOut,
                                            void*) noexcept {
  WaitCursor waitCursor;
  MapiTableSource& source = *handle->source;
  if (!source.fields.empty()) return resultOk;
  // The descriptors must exist first: DescribeFields turns them into the array for the engine, and
  // FieldCount gives that array's length.
  source.BuildFields();
  FieldInfo* fields = nullptr;
  if (DescribeFields(source, fields) != resultOk) {
    *infoOut = nullptr;
    return resultNoMemory;
  }
  // Both allocations are made before either is tested, so one cleanup serves both failures;
  // deleting the null one does nothing. The field array exists by now and has to be freed too.
  auto* info = new (std::nothrow) DataFileInfo();
  char* name = new (std::nothrow) char[source.name.size() + 1];
  if (info == nullptr || name == nullptr) {
    delete info;
    delete[] name;
    FreeFieldInfos(fields, source.FieldCount());
    *infoOut = nullptr;
    return resultNoMemory;
  }
  std::memcpy(name, source.name.c_str(), source.name.size() + 1);
  info->reserved0 = 1;
  info->tableName = name;
  info->reserved6 = 0;
  // The count is stored with the array because SQLFreeDataFileInfo needs it to free the fields.
  // From here the description owns both the name and the fields.
  info->fieldCount = source.FieldCount();
  info->fields = fields;
  *infoOut = info;
  return resultOk;
}

QV_EXPORT DriverResult SQLFreeDataFileInfo(DataFileInfo** infoRef, void*) noexcept {
  WaitCursor waitCursor;
  if (infoRef != nullptr && *infoRef != nullptr) {
    // The parts go before the description that holds their pointers and count.
    FreeFieldInfos((*infoRef)->fields, (*infoRef)->fieldCount);
    delete[](*infoRef)->tableName;
    delete *infoRef;
    *infoRef = nullptr;
  }
  return resultOk;
}

QV_EXPORT DriverResult SQLFetchDataFileIndexInfo(TableHandle* handle, void*, IndexInfo** indexOut,
                                                 void*) noexcept {
  WaitCursor waitCursor;
  auto* index = new (std::nothrow) IndexInfo();
  *indexOut = index;
  if (index == nullptr) return resultNoMemory;
  // The index starts out empty, so it can be freed even if FetchIndexInfo fails before filling it.
  // *indexOut keeps the object in that case, and SQLFreeDataFileIndexInfo releases it.
  index->entryCount = 0;
  index->entries = nullptr;
  return handle->source->FetchIndexInfo(*index);
}

QV_EXPORT DriverResult SQLFreeDataFileIndexInfo(IndexInfo** indexRef, void*) noexcept {
  WaitCursor waitCursor;
  if (indexRef != nullptr && *indexRef != nullptr) {
    // The entries are freed with their count while the object holding both still exists.
    FreeIndexEntries((*indexRef)->entries, (*indexRef)->entryCount);
    delete *indexRef;
    *indexRef = nullptr;
  }
  return resultOk;
}

}  // extern "C"

#include "driver/query.h"

#include <cstdio>
#include <cstring>

#include <windows.h>

#include "driver/driver_strings.h"
#include "driver/error_report.h"
#include "driver/restriction_builder.h"
#include "driver/table_handle.h"
#include "mapi/mapi_function_table.h"

namespace {

inline constexpr char kLargeResultCaption[] = "Estimating Results from Server";

// The lookup property is the first key field of the index entry the engine chose.
void ChooseLookupProperty(TableHandle& handle, const IndexInfo* index) {
  handle.lookupId = 0;
  handle.lookupType = 0;
  if (index == nullptr || index->entries == nullptr) return;
  const uint16_t chosen = index->useAlternative != 0 ? index->alternativeEntry : index->chosenEntry;
  if (chosen >= index->entryCount) return;
  const IndexEntry& entry = index->entries[chosen];
  if (entry.keyCount == 0 || entry.keyFields == nullptr) return;
  const uint16_t field = entry.keyFields[0];
  const auto& fields = handle.source->fields;
  if (field >= fields.size()) return;
  handle.lookupId = fields[field]->mapiId;
  handle.lookupType = fields[field]->mapiType;
}

// Restricts one table by the conditions on it; a restriction the store refuses is dropped.
HRESULT RestrictTable(TableHandle& handle, const DataFileInfo& description,
                      const QueryRequest& request) {
  MapiTableSource& source = *handle.source;
  MapiBuffer<SRestriction, BoundMapiFree> root;
  bool filled = false;
  if (request.conditionCount > 0) {
    void* block = nullptr;
    HRESULT hr = Mapi().MAPIAllocateBuffer(sizeof(SRestriction), &block);
    if (FAILED(hr)) return hr;
    std::memset(block, 0, sizeof(SRestriction));
    root.reset(static_cast<SRestriction*>(block));
    const char* tableName =
        description.tableName != nullptr ? description.tableName : source.name.c_str();
    hr = BuildTableRestriction(source, tableName, request.conditions, request.conditionCount,
                               root.get(), filled);
    if (FAILED(hr)) return hr;
  }
  source.SetLocalFilter(0, 0, nullptr, false);
  if (source.PrepareContents(filled ? root.get() : nullptr)) return S_OK;
  source.SetLocalFilter(0, 0, nullptr, false);
  if (source.PrepareContents(nullptr)) return S_OK;
  return source.LastResult();
}

// Asks whether a result of `rows` rows is to be read; false when the user answers No.
bool ConfirmLargeResult(ULONG rows) {
  char text[320];
  std::snprintf(text, sizeof text, DriverString(kStringLargeResultWarning),
                static_cast<unsigned>(rows));
  return MessageBoxA(GetActiveWindow(), text, kLargeResultCaption, MB_YESNO | MB_ICONQUESTION) !=
         IDNO;
}

}  // namespace

DriverResult RunQuery(const QueryRequest& request) {
  for (uint16_t t = 0; t < request.tableCount; ++t) {
    TableHandle& handle = *request.handles[t];
    const DataFileInfo& description = *request.descriptions[t];
    handle.memoStore.reset();
    if (handle.source->fields.empty() &&
        !ImportFields(*handle.source, description.fields, description.fieldCount)) {
      return resultNoMemory;
    }
  }
  for (uint16_t t = 0; t < request.tableCount; ++t) {
    TableHandle& handle = *request.handles[t];
    if (!handle.source->PrepareReading(*request.descriptions[t], handle.memoStore))
      return resultNoMemory;
  }
  for (uint16_t t = 0; t < request.tableCount; ++t) {
    TableHandle& handle = *request.handles[t];
    // A new query may ask for other columns or another key: an index of the last one is dropped.
    handle.lookupIndex.reset();
    handle.lookupIndexState = TableHandle::LookupIndexState::kNotYet;
    handle.lookupFromIndex = false;
    ChooseLookupProperty(handle, request.indexes != nullptr ? request.indexes[t] : nullptr);
  }
  HRESULT hr = S_OK;
  for (uint16_t t = 0; t < request.tableCount && SUCCEEDED(hr); ++t) {
    hr = RestrictTable(*request.handles[t], *request.descriptions[t], request);
  }

  // The whole row count is compared and shown: a count cut to 16 bits would let a table of
  // 65,636 rows pass a limit of 100 unasked.
  bool cancelled = false;
  const DriverOptions* options = request.info != nullptr ? request.info->options : nullptr;
  if (options != nullptr && options->confirmLargeResult != 0 && request.tableCount > 0) {
    const ULONG rows = request.handles[0]->source->TotalRows();
    if (rows > options->largeResultLimit) cancelled = !ConfirmLargeResult(rows);
  }
  if (request.buffer36 != nullptr) std::memset(request.buffer36, 0, engineQueryBuffer1Size);
  if (request.buffer34 != nullptr) std::memset(request.buffer34, 0, engineQueryBuffer2Size);
  if (cancelled) return resultCancelled;
  return ReportMapiResult(hr, request.errorText);
}

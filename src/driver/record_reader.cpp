/*
 * Moves rows into the engine's record buffers and points a linked table at the rows for one key.
 * Rows come either from the table source itself or from a LookupIndex held by the handle;
 * SetLookup picks one and records it in lookupFromIndex, which the later reads and the row count
 * follow. Both paths end in DeliverRow, which walks the source's flat and recurring maps, so those
 * maps must be set up before reading.
 */
#include "driver/record_reader.h"

#include <cstring>

#include "driver/error_report.h"
#include "driver/value_conversion.h"
#include "mapi/mapi_function_table.h"

namespace {

// The row's value in column `column`; a row shorter than the column set gives a null value.
const SPropValue& ColumnValue(const SRow& row, uint16_t column) {
  // Static because a reference to it is returned and must outlive the call.
  static const SPropValue missing = {PR_NULL, 0, {}};
  return column < row.cValues ? row.lpProps[column] : missing;
}

}  // namespace

DriverResult ReadRecord(MapiTableSource& source, MemoStore* memoStore, void* flatRecord,
                        uint16_t* flatNulls, void* recurringRecord, uint16_t* recurringNulls,
                        bool& read, char* errorText) {
  read = false;
  const SRow* row = source.NextMatchingRow();
  // A null row stands for both the end of the table and a failure, and only LastResult tells them
  // apart. Callers therefore need the result as well as `read`, which stays false in both cases.
  if (row == nullptr) return ReportMapiResult(source.LastResult(), errorText);
  const DriverResult result = DeliverRow(source, *row, memoStore, flatRecord, flatNulls,
                                         recurringRecord, recurringNulls, errorText);
  read = result == resultOk;
  return result;
}

DriverResult DeliverRow(MapiTableSource& source, const SRow& row, MemoStore* memoStore,
                        void* flatRecord, uint16_t* flatNulls, void* recurringRecord,
                        uint16_t* recurringNulls, char* errorText) {
  const auto& flatMap = source.FlatMap();
  for (size_t i = 0; i < flatMap.size(); ++i) {
    // Null flags follow the position in the map, not the field number: if the first entry names
    // field 5, its flag is still flatNulls[0].
    const RecordMapEntry& entry = flatMap[i];
    const DriverResult result =
        ConvertFlat(source.Container(), ColumnValue(row, entry.column), *source.fields[entry.field],
                    memoStore, static_cast<char*>(flatRecord) + entry.offset, &flatNulls[i],
                    errorText, source.AddressBook());
    // Fields converted before the failing one stay written, so the buffers hold a partial row.
    if (result != resultOk) return result;
  }
  const auto& recurringMap = source.RecurringMap();
  for (size_t i = 0; i < recurringMap.size(); ++i) {
    const RecordMapEntry& entry = recurringMap[i];
    // This conversion gets no error buffer, so a failure here is told by the result alone.
    const DriverResult result =
        ConvertRecurring(ColumnValue(row, entry.column), *source.fields[entry.field],
                         static_cast<char*>(recurringRecord) + entry.offset, &recurringNulls[i]);
    if (result != resultOk) return result;
  }
  return resultOk;
}

HRESULT SetLookup(TableHandle& handle, const void* key, bool keyNull) {
  MapiTableSource& source = *handle.source;
  using State = TableHandle::LookupIndexState;
  handle.lookupFromIndex = false;
  // The state moves from kNotYet to kWanted after a key the provider restricted, and the next call
  // tries to build the index. A failed build becomes kRefused, so it is not tried again for each
  // key; RunQuery sets the state back to kNotYet.
  if (handle.lookupIndexState == State::kWanted) {
    handle.lookupIndex = LookupIndex::Build(source, handle.lookupId, handle.lookupType);
    handle.lookupIndexState = handle.lookupIndex ? State::kBuilt : State::kRefused;
  }
  // A null key, or one Seek turns down, goes on to the restriction below; the index is kept for
  // later keys.
  if (handle.lookupIndex && !keyNull && key != nullptr && handle.lookupIndex->Seek(key)) {
    handle.lookupFromIndex = true;
    return S_OK;
  }
  void* block = nullptr;
  HRESULT hr = Mapi().MAPIAllocateBuffer(sizeof(SRestriction), &block);
  if (FAILED(hr)) return hr;
  // Owns the whole tree: the value and the text copy are allocated as linked to this block, so
  // freeing it frees them too, also on the early returns.
  MapiBuffer<SRestriction, BoundMapiFree> restriction(static_cast<SRestriction*>(block));
  void* valueBlock = nullptr;
  hr = Mapi().MAPIAllocateMore(sizeof(SPropValue), block, &valueBlock);
  if (FAILED(hr)) return hr;
  auto* value = static_cast<SPropValue*>(valueBlock);
  std::memset(value, 0, sizeof *value);

  ULONG type = handle.lookupType;
  // A null key is switched as PT_NULL, so no case below reads through `key`.
  switch (keyNull || key == nullptr ? PT_NULL : type) {
    case PT_I2:
    case PT_BOOLEAN:
      std::memcpy(&value->Value.i, key, 2);
      break;
    case PT_LONG:
    case PT_R4:
      // The union members share storage, so a float's four bytes go in unchanged through `l`.
      std::memcpy(&value->Value.l, key, 4);
      break;
    case PT_DOUBLE:
    case PT_CURRENCY:
    case PT_APPTIME:
    case PT_I8:
    case PT_SYSTIME:
      std::memcpy(&value->Value.li, key, 8);
      break;
    case PT_STRING8: {
      // The stored texts carry no trailing blanks; the engine's key may.
      const char* text = static_cast<const char*>(key);
      // For "AB" followed by two blanks the length drops from 4 to 2 and 3 bytes are allocated; a
      // text of blanks becomes empty.
      size_t length = std::strlen(text);
      while (length > 0 && text[length - 1] == ' ') --length;
      void* copy = nullptr;
      hr = Mapi().MAPIAllocateMore(static_cast<ULONG>(length + 1), block, &copy);
      if (FAILED(hr)) return hr;
      std::memcpy(copy, text, length);
      static_cast<char*>(copy)[length] = '\0';
      value->Value.lpszA = static_cast<char*>(copy);
      break;
    }
    default:
      type = PT_NULL;
      break;
  }
  if (keyNull) type = PT_NULL;
  value->ulPropTag = PROP_TAG(type, handle.lookupId);
  restriction->rt = RES_PROPERTY;
  restriction->res.resProperty.relop = RELOP_EQ;
  restriction->res.resProperty.ulPropTag = value->ulPropTag;
  restriction->res.resProperty.lpProp = value;

  // Drops the comparison an earlier key may have left, which would otherwise still filter by that
  // key.
  source.SetLocalFilter(0, 0, nullptr, false);
  if (source.PrepareContents(restriction.get())) {
    // The provider compares keys itself: the next lookup may index the table.
    if (handle.lookupIndexState == State::kNotYet && type != PT_NULL &&
        LookupIndex::Indexes(handle.lookupType))
      handle.lookupIndexState = State::kWanted;
    return S_OK;
  }
  // The provider cannot restrict on the key: read everything and compare each row here.
  source.SetLocalFilter(0, 0, nullptr, false);
  if (!source.PrepareContents(nullptr)) return source.LastResult();
  source.SetLocalFilter(handle.lookupId, handle.lookupType, key, keyNull);
  return S_OK;
}

DriverResult ReadLookupRecord(TableHandle& handle, void* flatRecord, uint16_t* flatNulls,
                              void* recurringRecord, uint16_t* recurringNulls, bool& read,
                              char* errorText) {
  if (!handle.lookupFromIndex) {
    return ReadRecord(*handle.source, handle.memoStore.get(), flatRecord, flatNulls,
                      recurringRecord, recurringNulls, read, errorText);
  }
  read = false;
  const SRow* row = handle.lookupIndex->Next();
  // Null from the index is taken as the end of the key's matches, without asking the source for an
  // error.
  if (row == nullptr) return resultOk;
  const DriverResult result = DeliverRow(*handle.source, *row, handle.memoStore.get(), flatRecord,
                                         flatNulls, recurringRecord, recurringNulls, errorText);
  read = result == resultOk;
  return result;
}

// Tests the same flag as ReadLookupRecord, so the count and the rows come from the same place.
ULONG LookupRowCount(TableHandle& handle) {
  if (handle.lookupFromIndex) return static_cast<ULONG>(handle.lookupIndex->MatchCount());
  return handle.source->TotalRows();
}

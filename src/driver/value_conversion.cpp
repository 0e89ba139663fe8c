#include "driver/value_conversion.h"

#include <windows.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "driver/day_number.h"
#include "driver/error_report.h"
#include "fields/engine_field_type.h"
#include "fields/field_catalogue.h"
#include "mapi/mapi_function_table.h"
#include "mapi/object_helpers.h"
#include "mapi/text_cut.h"

namespace {

template <class T>
void Put(void* out, T value) {
  std::memcpy(out, &value, sizeof value);
}

// Appends `text` to the memo store and writes its MemoReference.  A text whose write failed gets
// no reference: one would name bytes that are not its own (the next text is written in its
// place), so the failure is the read's, with the store's account of it in `errorText`.
DriverResult StoreMemo(MemoSink* memo, const char* text, void* out, char* errorText) {
  if (!memo) return resultNoMemory;
  if (!text) text = "";
  uint32_t length = static_cast<uint32_t>(std::strlen(text));
  uint32_t written = 0;
  uint32_t offset = 0;
  if (!memo->AppendText(text, length, &written, &offset) && length != 0) {
    memo->DescribeFailure(errorText, engineErrorTextCapacity);
    return resultErrorText;
  }
  Put(out, MemoReference{kMemoReferenceKind, length, offset});
  return resultOk;
}

// Copies a text cut to `capacity` − 1 bytes; a field without room receives nothing.
void PutText(void* out, const char* text, uint16_t capacity) {
  if (capacity > 0) CopyTextCut(static_cast<char*>(out), text, capacity);
}

// The local calendar date of a UTC time as a day number; invalid when it cannot be converted.
int32_t LocalDayNumber(const FILETIME& utc) {
  FILETIME local;
  SYSTEMTIME fields;
  if (!FileTimeToLocalFileTime(&utc, &local) || !FileTimeToSystemTime(&local, &fields))
    return kInvalidDayNumber;
  return DayNumber(fields.wYear, fields.wMonth, fields.wDay);
}

// A currency amount in units of 1/10,000 as a decimal text with four places after the point.
// Amounts below one unit keep their leading zeros after the point (5 gives ".0005"), and a
// negative amount's sign stays in front.
std::string CurrencyText(int64_t value) {
  std::string text = FormatInt64(value);
  size_t signLength = text[0] == '-' ? 1 : 0;
  while (text.size() - signLength < 4) text.insert(signLength, 1, '0');
  text.insert(text.size() - 4, 1, '.');
  return text;
}

std::string ElementText(const SPropValue& value, ULONG i) {
  char buffer[64];
  switch (PROP_TYPE(value.ulPropTag)) {
    case PT_MV_I2:
      std::snprintf(buffer, sizeof buffer, "%i", value.Value.MVi.lpi[i]);
      return buffer;
    case PT_MV_LONG:
      std::snprintf(buffer, sizeof buffer, "%" PRIi32, value.Value.MVl.lpl[i]);
      return buffer;
    case PT_MV_R4:
      std::snprintf(buffer, sizeof buffer, "%e", static_cast<double>(value.Value.MVflt.lpflt[i]));
      return buffer;
    case PT_MV_DOUBLE:
      std::snprintf(buffer, sizeof buffer, "%g", value.Value.MVdbl.lpdbl[i]);
      return buffer;
    case PT_MV_APPTIME:
      std::snprintf(buffer, sizeof buffer, "%g", value.Value.MVat.lpat[i]);
      return buffer;
    case PT_MV_CURRENCY:
      return CurrencyText(value.Value.MVcur.lpcur[i].int64);
    case PT_MV_I8: {
      const LARGE_INTEGER& li = value.Value.MVli.lpli[i];
      std::snprintf(buffer, sizeof buffer, "0x%08" PRIX32 "%08" PRIX32,
                    static_cast<uint32_t>(li.u.HighPart), li.u.LowPart);
      return buffer;
    }
    case PT_MV_STRING8: {
      const char* text = value.Value.MVszA.lppszA[i];
      return text ? text : "";
    }
    case PT_MV_SYSTIME:
      return FormatDateTime(value.Value.MVft.lpft[i]);
    default:
      return {};
  }
}

}  // namespace

DriverResult ConvertFlat(LPMAPICONTAINER container, const SPropValue& value,
                         const FieldDescriptor& field, MemoSink* memo, void* out,
                         uint16_t* nullFlag, char* errorText, LPADRBOOK addressBook) {
  *nullFlag = 0;
  const ULONG type = PROP_TYPE(value.ulPropTag);
  switch (type) {
    case PT_NULL:
    case PT_ERROR:
      *nullFlag = 1;
      return resultOk;
    case PT_I2:
      Put<int16_t>(out, value.Value.i);
      return resultOk;
    case PT_BOOLEAN:
      Put<uint16_t>(out, value.Value.b);
      return resultOk;
    case PT_LONG:
      Put<int32_t>(out, value.Value.l);
      return resultOk;
    case PT_R4:
      Put<double>(out, static_cast<double>(value.Value.flt) * 100.0);
      return resultOk;
    case PT_DOUBLE:
      Put<double>(out, value.Value.dbl * 100.0);
      return resultOk;
    case PT_APPTIME:
      Put<double>(out, value.Value.at * 100.0);
      return resultOk;
    case PT_CURRENCY:
      Put<double>(out, static_cast<double>(value.Value.cur.int64) * 0.01);
      return resultOk;
    case PT_I8:
      Put<double>(out, static_cast<double>(value.Value.li.QuadPart) * 100.0);
      return resultOk;
    case PT_STRING8:
      if (!value.Value.lpszA) {
        *nullFlag = 1;
        return resultOk;
      }
      PutText(out, value.Value.lpszA, field.length);
      return resultOk;
    case PT_SYSTIME:
      if (field.fieldType == kFieldString) {
        PutText(out, FormatDateTime(value.Value.ft), field.length);
      } else {
        Put<int32_t>(out, LocalDayNumber(value.Value.ft));
      }
      return resultOk;
    case PT_BINARY: {
      // A memo field's column holds the row's entry identifier; the text is read through it.
      if (!memo) return resultNoMemory;
      HRESULT read = S_OK;
      const auto entryId = reinterpret_cast<LPENTRYID>(value.Value.bin.lpb);
      const ULONG tag = PROP_TAG(field.mapiType, field.mapiId);
      std::unique_ptr<char[]> text =
          addressBook
              ? ReadAddressEntryStreamText(addressBook, value.Value.bin.cb, entryId, tag, &read)
              : ReadStreamText(container, value.Value.bin.cb, entryId, tag, &read);
      // A text that cannot be read is no empty text: the read fails with the store's error.
      if (FAILED(read)) return ReportMapiResult(read, errorText);
      return StoreMemo(memo, text.get(), out, errorText);
    }
    default:
      if (IsJoinableMultiValue(type)) return StoreMemo(memo, JoinMultiValue(value), out, errorText);
      *nullFlag = 1;
      return resultBadValue;
  }
}

DriverResult ConvertRecurring(const SPropValue& value, const FieldDescriptor& field, void* out,
                              uint16_t* nullFlag) {
  *nullFlag = 0;
  switch (PROP_TYPE(value.ulPropTag)) {
    case PT_NULL:
    case PT_ERROR:
      *nullFlag = 1;
      return resultOk;
    case PT_I2:
    case PT_BOOLEAN:
      std::memcpy(out, &value.Value, 2);
      return resultOk;
    case PT_LONG:
    case PT_R4:
      std::memcpy(out, &value.Value, 4);
      return resultOk;
    case PT_DOUBLE:
    case PT_CURRENCY:
    case PT_APPTIME:
    case PT_I8:
    case PT_SYSTIME:
      std::memcpy(out, &value.Value, 8);
      return resultOk;
    case PT_STRING8:
      if (!value.Value.lpszA) {
        *nullFlag = 1;
        return resultOk;
      }
      PutText(out, value.Value.lpszA, field.width);
      return resultOk;
    default:
      *nullFlag = 1;
      return resultBadValue;
  }
}

const char* FormatDateTime(const FILETIME& utc) {
  static char text[64];
  FILETIME local;
  SYSTEMTIME t;
  if (!FileTimeToLocalFileTime(&utc, &local) || !FileTimeToSystemTime(&local, &t)) {
    text[0] = '\0';
    return text;
  }
  std::snprintf(text, sizeof text, "%4d/%02d/%02d  %02d:%02d:%02d", t.wYear, t.wMonth, t.wDay,
                t.wHour, t.wMinute, t.wSecond);
  return text;
}

const char* FormatInt64(int64_t value) {
  static char text[32];
  static const uint64_t kBillion = 1000000000;
  const char* sign = "";
  FILETIME bits{static_cast<DWORD>(static_cast<uint64_t>(value)),
                static_cast<DWORD>(static_cast<uint64_t>(value) >> 32)};
  if (value < 0) {
    bits = Mapi().FtNegFt(bits);
    sign = "-";
  }
  const uint64_t magnitude =
      (static_cast<uint64_t>(bits.dwHighDateTime) << 32) | bits.dwLowDateTime;
  if (magnitude <= UINT32_MAX) {
    std::snprintf(text, sizeof text, "%s%" PRIu32, sign, static_cast<uint32_t>(magnitude));
  } else {
    const uint64_t q = magnitude / kBillion;
    const uint32_t r = static_cast<uint32_t>(magnitude % kBillion);
    if (q <= UINT32_MAX) {
      std::snprintf(text, sizeof text, "%s%" PRIu32 "%09" PRIu32, sign, static_cast<uint32_t>(q),
                    r);
    } else {
      std::snprintf(text, sizeof text, "%s%" PRIu32 "%09" PRIu32 "%09" PRIu32, sign,
                    static_cast<uint32_t>(q / kBillion), static_cast<uint32_t>(q % kBillion), r);
    }
  }
  return text;
}

const char* JoinMultiValue(const SPropValue& value) {
  // The joined text of the last call; replaced by the next.
  static std::string joined;
  if (!IsJoinableMultiValue(PROP_TYPE(value.ulPropTag))) return nullptr;
  // Every multi-valued member starts with its count.
  const ULONG count = value.Value.MVi.cValues;
  if (count == 0) return nullptr;
  try {
    joined.clear();
    for (ULONG i = 0; i < count; ++i) {
      if (i > 0) joined += '\n';
      joined += ElementText(value, i);
    }
  } catch (const std::bad_alloc&) {
    joined.clear();
    return nullptr;
  }
  return joined.c_str();
}

/*
 * Converts property values between the description's Value and MAPI's SPropValue, choosing the
 * union member by the property type in the tag. On the way out, strings, binaries, GUIDs and
 * arrays are allocated as children of one parent block, so a caller frees the whole result by
 * freeing that block. ToPropArray makes the block and calls ToPropValue for each property. On the
 * way back, FromPropValue copies everything into a Value that owns its data, so the MAPI memory
 * may be freed afterwards. The two switches must cover the same types for values to survive both
 * directions.
 */
#include "description/prop_values.h"

#include <cstring>

#include "src/wide_string.h"

namespace qv::store {
namespace {

// Allocates `count` elements of T linked to `parent`.
template <typename T>
HRESULT AllocateArray(size_t count, void* parent, T** out) {
  *out = nullptr;
  // No elements means a null array and success, so callers must go by the count and not by the
  // pointer.
  if (count == 0) return S_OK;
  void* block = nullptr;
  const SCODE sc = MAPIAllocateMore(static_cast<ULONG>(count * sizeof(T)), parent, &block);
  if (FAILED(sc)) return sc;
  *out = static_cast<T*>(block);
  return S_OK;
}

// Copies the terminator too, so empty text still gets a one-byte block and the pointer is not null
// on success.
HRESULT CopyText(const std::string& text, void* parent, LPSTR* out) {
  void* block = nullptr;
  const SCODE sc = MAPIAllocateMore(static_cast<ULONG>(text.size() + 1), parent, &block);
  if (FAILED(sc)) return sc;
  std::memcpy(block, text.c_str(), text.size() + 1);
  *out = static_cast<LPSTR>(block);
  return S_OK;
}

// Sizes are counted in UTF-16 units after conversion, not in UTF-8 bytes: "hi" needs 2 + 1 units,
// which is 6 bytes at two bytes each.
HRESULT CopyWide(const std::string& text, void* parent, LPWSTR* out) {
  const std::u16string wide = mapi::Utf8ToWide(text);
  void* block = nullptr;
  const SCODE sc =
      MAPIAllocateMore(static_cast<ULONG>((wide.size() + 1) * sizeof(WCHAR)), parent, &block);
  if (FAILED(sc)) return sc;
  std::memcpy(block, wide.c_str(), (wide.size() + 1) * sizeof(WCHAR));
  *out = static_cast<LPWSTR>(block);
  return S_OK;
}

// The length travels in cb, so no terminator is added and zero bytes inside the data survive. When
// allocation fails cb is already set while lpb is null, so the output must be discarded.
HRESULT CopyBinary(const std::string& bytes, void* parent, SBinary* out) {
  out->cb = static_cast<ULONG>(bytes.size());
  out->lpb = nullptr;
  if (bytes.empty()) return S_OK;
  void* block = nullptr;
  const SCODE sc = MAPIAllocateMore(static_cast<ULONG>(bytes.size()), parent, &block);
  if (FAILED(sc)) return sc;
  std::memcpy(block, bytes.data(), bytes.size());
  out->lpb = static_cast<LPBYTE>(block);
  return S_OK;
}

// Accepts bytes of a length other than 16: shorter input is padded with zeros, longer input is
// cut. Four bytes give a GUID whose last twelve bytes are zero.
HRESULT CopyGuid(const std::string& bytes, void* parent, LPGUID* out) {
  HRESULT hr = AllocateArray<GUID>(1, parent, out);
  if (FAILED(hr)) return hr;
  std::memset(*out, 0, sizeof(GUID));
  std::memcpy(*out, bytes.data(), bytes.size() < sizeof(GUID) ? bytes.size() : sizeof(GUID));
  return S_OK;
}

// Splits the count into halves: 0x100000002 becomes high 1 and low 2. Going through unsigned keeps
// the bit pattern of a negative count, which Ticks then restores.
FILETIME FileTime(int64_t ticks) {
  FILETIME ft;
  ft.dwLowDateTime = static_cast<DWORD>(static_cast<uint64_t>(ticks) & 0xFFFFFFFF);
  ft.dwHighDateTime = static_cast<DWORD>(static_cast<uint64_t>(ticks) >> 32);
  return ft;
}

int64_t Ticks(const FILETIME& ft) {
  // The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
  return static_cast<int64_t>(static_cast<uint64_t>(ft.dwHighDateTime) << 32 | ft.dwLowDateTime);
}

// Copies each element of `values` into a new array of T with `set`.
template <typename T, typename Set>
HRESULT CopyArray(const std::vector<Value>& values, void* parent, ULONG* count, T** array,
                  Set set) {
  *count = static_cast<ULONG>(values.size());
  HRESULT hr = AllocateArray<T>(values.size(), parent, array);
  // Stops at the first element that fails and leaves the later ones unset. What was allocated so
  // far stays linked to the parent and goes when that is freed.
  for (size_t i = 0; SUCCEEDED(hr) && i < values.size(); ++i) hr = set(values[i], &(*array)[i]);
  return hr;
}

}  // namespace

// The type comes from `tag`, and value.type is not consulted, so the caller must pass a value
// whose filled field suits the tag. `parent` must be a block from MAPIAllocateBuffer. On failure
// `out` may be half filled, and earlier allocations remain until the parent is freed.
HRESULT ToPropValue(ULONG tag, const Value& value, void* parent, SPropValue* out) {
  // Clears the whole union, so the bytes that a small member such as a SHORT does not cover are
  // zero.
  std::memset(out, 0, sizeof *out);
  out->ulPropTag = tag;
  _PV& v = out->Value;
  switch (PROP_TYPE(tag)) {
    case PT_I2:
      // The cast keeps only the low 16 bits: 65537 would be stored as 1.
      v.i = static_cast<SHORT>(value.integer);
      return S_OK;
    case PT_LONG:
      v.l = static_cast<LONG>(value.integer);
      return S_OK;
    case PT_BOOLEAN:
      v.b = value.integer != 0 ? 1 : 0;
      return S_OK;
    case PT_R4:
      v.flt = static_cast<FLOAT>(value.real);
      return S_OK;
    case PT_DOUBLE:
      v.dbl = value.real;
      return S_OK;
    case PT_APPTIME:
      v.at = value.real;
      return S_OK;
    case PT_CURRENCY:
      // Currency moves as its raw scaled integer and never passes through `real`, so no rounding
      // enters.
      v.cur.int64 = value.integer;
      return S_OK;
    case PT_I8:
      v.li.QuadPart = value.integer;
      return S_OK;
    case PT_SYSTIME:
      v.ft = FileTime(value.integer);
      return S_OK;
    case PT_STRING8:
      // PT_STRING8 takes the bytes as they are, while PT_UNICODE below converts them from UTF-8.
      return CopyText(value.bytes, parent, &v.lpszA);
    case PT_UNICODE:
      return CopyWide(value.bytes, parent, &v.lpszW);
    case PT_BINARY:
      return CopyBinary(value.bytes, parent, &v.bin);
    case PT_CLSID:
      return CopyGuid(value.bytes, parent, &v.lpguid);
    // In the multi-valued cases CopyArray sets the count and allocates the array, and the lambda
    // fills one element. Numbers, times and GUIDs lie in the array itself and need no further
    // allocation.
    case PT_MV_I2:
      return CopyArray(value.values, parent, &v.MVi.cValues, &v.MVi.lpi,
                       [](const Value& e, SHORT* o) {
                         *o = static_cast<SHORT>(e.integer);
                         return S_OK;
                       });
    case PT_MV_LONG:
      return CopyArray(value.values, parent, &v.MVl.cValues, &v.MVl.lpl,
                       [](const Value& e, LONG* o) {
                         *o = static_cast<LONG>(e.integer);
                         return S_OK;
                       });
    case PT_MV_R4:
      return CopyArray(value.values, parent, &v.MVflt.cValues, &v.MVflt.lpflt,
                       [](const Value& e, FLOAT* o) {
                         *o = static_cast<FLOAT>(e.real);
                         return S_OK;
                       });
    case PT_MV_DOUBLE:
      return CopyArray(value.values, parent, &v.MVdbl.cValues, &v.MVdbl.lpdbl,
                       [](const Value& e, DOUBLE* o) {
                         *o = e.real;
                         return S_OK;
                       });
    case PT_MV_APPTIME:
      return CopyArray(value.values, parent, &v.MVat.cValues, &v.MVat.lpat,
                       [](const Value& e, DOUBLE* o) {
                         *o = e.real;
                         return S_OK;
                       });
    case PT_MV_CURRENCY:
      return CopyArray(value.values, parent, &v.MVcur.cValues, &v.MVcur.lpcur,
                       [](const Value& e, CURRENCY* o) {
                         o->int64 = e.integer;
                         return S_OK;
                       });
    case PT_MV_I8:
      return CopyArray(value.values, parent, &v.MVli.cValues, &v.MVli.lpli,
                       [](const Value& e, LARGE_INTEGER* o) {
                         o->QuadPart = e.integer;
                         return S_OK;
                       });
    case PT_MV_SYSTIME:
      return CopyArray(value.values, parent, &v.MVft.cValues, &v.MVft.lpft,
                       [](const Value& e, FILETIME* o) {
                         *o = FileTime(e.integer);
                         return S_OK;
                       });
    // Each string is linked to the same parent as the pointer array, not to the array, because
    // MAPIAllocateMore needs the block that MAPIAllocateBuffer returned.
    case PT_MV_STRING8:
      return CopyArray(value.values, parent, &v.MVszA.cValues, &v.MVszA.lppszA,
                       [parent](const Value& e, LPSTR* o) { return CopyText(e.bytes, parent, o); });
    case PT_MV_UNICODE:
      return CopyArray(
          value.values, parent, &v.MVszW.cValues, &v.MVszW.lppszW,
          [parent](const Value& e, LPWSTR* o) { return CopyWide(e.bytes, parent, o); });
    case PT_MV_BINARY:
      return CopyArray(
          value.values, parent, &v.MVbin.cValues, &v.MVbin.lpbin,
          [parent](const Value& e, SBinary* o) { return CopyBinary(e.bytes, parent, o); });
    case PT_MV_CLSID:
      return CopyArray(
          value.values, parent, &v.MVguid.cValues, &v.MVguid.lpguid, [](const Value& e, GUID* o) {
            // Pads or cuts as CopyGuid does, but writes in place, since this array holds GUIDs and
            // not pointers to them.
            std::memset(o, 0, sizeof *o);
            std::memcpy(o, e.bytes.data(), e.bytes.size() < sizeof *o ? e.bytes.size() : sizeof *o);
            return S_OK;
          });
    default:
      // Types without a case, such as PT_OBJECT and PT_ERROR, are refused. The tag is already set
      // in `out` by then.
      return MAPI_E_INVALID_TYPE;
  }
}

// Builds the result in a local and moves it to *out at the end, so an unsupported type answers
// false and leaves *out untouched. A multi-valued property with a count above zero must have a
// valid array, as its pointer is not checked.
bool FromPropValue(const SPropValue& in, Value* out) {
  Value value;
  const ULONG type = PROP_TYPE(in.ulPropTag);
  value.type = type;
  const _PV& v = in.Value;
  const auto scalar = [](ULONG scalarType) {
    Value e;
    e.type = scalarType;
    return e;
  };
  // Appends `count` elements in order, each typed as the single-valued form: clearing MV_FLAG
  // turns PT_MV_LONG (0x1003) into PT_LONG (0x0003). `get` only fills in the data.
  const auto each = [&](ULONG count, auto get) {
    for (ULONG i = 0; i < count; ++i) {
      Value e = scalar(type & ~MV_FLAG);
      get(i, e);
      value.values.push_back(std::move(e));
    }
  };
  switch (type) {
    case PT_I2:
      value.integer = v.i;
      break;
    case PT_LONG:
      value.integer = v.l;
      break;
    case PT_BOOLEAN:
      value.integer = v.b != 0 ? 1 : 0;
      break;
    case PT_R4:
      value.real = v.flt;
      break;
    case PT_DOUBLE:
      value.real = v.dbl;
      break;
    case PT_APPTIME:
      value.real = v.at;
      break;
    case PT_CURRENCY:
      value.integer = v.cur.int64;
      break;
    case PT_I8:
      value.integer = v.li.QuadPart;
      break;
    case PT_SYSTIME:
      value.integer = Ticks(v.ft);
      break;
    case PT_STRING8:
      // A null pointer reads as empty text, so null and "" can't be told apart afterwards.
      value.bytes = v.lpszA != nullptr ? v.lpszA : "";
      break;
    case PT_UNICODE:
      value.bytes = mapi::WideToUtf8(v.lpszW);
      break;
    case PT_BINARY:
      // Assigning with the length keeps zero bytes inside the data. A null pointer gives empty
      // bytes even if cb is not zero.
      if (v.bin.cb > 0 && v.bin.lpb != nullptr) {
        value.bytes.assign(reinterpret_cast<const char*>(v.bin.lpb), v.bin.cb);
      }
      break;
    case PT_CLSID:
      // A null GUID leaves the bytes empty, and ToPropValue would turn those into a GUID of zeros,
      // not back into null.
      if (v.lpguid != nullptr)
        value.bytes.assign(reinterpret_cast<const char*>(v.lpguid), sizeof(GUID));
      break;
    case PT_MV_I2:
      each(v.MVi.cValues, [&](ULONG i, Value& e) { e.integer = v.MVi.lpi[i]; });
      break;
    case PT_MV_LONG:
      each(v.MVl.cValues, [&](ULONG i, Value& e) { e.integer = v.MVl.lpl[i]; });
      break;
    case PT_MV_R4:
      each(v.MVflt.cValues, [&](ULONG i, Value& e) { e.real = v.MVflt.lpflt[i]; });
      break;
    case PT_MV_DOUBLE:
      each(v.MVdbl.cValues, [&](ULONG i, Value& e) { e.real = v.MVdbl.lpdbl[i]; });
      break;
    case PT_MV_APPTIME:
      each(v.MVat.cValues, [&](ULONG i, Value& e) { e.real = v.MVat.lpat[i]; });
      break;
    case PT_MV_CURRENCY:
      each(v.MVcur.cValues, [&](ULONG i, Value& e) { e.integer = v.MVcur.lpcur[i].int64; });
      break;
    case PT_MV_I8:
      each(v.MVli.cValues, [&](ULONG i, Value& e) { e.integer = v.MVli.lpli[i].QuadPart; });
      break;
    case PT_MV_SYSTIME:
      each(v.MVft.cValues, [&](ULONG i, Value& e) { e.integer = Ticks(v.MVft.lpft[i]); });
      break;
    case PT_MV_STRING8:
      each(v.MVszA.cValues, [&](ULONG i, Value& e) {
        e.bytes = v.MVszA.lppszA[i] != nullptr ? v.MVszA.lppszA[i] : "";
      });
      break;
    case PT_MV_UNICODE:
      each(v.MVszW.cValues,
           [&](ULONG i, Value& e) { e.bytes = mapi::WideToUtf8(v.MVszW.lppszW[i]); });
      break;
    case PT_MV_BINARY:
      each(v.MVbin.cValues, [&](ULONG i, Value& e) {
        const SBinary& b = v.MVbin.lpbin[i];
        // An empty or null entry still yields an element, so positions in the list are kept.
        if (b.cb > 0 && b.lpb != nullptr)
          e.bytes.assign(reinterpret_cast<const char*>(b.lpb), b.cb);
      });
      break;
    case PT_MV_CLSID:
      each(v.MVguid.cValues, [&](ULONG i, Value& e) {
        e.bytes.assign(reinterpret_cast<const char*>(&v.MVguid.lpguid[i]), sizeof(GUID));
      });
      break;
    default:
      return false;
  }
  *out = std::move(value);
  return true;
}

// The array itself is the parent of every value, so one MAPIFreeBuffer on *out releases
// everything. The outputs are set only on success; after a failure they are 0 and null.
HRESULT ToPropArray(const std::vector<Property>& properties, ULONG* count, LPSPropValue* out) {
  *count = 0;
  *out = nullptr;
  void* block = nullptr;
  // An empty list still allocates room for one entry, so success gives a block to free together
  // with a count of 0.
  const size_t n = properties.empty() ? 1 : properties.size();
  SCODE sc = MAPIAllocateBuffer(static_cast<ULONG>(n * sizeof(SPropValue)), &block);
  if (FAILED(sc)) return sc;
  auto* array = static_cast<LPSPropValue>(block);
  for (size_t i = 0; i < properties.size(); ++i) {
    const HRESULT hr = ToPropValue(properties[i].tag, properties[i].value, block, &array[i]);
    if (FAILED(hr)) {
      // Also releases the values of the properties converted before the one that failed.
      MAPIFreeBuffer(block);
      return hr;
    }
  }
  *count = static_cast<ULONG>(properties.size());
  *out = array;
  return S_OK;
}

}  // namespace qv::store

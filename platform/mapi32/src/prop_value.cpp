// Copies, sizes and comparisons of property values.
#include "prop_value.h"

#include <cstring>

#include "text_fold.h"

namespace qv::mapi {
namespace {

// Gives deep copies, element access, sizes and an ordering for property values. A copy first
// assigns the whole struct, which brings over numbers and counts, then replaces the pointers of
// the handled types with new blocks linked to one parent, so that freeing the parent frees
// everything. Small helpers for arrays, texts and binaries do the allocating for both values and
// restriction trees. Sizes of multi-valued properties are built from borrowed scalar elements.
// Comparisons return a number whose sign RelopHolds turns into a yes or no. A copy that fails
// midway is to be discarded with its parent, not read.
template <typename T>
HRESULT CopyArray(T** dest, const T* src, ULONG count, void* parent) {
  *dest = nullptr;
  if (count == 0 || !src) return S_OK;
  T* p = AllocateMore<T>(sizeof(T) * size_t{count}, parent);
  if (!p) return MAPI_E_NOT_ENOUGH_MEMORY;
  std::memcpy(p, src, sizeof(T) * size_t{count});
  *dest = p;
  return S_OK;
}

HRESULT CopyText(LPSTR* dest, LPCSTR src, void* parent) {
  *dest = nullptr;
  if (!src) return S_OK;
  // The terminator is counted, so "ab" takes 3 bytes and an empty text still gets a block of 1.
  // Only a null source gives a null copy.
  size_t n = std::strlen(src) + 1;
  char* p = AllocateMore<char>(n, parent);
  if (!p) return MAPI_E_NOT_ENOUGH_MEMORY;
  std::memcpy(p, src, n);
  *dest = p;
  return S_OK;
}

// Counts 16-bit units, not characters, so a surrogate pair counts as 2. Null has length 0, the
// same as an empty text.
size_t WideLength(LPCWSTR s) {
  size_t n = 0;
  if (s) {
    while (s[n]) ++n;
  }
  return n;
}

HRESULT CopyWide(LPWSTR* dest, LPCWSTR src, void* parent) {
  *dest = nullptr;
  if (!src) return S_OK;
  size_t n = WideLength(src) + 1;
  // The allocation is sized in bytes, while n counts units including the terminator.
  auto* p = AllocateMore<WCHAR>(n * sizeof(WCHAR), parent);
  if (!p) return MAPI_E_NOT_ENOUGH_MEMORY;
  std::memcpy(p, src, n * sizeof(WCHAR));
  *dest = p;
  return S_OK;
}

HRESULT CopyBinary(SBinary* dest, const SBinary& src, void* parent) {
  dest->cb = src.cb;
  return CopyArray(&dest->lpb, src.lpb, src.cb, parent);
}

// Gives 0 when neither test holds, which includes a NaN difference. Two equal infinities subtract
// to NaN and so compare as equal.
int Sign(long double d) { return d < 0 ? -1 : d > 0 ? 1 : 0; }

template <typename T>
int Cmp(T a, T b) {
  // Needs nothing but the less-than operator and does not subtract, so integers at the ends of
  // their range cannot overflow.
  return a < b ? -1 : b < a ? 1 : 0;
}

uint64_t FileTimeValue(const FILETIME& ft) {
  // The high half is widened before the shift, as shifting a 32-bit value by 32 is undefined. High
  // 1 with low 0 gives 4294967296, which rightly follows high 0 with low 4294967295.
  return (uint64_t{ft.dwHighDateTime} << 32) | ft.dwLowDateTime;
}

}  // namespace

bool IsKnownType(ULONG type) {
  // The multi-value bits are stripped first, so one case covers both the scalar type and its array
  // form.
  switch (ScalarType(type)) {
    case PT_I2:
    case PT_LONG:
    case PT_R4:
    case PT_DOUBLE:
    case PT_CURRENCY:
    case PT_APPTIME:
    case PT_I8:
    case PT_STRING8:
    case PT_UNICODE:
    case PT_SYSTIME:
    case PT_CLSID:
    case PT_BINARY:
      return true;
    // These two are known as scalars only; the copy, count and element functions have no array
    // case for them.
    case PT_ERROR:
    case PT_BOOLEAN:
      return !IsMultiValued(type);
    default:
      return false;
  }
}

HRESULT CopyPropValue(SPropValue* dest, const SPropValue& src, void* parent) {
  *dest = src;
  // The struct assignment has left dest pointing at the source's memory. Each case below swaps
  // such a pointer for a copy; a type stored within the value itself needs no more and falls to
  // the default.
  switch (PROP_TYPE(src.ulPropTag)) {
    case PT_STRING8:
      return CopyText(&dest->Value.lpszA, src.Value.lpszA, parent);
    case PT_UNICODE:
      return CopyWide(&dest->Value.lpszW, src.Value.lpszW, parent);
    case PT_BINARY:
      return CopyBinary(&dest->Value.bin, src.Value.bin, parent);
    case PT_CLSID:
      // A GUID is copied as an array of one element, or of none when the pointer is null.
      return CopyArray(&dest->Value.lpguid, src.Value.lpguid, src.Value.lpguid ? 1 : 0, parent);
    case PT_MV_I2:
      return CopyArray(&dest->Value.MVi.lpi, src.Value.MVi.lpi, src.Value.MVi.cValues, parent);
    case PT_MV_LONG:
      return CopyArray(&dest->Value.MVl.lpl, src.Value.MVl.lpl, src.Value.MVl.cValues, parent);
    case PT_MV_R4:
      return CopyArray(&dest->Value.MVflt.lpflt, src.Value.MVflt.lpflt, src.Value.MVflt.cValues,
                       parent);
    case PT_MV_DOUBLE:
      return CopyArray(&dest->Value.MVdbl.lpdbl, src.Value.MVdbl.lpdbl, src.Value.MVdbl.cValues,
                       parent);
    case PT_MV_CURRENCY:
      return CopyArray(&dest->Value.MVcur.lpcur, src.Value.MVcur.lpcur, src.Value.MVcur.cValues,
                       parent);
    case PT_MV_APPTIME:
      return CopyArray(&dest->Value.MVat.lpat, src.Value.MVat.lpat, src.Value.MVat.cValues, parent);
    case PT_MV_SYSTIME:
      return CopyArray(&dest->Value.MVft.lpft, src.Value.MVft.lpft, src.Value.MVft.cValues, parent);
    case PT_MV_I8:
      return CopyArray(&dest->Value.MVli.lpli, src.Value.MVli.lpli, src.Value.MVli.cValues, parent);
    case PT_MV_CLSID:
      return CopyArray(&dest->Value.MVguid.lpguid, src.Value.MVguid.lpguid,
                       src.Value.MVguid.cValues, parent);
    case PT_MV_STRING8: {
      ULONG n = src.Value.MVszA.cValues;
      // This copies the table of pointers, whose entries still point at the source's texts. The
      // loop then replaces them one by one, so after a failure the later entries still belong to
      // the source.
      if (HRESULT hr = CopyArray(&dest->Value.MVszA.lppszA, src.Value.MVszA.lppszA, n, parent);
          FAILED(hr)) {
        return hr;
      }
      for (ULONG i = 0; i < n; ++i) {
        if (HRESULT hr = CopyText(&dest->Value.MVszA.lppszA[i], src.Value.MVszA.lppszA[i], parent);
            FAILED(hr)) {
          return hr;
        }
      }
      return S_OK;
    }
    case PT_MV_UNICODE: {
      ULONG n = src.Value.MVszW.cValues;
      if (HRESULT hr = CopyArray(&dest->Value.MVszW.lppszW, src.Value.MVszW.lppszW, n, parent);
          FAILED(hr)) {
        return hr;
      }
      for (ULONG i = 0; i < n; ++i) {
        if (HRESULT hr = CopyWide(&dest->Value.MVszW.lppszW[i], src.Value.MVszW.lppszW[i], parent);
            FAILED(hr)) {
          return hr;
        }
      }
      return S_OK;
    }
    case PT_MV_BINARY: {
      ULONG n = src.Value.MVbin.cValues;
      if (HRESULT hr = CopyArray(&dest->Value.MVbin.lpbin, src.Value.MVbin.lpbin, n, parent);
          FAILED(hr)) {
        return hr;
      }
      for (ULONG i = 0; i < n; ++i) {
        // The copied element already holds the source's length and pointer; CopyBinary sets both
        // again, the pointer now to memory linked to the parent.
        if (HRESULT hr = CopyBinary(&dest->Value.MVbin.lpbin[i], src.Value.MVbin.lpbin[i], parent);
            FAILED(hr)) {
          return hr;
        }
      }
      return S_OK;
    }
    default:
      return S_OK;
  }
}

HRESULT CopyPropArray(ULONG count, const SPropValue* src, ProviderBuffer<SPropValue>* out) {
  // Emptied first and filled only at the end, so a failed call leaves the caller with no block
  // rather than with half an array.
  out->reset();
  auto block = AllocateBuffer<SPropValue>(sizeof(SPropValue) * size_t{count});
  if (!block) return MAPI_E_NOT_ENOUGH_MEMORY;
  for (ULONG i = 0; i < count; ++i) {
    // The array block is itself the parent of the texts and binaries its values point to, so the
    // caller frees a single block.
    if (HRESULT hr = CopyPropValue(&block.get()[i], src[i], block.get()); FAILED(hr)) return hr;
  }
  *out = std::move(block);
  return S_OK;
}

ULONG MultiValueCount(const SPropValue& v) {
  // A tag with MV_INSTANCE set counts like the plain multi-valued one. Scalar types reach the
  // default and give 0.
  switch (PROP_TYPE(v.ulPropTag) & ~MV_INSTANCE) {
    case PT_MV_I2:
      return v.Value.MVi.cValues;
    case PT_MV_LONG:
      return v.Value.MVl.cValues;
    case PT_MV_R4:
      return v.Value.MVflt.cValues;
    case PT_MV_DOUBLE:
      return v.Value.MVdbl.cValues;
    case PT_MV_CURRENCY:
      return v.Value.MVcur.cValues;
    case PT_MV_APPTIME:
      return v.Value.MVat.cValues;
    case PT_MV_SYSTIME:
      return v.Value.MVft.cValues;
    case PT_MV_I8:
      return v.Value.MVli.cValues;
    case PT_MV_CLSID:
      return v.Value.MVguid.cValues;
    case PT_MV_STRING8:
      return v.Value.MVszA.cValues;
    case PT_MV_UNICODE:
      return v.Value.MVszW.cValues;
    case PT_MV_BINARY:
      return v.Value.MVbin.cValues;
    default:
      return 0;
  }
}

// The index is not checked here: i must be below MultiValueCount(v). The result borrows the memory
// of v and must not outlive it.
SPropValue MultiValueElement(const SPropValue& v, ULONG i) {
  SPropValue e{};
  ULONG type = ScalarType(PROP_TYPE(v.ulPropTag));
  // The element keeps the property's id but takes the scalar type, so functions that look at the
  // tag treat it as a single value.
  e.ulPropTag = PROP_TAG(type, PROP_ID(v.ulPropTag));
  switch (type) {
    case PT_I2:
      e.Value.i = v.Value.MVi.lpi[i];
      break;
    case PT_LONG:
      e.Value.l = v.Value.MVl.lpl[i];
      break;
    case PT_R4:
      e.Value.flt = v.Value.MVflt.lpflt[i];
      break;
    case PT_DOUBLE:
      e.Value.dbl = v.Value.MVdbl.lpdbl[i];
      break;
    case PT_CURRENCY:
      e.Value.cur = v.Value.MVcur.lpcur[i];
      break;
    case PT_APPTIME:
      e.Value.at = v.Value.MVat.lpat[i];
      break;
    case PT_SYSTIME:
      e.Value.ft = v.Value.MVft.lpft[i];
      break;
    case PT_I8:
      e.Value.li = v.Value.MVli.lpli[i];
      break;
    case PT_CLSID:
      // Points into the array itself, since a GUID value is held by pointer.
      e.Value.lpguid = &v.Value.MVguid.lpguid[i];
      break;
    case PT_STRING8:
      e.Value.lpszA = v.Value.MVszA.lppszA[i];
      break;
    case PT_UNICODE:
      e.Value.lpszW = v.Value.MVszW.lppszW[i];
      break;
    case PT_BINARY:
      e.Value.bin = v.Value.MVbin.lpbin[i];
      break;
    default:
      break;
  }
  return e;
}

ULONG PropValueSize(const SPropValue& v) {
  ULONG type = PROP_TYPE(v.ulPropTag);
  if (IsMultiValued(type)) {
    ULONG total = 0;
    for (ULONG i = 0, n = MultiValueCount(v); i < n; ++i)
      total += PropValueSize(MultiValueElement(v, i));
    return total;
  }
  switch (type) {
    case PT_I2:
      return 2;
    case PT_LONG:
    case PT_R4:
    case PT_ERROR:
      return 4;
    // A boolean is measured as the 16-bit field that holds it.
    case PT_BOOLEAN:
      return 2;
    case PT_DOUBLE:
    case PT_CURRENCY:
    case PT_APPTIME:
    case PT_I8:
    case PT_SYSTIME:
      return 8;
    case PT_CLSID:
      return 16;
    case PT_STRING8:
      // An empty text measures 1 byte for its terminator, a null one 0. The multi-valued text
      // {"ab", "c"} therefore measures 3 + 2 = 5.
      return v.Value.lpszA ? static_cast<ULONG>(std::strlen(v.Value.lpszA) + 1) : 0;
    case PT_UNICODE:
      return v.Value.lpszW ? static_cast<ULONG>((WideLength(v.Value.lpszW) + 1) * sizeof(WCHAR))
                           : 0;
    case PT_BINARY:
      return v.Value.bin.cb;
    default:
      return 0;
  }
}

// The caller names the type, and both values must hold it, because the tags are not looked at
// here.
int CompareScalars(ULONG type, const SPropValue& a, const SPropValue& b, bool forSort) {
  switch (type) {
    case PT_I2:
      return Cmp(a.Value.i, b.Value.i);
    case PT_LONG:
      return Cmp(a.Value.l, b.Value.l);
    case PT_ERROR:
      // Compared as unsigned, so that codes with the top bit set come after small ones instead of
      // before them as negative numbers.
      return Cmp(static_cast<ULONG>(a.Value.err), static_cast<ULONG>(b.Value.err));
    case PT_BOOLEAN:
      // Reduced to true or false first, so that 1 and any other non-zero value are equal.
      return Cmp(a.Value.b != 0, b.Value.b != 0);
    case PT_R4:
      return Sign(static_cast<long double>(a.Value.flt) - b.Value.flt);
    case PT_DOUBLE:
      return Sign(static_cast<long double>(a.Value.dbl) - b.Value.dbl);
    case PT_APPTIME:
      return Sign(static_cast<long double>(a.Value.at) - b.Value.at);
    case PT_CURRENCY:
      return Cmp(a.Value.cur.int64, b.Value.cur.int64);
    case PT_I8:
      return Cmp(a.Value.li.QuadPart, b.Value.li.QuadPart);
    case PT_SYSTIME:
      return Cmp(FileTimeValue(a.Value.ft), FileTimeValue(b.Value.ft));
    case PT_CLSID: {
      // A missing GUID comes before a present one, and two missing ones are equal.
      if (!a.Value.lpguid || !b.Value.lpguid)
        return Cmp(a.Value.lpguid != nullptr, b.Value.lpguid != nullptr);
      int c = std::memcmp(a.Value.lpguid, b.Value.lpguid, sizeof(GUID));
      return c < 0 ? -1 : c > 0 ? 1 : 0;
    }
    case PT_STRING8:
      // Restrictions pass forSort as false, which leaves texts differing only in case equal. A
      // sort asks for the stricter order.
      return forSort ? CompareTextForSort(TextOf(a), TextOf(b))
                     : CompareTextIgnoringCase(TextOf(a), TextOf(b));
    case PT_UNICODE: {
      size_t na = WideLength(a.Value.lpszW), nb = WideLength(b.Value.lpszW);
      for (size_t i = 0; i < na && i < nb; ++i) {
        if (a.Value.lpszW[i] != b.Value.lpszW[i])
          return a.Value.lpszW[i] < b.Value.lpszW[i] ? -1 : 1;
      }
      return Cmp(na, nb);
    }
    case PT_BINARY: {
      ULONG n = a.Value.bin.cb < b.Value.bin.cb ? a.Value.bin.cb : b.Value.bin.cb;
      // Only the common length is compared, and with none memcmp is not called, as the pointers
      // may then be null. For {1, 2} and {1, 2, 0} the first 2 bytes match, so the lengths decide
      // and the result is -1.
      int c = n ? std::memcmp(a.Value.bin.lpb, b.Value.bin.lpb, n) : 0;
      if (c != 0) return c < 0 ? -1 : 1;
      return Cmp(a.Value.bin.cb, b.Value.bin.cb);
    }
    default:
      return 0;
  }
}

bool RelopHolds(ULONG relop, int c) {
  // Only the sign of c counts. An operator outside these six, RELOP_RE among them, never holds.
  switch (relop) {
    case RELOP_LT:
      return c < 0;
    case RELOP_LE:
      return c <= 0;
    case RELOP_GT:
      return c > 0;
    case RELOP_GE:
      return c >= 0;
    case RELOP_EQ:
      return c == 0;
    case RELOP_NE:
      return c != 0;
    default:
      return false;
  }
}

// Recurses once per level without a limit of its own, so the caller has to bound the depth first,
// as Restriction::Compile does with Check.
HRESULT CopyRestriction(SRestriction* dest, const SRestriction& src, void* parent) {
  *dest = src;
  auto copyValue = [parent](LPSPropValue* d, LPSPropValue s) -> HRESULT {
    *d = nullptr;
    if (!s) return S_OK;
    auto* v = AllocateMore<SPropValue>(sizeof(SPropValue), parent);
    if (!v) return MAPI_E_NOT_ENOUGH_MEMORY;
    *d = v;
    // The new value is hooked into the tree before it is filled, and its own texts or binaries go
    // to the same parent.
    return CopyPropValue(v, *s, parent);
  };
  auto copyChildren = [parent](LPSRestriction* d, LPSRestriction s, ULONG n) -> HRESULT {
    *d = nullptr;
    if (!s || n == 0) return S_OK;
    auto* c = AllocateMore<SRestriction>(sizeof(SRestriction) * size_t{n}, parent);
    if (!c) return MAPI_E_NOT_ENOUGH_MEMORY;
    *d = c;
    for (ULONG i = 0; i < n; ++i) {
      if (HRESULT hr = CopyRestriction(&c[i], s[i], parent); FAILED(hr)) return hr;
    }
    return S_OK;
  };
  switch (src.rt) {
    case RES_AND:
      return copyChildren(&dest->res.resAnd.lpRes, src.res.resAnd.lpRes, src.res.resAnd.cRes);
    case RES_OR:
      return copyChildren(&dest->res.resOr.lpRes, src.res.resOr.lpRes, src.res.resOr.cRes);
    case RES_NOT:
      // A single child is copied as an array of one, which gives a missing child a null pointer as
      // well.
      return copyChildren(&dest->res.resNot.lpRes, src.res.resNot.lpRes, 1);
    case RES_CONTENT:
      return copyValue(&dest->res.resContent.lpProp, src.res.resContent.lpProp);
    case RES_PROPERTY:
      return copyValue(&dest->res.resProperty.lpProp, src.res.resProperty.lpProp);
    case RES_SUBRESTRICTION:
      return copyChildren(&dest->res.resSub.lpRes, src.res.resSub.lpRes, 1);
    case RES_COMMENT: {
      if (HRESULT hr = copyChildren(&dest->res.resComment.lpRes, src.res.resComment.lpRes, 1);
          FAILED(hr)) {
        return hr;
      }
      ULONG n = src.res.resComment.cValues;
      // Cleared before the allocation, so that a failure does not leave the copy pointing at the
      // source's values.
      dest->res.resComment.lpProp = nullptr;
      if (n == 0 || !src.res.resComment.lpProp) return S_OK;
      auto* v = AllocateMore<SPropValue>(sizeof(SPropValue) * size_t{n}, parent);
      if (!v) return MAPI_E_NOT_ENOUGH_MEMORY;
      dest->res.resComment.lpProp = v;
      for (ULONG i = 0; i < n; ++i) {
        if (HRESULT hr = CopyPropValue(&v[i], src.res.resComment.lpProp[i], parent); FAILED(hr)) {
          return hr;
        }
      }
      return S_OK;
    }
    // The remaining node kinds handled by the provider hold only tags, numbers and operators,
    // which the struct assignment has already copied.
    default:
      return S_OK;
  }
}

HRESULT CopyTagArray(const SPropTagArray& src, ProviderBuffer<SPropTagArray>* out) {
  out->reset();
  // The tags lie directly behind the count in the same block, so one allocation and one memcpy
  // make the whole copy.
  auto block = AllocateBuffer<SPropTagArray>(CbNewSPropTagArray(src.cValues));
  if (!block) return MAPI_E_NOT_ENOUGH_MEMORY;
  block->cValues = src.cValues;
  if (src.cValues) std::memcpy(block->aulPropTag, src.aulPropTag, sizeof(ULONG) * src.cValues);
  *out = std::move(block);
  return S_OK;
}

HRESULT MakeTagArray(std::initializer_list<ULONG> tags, ProviderBuffer<SPropTagArray>* out) {
  out->reset();
  auto block = AllocateBuffer<SPropTagArray>(CbNewSPropTagArray(tags.size()));
  if (!block) return MAPI_E_NOT_ENOUGH_MEMORY;
  block->cValues = 0;
  // The count doubles as the write index, which is why it has to start at 0; after two tags it
  // stands at 2.
  for (ULONG t : tags) block->aulPropTag[block->cValues++] = t;
  *out = std::move(block);
  return S_OK;
}

}  // namespace qv::mapi

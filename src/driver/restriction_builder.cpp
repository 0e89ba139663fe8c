#include "driver/restriction_builder.h"

#include <windows.h>

#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "driver/value_conversion.h"
#include "fields/engine_field_type.h"
#include "mapi/mapi_function_table.h"
#include "qv/calendar.h"

namespace {

template <class T>
T ReadBound(const void* bound) {
  T value;
  std::memcpy(&value, bound, sizeof value);
  return value;
}

HRESULT AllocateNodes(ULONG count, void* base, SRestriction*& nodes) {
  void* block = nullptr;
  const HRESULT hr =
      Mapi().MAPIAllocateMore(static_cast<ULONG>(count * sizeof(SRestriction)), base, &block);
  if (FAILED(hr)) return hr;
  std::memset(block, 0, count * sizeof(SRestriction));
  nodes = static_cast<SRestriction*>(block);
  return S_OK;
}

// ---- Bounds on numbers and dates -----------------------------------------------------------
//
// The engine compares a row's flat value (the MAPI value times 100, a day number) with the bound;
// the store compares the MAPI value.  The flat conversion is monotonic, so for every bound there
// is a MAPI value that splits the rows exactly as the engine does: the first value whose flat
// form is at least the bound (for >= and <), or the last whose flat form is at most the bound
// (for <= and >).  It is found by bisection over the values of the column's type in their order,
// through the driver's own flat conversion, so that no rounding of the conversion can lose a row.

// The values of a MAPI type in their order, numbered by 64-bit keys from `first` to `last`.
struct KeySpace {
  uint64_t first;
  uint64_t last;
};

constexpr uint64_t kSignBit = UINT64_C(1) << 63;
using qv::calendar::kTicksPerSecond;
constexpr int64_t kTicksPerDay = qv::calendar::kSecondsPerDay * kTicksPerSecond;

// Floating values ordered as unsigned keys: negatives reversed below the positives.  NaNs lie
// outside the keys of the infinities and are never used.
template <class Bits>
Bits OrderedKey(Bits bits) {
  constexpr Bits sign = Bits{1} << (sizeof(Bits) * 8 - 1);
  return (bits & sign) != 0 ? static_cast<Bits>(~bits) : static_cast<Bits>(bits | sign);
}
template <class Bits>
Bits BitsOfKey(Bits key) {
  constexpr Bits sign = Bits{1} << (sizeof(Bits) * 8 - 1);
  return (key & sign) != 0 ? static_cast<Bits>(key & ~sign) : static_cast<Bits>(~key);
}

// The keys of `type`; false for a type that is not searched.
bool KeysOf(ULONG type, KeySpace& space) {
  switch (type) {
    case PT_R4:
      space = {OrderedKey(std::bit_cast<uint32_t>(-INFINITY)),
               OrderedKey(std::bit_cast<uint32_t>(INFINITY))};
      return true;
    case PT_DOUBLE:
    case PT_APPTIME:
      space = {OrderedKey(std::bit_cast<uint64_t>(-HUGE_VAL)),
               OrderedKey(std::bit_cast<uint64_t>(HUGE_VAL))};
      return true;
    case PT_CURRENCY:
    case PT_I8:
      space = {0, UINT64_MAX};
      return true;  // the 64-bit integers, offset by 2^63
    case PT_SYSTIME:
      // Every file time whose local time converts: offsets stay within a day.
      space = {0, INT64_MAX - 2 * kTicksPerDay};
      return true;
    default:
      return false;
  }
}

// The value of `type` numbered `key`, with its property tag.
SPropValue ValueOfKey(ULONG type, ULONG propId, uint64_t key) {
  SPropValue value = {};
  value.ulPropTag = PROP_TAG(type, propId);
  switch (type) {
    case PT_R4:
      value.Value.flt = std::bit_cast<float>(BitsOfKey(static_cast<uint32_t>(key)));
      break;
    case PT_DOUBLE:
      value.Value.dbl = std::bit_cast<double>(BitsOfKey(key));
      break;
    case PT_APPTIME:
      value.Value.at = std::bit_cast<double>(BitsOfKey(key));
      break;
    case PT_CURRENCY:
      value.Value.cur.int64 = static_cast<LONGLONG>(key ^ kSignBit);
      break;
    case PT_I8:
      value.Value.li.QuadPart = static_cast<LONGLONG>(key ^ kSignBit);
      break;
    case PT_SYSTIME:
      value.Value.ft.dwLowDateTime = static_cast<DWORD>(key);
      value.Value.ft.dwHighDateTime = static_cast<DWORD>(key >> 32);
      break;
    default:
      break;
  }
  return value;
}

// How the engine's comparison of a value's flat form with the bound comes out.
struct FlatOrder {
  bool atLeast;  // flat >= bound
  bool atMost;   // flat <= bound
};

FlatOrder CompareFlat(const FieldDescriptor& field, const SPropValue& value, const void* bound) {
  unsigned char flat[16] = {};
  uint16_t null = 0;
  char errorText[256] = {};  // numbers and dates convert without a text
  (void)ConvertFlat(nullptr, value, field, nullptr, flat, &null, errorText);
  if (PROP_TYPE(value.ulPropTag) == PT_SYSTIME) {
    const int32_t day = ReadBound<int32_t>(flat);
    const int32_t limit = ReadBound<int32_t>(bound);
    return {day >= limit, day <= limit};
  }
  const double number = ReadBound<double>(flat);
  const double limit = ReadBound<double>(bound);
  return {number >= limit, number <= limit};  // false both ways for a NaN bound
}

// The first key in [first, last] for which `holds` is true, `holds` being false up to some key
// and true from there on; none when it holds nowhere.
template <class Holds>
std::optional<uint64_t> FirstKey(uint64_t first, uint64_t last, Holds holds) {
  if (!holds(last)) return std::nullopt;
  while (first < last) {
    const uint64_t middle = first + (last - first) / 2;
    if (holds(middle)) {
      last = middle;
    } else {
      first = middle + 1;
    }
  }
  return first;
}

// The MAPI value that keeps, with `relop`, exactly the rows whose flat form the engine keeps;
// none when no value of the type does (every row or none passes: the engine alone decides).
std::optional<SPropValue> ExactBound(const FieldDescriptor& field, ULONG type, const void* bound,
                                     ULONG relop) {
  KeySpace keys;
  if (!KeysOf(type, keys)) return std::nullopt;
  auto order = [&](uint64_t key) {
    return CompareFlat(field, ValueOfKey(type, field.mapiId, key), bound);
  };
  std::optional<uint64_t> key;
  if (relop == RELOP_GE || relop == RELOP_LT) {
    key = FirstKey(keys.first, keys.last, [&](uint64_t k) { return order(k).atLeast; });
  } else {
    // The last key at most the bound: the one before the first key beyond it.
    const std::optional<uint64_t> beyond =
        FirstKey(keys.first, keys.last, [&](uint64_t k) { return !order(k).atMost; });
    if (!beyond) {
      key = keys.last;
    } else if (*beyond != keys.first) {
      key = *beyond - 1;
    }
  }
  if (!key) return std::nullopt;
  return ValueOfKey(type, field.mapiId, *key);
}

// ---- Bounds on dates read as text ----------------------------------------------------------
//
// A date text names a whole second, minute or day of local time: "2000/01/03 10:00:00",
// "2000/01/03 10:00" or "2000/01/03".  Every time the text covers compares equal to it, so >=
// and < start at the beginning of what it covers and <= and > end at its last tick.

int64_t Ticks(const FILETIME& time) {
  return static_cast<int64_t>((static_cast<uint64_t>(time.dwHighDateTime) << 32) |
                              time.dwLowDateTime);
}
FILETIME FileTimeOf(int64_t ticks) {
  return FILETIME{static_cast<DWORD>(ticks),
                  static_cast<DWORD>(static_cast<uint64_t>(ticks) >> 32)};
}

// Reads the next decimal number, as the C library reads integers, and the separator after it.
bool ReadPart(const char*& text, char separator, WORD& part) {
  char* end = nullptr;
  errno = 0;
  const long number = std::strtol(text, &end, 10);
  if (end == text || errno != 0 || number < 0 || number > 0xFFFF) return false;
  part = static_cast<WORD>(number);
  text = end;
  if (separator == '\0') return true;
  if (*text != separator) return false;
  ++text;
  return true;
}

bool AtEnd(const char* text) {
  while (*text == ' ') ++text;
  return *text == '\0';
}

// The local time a date text starts at and how many seconds it covers; false for a text that is
// not a date.
bool ReadDateText(const char* text, SYSTEMTIME& local, int64_t& seconds) {
  local = {};
  if (!ReadPart(text, '/', local.wYear) || !ReadPart(text, '/', local.wMonth) ||
      !ReadPart(text, '\0', local.wDay))
    return false;
  if (AtEnd(text)) {
    seconds = 86'400;
    return true;
  }
  if (!ReadPart(text, ':', local.wHour) || !ReadPart(text, '\0', local.wMinute)) return false;
  seconds = 60;
  if (*text == ':') {
    ++text;
    if (!ReadPart(text, '\0', local.wSecond)) return false;
    seconds = 1;
  }
  return AtEnd(text);
}

// The instant a local clock reading stands for, and how far the zone's offset changes within a
// day of it (0 away from a change of offset): a reading near a change may stand for an instant
// that much earlier or later.
bool LocalTicksToUtc(int64_t localTicks, int64_t& utc, int64_t& shift) {
  FILETIME local = FileTimeOf(localTicks), result;
  if (localTicks < 0 || !LocalFileTimeToFileTime(&local, &result)) return false;
  utc = Ticks(result);
  auto offset = [](int64_t at, int64_t& out) {
    FILETIME u = FileTimeOf(at < 0 ? 0 : at), l;
    if (!FileTimeToLocalFileTime(&u, &l)) return false;
    out = Ticks(l) - Ticks(u);
    return true;
  };
  int64_t before = 0, after = 0;
  if (!offset(utc - kTicksPerDay, before) || !offset(utc + kTicksPerDay, after)) return false;
  shift = before > after ? before - after : after - before;
  return true;
}

// The time bound of a date text for `relop`; none for a text that is not a date or a time that
// cannot be converted.  Near a change of the zone's offset a reading is ambiguous: the bound is
// moved outward by the change when `widen` (the restriction keeps more), inward otherwise.
std::optional<FILETIME> TextTimeBound(const char* text, ULONG relop, bool widen) {
  SYSTEMTIME local;
  int64_t seconds = 0;
  FILETIME start;
  if (!ReadDateText(text, local, seconds) || !SystemTimeToFileTime(&local, &start))
    return std::nullopt;
  const bool low = relop == RELOP_GE || relop == RELOP_LT;
  int64_t utc = 0, shift = 0;
  if (!LocalTicksToUtc(Ticks(start) + (low ? 0 : seconds * kTicksPerSecond), utc, shift))
    return std::nullopt;
  if (!low) utc -= 1;  // the last tick the text covers
  const bool keepsAbove = relop == RELOP_GE || relop == RELOP_GT;
  utc += keepsAbove == widen ? -shift : shift;
  if (utc < 0) utc = 0;
  return FileTimeOf(utc);
}

// The property value a bound in the engine's flat-record form stands for, for `field` compared
// with relational operator `relop`; `widen` tells whether the node may keep more rows than the
// engine (false under a negation, where it may keep fewer).  Texts are copied into memory linked
// to `base`.  `usable` is false when no value keeps the engine's rows.
HRESULT BoundValue(const FieldDescriptor& field, const void* bound, ULONG relop, bool widen,
                   void* base, SPropValue& value, bool& usable) {
  std::memset(&value, 0, sizeof value);
  usable = true;
  ULONG type = field.mapiType;
  switch (type) {
    case PT_I2:
    case PT_BOOLEAN:
      value.Value.i = ReadBound<SHORT>(bound);
      break;
    case PT_LONG:
      value.Value.l = ReadBound<LONG>(bound);
      break;
    case PT_STRING8: {
      const char* text = static_cast<const char*>(bound);
      size_t length = std::strlen(text);
      while (length > 0 && text[length - 1] == ' ') --length;
      void* copy = nullptr;
      const HRESULT hr = Mapi().MAPIAllocateMore(static_cast<ULONG>(length + 1), base, &copy);
      if (FAILED(hr)) return hr;
      std::memcpy(copy, text, length);
      static_cast<char*>(copy)[length] = '\0';
      value.Value.lpszA = static_cast<char*>(copy);
      break;
    }
    case PT_SYSTIME:
      if (field.fieldType == kFieldString) {
        const std::optional<FILETIME> time =
            TextTimeBound(static_cast<const char*>(bound), relop, widen);
        usable = time.has_value();
        if (usable) value.Value.ft = *time;
        break;
      }
      [[fallthrough]];
    case PT_R4:
    case PT_DOUBLE:
    case PT_APPTIME:
    case PT_CURRENCY:
    case PT_I8: {
      const std::optional<SPropValue> exact = ExactBound(field, type, bound, relop);
      usable = exact.has_value();
      if (usable) value = *exact;
      break;
    }
    default:
      type = PT_NULL;
      break;
  }
  value.ulPropTag = PROP_TAG(type, field.mapiId);
  return S_OK;
}

// Builds a property node for one bound; `usable` is false when the bound has no value that keeps
// the engine's rows (the condition is then left to the engine).
HRESULT BuildBound(const FieldDescriptor& field, const void* bound, ULONG relop, bool widen,
                   void* base, SRestriction& node, bool& usable) {
  void* block = nullptr;
  HRESULT hr = Mapi().MAPIAllocateMore(sizeof(SPropValue), base, &block);
  if (FAILED(hr)) return hr;
  auto* value = static_cast<SPropValue*>(block);
  hr = BoundValue(field, bound, relop, widen, base, *value, usable);
  if (FAILED(hr)) return hr;
  node.rt = RES_PROPERTY;
  node.res.resProperty.relop = relop;
  node.res.resProperty.ulPropTag = field.PropertyTag();
  node.res.resProperty.lpProp = value;
  return S_OK;
}

HRESULT BuildRange(const FieldDescriptor& field, const ValueRange& range, bool widen, void* base,
                   SRestriction& node, bool& usable) {
  usable = true;
  const ULONG lowOp = range.lowInclusive != 0 ? RELOP_GE : RELOP_GT;
  const ULONG highOp = range.highInclusive != 0 ? RELOP_LE : RELOP_LT;
  if (range.low != nullptr && range.high != nullptr) {
    SRestriction* children = nullptr;
    HRESULT hr = AllocateNodes(2, base, children);
    if (FAILED(hr)) return hr;
    node.rt = RES_AND;
    node.res.resAnd.cRes = 2;
    node.res.resAnd.lpRes = children;
    bool highUsable = true;
    hr = BuildBound(field, range.low, lowOp, widen, base, children[0], usable);
    if (FAILED(hr)) return hr;
    hr = BuildBound(field, range.high, highOp, widen, base, children[1], highUsable);
    usable = usable && highUsable;
    return hr;
  }
  if (range.low != nullptr) return BuildBound(field, range.low, lowOp, widen, base, node, usable);
  if (range.high != nullptr)
    return BuildBound(field, range.high, highOp, widen, base, node, usable);
  // A range without bounds holds every value: an empty RES_AND.
  node.rt = RES_AND;
  node.res.resAnd.cRes = 0;
  node.res.resAnd.lpRes = nullptr;
  return S_OK;
}

const FieldDescriptor* FindField(const TableSourceBase& source, const char* name) {
  for (const auto& field : source.fields) {
    if (name == nullptr ? field->name.empty() : lstrcmpiA(field->name.c_str(), name) == 0)
      return field.get();
  }
  return nullptr;
}

HRESULT BuildCondition(const TableSourceBase& source, const TableCondition& condition, void* base,
                       SRestriction& node, bool& built) {
  built = false;
  const FieldDescriptor* field = FindField(source, condition.fieldName);
  if (field == nullptr) return S_OK;
  SRestriction* target = &node;
  // Under a negation a bound that cannot be exact must keep fewer values, so that the negation
  // keeps more.
  const bool widen = condition.include != 0;
  bool usable = true;
  if (condition.include == 0) {
    SRestriction* child = nullptr;
    const HRESULT hr = AllocateNodes(1, base, child);
    if (FAILED(hr)) return hr;
    node.rt = RES_NOT;
    node.res.resNot.lpRes = child;
    target = child;
  }
  const uint16_t rangeCount = condition.ranges != nullptr ? condition.rangeCount : 0;
  if (rangeCount == 1) {
    const HRESULT hr = BuildRange(*field, condition.ranges[0], widen, base, *target, usable);
    if (FAILED(hr)) return hr;
  } else {
    // Any number of ranges other than one: one of them must hold (none: no value qualifies).
    SRestriction* children = nullptr;
    if (rangeCount > 0) {
      const HRESULT hr = AllocateNodes(rangeCount, base, children);
      if (FAILED(hr)) return hr;
    }
    target->rt = RES_OR;
    target->res.resOr.cRes = rangeCount;
    target->res.resOr.lpRes = children;
    for (uint16_t i = 0; i < rangeCount && usable; ++i) {
      const HRESULT hr = BuildRange(*field, condition.ranges[i], widen, base, children[i], usable);
      if (FAILED(hr)) return hr;
    }
  }
  // A condition with a bound the store cannot take exactly is left to the engine: leaving out
  // one of the conditions that must all hold only keeps more rows.
  built = usable;
  return S_OK;
}

}  // namespace

HRESULT BuildTableRestriction(const TableSourceBase& source, const char* tableName,
                              TableCondition* const* conditions, uint16_t conditionCount,
                              SRestriction* root, bool& filled) {
  filled = false;
  SRestriction* children = root;
  if (conditionCount > 1) {
    const HRESULT hr = AllocateNodes(conditionCount, root, children);
    if (FAILED(hr)) return hr;
    root->rt = RES_AND;
    root->res.resAnd.lpRes = children;
    root->res.resAnd.cRes = 0;
  }
  ULONG built = 0;
  for (uint16_t i = 0; i < conditionCount; ++i) {
    const TableCondition* condition = conditions[i];
    if (condition == nullptr) continue;
    if (lstrcmpiA(condition->tableName != nullptr ? condition->tableName : "",
                  tableName != nullptr ? tableName : "") != 0) {
      continue;
    }
    bool one = false;
    const HRESULT hr = BuildCondition(source, *condition, root, children[built], one);
    if (FAILED(hr)) return hr;
    if (one) ++built;
  }
  if (conditionCount > 1) root->res.resAnd.cRes = built;
  filled = built > 0;
  return S_OK;
}

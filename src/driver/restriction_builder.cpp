#include "driver/restriction_builder.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include <windows.h>

#include "fields/day_number.h"
#include "fields/engine_field_type.h"
#include "mapi/mapi_function_table.h"

namespace {

template <class T>
T ReadBound(const void* bound) {
  T value;
  std::memcpy(&value, bound, sizeof value);
  return value;
}

HRESULT AllocateNodes(ULONG count, void* base, SRestriction*& nodes) {
  void* block = nullptr;
  const HRESULT hr = Mapi().MAPIAllocateMore(static_cast<ULONG>(count * sizeof(SRestriction)), base, &block);
  if (FAILED(hr)) return hr;
  std::memset(block, 0, count * sizeof(SRestriction));
  nodes = static_cast<SRestriction*>(block);
  return S_OK;
}

// A local time converted to UTC; false when it is not a valid time.
bool LocalToUtc(const SYSTEMTIME& local, FILETIME& utc) {
  FILETIME localTime;
  return SystemTimeToFileTime(&local, &localTime) && LocalFileTimeToFileTime(&localTime, &utc);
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

// "year/month/day hour:minute:second" in local time; a text that lacks a part, or a time that
// cannot be converted, is time 0.
FILETIME TimeFromText(const char* text) {
  SYSTEMTIME local = {};
  FILETIME utc = {};
  if (ReadPart(text, '/', local.wYear) && ReadPart(text, '/', local.wMonth) && ReadPart(text, '\0', local.wDay) &&
      ReadPart(text, ':', local.wHour) && ReadPart(text, ':', local.wMinute) &&
      ReadPart(text, '\0', local.wSecond) && LocalToUtc(local, utc)) {
    return utc;
  }
  return FILETIME{};
}

// Local midnight of a day number, in UTC; time 0 for a day that cannot be converted.
FILETIME TimeFromDayNumber(int32_t dayNumber) {
  const CalendarDate date = DateFromDayNumber(dayNumber);
  SYSTEMTIME local = {};
  local.wYear = static_cast<WORD>(date.year);
  local.wMonth = static_cast<WORD>(date.month);
  local.wDay = static_cast<WORD>(date.day);
  FILETIME utc = {};
  if (!LocalToUtc(local, utc)) return FILETIME{};
  return utc;
}

// A number in the engine's form (the value times 100) as a 64-bit integer bound that keeps the
// comparison: x >= 1.5 is x >= 2 and x > 1.5 is x > 1 among integers, and likewise above.
LONGLONG IntegerBound(double scaled, ULONG relop) {
  const double value = scaled / 100.0;
  const double whole = relop == RELOP_GE || relop == RELOP_LT ? std::ceil(value) : std::floor(value);
  if (std::isnan(whole)) return 0;
  if (whole >= 9.2233720368547758e18) return INT64_MAX;
  if (whole <= -9.2233720368547758e18) return INT64_MIN;
  return static_cast<LONGLONG>(whole);
}

// The property value a bound in the engine's flat-record form stands for, for `field` compared
// with relational operator `relop`.  Texts are copied into memory linked to `base`.
HRESULT BoundValue(const FieldDescriptor& field, const void* bound, ULONG relop, void* base, SPropValue& value) {
  std::memset(&value, 0, sizeof value);
  ULONG type = field.mapiType;
  switch (type) {
    case PT_I2:
    case PT_BOOLEAN: value.Value.i = ReadBound<SHORT>(bound); break;
    case PT_LONG: value.Value.l = ReadBound<LONG>(bound); break;
    case PT_CURRENCY: value.Value.cur.int64 = static_cast<LONGLONG>(ReadBound<double>(bound) * 100.0); break;
    case PT_R4: value.Value.flt = static_cast<FLOAT>(ReadBound<double>(bound) / 100.0); break;
    case PT_DOUBLE: value.Value.dbl = ReadBound<double>(bound) / 100.0; break;
    case PT_APPTIME: value.Value.at = ReadBound<double>(bound) / 100.0; break;
    case PT_I8: value.Value.li.QuadPart = IntegerBound(ReadBound<double>(bound), relop); break;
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
      value.Value.ft = field.fieldType == fieldString ? TimeFromText(static_cast<const char*>(bound))
                                                      : TimeFromDayNumber(ReadBound<int32_t>(bound));
      break;
    default: type = PT_NULL; break;
  }
  value.ulPropTag = PROP_TAG(type, field.mapiId);
  return S_OK;
}

HRESULT BuildBound(const FieldDescriptor& field, const void* bound, ULONG relop, void* base, SRestriction& node) {
  void* block = nullptr;
  HRESULT hr = Mapi().MAPIAllocateMore(sizeof(SPropValue), base, &block);
  if (FAILED(hr)) return hr;
  auto* value = static_cast<SPropValue*>(block);
  hr = BoundValue(field, bound, relop, base, *value);
  if (FAILED(hr)) return hr;
  node.rt = RES_PROPERTY;
  node.res.resProperty.relop = relop;
  node.res.resProperty.ulPropTag = field.PropertyTag();
  node.res.resProperty.lpProp = value;
  return S_OK;
}

HRESULT BuildRange(const FieldDescriptor& field, const ValueRange& range, void* base, SRestriction& node) {
  const ULONG lowOp = range.lowInclusive != 0 ? RELOP_GE : RELOP_GT;
  const ULONG highOp = range.highInclusive != 0 ? RELOP_LE : RELOP_LT;
  if (range.low != nullptr && range.high != nullptr) {
    SRestriction* children = nullptr;
    HRESULT hr = AllocateNodes(2, base, children);
    if (FAILED(hr)) return hr;
    node.rt = RES_AND;
    node.res.resAnd.cRes = 2;
    node.res.resAnd.lpRes = children;
    hr = BuildBound(field, range.low, lowOp, base, children[0]);
    if (FAILED(hr)) return hr;
    return BuildBound(field, range.high, highOp, base, children[1]);
  }
  if (range.low != nullptr) return BuildBound(field, range.low, lowOp, base, node);
  if (range.high != nullptr) return BuildBound(field, range.high, highOp, base, node);
  // A range without bounds holds every value: an empty RES_AND.
  node.rt = RES_AND;
  node.res.resAnd.cRes = 0;
  node.res.resAnd.lpRes = nullptr;
  return S_OK;
}

const FieldDescriptor* FindField(const TableSourceBase& source, const char* name) {
  for (const auto& field : source.fields) {
    if (name == nullptr ? field->name.empty() : lstrcmpiA(field->name.c_str(), name) == 0) return field.get();
  }
  return nullptr;
}

HRESULT BuildCondition(const TableSourceBase& source, const TableCondition& condition, void* base,
                       SRestriction& node, bool& built) {
  built = false;
  const FieldDescriptor* field = FindField(source, condition.fieldName);
  if (field == nullptr) return S_OK;
  SRestriction* target = &node;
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
    const HRESULT hr = BuildRange(*field, condition.ranges[0], base, *target);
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
    for (uint16_t i = 0; i < rangeCount; ++i) {
      const HRESULT hr = BuildRange(*field, condition.ranges[i], base, children[i]);
      if (FAILED(hr)) return hr;
    }
  }
  built = true;
  return S_OK;
}

}  // namespace

HRESULT BuildTableRestriction(const TableSourceBase& source, const char* tableName,
                              TableCondition* const* conditions, uint16_t conditionCount, SRestriction* root,
                              bool& filled) {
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

/*
 * Turns an HRESULT into a driver result and, where the result calls for it, an error text.
 * ReportMapiResult tests in a fixed order: success and listed warnings, then the codes with a
 * driver result of their own, then the named codes, and last the general text from the string
 * table. The first two groups return before the buffer is touched.
 */
#include "driver/error_report.h"

#include <cstring>

#include "driver/driver_strings.h"

namespace {

// One row of the table below. The text is copied without a length check, so it must fit the
// caller's 255 bytes with its NUL; the longest at present, for 0x8004010F, has 59 characters.
struct NamedCode {
  HRESULT code;
  const char* text;
};

// Failures shown to the user by their MAPI or COM constant names (four COM codes by the name of
// their MAPI alias), and the two the driver words itself.
const NamedCode kNamedCodes[] = {
    {static_cast<HRESULT>(0x8004010F),
     "MAPI_E_NOT_FOUND::The requested MAPI object does not exist."},
    {static_cast<HRESULT>(0x80040111), "Exchange profile logon failed."},
    {static_cast<HRESULT>(0x80040112), "Exchange profile logon failed."},
    {static_cast<HRESULT>(0x80004001), "E_NOTIMPL"},
    {static_cast<HRESULT>(0x80004002), "MAPI_E_INTERFACE_NOT_SUPPORTED"},
    {static_cast<HRESULT>(0x80004003), "E_POINTER"},
    {static_cast<HRESULT>(0x80004004), "E_ABORT"},
    {static_cast<HRESULT>(0x80004005), "MAPI_E_CALL_FAILED"},
    {static_cast<HRESULT>(0x8000FFFF), "E_UNEXPECTED"},
    {static_cast<HRESULT>(0x80040103), "MAPI_E_BAD_CHARWIDTH"},
    {static_cast<HRESULT>(0x80040105), "MAPI_E_STRING_TOO_LONG"},
    {static_cast<HRESULT>(0x80040106), "MAPI_E_UNKNOWN_FLAGS"},
    {static_cast<HRESULT>(0x80040107), "MAPI_E_INVALID_ENTRYID"},
    {static_cast<HRESULT>(0x80040108), "MAPI_E_INVALID_OBJECT"},
    {static_cast<HRESULT>(0x80040109), "MAPI_E_OBJECT_CHANGED"},
    {static_cast<HRESULT>(0x8004010A), "MAPI_E_OBJECT_DELETED"},
    {static_cast<HRESULT>(0x8004010B), "MAPI_E_BUSY"},
    {static_cast<HRESULT>(0x8004010D), "MAPI_E_NOT_ENOUGH_DISK"},
    {static_cast<HRESULT>(0x8004010E), "MAPI_E_NOT_ENOUGH_RESOURCES"},
    {static_cast<HRESULT>(0x80040110), "MAPI_E_VERSION"},
    {static_cast<HRESULT>(0x80040114), "MAPI_E_UNABLE_TO_ABORT"},
    {static_cast<HRESULT>(0x80040115), "MAPI_E_NETWORK_ERROR"},
    {static_cast<HRESULT>(0x80040116), "MAPI_E_DISK_ERROR"},
    {static_cast<HRESULT>(0x80040117), "MAPI_E_TOO_COMPLEX"},
    {static_cast<HRESULT>(0x80040118), "MAPI_E_BAD_COLUMN"},
    {static_cast<HRESULT>(0x80040119), "MAPI_E_EXTENDED_ERROR"},
    {static_cast<HRESULT>(0x8004011A), "MAPI_E_COMPUTED"},
    {static_cast<HRESULT>(0x8004011B), "MAPI_E_CORRUPT_DATA"},
    {static_cast<HRESULT>(0x8004011C), "MAPI_E_UNCONFIGURED"},
    {static_cast<HRESULT>(0x8004011D), "MAPI_E_FAILONEPROVIDER"},
    {static_cast<HRESULT>(0x80040200), "MAPI_E_END_OF_SESSION"},
    {static_cast<HRESULT>(0x80040201), "MAPI_E_UNKNOWN_ENTRYID"},
    {static_cast<HRESULT>(0x80040202), "MAPI_E_MISSING_REQUIRED_COLUMN"},
    {static_cast<HRESULT>(0x80040301), "MAPI_E_BAD_VALUE"},
    {static_cast<HRESULT>(0x80040302), "MAPI_E_INVALID_TYPE"},
    {static_cast<HRESULT>(0x80040303), "MAPI_E_TYPE_NO_SUPPORT"},
    {static_cast<HRESULT>(0x80040304), "MAPI_E_UNEXPECTED_TYPE"},
    {static_cast<HRESULT>(0x80040305), "MAPI_E_TOO_BIG"},
    {static_cast<HRESULT>(0x80040306), "MAPI_E_DECLINE_COPY"},
    {static_cast<HRESULT>(0x80040307), "MAPI_E_UNEXPECTED_ID"},
    {static_cast<HRESULT>(0x80040400), "MAPI_E_UNABLE_TO_COMPLETE"},
    {static_cast<HRESULT>(0x80040401), "MAPI_E_TIMEOUT"},
    {static_cast<HRESULT>(0x80040402), "MAPI_E_TABLE_EMPTY"},
    {static_cast<HRESULT>(0x80040403), "MAPI_E_TABLE_TOO_BIG"},
    {static_cast<HRESULT>(0x80040405), "MAPI_E_INVALID_BOOKMARK"},
    {static_cast<HRESULT>(0x80040500), "MAPI_E_WAIT"},
    {static_cast<HRESULT>(0x80040502), "MAPI_E_NOT_ME"},
    {static_cast<HRESULT>(0x80040600), "MAPI_E_CORRUPT_STORE"},
    {static_cast<HRESULT>(0x80040601), "MAPI_E_NOT_IN_QUEUE"},
    {static_cast<HRESULT>(0x80040602), "MAPI_E_NO_SUPPRESS"},
    {static_cast<HRESULT>(0x80040604), "MAPI_E_COLLISION"},
    {static_cast<HRESULT>(0x80040605), "MAPI_E_NOT_INITIALIZED"},
    {static_cast<HRESULT>(0x80040606), "MAPI_E_NON_STANDARD"},
    {static_cast<HRESULT>(0x80040607), "MAPI_E_NO_RECIPIENTS"},
    {static_cast<HRESULT>(0x80040608), "MAPI_E_SUBMITTED"},
    {static_cast<HRESULT>(0x80040609), "MAPI_E_HAS_FOLDERS"},
    {static_cast<HRESULT>(0x8004060A), "MAPI_E_HAS_MESSAGES"},
    {static_cast<HRESULT>(0x8004060B), "MAPI_E_FOLDER_CYCLE"},
    {static_cast<HRESULT>(0x80040700), "MAPI_E_AMBIGUOUS_RECIP"},
    {static_cast<HRESULT>(0x80070005), "MAPI_E_NO_ACCESS"},
    {static_cast<HRESULT>(0x80070006), "E_HANDLE"},
    {static_cast<HRESULT>(0x80070057), "MAPI_E_INVALID_PARAMETER"},
};

// Informational MAPI warnings: the call did its work.
const HRESULT kWarnings[] = {0x00040203, 0x00040380, 0x00040481,
                             0x00040482, 0x00040580, 0x00040680};

// The text shown for `hr`, or null for codes without one of their own.
const char* MapiResultText(HRESULT hr) {
  // A plain scan from the top. Each code stands in the table once, so the order of the rows does
  // not affect the result; a repeated code would give the text of its first row.
  for (const NamedCode& named : kNamedCodes)
    if (named.code == hr) return named.text;
  // Null is what sends ReportMapiResult to the general text.
  return nullptr;
}

}  // namespace

DriverResult ReportMapiResult(HRESULT hr, char* errorText) {
  // Compared with S_OK itself and not tested with SUCCEEDED: a positive code outside kWarnings,
  // such as 0x00000001 or 0x00040204, goes on to the general text and resultErrorText.
  if (hr == S_OK) return resultOk;
  for (HRESULT warning : kWarnings)
    if (hr == warning) return resultOk;

  // The cast is needed for the labels: a constant such as 0x80040102 does not fit a signed 32-bit
  // type, so it could not be a case label for an HRESULT.
  switch (static_cast<uint32_t>(hr)) {
    case 0x80040102:  // MAPI_E_NO_SUPPORT
      // A code handled in this switch never gets as far as the text lookup, so a row for it in
      // kNamedCodes would have no effect.
      return resultNotSupported;
    case 0x80040113:  // MAPI_E_USER_CANCEL
    case 0x80040501:  // MAPI_E_CANCEL
      return resultCancelled;
    case 0x8007000E:  // E_OUTOFMEMORY
      return resultNoMemory;
    default:
      break;
  }

  // For example, 0x80040115 is found in the table and copies "MAPI_E_NETWORK_ERROR", while
  // 0x80040104 has no row and loads "Unknown MAPI error!" from the driver's strings. That load
  // depends on the instance having been recorded and its strings registered beforehand.
  if (const char* text = MapiResultText(hr)) {
    std::strcpy(errorText, text);
  } else if (LoadDriverString(kStringUnknownMapiError, errorText, 254) == 0) {
    // The string could not be loaded, so the buffer is emptied; otherwise the caller would show
    // whatever it held before.
    errorText[0] = '\0';
  }
  // Returned for the named, the general and the empty text alike, so this result does not promise
  // that the text has any characters.
  return resultErrorText;
}

/*
 * Logs on to a MAPI profile, has ListTablePaths walk its tables, and turns each failure into a
 * result code and a message. The MAPI functions are called through one shared set of pointers,
 * which BindMapi must fill first. Clean-up hangs on local objects destroyed in reverse order: the
 * logoff, then the session holder, then MAPI itself.
 */
#include "table_listing.h"

#include <cstdio>

#include "mapi/mapi.h"
#include "mapi/mapi_holders.h"
#include "table_path_listing.h"
#include "win/kernel.h"

namespace qv::cli {

namespace {

// The MAPI functions the listing calls, from "MAPI32.DLL" loaded by name as the driver loads it.
struct Mapi {
  decltype(&::MAPIInitialize) Initialize = nullptr;
  decltype(&::MAPIUninitialize) Uninitialize = nullptr;
  decltype(&::MAPILogonEx) LogonEx = nullptr;
  decltype(&::MAPIFreeBuffer) FreeBuffer = nullptr;
  decltype(&::FreeProws) FreeRows = nullptr;
  decltype(&::HrQueryAllRows) QueryAllRows = nullptr;
  decltype(&::HrGetOneProp) GetOneProp = nullptr;
};
Mapi mapi;

template <typename Fn>
bool Bind(HMODULE module, const char* name, Fn& out) {
  // Fn is deduced from the field, so the untyped address takes on that function's declared
  // signature.
  out = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
  return out != nullptr;
}

// The module stays loaded for the rest of the program once bound.
bool BindMapi() {
  HMODULE module = LoadLibraryA("MAPI32.DLL");
  // The chain stops at the first name not found. The number after "@" is the size of the arguments
  // in bytes, part of a 32-bit stdcall export name: six arguments of 4 bytes give "@24".
  return module && Bind(module, "MAPIInitialize", mapi.Initialize) &&
         Bind(module, "MAPIUninitialize", mapi.Uninitialize) &&
         Bind(module, "MAPILogonEx", mapi.LogonEx) &&
         Bind(module, "MAPIFreeBuffer", mapi.FreeBuffer) &&
         Bind(module, "FreeProws@4", mapi.FreeRows) &&
         Bind(module, "HrQueryAllRows@24", mapi.QueryAllRows) &&
         Bind(module, "HrGetOneProp@12", mapi.GetOneProp);
}

}  // namespace

ListingResult ListTables(const std::string& profile, std::vector<std::string>* paths,
                         std::string* error) {
  if (!BindMapi() || FAILED(mapi.Initialize(nullptr))) {
    *error = "the message system cannot be started";
    return ListingResult::kFailed;
  }
  // Declared only once Initialize has succeeded, so the return above does not uninitialize.
  struct Uninitialize {
    ~Uninitialize() { mapi.Uninitialize(); }
  } uninitialize;
  MapiPtr<IMAPISession> session;
  std::string name = profile;
  HRESULT hr = mapi.LogonEx(0, name.empty() ? nullptr : name.data(), nullptr,
                            MAPI_EXTENDED | MAPI_NO_MAIL | MAPI_NEW_SESSION, session.put());
  if (FAILED(hr) || !session.get()) {
    *error =
        "cannot log on to the profile" + (profile.empty() ? std::string() : " \"" + profile + "\"");
    return ListingResult::kLogonFailed;
  }
  // Declared after the session, so it logs off while the session is still held.
  struct Logoff {
    IMAPISession* s;
    ~Logoff() { s->Logoff(0, 0, 0); }
  } logoff{session.get()};

  qv::mapi::TablePathListing listing = qv::mapi::ListTablePaths(
      session.get(), {mapi.QueryAllRows, mapi.FreeRows, mapi.GetOneProp, mapi.FreeBuffer});
  *paths = std::move(listing.paths);
  // The paths are handed over before this check, so a failed walk still gives the caller those it
  // found.
  if (FAILED(listing.result)) {
    char code[16];
    std::snprintf(code, sizeof code, "%08X", static_cast<unsigned>(listing.result));
    *error = "the tables of \"" + listing.failedAt + "\" cannot be listed (MAPI error " + code +
             "); the list is incomplete";
    return ListingResult::kFailed;
  }
  return ListingResult::kOk;
}

}  // namespace qv::cli

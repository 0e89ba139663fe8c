// What the test stand-in "MAPI32.DLL" (fake_mapi32.cpp) offers besides MAPI's own names.
#pragma once

#include <mapi/mapi.h>

// What the last MAPILogonEx call was given.
struct FakeLogonRecord {
  ULONG calls = 0;
  ULONG flags = 0;
  bool profileNull = false;
  char profile[300] = {};
  bool passwordNull = false;
  char password[64] = {};
};

// FakeLogonRecord* QvFakeLogonRecord(): the record, owned by the module.
inline constexpr const char kFakeLogonRecordName[] = "QvFakeLogonRecord";
using FakeLogonRecordFn = FakeLogonRecord* (*)() noexcept;

// void QvFakeSetLogonResult(session, hr): what the following logons answer (the session gets one
// reference per successful logon).  Clears the record.
inline constexpr const char kFakeSetLogonResultName[] = "QvFakeSetLogonResult";
using FakeSetLogonResultFn = void (*)(LPMAPISESSION, HRESULT) noexcept;

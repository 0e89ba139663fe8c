// The fault hook of the MAPI stand-in: makes a named call fail, answer MAPI_E_BUSY, or refuse a
// restriction, so that every failure path of a caller can be reached; counts calls for sweeps.
//
// Hook points are named "Interface::Method" ("IMAPITable::QueryRows", "IMAPISession::OpenMsgStore",
// "IMAPIFolder::CreateMessage", ...) or by the exported function ("MAPILogonEx",
// "MAPIAllocateBuffer", "MAPIAllocateMore", ...).  A rule's method may also be "Interface::*"
// (every method of that interface) or "*" (every hook point except the allocation functions,
// counted together), which lets a sweep fail the Nth hook point of a scenario whatever it is.
// A rule numbers the calls it matches from 1, counting from when it is set; the counts that
// QvFaultCallCount reports run from the start of the process or the last QvFaultReset.
//
// In another process the same rules come from a plan file named by the environment variable
// QV_MAPI_FAULTS, read at the first MAPI call (format in docs/mapi-provider.md).
//
// The hook is process-wide and meant for tests; with no rule set it only counts.
#pragma once

#include "mapi/mapi.h"

// QvFaultFailCall modes.
#define QV_FAULT_ONCE ((ULONG)0)  // fail only call n
#define QV_FAULT_FROM ((ULONG)1)  // fail call n and every later call

extern "C" {

// Clears every rule and every count.
QV_EXPORT void QvFaultReset() noexcept;

// Makes call n of method fail with hr (a failure code), once or from n on.  Several rules may be
// set; the first matching one decides.
QV_EXPORT HRESULT QvFaultFailCall(const char* method, ULONG n, HRESULT hr, ULONG mode) noexcept;

// Makes the next `times` calls of method answer MAPI_E_BUSY, then succeed as usual.
QV_EXPORT HRESULT QvFaultBusy(const char* method, ULONG times) noexcept;

// While refuse is TRUE, IMAPITable::Restrict and HrQueryAllRows with a restriction answer
// MAPI_E_TOO_COMPLEX.
QV_EXPORT void QvFaultRefuseRestrictions(BOOL refuse) noexcept;

// Makes allocation n (MAPIAllocateBuffer and MAPIAllocateMore counted together) fail with
// MAPI_E_NOT_ENOUGH_MEMORY, once or from n on.
QV_EXPORT HRESULT QvFaultFailAllocations(ULONG n, ULONG mode) noexcept;

// Calls of method so far ("*": of every hook point; "Interface::*": of that interface).
QV_EXPORT ULONG QvFaultCallCount(const char* method) noexcept;

// Replaces the rules with those of a plan file.  MAPI_E_NOT_FOUND when it cannot be read,
// MAPI_E_CORRUPT_DATA when it is not a valid plan.
QV_EXPORT HRESULT QvFaultLoadPlan(const char* path) noexcept;

// Writes the counts so far as JSON ({"total": n, "calls": {"name": n, ...}}) to path.
QV_EXPORT HRESULT QvFaultWriteCounts(const char* path) noexcept;

}  // extern "C"

// The fault plan of the client's callback: makes chosen IExchExtCallback methods fail, so that an
// extension's failure paths can be reached from tests and scripts.
//
// A rule names a method ("GetSession"; "*" for every method) and the failure code; it fails every
// call, or only call n of that method, counted from when the rule is set.  The plan is
// process-wide (the client has one user-interface thread); with no rule it only counts calls.
// QV_CLIENT_FAULTS gives a plan as text when the client starts: rules separated by ",", each
// "METHOD=HRESULT" or "METHOD@N=HRESULT", the code in hexadecimal ("GetSession=80004005").
#pragma once

#include <string>

#include "mapi/mapi.h"

namespace qv::mailclient {

// Clears every rule and count.
void ResetCallbackFaults();
// Fails call n (counted from now; 0: every call) of method with hr.
void FailCallbackMethod(const std::string& method, unsigned n, HRESULT hr);
// Replaces the rules by those of the text form; false (rules unchanged) when it is not valid.
bool LoadCallbackFaultPlan(const std::string& text);
// Called at the top of each callback method: counts the call and answers the code to fail it
// with, or S_OK.
HRESULT CallbackFaultFor(const char* method);

}  // namespace qv::mailclient

// IMAPIProp for the address book's read-only objects: properties are read from a snapshot taken
// when the object was opened; writing answers MAPI_E_NO_ACCESS.
//
// A base of each object class of the address book; `Interface` is the object's MAPI interface
// and `Names` gives the fault-hook names of its interface ("IMailUser::GetProps", ...).
#pragma once

#include <vector>

#include "addrbook/ab_context.h"
#include "addrbook/ab_properties.h"
#include "src/com_object.h"
#include "src/fault_hook.h"
#include "src/mapi_error.h"

namespace qv::addrbook {

template <typename Interface>
class AbPropObject : public mapi::ComObject<Interface> {
 public:
  HRESULT STDMETHODCALLTYPE GetLastError(HRESULT hResult, ULONG ulFlags,
                                         LPMAPIERROR* lppMAPIError) override {
    return mapi::MakeLastError(hResult, ulFlags, "address book", lppMAPIError);
  }
  HRESULT STDMETHODCALLTYPE SaveChanges(ULONG) override { return MAPI_E_NO_ACCESS; }
  HRESULT STDMETHODCALLTYPE GetProps(LPSPropTagArray lpPropTagArray, ULONG ulFlags,
                                     ULONG* lpcValues, LPSPropValue* lppPropArray) override {
    if (lpcValues != nullptr) *lpcValues = 0;
    if (lppPropArray != nullptr) *lppPropArray = nullptr;
    if ((ulFlags & MAPI_UNICODE) != 0) return MAPI_E_BAD_CHARWIDTH;
    const HRESULT fault = getPropsPoint_->Check();
    if (FAILED(fault)) return fault;
    return GetPropsOf(properties_, lpPropTagArray, lpcValues, lppPropArray);
  }
  HRESULT STDMETHODCALLTYPE GetPropList(ULONG ulFlags, LPSPropTagArray* lppPropTagArray) override {
    if (lppPropTagArray != nullptr) *lppPropTagArray = nullptr;
    if ((ulFlags & MAPI_UNICODE) != 0) return MAPI_E_BAD_CHARWIDTH;
    return GetPropListOf(properties_, lppPropTagArray);
  }
  HRESULT STDMETHODCALLTYPE OpenProperty(ULONG, LPCIID, ULONG, ULONG, LPUNKNOWN* lppUnk) override {
    if (lppUnk != nullptr) *lppUnk = nullptr;
    return MAPI_E_NO_SUPPORT;
  }
  HRESULT STDMETHODCALLTYPE SetProps(ULONG, LPSPropValue, LPSPropProblemArray* lppProblems) override {
    if (lppProblems != nullptr) *lppProblems = nullptr;
    return MAPI_E_NO_ACCESS;
  }
  HRESULT STDMETHODCALLTYPE DeleteProps(LPSPropTagArray, LPSPropProblemArray* lppProblems) override {
    if (lppProblems != nullptr) *lppProblems = nullptr;
    return MAPI_E_NO_ACCESS;
  }
  HRESULT STDMETHODCALLTYPE CopyTo(ULONG, LPCIID, LPSPropTagArray, ULONG_PTR, LPMAPIPROGRESS,
                                   LPCIID, LPVOID, ULONG, LPSPropProblemArray* lppProblems) override {
    if (lppProblems != nullptr) *lppProblems = nullptr;
    return MAPI_E_NO_SUPPORT;
  }
  HRESULT STDMETHODCALLTYPE CopyProps(LPSPropTagArray, ULONG_PTR, LPMAPIPROGRESS, LPCIID, LPVOID,
                                      ULONG, LPSPropProblemArray* lppProblems) override {
    if (lppProblems != nullptr) *lppProblems = nullptr;
    return MAPI_E_NO_SUPPORT;
  }
  HRESULT STDMETHODCALLTYPE GetNamesFromIDs(LPSPropTagArray*, LPGUID, ULONG, ULONG* lpcPropNames,
                                            LPMAPINAMEID** lpppPropNames) override {
    if (lpcPropNames != nullptr) *lpcPropNames = 0;
    if (lpppPropNames != nullptr) *lpppPropNames = nullptr;
    return MAPI_E_NO_SUPPORT;
  }
  HRESULT STDMETHODCALLTYPE GetIDsFromNames(ULONG, LPMAPINAMEID*, ULONG,
                                            LPSPropTagArray* lppPropTags) override {
    if (lppPropTags != nullptr) *lppPropTags = nullptr;
    return MAPI_E_NO_SUPPORT;
  }

 protected:
  AbPropObject(AbContextPtr context, std::vector<store::Property> properties,
               fault::Point* getPropsPoint)
      : context_(std::move(context)),
        properties_(std::move(properties)),
        getPropsPoint_(getPropsPoint) {}

  AbContextPtr context_;
  std::vector<store::Property> properties_;  // the snapshot shown by GetProps

 private:
  fault::Point* getPropsPoint_;  // static, lives for the process
};

}  // namespace qv::addrbook

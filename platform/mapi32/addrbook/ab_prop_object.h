// IMAPIProp for the address book's read-only objects: properties are read from a snapshot taken
// when the object was opened; writing answers MAPI_E_NO_ACCESS (the mail user, which can be
// written, overrides the writing methods and refreshes the snapshot).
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
#include "src/prop_object.h"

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
  // Serves a text or binary property as a read-only IStream over the snapshot; the stream holds a
  // reference to this object.  MAPI_E_NO_ACCESS for a stream to write, MAPI_E_NOT_FOUND for a
  // property the object lacks (or has with another type), MAPI_E_NO_SUPPORT for other interfaces
  // and types.
  HRESULT STDMETHODCALLTYPE OpenProperty(ULONG ulPropTag, LPCIID lpiid, ULONG ulInterfaceOptions,
                                         ULONG ulFlags, LPUNKNOWN* lppUnk) override {
    if (lppUnk == nullptr) return MAPI_E_INVALID_PARAMETER;
    *lppUnk = nullptr;
    if (lpiid == nullptr) return MAPI_E_INVALID_PARAMETER;
    if (!(*lpiid == IID_IStream)) return MAPI_E_NO_SUPPORT;
    const ULONG type = PROP_TYPE(ulPropTag);
    if (type != PT_BINARY && type != PT_STRING8 && type != PT_UNICODE) return MAPI_E_NO_SUPPORT;
    if ((ulFlags & (MAPI_MODIFY | MAPI_CREATE)) != 0 ||
        (ulInterfaceOptions & (STGM_WRITE | STGM_READWRITE)) != 0) {
      return MAPI_E_NO_ACCESS;
    }
    SizedSPropTagArray(1, tags) = {1, {ulPropTag}};
    ULONG count = 0;
    LPSPropValue values = nullptr;
    HRESULT hr = GetPropsOf(properties_, reinterpret_cast<LPSPropTagArray>(&tags), &count, &values);
    mapi::PropertyBag::Entry entry;
    entry.value.reset(values);
    if (FAILED(hr)) return hr;
    if (count != 1 || PROP_TYPE(values->ulPropTag) != type) return MAPI_E_NOT_FOUND;
    entry.tag = values->ulPropTag;
    IStream* stream = nullptr;
    hr = mapi::OpenPropertyStream(nullptr, this, nullptr, &entry, ulPropTag, false, false, &stream);
    if (FAILED(hr)) return hr;
    *lppUnk = stream;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetProps(ULONG, LPSPropValue,
                                     LPSPropProblemArray* lppProblems) override {
    if (lppProblems != nullptr) *lppProblems = nullptr;
    return MAPI_E_NO_ACCESS;
  }
  HRESULT STDMETHODCALLTYPE DeleteProps(LPSPropTagArray,
                                        LPSPropProblemArray* lppProblems) override {
    if (lppProblems != nullptr) *lppProblems = nullptr;
    return MAPI_E_NO_ACCESS;
  }
  HRESULT STDMETHODCALLTYPE CopyTo(ULONG, LPCIID, LPSPropTagArray, ULONG_PTR, LPMAPIPROGRESS,
                                   LPCIID, LPVOID, ULONG,
                                   LPSPropProblemArray* lppProblems) override {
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

/*
 * Implements the reference counting and interface lookup of the extension object and two of its
 * sub-objects. Create builds the whole set or nothing; Install then records the context, and
 * QueryInterface uses that context to decide what it answers and passes it on to the commands and
 * user events. The event and page methods hold no logic of their own beyond choosing a target:
 * they forward to the active commands object or to the property page functions.
 */
#include "extension/shell/extension_objects.h"

#include <new>

#include "extension/shell/extension_state.h"
#include "extension/shell/report_commands.h"
#include "extension/shell/reports_property_page.h"

namespace {

// Answers `self` for IUnknown and `own`, E_NOINTERFACE with a cleared pointer otherwise.
template <class Object>
HRESULT AnswerOwnInterface(Object* self, REFIID own, REFIID riid, void** ppvObj) {
  if (!ppvObj) return E_INVALIDARG;
  if (riid == IID_IUnknown || riid == own) {
    // The reference is counted before the caller gets the pointer, which the caller must later
    // Release.
    self->AddRef();
    *ppvObj = self;
    return S_OK;
  }
  *ppvObj = nullptr;
  return E_NOINTERFACE;
}

}  // namespace

// ---- ReportUserEvents ---------------------------------------------------------------------------

HRESULT ReportUserEvents::QueryInterface(REFIID riid, void** ppvObj) {
  return AnswerOwnInterface(this, IID_IExchExtUserEvents, riid, ppvObj);
}

ULONG ReportUserEvents::Release() {
  // The count is copied to a local because references_ no longer exists after delete this.
  ULONG left = --references_;
  if (left == 0) delete this;
  return left;
}

void ReportUserEvents::OnObjectChange(LPEXCHEXTCALLBACK lpeecb) {
  // The event goes to the viewer registered in the shared state, which need not belong to the same
  // ReportExtension as this object; with no active viewer it is dropped.
  if (ReportCommands* commands = ExtensionState().activeCommands) commands->TrackSelection(lpeecb);
}

// ---- ReportPropertySheets -----------------------------------------------------------------------

HRESULT ReportPropertySheets::QueryInterface(REFIID riid, void** ppvObj) {
  return AnswerOwnInterface(this, IID_IExchExtPropertySheets, riid, ppvObj);
}

ULONG ReportPropertySheets::Release() {
  ULONG left = --references_;
  if (left == 0) delete this;
  return left;
}

ULONG ReportPropertySheets::GetMaxPageCount(ULONG ulFlags) {
  // The flags are compared whole, not bit by bit, so a combination of both values yields 0.
  return ulFlags == EEPS_FOLDER || ulFlags == EEPS_STORE ? 1 : 0;
}

HRESULT ReportPropertySheets::GetPages(LPEXCHEXTCALLBACK lpeecb, ULONG, LPPROPSHEETPAGEA lppsp,
                                       ULONG* lpcpsp) {
  return GetReportsPages(lpeecb, lppsp, lpcpsp);
}

void ReportPropertySheets::FreePages(LPPROPSHEETPAGEA lppsp, ULONG, ULONG cpsp) {
  FreeReportsPages(lppsp, cpsp);
}

// ---- ReportExtension ----------------------------------------------------------------------------

ReportExtension* ReportExtension::Create() {
  ReportExtension* extension = new (std::nothrow) ReportExtension;
  if (!extension) return nullptr;
  extension->commands_ = new (std::nothrow) ReportCommands;
  extension->userEvents_ = new (std::nothrow) ReportUserEvents;
  extension->propertySheets_ = new (std::nothrow) ReportPropertySheets;
  // Each sub-object made holds the extension object's reference from here on, so a failure frees
  // what was made through the one release path.
  if (extension->commands_) extension->commands_->AddRef();
  if (extension->userEvents_) extension->userEvents_->AddRef();
  if (extension->propertySheets_) extension->propertySheets_->AddRef();
  if (!extension->commands_ || !extension->userEvents_ || !extension->propertySheets_) {
    // The extension starts with a count of 1, so this release brings it to 0 and runs the
    // destructor, which skips the sub-objects that are still null.
    extension->Release();
    return nullptr;
  }
  return extension;
}

ReportExtension::~ReportExtension() {
  // Sub-objects start at 0 and Create raises them to 1; this gives that one back.
  if (commands_) commands_->Release();
  if (userEvents_) userEvents_->Release();
  if (propertySheets_) propertySheets_->Release();
}

ULONG ReportExtension::Release() {
  ULONG left = --references_;
  if (left == 0) delete this;
  return left;
}

HRESULT ReportExtension::QueryInterface(REFIID riid, void** ppvObj) {
  if (!ppvObj) return E_INVALIDARG;
  IUnknown* answer = nullptr;
  if (riid == IID_IUnknown || riid == IID_IExchExt) {
    answer = this;
  } else if (riid == IID_IExchExtCommands) {
    // The context is written at each query, so a query made before Install passes on 0.
    commands_->set_context(context_);
    answer = commands_;
  } else if (riid == IID_IExchExtUserEvents) {
    userEvents_->set_context(context_);
    answer = userEvents_;
  } else if (riid == IID_IExchExtPropertySheets && context_ == EECONTEXT_PROPERTYSHEETS) {
    answer = propertySheets_;
  }
  *ppvObj = answer;
  // The out pointer has already been set to null here, as COM requires on failure.
  if (!answer) return E_NOINTERFACE;
  answer->AddRef();
  return S_OK;
}

HRESULT ReportExtension::Install(LPEXCHEXTCALLBACK lpeecb, ULONG mecontext, ULONG) {
  // Stored before any check, so the context is kept even when the installation is refused.
  context_ = mecontext;
  ULONG version = 0;
  // The null test must come first, and the version is compared only after GetVersion has
  // succeeded.
  if (!lpeecb || FAILED(lpeecb->GetVersion(&version, EECBGV_GETBUILDVERSION)) ||
      (version & EECBGV_BUILDVERSION_MAJOR_MASK) != EECBGV_BUILDVERSION_MAJOR)
    return S_FALSE;
  return mecontext == EECONTEXT_VIEWER || mecontext == EECONTEXT_PROPERTYSHEETS ? S_OK : S_FALSE;
}

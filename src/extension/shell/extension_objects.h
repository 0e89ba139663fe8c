// The objects the client talks to: ReportExtension (IExchExt), made by the entry point, and two of
// the three sub-objects it answers to QueryInterface, ReportUserEvents (IExchExtUserEvents) and
// ReportPropertySheets (IExchExtPropertySheets); the third, ReportCommands, is report_commands.h.
//
// Each object is its own allocation with its own reference count and is freed when that count
// reaches zero.  A ReportExtension holds one reference to each of its three sub-objects, taken at
// creation and given back when the extension object is freed, so a sub-object the client still
// holds outlives its extension object until the client's last Release.
#pragma once

#include <mailclient/exchext.h>

class ReportCommands;

// Answers IUnknown and its own interface with itself, anything else with E_NOINTERFACE and a
// cleared out pointer.
class ReportUserEvents final : public IExchExtUserEvents {
 public:
  ReportUserEvents() = default;
  ReportUserEvents(const ReportUserEvents&) = delete;
  ReportUserEvents& operator=(const ReportUserEvents&) = delete;

  MAPIMETHOD(QueryInterface)(REFIID riid, void** ppvObj) override;
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override;
  // Nothing: the menus follow the selected object, not the contents pane.
  void STDMETHODCALLTYPE OnSelectionChange(LPEXCHEXTCALLBACK) override {}
  // Selection tracking on the commands of the viewer that installed its commands last.
  void STDMETHODCALLTYPE OnObjectChange(LPEXCHEXTCALLBACK lpeecb) override;

  ULONG context() const { return context_; }
  void set_context(ULONG context) { context_ = context; }

 private:
  ~ReportUserEvents() = default;
  ULONG references_ = 0;
  ULONG context_ = 0;
};

// The "Reports" page of folder and store property sheets (reports_property_page.h).
class ReportPropertySheets final : public IExchExtPropertySheets {
 public:
  ReportPropertySheets() = default;
  ReportPropertySheets(const ReportPropertySheets&) = delete;
  ReportPropertySheets& operator=(const ReportPropertySheets&) = delete;

  MAPIMETHOD(QueryInterface)(REFIID riid, void** ppvObj) override;
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override;
  // One page for a folder's or a store's sheet, none for the others.
  ULONG STDMETHODCALLTYPE GetMaxPageCount(ULONG ulFlags) override;
  MAPIMETHOD(GetPages)
  (LPEXCHEXTCALLBACK lpeecb, ULONG ulFlags, LPPROPSHEETPAGEA lppsp, ULONG* lpcpsp) override;
  void STDMETHODCALLTYPE FreePages(LPPROPSHEETPAGEA lppsp, ULONG ulFlags, ULONG cpsp) override;

 private:
  ~ReportPropertySheets() = default;
  ULONG references_ = 0;
};

// One extension object per context the client opens.  Install accepts the viewer and the property
// sheets of a client of major version 13, and refuses everything else with S_FALSE.
class ReportExtension final : public IExchExt {
 public:
  // A new object with one reference, or null when it or a sub-object cannot be allocated.
  static ReportExtension* Create();
  ReportExtension(const ReportExtension&) = delete;
  ReportExtension& operator=(const ReportExtension&) = delete;

  // IUnknown and IExchExt: itself.  IExchExtCommands and IExchExtUserEvents: the sub-object,
  // told this object's context first.  IExchExtPropertySheets: the sub-object, in the property
  // sheets context only.
  MAPIMETHOD(QueryInterface)(REFIID riid, void** ppvObj) override;
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override;
  MAPIMETHOD(Install)(LPEXCHEXTCALLBACK lpeecb, ULONG mecontext, ULONG ulFlags) override;

  ULONG context() const { return context_; }

 private:
  ReportExtension() = default;
  ~ReportExtension();

  ULONG references_ = 1;
  ULONG context_ = 0;
  ReportCommands* commands_ = nullptr;
  ReportUserEvents* userEvents_ = nullptr;
  ReportPropertySheets* propertySheets_ = nullptr;
};

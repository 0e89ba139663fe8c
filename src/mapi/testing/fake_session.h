// A MAPI session for tests of the logon and of opening stores, made of tables with rows the test
// chooses.
//
// The session answers GetStatusTable with a table of (PR_RESOURCE_TYPE, PR_DISPLAY_NAME_A) rows
// and GetMsgStoresTable with the rows it was given, records what OpenAddressBook, OpenMsgStore
// and Logoff were asked (opening answers MAPI_E_NO_SUPPORT), and answers every other method
// MAPI_E_NO_SUPPORT.  Rows are allocated through the bound MAPI function table, as the cursor that
// reads them frees them there.  Tests create both objects on the stack and check their reference
// counts; nothing deletes them through an interface.
#pragma once

#include <mapi/mapi.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "mapi/mapi_function_table.h"

namespace fake {

#define QV_FAKE_UNSUPPORTED(name, ...) \
  HRESULT STDMETHODCALLTYPE name(__VA_ARGS__) override { return MAPI_E_NO_SUPPORT; }

// Reference counting shared by the fakes: starts at 1 for the test's own reference.
template <class Interface>
class Counted : public Interface {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
    *out = nullptr;
    return MAPI_E_INTERFACE_NOT_SUPPORTED;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
  ULONG STDMETHODCALLTYPE Release() override { return --references; }
  ULONG references = 1;
};

// One value of a row: a 32-bit number for PT_LONG, the bytes of a text or binary otherwise.
struct Cell {
  ULONG tag;
  LONG number = 0;
  std::string bytes;
};
using Row = std::vector<Cell>;

struct StatusRow {
  LONG resourceType;
  std::string displayName;
};

class Table : public Counted<IMAPITable> {
 public:
  explicit Table(std::vector<Row> rows) : rows_(std::move(rows)) {}

  HRESULT STDMETHODCALLTYPE SetColumns(LPSPropTagArray, ULONG) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetRowCount(ULONG, ULONG* count) override {
    *count = static_cast<ULONG>(rows_.size());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SeekRow(BOOKMARK, LONG, LONG* sought) override {
    position_ = 0;
    if (sought) *sought = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE QueryRows(LONG count, ULONG, LPSRowSet* out) override {
    ULONG n = 0;
    while (position_ + n < rows_.size() && n < static_cast<ULONG>(count)) ++n;
    LPVOID block = nullptr;
    if (FAILED(Mapi().MAPIAllocateBuffer(static_cast<ULONG>(CbNewSRowSet(n)), &block)))
      return MAPI_E_NOT_ENOUGH_MEMORY;
    auto* set = static_cast<LPSRowSet>(block);
    set->cRows = n;
    for (ULONG i = 0; i < n; ++i) {
      const Row& row = rows_[position_ + i];
      LPVOID props = nullptr;
      Mapi().MAPIAllocateBuffer(static_cast<ULONG>(row.size() * sizeof(SPropValue)), &props);
      auto* values = static_cast<LPSPropValue>(props);
      for (size_t c = 0; c < row.size(); ++c) {
        values[c].ulPropTag = row[c].tag;
        if (PROP_TYPE(row[c].tag) == PT_LONG) {
          values[c].Value.l = row[c].number;
          continue;
        }
        LPVOID bytes = nullptr;
        Mapi().MAPIAllocateMore(static_cast<ULONG>(row[c].bytes.size() + 1), props, &bytes);
        std::memcpy(bytes, row[c].bytes.c_str(), row[c].bytes.size() + 1);
        if (PROP_TYPE(row[c].tag) == PT_BINARY) {
          values[c].Value.bin = {static_cast<ULONG>(row[c].bytes.size()),
                                 static_cast<LPBYTE>(bytes)};
        } else {
          values[c].Value.lpszA = static_cast<LPSTR>(bytes);
        }
      }
      set->aRow[i] = SRow{0, static_cast<ULONG>(row.size()), values};
    }
    position_ += n;
    *out = set;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE WaitForCompletion(ULONG, ULONG, ULONG*) override { return S_OK; }

  QV_FAKE_UNSUPPORTED(GetLastError, HRESULT, ULONG, LPMAPIERROR*)
  QV_FAKE_UNSUPPORTED(Advise, ULONG, LPMAPIADVISESINK, ULONG*)
  QV_FAKE_UNSUPPORTED(Unadvise, ULONG)
  QV_FAKE_UNSUPPORTED(GetStatus, ULONG*, ULONG*)
  QV_FAKE_UNSUPPORTED(QueryColumns, ULONG, LPSPropTagArray*)
  QV_FAKE_UNSUPPORTED(SeekRowApprox, ULONG, ULONG)
  QV_FAKE_UNSUPPORTED(QueryPosition, ULONG*, ULONG*, ULONG*)
  QV_FAKE_UNSUPPORTED(FindRow, LPSRestriction, BOOKMARK, ULONG)
  QV_FAKE_UNSUPPORTED(Restrict, LPSRestriction, ULONG)
  QV_FAKE_UNSUPPORTED(CreateBookmark, BOOKMARK*)
  QV_FAKE_UNSUPPORTED(FreeBookmark, BOOKMARK)
  QV_FAKE_UNSUPPORTED(SortTable, LPSSortOrderSet, ULONG)
  QV_FAKE_UNSUPPORTED(QuerySortOrder, LPSSortOrderSet*)
  QV_FAKE_UNSUPPORTED(Abort)
  QV_FAKE_UNSUPPORTED(ExpandRow, ULONG, LPBYTE, ULONG, ULONG, LPSRowSet*, ULONG*)
  QV_FAKE_UNSUPPORTED(CollapseRow, ULONG, LPBYTE, ULONG, ULONG*)
  QV_FAKE_UNSUPPORTED(GetCollapseState, ULONG, ULONG, LPBYTE, ULONG*, LPBYTE*)
  QV_FAKE_UNSUPPORTED(SetCollapseState, ULONG, ULONG, LPBYTE, BOOKMARK*)

 private:
  std::vector<Row> rows_;
  size_t position_ = 0;
};

class Session : public Counted<IMAPISession> {
  static std::vector<Row> StatusRows(const std::vector<StatusRow>& status) {
    std::vector<Row> rows;
    for (const StatusRow& r : status)
      rows.push_back(
          {{PR_RESOURCE_TYPE, r.resourceType, {}}, {PR_DISPLAY_NAME_A, 0, r.displayName}});
    return rows;
  }

 public:
  explicit Session(const std::vector<StatusRow>& status, std::vector<Row> stores = {})
      : table(StatusRows(status)), storesTable(std::move(stores)) {}

  HRESULT STDMETHODCALLTYPE GetStatusTable(ULONG, LPMAPITABLE* out) override {
    table.AddRef();
    *out = &table;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE OpenAddressBook(ULONG_PTR, LPCIID, ULONG flags,
                                            LPADRBOOK* out) override {
    addressBookFlags.push_back(flags);
    *out = nullptr;
    return MAPI_E_NO_SUPPORT;
  }
  HRESULT STDMETHODCALLTYPE GetMsgStoresTable(ULONG, LPMAPITABLE* out) override {
    storesTable.AddRef();
    *out = &storesTable;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE OpenMsgStore(ULONG_PTR, ULONG size, LPENTRYID entryId, LPCIID,
                                         ULONG flags, LPMDB* out) override {
    openedStores.push_back({flags, std::string(reinterpret_cast<const char*>(entryId), size)});
    *out = nullptr;
    return MAPI_E_NO_SUPPORT;
  }
  HRESULT STDMETHODCALLTYPE Logoff(ULONG_PTR, ULONG, ULONG) override {
    ++logoffs;
    return S_OK;
  }

  QV_FAKE_UNSUPPORTED(GetLastError, HRESULT, ULONG, LPMAPIERROR*)
  QV_FAKE_UNSUPPORTED(OpenProfileSection, LPMAPIUID, LPCIID, ULONG, LPPROFSECT*)
  QV_FAKE_UNSUPPORTED(OpenEntry, ULONG, LPENTRYID, LPCIID, ULONG, ULONG*, LPUNKNOWN*)
  QV_FAKE_UNSUPPORTED(CompareEntryIDs, ULONG, LPENTRYID, ULONG, LPENTRYID, ULONG, ULONG*)
  QV_FAKE_UNSUPPORTED(Advise, ULONG, LPENTRYID, ULONG, LPMAPIADVISESINK, ULONG*)
  QV_FAKE_UNSUPPORTED(Unadvise, ULONG)
  QV_FAKE_UNSUPPORTED(MessageOptions, ULONG_PTR, ULONG, LPTSTR, LPMESSAGE)
  QV_FAKE_UNSUPPORTED(QueryDefaultMessageOpt, LPTSTR, ULONG, ULONG*, LPSPropValue*)
  QV_FAKE_UNSUPPORTED(EnumAdrTypes, ULONG, ULONG*, LPTSTR**)
  QV_FAKE_UNSUPPORTED(QueryIdentity, ULONG*, LPENTRYID*)
  QV_FAKE_UNSUPPORTED(SetDefaultStore, ULONG, ULONG, LPENTRYID)
  QV_FAKE_UNSUPPORTED(AdminServices, ULONG, LPSERVICEADMIN*)
  QV_FAKE_UNSUPPORTED(ShowForm, ULONG_PTR, LPMDB, LPMAPIFOLDER, LPCIID, ULONG, LPMESSAGE, ULONG,
                      ULONG, ULONG, ULONG, LPSTR)
  QV_FAKE_UNSUPPORTED(PrepareForm, LPCIID, LPMESSAGE, ULONG*)

  // What OpenMsgStore was asked: its flags and the entry identifier's bytes.
  struct StoreOpen {
    ULONG flags;
    std::string entryId;
    bool operator==(const StoreOpen&) const = default;
  };

  Table table;        // the status table
  Table storesTable;  // the message-stores table
  std::vector<StoreOpen> openedStores;
  std::vector<ULONG> addressBookFlags;
  int logoffs = 0;
};

#undef QV_FAKE_UNSUPPORTED

}  // namespace fake

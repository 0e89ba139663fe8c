// Test fixture for the provider's unit tests: a fresh store file in a temporary directory,
// opened as a store object with its interpersonal folder, and small helpers to make messages
// and read tables.  Used by the provider's unit tests only (the driver's scenario tests have
// their own DriverTestStore, made through MAPI).
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "com_object.h"
#include "mapi/mapi.h"
#include "mapi/qv_admin.h"
#include "store_db.h"
#include "store_objects.h"
#include "temp_home.h"

namespace qv::mapi::testing {

class ProviderTestStore {
 public:
  explicit ProviderTestStore(const char* name = "Test Store", ULONG flags = 0) {
    path = dir.file(std::string(name) + ".qvstore");
    EXPECT_EQ(StoreDb::Create(path, name, flags), S_OK);
    EXPECT_EQ(StoreDb::Open(path, &db), S_OK);
    EXPECT_EQ(CreateStoreObject(db, true, store.put()), S_OK);
    if (db && db->ipmSubtree()) {
      EXPECT_EQ(OpenFolderObject(db, db->ipmSubtree(), true, folder.put()), S_OK);
    }
  }

  // Creates and saves a message with the given values (and recipients), answering its id.
  int64_t AddMessage(const std::vector<SPropValue>& values,
                     const std::vector<std::vector<SPropValue>>& recipients = {},
                     bool associated = false) {
    MapiPtr<IMessage> m;
    EXPECT_EQ(folder->CreateMessage(nullptr, associated ? MAPI_ASSOCIATED : 0, m.put()), S_OK);
    EXPECT_EQ(m->SetProps(static_cast<ULONG>(values.size()), const_cast<SPropValue*>(values.data()),
                          nullptr),
              S_OK);
    if (!recipients.empty()) {
      std::vector<BYTE> buf(CbNewADRLIST(recipients.size()));
      auto* list = reinterpret_cast<ADRLIST*>(buf.data());
      list->cEntries = static_cast<ULONG>(recipients.size());
      for (size_t i = 0; i < recipients.size(); ++i) {
        list->aEntries[i].cValues = static_cast<ULONG>(recipients[i].size());
        list->aEntries[i].rgPropVals = const_cast<SPropValue*>(recipients[i].data());
      }
      EXPECT_EQ(m->ModifyRecipients(MODRECIP_ADD, list), S_OK);
    }
    EXPECT_EQ(m->SaveChanges(0), S_OK);
    LPSPropValue id = nullptr;
    EXPECT_EQ(HrGetOneProp(m.get(), PR_ENTRYID, &id), S_OK);
    int64_t object = 0;
    if (id) {
      std::memcpy(&object, id->Value.bin.lpb + id->Value.bin.cb - 8, 8);
      MAPIFreeBuffer(id);
    }
    return object;
  }

  qv::testing::TempDir dir;
  std::string path;
  std::shared_ptr<StoreDb> db;
  MapiPtr<IMsgStore> store;
  MapiPtr<IMAPIFolder> folder;
};

inline SPropValue Long(ULONG tag, LONG v) {
  SPropValue p{};
  p.ulPropTag = tag;
  p.Value.l = v;
  return p;
}

inline SPropValue Text(ULONG tag, const char* v) {
  SPropValue p{};
  p.ulPropTag = tag;
  p.Value.lpszA = const_cast<char*>(v);
  return p;
}

inline SPropValue Binary(ULONG tag, const std::vector<BYTE>& v) {
  SPropValue p{};
  p.ulPropTag = tag;
  p.Value.bin.cb = static_cast<ULONG>(v.size());
  p.Value.bin.lpb = const_cast<BYTE*>(v.data());
  return p;
}

inline SPropValue Texts(ULONG tag, std::vector<LPSTR>& v) {
  SPropValue p{};
  p.ulPropTag = tag;
  p.Value.MVszA.cValues = static_cast<ULONG>(v.size());
  p.Value.MVszA.lppszA = v.data();
  return p;
}

// Reads every row of a table in batches of 50, answering the values of one LONG column.
inline std::vector<LONG> ReadLongColumn(IMAPITable* t, ULONG tag) {
  SizedSPropTagArray(1, cols) = {1, {tag}};
  EXPECT_EQ(t->SetColumns(reinterpret_cast<LPSPropTagArray>(&cols), 0), S_OK);
  EXPECT_EQ(t->SeekRow(BOOKMARK_BEGINNING, 0, nullptr), S_OK);
  std::vector<LONG> out;
  while (true) {
    LPSRowSet rows = nullptr;
    EXPECT_EQ(t->QueryRows(50, 0, &rows), S_OK);
    if (!rows) break;
    ULONG n = rows->cRows;
    for (ULONG i = 0; i < n; ++i) {
      const SPropValue& v = rows->aRow[i].lpProps[0];
      out.push_back(PROP_TYPE(v.ulPropTag) == PT_LONG ? v.Value.l : -9999);
    }
    FreeProws(rows);
    if (n == 0) break;
  }
  return out;
}

}  // namespace qv::mapi::testing

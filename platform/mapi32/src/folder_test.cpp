// Folders: subfolders and the hierarchy table, properties kept at once, and deleting messages.
#include <gtest/gtest.h>

#include "testing/provider_test_store.h"

namespace qv::mapi {
namespace {

using testing::Long;
using testing::ProviderTestStore;
using testing::Text;

// Drives a folder through its MAPI interface on a fresh test store, then compares what tables,
// reopened objects and the database itself report. The hierarchy test builds Inbox with Sub and
// one message inside, and expects rows in parent-first order with their depths. The other two
// tests check that changes reach the database without a save call, and that a bad identifier does
// not stop a delete; both end with the store's consistency check.
TEST(Folder, SubfoldersAppearInTheHierarchyWithTheirCounts) {
  ProviderTestStore s;
  MapiPtr<IMAPIFolder> inbox, sub;
  ASSERT_EQ(s.folder->CreateFolder(FOLDER_GENERIC, const_cast<LPSTR>("Inbox"), nullptr, nullptr, 0,
                                   inbox.put()),
            S_OK);
  MapiPtr<IMAPIFolder> again;
  EXPECT_EQ(s.folder->CreateFolder(FOLDER_GENERIC, const_cast<LPSTR>("Inbox"), nullptr, nullptr, 0,
                                   again.put()),
            MAPI_E_COLLISION);
  // With the flag the same name opens the existing folder; the row count of 2 further down also
  // shows that no second Inbox was made.
  ASSERT_EQ(s.folder->CreateFolder(FOLDER_GENERIC, const_cast<LPSTR>("Inbox"), nullptr, nullptr,
                                   OPEN_IF_EXISTS, again.put()),
            S_OK);
  // Sub is made inside Inbox, so it appears at depth 2 and only because the table is opened with
  // CONVENIENT_DEPTH.
  ASSERT_EQ(
      inbox->CreateFolder(FOLDER_GENERIC, const_cast<LPSTR>("Sub"), nullptr, nullptr, 0, sub.put()),
      S_OK);
  MapiPtr<IMessage> m;
  ASSERT_EQ(inbox->CreateMessage(nullptr, 0, m.put()), S_OK);
  ASSERT_EQ(m->SaveChanges(0), S_OK);

  MapiPtr<IMAPITable> t;
  ASSERT_EQ(s.folder->GetHierarchyTable(CONVENIENT_DEPTH, t.put()), S_OK);
  SizedSPropTagArray(4, cols) = {4, {PR_DISPLAY_NAME_A, PR_SUBFOLDERS, PR_CONTENT_COUNT, PR_DEPTH}};
  LPSRowSet rows = nullptr;
  ASSERT_EQ(
      HrQueryAllRows(t.get(), reinterpret_cast<LPSPropTagArray>(&cols), nullptr, nullptr, 0, &rows),
      S_OK);
  ASSERT_EQ(rows->cRows, 2u);
  EXPECT_STREQ(rows->aRow[0].lpProps[0].Value.lpszA, "Inbox");
  EXPECT_TRUE(rows->aRow[0].lpProps[1].Value.b);
  EXPECT_EQ(rows->aRow[0].lpProps[2].Value.l, 1);
  EXPECT_EQ(rows->aRow[0].lpProps[3].Value.l, 1);
  EXPECT_STREQ(rows->aRow[1].lpProps[0].Value.lpszA, "Sub");
  EXPECT_FALSE(rows->aRow[1].lpProps[1].Value.b);
  EXPECT_EQ(rows->aRow[1].lpProps[3].Value.l, 2);
  FreeProws(rows);
}

TEST(Folder, PropertiesSetOnAFolderAreKeptAtOnce) {
  ProviderTestStore s;
  constexpr ULONG kRegistry = PROP_TAG(PT_BINARY, 0x6830);
  // 9000 bytes of value 3; checking the size and the byte at index 8999 shows that a large value
  // comes back to its end.
  std::vector<BYTE> big(9000, 3);
  SPropValue v[2] = {testing::Binary(kRegistry, big), Text(PR_CONTAINER_CLASS_A, "IPF.Note")};
  ASSERT_EQ(s.folder->SetProps(2, v, nullptr), S_OK);
  MapiPtr<IMAPIFolder> reopened;
  // A second object loads its own bag from the database. SaveChanges was not called on the first,
  // so the values must have been written by SetProps.
  ASSERT_EQ(OpenFolderObject(s.db, s.db->ipmSubtree(), false, reopened.put()), S_OK);
  LPSPropValue got = nullptr;
  ASSERT_EQ(HrGetOneProp(reopened.get(), kRegistry, &got), S_OK);
  ASSERT_EQ(got->Value.bin.cb, 9000u);
  EXPECT_EQ(got->Value.bin.lpb[8999], 3);
  MAPIFreeBuffer(got);
  ASSERT_EQ(HrGetOneProp(reopened.get(), PR_CONTAINER_CLASS_A, &got), S_OK);
  EXPECT_STREQ(got->Value.lpszA, "IPF.Note");
  MAPIFreeBuffer(got);
  // Renaming through the display name.
  SPropValue name = Text(PR_DISPLAY_NAME_A, "Renamed");
  ASSERT_EQ(s.folder->SetProps(1, &name, nullptr), S_OK);
  FolderRow row;
  // The display name lives in the folder's row rather than among the stored properties, so the row
  // is what gets checked.
  ASSERT_EQ(s.db->GetFolder(s.db->ipmSubtree(), &row), S_OK);
  EXPECT_EQ(row.name, "Renamed");
  EXPECT_EQ(s.db->Check(), S_OK);
}

TEST(Folder, DeleteMessagesRemovesThoseNamedAndReportsStrangers) {
  ProviderTestStore s;
  int64_t a = s.AddMessage({Long(PR_IMPORTANCE, 1)});
  s.AddMessage({Long(PR_IMPORTANCE, 2)});
  int64_t c = s.AddMessage({Long(PR_IMPORTANCE, 3)});
  std::vector<std::vector<BYTE>> ids = {std::vector<BYTE>(), std::vector<BYTE>()};
  LPSPropValue e = nullptr;
  // Collects the entry identifiers of the first and third messages; the second is left out so that
  // something must survive.
  for (int k = 0; k < 2; ++k) {
    MapiPtr<IMessage> m;
    ASSERT_EQ(OpenMessageObject(s.db, k == 0 ? a : c, false, m.put()), S_OK);
    ASSERT_EQ(HrGetOneProp(m.get(), PR_ENTRYID, &e), S_OK);
    ids[k].assign(e->Value.bin.lpb, e->Value.bin.lpb + e->Value.bin.cb);
    MAPIFreeBuffer(e);
  }
  // The third entry is 3 bytes that do not form an entry identifier.
  SBinary list[3] = {{static_cast<ULONG>(ids[0].size()), ids[0].data()},
                     {static_cast<ULONG>(ids[1].size()), ids[1].data()},
                     {3, reinterpret_cast<LPBYTE>(const_cast<char*>("bad"))}};
  ENTRYLIST entries{3, list};
  EXPECT_EQ(s.folder->DeleteMessages(&entries, 0, nullptr, 0), MAPI_W_PARTIAL_COMPLETION);
  MapiPtr<IMAPITable> t;
  ASSERT_EQ(s.folder->GetContentsTable(0, t.put()), S_OK);
  // Importance 2 belongs to the message not named, so both valid entries were deleted despite the
  // bad one.
  EXPECT_EQ(testing::ReadLongColumn(t.get(), PR_IMPORTANCE), std::vector<LONG>{2});
  EXPECT_EQ(s.db->Check(), S_OK);
}

}  // namespace
}  // namespace qv::mapi

/*
 * Checks ListTablePaths against a real profile: a JSON description is loaded as profile Listing, a
 * session logs on to it, and the paths found are compared with a hand-written list. The fixture
 * repeats this setup for each test, so folders one test adds do not reach the next. Two tests
 * first count the hook points or allocations of a good run, then repeat the listing with each of
 * them failing in turn. Description and Expected describe the same tree and must be changed
 * together.
 */
#include "table_path_listing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "mapi/qv_admin.h"
#include "mapi/qv_fault.h"
#include "temp_home.h"

namespace qv::mapi {
namespace {

using nlohmann::json;

constexpr int kChainDepth = 40;  // deeper than any fixed limit a walk might have

// A store with a folder chain kChainDepth deep beside other folders, and an address book with
// nested containers holding distribution lists (public and personal) and mail users.
std::string Description() {
  // Built from the inside out: it starts as Level 40 and is wrapped in Level 39, then 38, down to
  // Level 1, which ends up outermost. The explicit json::array keeps the single child an array of
  // one folder.
  json chain = json::object({{"name", "Level 40"}});
  for (int level = kChainDepth - 1; level >= 1; --level)
    chain = {{"name", "Level " + std::to_string(level)}, {"folders", json::array({chain})}};
  json user = {{"type", "user"},
               {"id", "ann"},
               {"properties",
                {{"PR_DISPLAY_NAME_A", "Ann Lee"},
                 {"PR_ADDRTYPE_A", "SMTP"},
                 {"PR_EMAIL_ADDRESS_A", "ann@example.com"}}}};
  json team = {{"type", "list"},
               {"id", "team"},
               {"properties", {{"PR_DISPLAY_NAME_A", "Team"}}},
               {"members", {"ann"}}};
  // Display type 5 is DT_PRIVATE_DISTLIST, the second of the two types the walk accepts as a list;
  // Team covers the public one.
  json allies = {{"type", "list"},
                 {"id", "allies"},
                 {"properties", {{"PR_DISPLAY_NAME_A", "Allies"}, {"PR_DISPLAY_TYPE", 5}}},
                 {"members", {"team"}}};
  json description = {{"version", 1},
                      {"profile", {{"name", "Listing"}}},
                      {"stores",
                       {{{"name", "Mailbox"},
                         {"default", true},
                         {"folders",
                          {{{"name", "Inbox"}, {"folders", {{{"name", "Projects"}}}}},
                           chain,
                           {{"name", "Sent Items"}}}}}}},
                      {"addressBook",
                       {{"containers",
                         {{{"name", "Global Address List"},
                           {"entries", {user, team}},
                           {"containers", {{{"name", "Partners"}, {"entries", {allies}}}}}},
                          {{"name", "Contacts"}}}}}}};
  return description.dump();
}

// The 49 paths in walk order: 3 down to Projects, 40 chain levels, then 6 more. A container's
// lists precede its sub-containers, so Team comes before Partners, and Ann Lee is absent because
// mail users are not listed.
std::vector<std::string> Expected() {
  std::vector<std::string> paths = {"Mailbox", "Mailbox@Inbox", "Mailbox@Inbox@Projects"};
  std::string path = "Mailbox";
  for (int level = 1; level <= kChainDepth; ++level)
    paths.push_back(path += "@Level " + std::to_string(level));
  for (const char* p :
       {"Mailbox@Sent Items", "Address Book@Global Address List",
        "Address Book@Global Address List@Team", "Address Book@Global Address List@Partners",
        "Address Book@Global Address List@Partners@Allies", "Address Book@Contacts"})
    paths.push_back(p);
  return paths;
}

// Positional: the order must follow the members of ListingFunctions.
const ListingFunctions kLinked{HrQueryAllRows, FreeProws, HrGetOneProp, MAPIFreeBuffer};

class TablePathListingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LPSTR error = nullptr;
    const std::string store = (qv::testing::TestHome() / "listing.store").string();
    // With a null profile name the description's own name, Listing, is used, which is the name the
    // logon below must give. A store file already owned by that profile is written over without
    // any flag.
    HRESULT hr = QvLoadDescription(Description().c_str(), nullptr, store.c_str(), &error);
    ASSERT_EQ(hr, S_OK) << (error ? error : "");
    ASSERT_EQ(MAPIInitialize(nullptr), S_OK);
    char profile[] = "Listing";
    ASSERT_EQ(MAPILogonEx(0, profile, nullptr, MAPI_EXTENDED | MAPI_NO_MAIL | MAPI_NEW_SESSION,
                          &session_),
              S_OK);
  }
  void TearDown() override {
    // Fault rules are process-wide, so one left by a test that stopped early is cleared before
    // Logoff and the next test's setup can run into it.
    QvFaultReset();
    // Still null when SetUp stopped before the logon succeeded.
    if (session_) {
      session_->Logoff(0, 0, 0);
      session_->Release();
    }
    MAPIUninitialize();
  }

  // A listing that failed holds what came before the failure, in order.
  void ExpectPrefix(const TablePathListing& listing, const std::string& what) {
    const std::vector<std::string> all = Expected();
    // Keeps std::equal from reading past the end of the expected list.
    ASSERT_LE(listing.paths.size(), all.size()) << what;
    EXPECT_TRUE(std::equal(listing.paths.begin(), listing.paths.end(), all.begin())) << what;
  }

  IMAPISession* session_ = nullptr;
};

TEST_F(TablePathListingTest, StoresFoldersOfAnyDepthContainersAndLists) {
  TablePathListing listing = ListTablePaths(session_, kLinked);
  EXPECT_EQ(listing.result, S_OK) << listing.failedAt;
  EXPECT_EQ(listing.paths, Expected());
}

TEST_F(TablePathListingTest, AChainOfThousandsOfFoldersIsListedWhole) {
  constexpr int kDeep = 3000;
  IMsgStore* store = nullptr;
  {
    LPMAPITABLE stores = nullptr;
    ASSERT_EQ(session_->GetMsgStoresTable(0, &stores), S_OK);
    SizedSPropTagArray(1, columns) = {1, {PR_ENTRYID}};
    LPSRowSet rows = nullptr;
    ASSERT_EQ(HrQueryAllRows(stores, reinterpret_cast<LPSPropTagArray>(&columns), nullptr, nullptr,
                             0, &rows),
              S_OK);
    stores->Release();
    ASSERT_EQ(rows->cRows, 1u);
    // Points into the row set, so the rows are freed only after OpenMsgStore has used it; hr is
    // checked after that.
    const SBinary& id = rows->aRow[0].lpProps[0].Value.bin;
    HRESULT hr = session_->OpenMsgStore(0, id.cb, reinterpret_cast<LPENTRYID>(id.lpb),
                                        &IID_IMsgStore, MAPI_BEST_ACCESS, &store);
    FreeProws(rows);
    ASSERT_EQ(hr, S_OK);
  }
  LPSPropValue top = nullptr;
  ASSERT_EQ(HrGetOneProp(store, PR_IPM_SUBTREE_ENTRYID, &top), S_OK);
  IMAPIFolder* folder = nullptr;
  ULONG type = 0;
  ASSERT_EQ(store->OpenEntry(top->Value.bin.cb, reinterpret_cast<LPENTRYID>(top->Value.bin.lpb),
                             &IID_IMAPIFolder, MAPI_BEST_ACCESS, &type,
                             reinterpret_cast<LPUNKNOWN*>(&folder)),
            S_OK);
  MAPIFreeBuffer(top);
  std::string deepest = "Mailbox";
  for (int level = 1; level <= kDeep; ++level) {
    std::string name = "D" + std::to_string(level);
    IMAPIFolder* child = nullptr;
    ASSERT_EQ(folder->CreateFolder(FOLDER_GENERIC, name.data(), nullptr, nullptr, 0, &child), S_OK)
        << level;
    // The parent is let go once its child exists, so only one folder of the chain is held at a
    // time.
    folder->Release();
    folder = child;
    deepest += "@" + name;
  }
  folder->Release();
  store->Release();

  TablePathListing listing = ListTablePaths(session_, kLinked);
  EXPECT_EQ(listing.result, S_OK) << listing.failedAt;
  std::vector<std::string> expected = Expected();
  // 49 fixture paths plus 3000 new ones. Where D1 falls among its sibling folders is not assumed;
  // only the total and the deepest path are checked.
  EXPECT_EQ(listing.paths.size(), expected.size() + kDeep);
  EXPECT_NE(std::find(listing.paths.begin(), listing.paths.end(), deepest), listing.paths.end());
}

TEST_F(TablePathListingTest, EveryFailingCallEndsTheListingWithItsCodeAndPlace) {
  QvFaultReset();
  ASSERT_EQ(ListTablePaths(session_, kLinked).result, S_OK);
  const ULONG points = QvFaultCallCount("*");
  // Each of the 40 chain folders takes at least an OpenEntry and a GetHierarchyTable call, so a
  // smaller count would mean the sweep misses part of the walk.
  ASSERT_GT(points, 2u * kChainDepth);
  for (ULONG n = 1; n <= points; ++n) {
    // Rules number calls from when they are set, so n counts from the start of the listing below.
    QvFaultReset();
    ASSERT_EQ(QvFaultFailCall("*", n, MAPI_E_CALL_FAILED, QV_FAULT_ONCE), S_OK);
    TablePathListing listing = ListTablePaths(session_, kLinked);
    QvFaultReset();
    const std::string what = "call " + std::to_string(n);
    if (listing.result == S_OK) {
      EXPECT_EQ(listing.paths, Expected()) << what;  // the call failed did not matter
      continue;
    }
    EXPECT_EQ(listing.result, MAPI_E_CALL_FAILED) << what;
    EXPECT_FALSE(listing.failedAt.empty()) << what;
    // A folder's path is added before it is opened: if opening Inbox fails, the listing is
    // Mailbox, Mailbox@Inbox. A walk that skipped the failure and went on would put Level 1 where
    // Projects belongs.
    ExpectPrefix(listing, what);
  }
}

TEST_F(TablePathListingTest, EveryFailingAllocationEndsTheListingWithItsCode) {
  QvFaultReset();
  ASSERT_EQ(ListTablePaths(session_, kLinked).result, S_OK);
  // Summed because QvFaultFailAllocations numbers both functions' calls in one sequence.
  const ULONG allocations =
      QvFaultCallCount("MAPIAllocateBuffer") + QvFaultCallCount("MAPIAllocateMore");
  ASSERT_GT(allocations, 0u);
  for (ULONG n = 1; n <= allocations; ++n) {
    QvFaultReset();
    ASSERT_EQ(QvFaultFailAllocations(n, QV_FAULT_ONCE), S_OK);
    TablePathListing listing = ListTablePaths(session_, kLinked);
    QvFaultReset();
    const std::string what = "allocation " + std::to_string(n);
    // Unlike the sweep over calls, no allocation may fail unnoticed here: every n has to surface
    // as this code.
    EXPECT_EQ(listing.result, MAPI_E_NOT_ENOUGH_MEMORY) << what;
    ExpectPrefix(listing, what);
  }
}

}  // namespace
}  // namespace qv::mapi

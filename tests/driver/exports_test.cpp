// The driver's fixed answers, its database name, the table-name list and the entry points it
// refuses, through the exports as the engine calls them.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "test_engine.h"

namespace qv::testing {
namespace {

// Calls the driver's exports directly through the function table of an engine loaded anew for each
// test, without starting the driver or logging on, so the answers checked here must not depend on
// a session. Many outputs hold marker values before the call, so a result left unwritten differs
// from a written one, and a write that is too wide shows in the guards beside it. Names the driver
// hands out go back to it through the matching free export, with the count it reported.
class ExportsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine = TestEngine::Load();
    // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests use engine
    // without checking it again.
    ASSERT_TRUE(engine);
  }
  std::unique_ptr<TestEngine> engine;
};

// A 16-bit out-argument with guards on both sides, to see that exactly 16 bits are written.
struct Word {
  uint16_t guard1 = 0xAAAA;
  // The marker is none of the answers expected below, so an export that returns resultOk without
  // writing still fails. The three members lie side by side without padding, so a 32-bit write
  // here would spill into guard2.
  uint16_t value = 0xEEEE;
  uint16_t guard2 = 0xAAAA;
  bool Guarded() const { return guard1 == 0xAAAA && guard2 == 0xAAAA; }
};

TEST_F(ExportsTest, CapabilityAnswersAreFixed) {
  const DriverExports& x = engine->exports();
  Word a, b, c;
  EXPECT_EQ(x.PhysSQLVersionNumber(&a.value, &b.value, nullptr), resultOk);
  EXPECT_EQ(a.value, 1);
  EXPECT_EQ(b.value, 12);
  EXPECT_TRUE(a.Guarded() && b.Guarded());

  struct OneWord {
    const char* name;
    // Lambdas without captures convert to this plain function pointer, which lets exports with
    // different parameter lists share one table.
    DriverResult (*call)(const DriverExports&, uint16_t*);
    uint16_t expected;
  };
  const OneWord words[] = {
      {"SQLCanRecognizeDataFile",
       [](const DriverExports& e, uint16_t* v) { return e.SQLCanRecognizeDataFile(v, nullptr); },
       1},
      {"SQLCanFetchDataFileInfo",
       [](const DriverExports& e, uint16_t* v) { return e.SQLCanFetchDataFileInfo(v, nullptr); },
       1},
      {"SQLCanFetchNRecurringRecords",
       [](const DriverExports& e, uint16_t* v) {
         return e.SQLCanFetchNRecurringRecords(v, nullptr);
       },
       1},
      {"SQLCanReadSortedOrder",
       [](const DriverExports& e, uint16_t* v) { return e.SQLCanReadSortedOrder(v, nullptr); }, 0},
      {"SQLCanReadRangeOfValues",
       [](const DriverExports& e, uint16_t* v) { return e.SQLCanReadRangeOfValues(v, nullptr); },
       0},
      {"SQLFetchJoinOptionInfo",
       [](const DriverExports& e, uint16_t* v) {
         // The answer checked is the third argument. The two before it are null, and the call must
         // still succeed.
         return e.SQLFetchJoinOptionInfo(nullptr, nullptr, v, nullptr);
       },
       0},
  };
  for (const OneWord& w : words) {
    // A new Word for each row, so an answer left by the row before cannot pass for this one.
    Word v;
    EXPECT_EQ(w.call(x, &v.value), resultOk) << w.name;
    EXPECT_EQ(v.value, w.expected) << w.name;
    EXPECT_TRUE(v.Guarded()) << w.name;
  }

  // The next two exports write 32 bits, so the guards are whole 32-bit elements around the middle
  // one.
  uint32_t wide[3] = {0xAAAAAAAA, 0xEEEEEEEE, 0xAAAAAAAA};
  EXPECT_EQ(x.SQLCanFetchDataFileIndexInfo(&wide[1], nullptr), resultOk);
  EXPECT_EQ(wide[1], 3u);
  // wide[1] still holds 3 from the call above, so the 0 must be written by this one.
  EXPECT_EQ(x.SQLCanBuildIndex(&wide[1], nullptr), resultOk);
  EXPECT_EQ(wide[1], 0u);
  EXPECT_EQ(wide[0], 0xAAAAAAAAu);
  EXPECT_EQ(wide[2], 0xAAAAAAAAu);

  // b still holds 12 and c its 0xEEEE marker, so their zeros must come from this call.
  EXPECT_EQ(x.SQLServerCompatible(&a.value, &b.value, &c.value, nullptr), resultOk);
  EXPECT_EQ(a.value, 1);
  EXPECT_EQ(b.value, 0);
  EXPECT_EQ(c.value, 0);
  for (auto call : {x.SQLCanUseRecordLocking, x.SQLCanUseFileLocking}) {
    // Both words are zero after a call that passes, so without this reset the second export could
    // pass without writing anything.
    a.value = b.value = 0xEEEE;
    EXPECT_EQ(call(&a.value, &b.value, nullptr), resultOk);
    EXPECT_EQ(a.value, 0);
    EXPECT_EQ(b.value, 0);
  }

  Word recognised;
  // Only a non-null address is needed here, and it is not read through. It shows that the driver
  // sets the handle to null itself when it does not recognise the file.
  TableHandle* handle = reinterpret_cast<TableHandle*>(&wide);
  EXPECT_EQ(x.SQLOpenDataAndIndexFileIfRecog(nullptr, nullptr, nullptr, nullptr, &recognised.value,
                                             nullptr, &handle, nullptr),
            resultOk);
  EXPECT_EQ(recognised.value, 0);
  EXPECT_EQ(handle, nullptr);
}

TEST_F(ExportsTest, RefusedAndEmptyEntryPoints) {
  const DriverExports& x = engine->exports();
  // With every argument null, the refusal has to come before any of them is used.
  EXPECT_EQ(x.SQLLogOnSQLServerWithPrivateInfo(nullptr, nullptr, nullptr, nullptr),
            resultNotSupported);
  EXPECT_EQ(x.SQLChooseSQLTable(nullptr, nullptr, nullptr, nullptr), resultNotSupported);
  EXPECT_EQ(x.SQLUseRecordLocking(nullptr, nullptr), resultNotSupported);
  EXPECT_EQ(x.SQLUseFileLocking(nullptr, nullptr), resultNotSupported);
  EXPECT_EQ(x.SQLFreeJoinOptionInfo(nullptr, nullptr, nullptr), resultOk);
  EXPECT_EQ(x.SQLOpenDataFileAndIndexChoice(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                            nullptr),
            resultOk);
  EXPECT_EQ(x.SQLFreeSQLQueryVer110(nullptr, nullptr), resultOk);
  EXPECT_EQ(x.SQLFetchMemoField(nullptr, nullptr, nullptr), resultOk);
  EXPECT_EQ(x.SQLFreeMemoField(nullptr, nullptr), resultOk);
}

TEST_F(ExportsTest, ReleasesOfNothingAreHarmless) {
  const DriverExports& x = engine->exports();
  TableHandle* none = nullptr;
  // Two forms of nothing: a valid pointer to a null handle here, and no pointer at all in the next
  // call.
  EXPECT_EQ(x.SQLCloseDataFile(nullptr, &none, nullptr), resultOk);
  EXPECT_EQ(x.SQLCloseDataFile(nullptr, nullptr, nullptr), resultOk);
  EXPECT_EQ(x.SQLLogOffSQLServer(nullptr, nullptr), resultOk);
  EXPECT_EQ(x.SQLTermDataFileForReading(nullptr, nullptr), resultOk);
  DataFileInfo* info = nullptr;
  EXPECT_EQ(x.SQLFreeDataFileInfo(&info, nullptr), resultOk);
  IndexInfo* index = nullptr;
  EXPECT_EQ(x.SQLFreeDataFileIndexInfo(&index, nullptr), resultOk);
  char* text = nullptr;
  EXPECT_EQ(x.SQLFreePersistentMemoField(nullptr, &text, nullptr), resultOk);
  // Ending a driver that was never started does nothing either.
  EXPECT_EQ(x.SQLTermPhysicalDatabase(nullptr), resultOk);
}

TEST_F(ExportsTest, TheQueryRefusesAtOnceWhenAskedTo) {
  uint8_t buffer36[36], buffer34[34];
  std::memset(buffer36, 0x5A, sizeof buffer36);
  std::memset(buffer34, 0x5A, sizeof buffer34);
  char error[255] = "untouched";
  // No table is given: a query that went on would have nothing to work with.
  EXPECT_EQ(engine->exports().SQLBuildAndExecSQLQueryVer110(
                nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 1, nullptr, 0, nullptr,
                nullptr, nullptr, 1, buffer36, buffer34, error),
            resultNotSupported);
  for (uint8_t byte : buffer36) EXPECT_EQ(byte, 0x5A);
  for (uint8_t byte : buffer34) EXPECT_EQ(byte, 0x5A);
  // The refusal is told by the result code alone, and the error text stays as the caller left it.
  EXPECT_STREQ(error, "untouched");
}

TEST_F(ExportsTest, DatabaseNameIsADriverOwnedCopy) {
  // One slot more than the expected count, so that a second name written by mistake would show.
  char* names[2] = {nullptr, nullptr};
  Word count;
  ASSERT_EQ(
      engine->exports().SQLFetchDatabaseNameVer17(names, nullptr, &count.value, nullptr, nullptr),
      resultOk);
  EXPECT_EQ(count.value, 1);
  EXPECT_TRUE(count.Guarded());
  ASSERT_NE(names[0], nullptr);
  EXPECT_STREQ(names[0], "Exchange Folders/Address Book");
  EXPECT_EQ(names[1], nullptr);
  EXPECT_EQ(engine->exports().SQLFreeDatabaseNameVer17(names, count.value, nullptr), resultOk);
}

// One match of a logon's table path against a pattern. The cases show that "%" stands for any run
// of characters, even an empty one ("In" matches "In%"), and "_" for exactly one ("Inbox" does not
// match "Inbox_"). Case is ignored, and an empty pattern lists the table.
struct PatternCase {
  const char* path;
  const char* pattern;
  bool listed;
};

TEST_F(ExportsTest, TheTableNameListOffersTheLogonsTableWhenItMatches) {
  const PatternCase cases[] = {
      {"Personal Folders@Inbox", "", true},
      {"Personal Folders@Inbox", "%", true},
      {"INBOX", "inb_x", true},
      {"Inbox", "In%", true},
      {"In", "In%", true},
      {"Inbox", "Inbox_", false},
      {"Personal Folders@Inbox", "Inbox", false},  // the whole path is matched
      {"Address Book@Contacts", "address book@%", true},
  };
  for (const PatternCase& c : cases) {
    LogonInfo info = {};
    std::snprintf(info.tablePath, sizeof info.tablePath, "%s", c.path);
    TableNameRequest request = {};
    request.listWanted = 1;
    std::snprintf(request.pattern, sizeof request.pattern, "%s", c.pattern);
    char* names[1] = {nullptr};
    Word a;
    // Starts at neither 0 nor 1, so the driver must write the count for matches and mismatches
    // alike.
    uint32_t count = 99;
    ASSERT_EQ(engine->exports().SQLFetchTableNameListVer19(nullptr, &info, names, &a.value, nullptr,
                                                           &count, &request, nullptr),
              resultOk);
    EXPECT_EQ(count, c.listed ? 1u : 0u) << c.path << " / " << c.pattern;
    if (c.listed) {
      EXPECT_EQ(a.value, 1);
      ASSERT_NE(names[0], nullptr);
      EXPECT_STREQ(names[0], c.path);
      // The name must be a separate copy, because the list is freed below while info is a local
      // variable of this test.
      EXPECT_NE(names[0], info.tablePath);
    } else {
      EXPECT_EQ(names[0], nullptr);
    }
    // Runs for mismatches too, where the count is 0 and the slot is null.
    EXPECT_EQ(engine->exports().SQLFreeTableNameList(names, static_cast<int32_t>(count), nullptr),
              resultOk);
  }
}

TEST_F(ExportsTest, NoListWhenNoneIsWantedAndNothingFreedForCountsBelowOne) {
  LogonInfo info = {};
  std::snprintf(info.tablePath, sizeof info.tablePath, "Inbox");
  TableNameRequest request = {};
  request.listWanted = 0;
  char* names[1] = {nullptr};
  uint16_t a = 7;
  uint32_t count = 99;
  ASSERT_EQ(engine->exports().SQLFetchTableNameListVer19(nullptr, &info, names, &a, nullptr, &count,
                                                         &request, nullptr),
            resultOk);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(names[0], nullptr);
  // The count is set to 0 when no list is wanted, but this word keeps its earlier value.
  EXPECT_EQ(a, 7);
  // A name the driver did not allocate: freeing it would crash the test.
  char notOurs[] = "engine's own";
  char* list[1] = {notOurs};
  EXPECT_EQ(engine->exports().SQLFreeTableNameList(list, 0, nullptr), resultOk);
  // The count is signed: read as unsigned, -3 would become 4294967293 names to free.
  EXPECT_EQ(engine->exports().SQLFreeTableNameList(list, -3, nullptr), resultOk);
  EXPECT_EQ(list[0], notOurs);
}

}  // namespace
}  // namespace qv::testing

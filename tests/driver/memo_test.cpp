// Long texts through the memo store: references in the flat record, texts fetched back, the
// temporary file's life.
#include <gtest/gtest.h>
#include <mapi/qv_fault.h>
#include <win/file_faults.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "driver_test_store.h"
#include "temp_home.h"
#include "test_engine.h"

namespace qv::testing {
namespace {

// The files of the temporary directory whose names start with "mem".  The memo store's file never
// shows there: its name is removed as soon as it is open.
std::vector<std::string> MemoFiles(const TempDir& directory) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory.path())) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("mem", 0) == 0) names.push_back(name);
  }
  return names;
}

// The memo files of the temporary directory that this process holds open, named or not: the
// memo stores alive.
std::vector<std::string> OpenMemoFiles(const TempDir& directory) {
  const std::string prefix = (directory.path() / "mem").string();
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
    if (!error && target.rfind(prefix, 0) == 0) names.push_back(target);
  }
  return names;
}

class MemoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* previous = std::getenv("TMPDIR");
    if (previous != nullptr) previousTemporary = previous;
    setenv("TMPDIR", temporary.path().c_str(), 1);
    MapiPtr<IMAPIFolder> folder = store.Folder("Inbox");
    ASSERT_TRUE(folder);
    // "Keywords" is a named property; the first message's store learns its name here.
    MAPINAMEID keywords = {const_cast<GUID*>(&PS_PUBLIC_STRINGS), MNID_STRING, {}};
    keywords.Kind.lpwstrName = reinterpret_cast<LPWSTR>(const_cast<char16_t*>(u"Keywords"));
    LPMAPINAMEID names[] = {&keywords};
    LPSPropTagArray tags = nullptr;
    ASSERT_EQ(folder->GetIDsFromNames(1, names, MAPI_CREATE, &tags), S_OK);
    const ULONG keywordsTag = PROP_TAG(PT_MV_STRING8, PROP_ID(tags->aulPropTag[0]));
    MAPIFreeBuffer(tags);
    store.AddMessage(folder.get(),
                     {Prop::Text(PR_SUBJECT_A, "one"), Prop::Text(PR_BODY_A, "First body"),
                      Prop::Texts(keywordsTag, {"northwind", "plan"})});
    store.AddMessage(folder.get(), {Prop::Text(PR_SUBJECT_A, "empty"), Prop::Text(PR_BODY_A, "")});
    store.AddMessage(folder.get(), {Prop::Text(PR_SUBJECT_A, "long"),
                                    Prop::Text(PR_BODY_A, std::string(70000, 'x'))});
    engine = TestEngine::Load();
    ASSERT_TRUE(engine);
    ASSERT_EQ(engine->Start(), resultOk);
    ASSERT_EQ(engine->LogOn("Test", "Test Store@Inbox"), resultOk) << engine->errorText();
    ASSERT_EQ(engine->Open(), resultOk) << engine->errorText();
  }

  void TearDown() override {
    QvFaultReset();
    QvFileFaultReset();
    if (previousTemporary.empty()) {
      unsetenv("TMPDIR");
    } else {
      setenv("TMPDIR", previousTemporary.c_str(), 1);
    }
  }

  std::string previousTemporary;
  TempDir temporary;
  DriverTestStore store{"Test", "Test Store"};
  std::unique_ptr<TestEngine> engine;
};

TEST_F(MemoTest, TextsAreStoredOneAfterAnotherAndFetchedBack) {
  ASSERT_EQ(engine->Query({{"Subject", "Item Text"}, {}}), resultOk);
  EXPECT_EQ(OpenMemoFiles(temporary).size(), 1u);
  EXPECT_EQ(MemoFiles(temporary), std::vector<std::string>{});
  DriverResult result = resultBadValue;
  const std::vector<Record> records = engine->ReadAll(&result);
  ASSERT_EQ(result, resultOk);
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(std::get<std::string>(records[0].flat.at("Item Text")), "First body");
  EXPECT_EQ(std::get<std::string>(records[1].flat.at("Item Text")), "");
  // A body read through a stream stops at 65,534 bytes.
  EXPECT_EQ(std::get<std::string>(records[2].flat.at("Item Text")), std::string(65534, 'x'));
  const auto last = engine->LastMemoReference("Item Text");
  ASSERT_TRUE(last);
  EXPECT_EQ(last->kind, 11);
  // Packed fields are compared as copies: the assertions bind references, which need alignment.
  EXPECT_EQ(uint32_t{last->length}, 65534u);
  EXPECT_EQ(uint32_t{last->offset}, 10u);  // after "First body"; the empty text takes no room
}

TEST_F(MemoTest, TwoLongTextsOfOneRowLieOneAfterTheOther) {
  ASSERT_NE(engine->Field("Keywords"), nullptr);
  ASSERT_EQ(engine->Query({{"Item Text", "Keywords"}, {}}), resultOk);
  const std::optional<Record> record = engine->ReadNext();
  ASSERT_TRUE(record);
  const auto body = engine->LastMemoReference("Item Text");
  const auto keywords = engine->LastMemoReference("Keywords");
  ASSERT_TRUE(body && keywords);
  EXPECT_EQ(uint32_t{body->offset}, 0u);
  EXPECT_EQ(uint32_t{body->length}, 10u);
  EXPECT_EQ(uint32_t{keywords->offset}, 10u);
  EXPECT_EQ(uint32_t{keywords->length}, 14u);
  // Fetched in either order, each reference gives its own text.
  for (const MemoReference& reference : {*keywords, *body, *keywords}) {
    char* text = nullptr;
    ASSERT_EQ(
        engine->exports().SQLFetchPersistentMemoField(engine->Handle(), &reference, &text, nullptr),
        resultOk);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, reference.offset == 0 ? "First body" : "northwind\nplan");
    engine->exports().SQLFreePersistentMemoField(nullptr, &text, nullptr);
  }
  EXPECT_EQ(std::get<std::string>(record->flat.at("Keywords")), "northwind\nplan");
}

TEST_F(MemoTest, TheTemporaryFileIsGoneWhenReadingEnds) {
  ASSERT_EQ(engine->Query({{"Item Text"}, {}}), resultOk);
  ASSERT_TRUE(engine->ReadNext());
  ASSERT_EQ(OpenMemoFiles(temporary).size(), 1u);
  EXPECT_EQ(MemoFiles(temporary), std::vector<std::string>{});
  EXPECT_EQ(engine->exports().SQLTermDataFileForReading(engine->Handle(), nullptr), resultOk);
  EXPECT_EQ(OpenMemoFiles(temporary), std::vector<std::string>{});
  EXPECT_EQ(MemoFiles(temporary), std::vector<std::string>{});
  // Without a store, a reference fetches nothing.
  const MemoReference reference = {11, 3, 0};
  char* text = reinterpret_cast<char*>(&temporary);
  EXPECT_EQ(
      engine->exports().SQLFetchPersistentMemoField(engine->Handle(), &reference, &text, nullptr),
      resultOk);
  EXPECT_EQ(text, nullptr);
}

TEST_F(MemoTest, ARunningTheQueryAgainStartsANewStore) {
  ASSERT_EQ(engine->Query({{"Item Text"}, {}}), resultOk);
  const std::vector<std::string> first = OpenMemoFiles(temporary);
  ASSERT_EQ(first.size(), 1u);
  ASSERT_TRUE(engine->ReadNext());
  ASSERT_EQ(engine->Query({{"Item Text"}, {}}), resultOk);
  const std::vector<std::string> second = OpenMemoFiles(temporary);
  ASSERT_EQ(second.size(), 1u);
  ASSERT_TRUE(engine->ReadNext());
  EXPECT_EQ(uint32_t{engine->LastMemoReference("Item Text")->offset}, 0u);
  EXPECT_EQ(MemoFiles(temporary), std::vector<std::string>{});
}

// A text that cannot be read through its message, or not be kept in the memo store, fails the
// read with the reason: no reference is handed out for it, and the next text takes its place.
TEST_F(MemoTest, ATextThatCannotBeReadOrKeptFailsTheReadWithTheReason) {
  struct Case {
    const char* mapiCall;  // the MAPI call that fails, or null
    const char* fileCall;  // the memo store's file call that fails, or null
    std::string text;      // the error text
  };
  const Case kCases[] = {
      {"IStream::Read", nullptr, "MAPI_E_NO_ACCESS"},
      {"IMAPIFolder::OpenEntry", nullptr, "MAPI_E_NO_ACCESS"},
      {nullptr, "WriteFile",
       "Cannot keep a memo text in a temporary file in " + temporary.path().string() +
           "/ (Windows error 39)."},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    ASSERT_EQ(engine->Query({{"Subject", "Item Text"}, {}}), resultOk);
    if (c.mapiCall) {
      ASSERT_EQ(QvFaultFailCall(c.mapiCall, 1, MAPI_E_NO_ACCESS, QV_FAULT_ONCE), S_OK);
    }
    if (c.fileCall) {
      ASSERT_TRUE(QvFileFaultFailCall(c.fileCall, 1, ERROR_HANDLE_DISK_FULL, QV_FILE_FAULT_ONCE));
    }
    DriverResult result = resultOk;
    EXPECT_FALSE(engine->ReadNext(&result));
    EXPECT_EQ(result, resultErrorText);
    EXPECT_EQ(engine->errorText(), c.text);
    QvFaultReset();
    QvFileFaultReset();
    // The first message's text is lost with its record; the others come whole, the long one where
    // the lost one would have been.
    const std::vector<Record> rest = engine->ReadAll(&result);
    ASSERT_EQ(result, resultOk);
    ASSERT_EQ(rest.size(), 2u);
    EXPECT_EQ(std::get<std::string>(rest[1].flat.at("Item Text")), std::string(65534, 'x'));
    EXPECT_EQ(uint32_t{engine->LastMemoReference("Item Text")->offset}, 0u);
  }
}

TEST_F(MemoTest, ATextThatCannotBeReadBackIsAFailureNotAnEmptyText) {
  ASSERT_EQ(engine->Query({{"Item Text"}, {}}), resultOk);
  engine->FetchMemoTexts(false);
  ASSERT_TRUE(engine->ReadNext());
  const MemoReference reference = *engine->LastMemoReference("Item Text");
  for (const char* call : {"ReadFile", "SetFilePointer"}) {
    SCOPED_TRACE(call);
    ASSERT_TRUE(QvFileFaultFailCall(call, 1, ERROR_READ_FAULT, QV_FILE_FAULT_ONCE));
    char* text = reinterpret_cast<char*>(&temporary);
    EXPECT_EQ(
        engine->exports().SQLFetchPersistentMemoField(engine->Handle(), &reference, &text, nullptr),
        resultErrorText);
    EXPECT_EQ(text, nullptr);
    QvFileFaultReset();
    ASSERT_EQ(
        engine->exports().SQLFetchPersistentMemoField(engine->Handle(), &reference, &text, nullptr),
        resultOk);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "First body");
    engine->exports().SQLFreePersistentMemoField(nullptr, &text, nullptr);
  }
}

struct ReferenceCase {
  uint16_t kind;
  uint32_t length;
  DriverResult result;
  bool text;
};

TEST_F(MemoTest, OnlyReferencesOfKindElevenWithALengthFetchAText) {
  ASSERT_EQ(engine->Query({{"Item Text"}, {}}), resultOk);
  ASSERT_TRUE(engine->ReadNext());
  const ReferenceCase cases[] = {
      {11, 5, resultOk, true},
      {11, 0, resultOk, false},
      {12, 5, resultBadValue, false},
      {0, 5, resultBadValue, false},
  };
  for (const ReferenceCase& c : cases) {
    const MemoReference reference = {c.kind, c.length, 0};
    char* text = reinterpret_cast<char*>(&temporary);
    EXPECT_EQ(
        engine->exports().SQLFetchPersistentMemoField(engine->Handle(), &reference, &text, nullptr),
        c.result)
        << c.kind;
    EXPECT_EQ(text != nullptr, c.text) << c.kind;
    if (text != nullptr) {
      EXPECT_STREQ(text, "First");
    }
    EXPECT_EQ(engine->exports().SQLFreePersistentMemoField(nullptr, &text, nullptr), resultOk);
    EXPECT_EQ(text, nullptr);
  }
}

TEST_F(MemoTest, ALongTextWantedOnlyInTheRecurringRecordHasNoForm) {
  ASSERT_EQ(engine->Query({{"Subject"}, {"Item Text"}}), resultOk);
  EXPECT_EQ(MemoFiles(temporary), std::vector<std::string>{});
  DriverResult result = resultOk;
  EXPECT_FALSE(engine->ReadNext(&result));
  EXPECT_EQ(result, resultBadValue);
}

}  // namespace
}  // namespace qv::testing

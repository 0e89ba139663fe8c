// Store descriptions through the exported load and dump: every kind of value comes back as it
// was written, times in UTC, binaries as text or base64, folder references resolved and found
// again, and the loaded store holds the bytes the description gave.
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "description/store_json_format.h"
#include "mapi/qv_admin.h"
#include "mapi/qv_fault.h"
#include "qv/config.h"
#include "temp_home.h"

namespace qv::store {
namespace {

using nlohmann::json;

// Builds the smallest description the tests need: profile "Values" with default store "S", whose
// folder "F" holds one message and a subfolder "G". LoadAndDump relies on the profile name,
// MessageProperties on the message's position, and the reference test on the path "F@G".
json Description(const json& properties, const json& named = json::array()) {
  json message = {{"properties", properties}};
  // Left out when empty, so that the message carries no such member at all.
  if (!named.empty()) message["named"] = named;
  return {{"version", 1},
          {"profile", {{"name", "Values"}}},
          {"stores",
           {{{"name", "S"},
             {"default", true},
             {"folders",
              {{{"name", "F"}, {"messages", {message}}, {"folders", {{{"name", "G"}}}}}}}}}}};
}

// Loads `description`, dumps it, and answers the dump (null on failure).
json LoadAndDump(const json& description) {
  // No profile name is passed, so the load takes "Values" from the description, and the dump below
  // asks for that name. Tests that call this in a loop load over the profile of the round before.
  LPSTR error = nullptr;
  HRESULT hr = QvLoadDescription(description.dump().c_str(), nullptr, nullptr, &error);
  EXPECT_EQ(hr, S_OK) << (error != nullptr ? error : "");
  MAPIFreeBuffer(error);
  if (FAILED(hr)) return nullptr;
  LPSTR text = nullptr;
  hr = QvDumpDescription("Values", &text, &error);
  EXPECT_EQ(hr, S_OK) << (error != nullptr ? error : "");
  MAPIFreeBuffer(error);
  json dumped = json::parse(text);
  MAPIFreeBuffer(text);
  return dumped;
}

json MessageProperties(const json& dump) {
  return dump["stores"][0]["folders"][0]["messages"][0]["properties"];
}

// The low half of each tag selects the type, so 0x66000002 is a PT_I2 and 0x66111003 a
// multi-valued PT_LONG. The result must equal the input, so every value is written here in the
// form the dumper chooses: readable bytes as "text", others as "base64", and a known tag by its
// name.
TEST(StoreDescriptionTest, EveryValueTypeComesBackAsWritten) {
  // The JSON library makes an object of a braced list when each element is a pair that starts with
  // a string, and an array otherwise. The empty list needs json::array(), as empty braces would
  // not give an array. 0.5 is exact even in a 32-bit float, so PT_R4 loses nothing.
  const json properties = {
      {"0x66000002", -32768},
      {"0x66010003", 2147483647},
      {"0x66020014", -9223372036854775807LL},
      {"0x66030006", 1234567890123LL},
      {"0x66040004", 0.5},
      {"0x66050005", 3.141592653589793},
      {"0x66060007", 45000.25},
      {"0x6607000B", true},
      {"0x66080040", "1601-01-01T00:00:00Z"},
      {"0x66090040", "2024-02-29T23:59:59.1234567Z"},
      {"0x660A001E", "Grüße, 東京 and \"quotes\"\r\nline two"},
      {"0x660B001F", "wide text ä"},
      {"0x660C0048", "{00020329-0000-0000-C000-000000000046}"},
      {"0x660D0102", {{"text", "plain bytes\tand a tab"}}},
      {"0x660E0102", {{"base64", "AAEC/w=="}}},
      {"0x660F0102", {{"text", ""}}},
      {"0x6610101E", {"one", "two", ""}},
      {"0x66111003", {1, -2, 3}},
      {"0x66121102", {{{"text", "a"}}, {{"base64", "AA=="}}}},
      {"0x66131040", {"2001-01-01T00:00:00Z"}},
      {"0x66141005", json::array()},
      {"PR_MESSAGE_FLAGS", 1},
  };
  // Covers both kinds of identity, by string and by number, and both ways of writing the set, by
  // its known name and as a GUID.
  const json named = {
      {{"set", "PS_PUBLIC_STRINGS"},
       {"name", "Keywords"},
       {"type", "PT_MV_STRING8"},
       {"value", {"a", "b"}}},
      {{"set", "PS_PUBLIC_STRINGS"}, {"name", "Title"}, {"type", "PT_STRING8"}, {"value", "T"}},
      {{"set", "{11112222-3333-4444-5566-778899AABBCC}"},
       {"id", 33025},
       {"type", "PT_LONG"},
       {"value", 7}},
  };
  const json dump = LoadAndDump(Description(properties, named));
  ASSERT_FALSE(dump.is_null());
  // Object members are compared whatever their order, but the array of named properties below must
  // also come back in the same order.
  EXPECT_EQ(MessageProperties(dump), properties);
  EXPECT_EQ(dump["stores"][0]["folders"][0]["messages"][0]["named"], named);
}

TEST(StoreDescriptionTest, ZonedTimesAreKeptAsTheSameInstantInUtc) {
  struct Case {
    const char* written;
    const char* dumped;
  };
  // The offset is subtracted to reach UTC: 09:30 at +01:00 is 08:30, and 00:15 at -05:30 is 05:45.
  // The third case crosses into the next year, and the last drops the trailing zeros of the
  // fraction.
  const Case cases[] = {
      {"2024-03-01T09:30:00+01:00", "2024-03-01T08:30:00Z"},
      {"2024-03-01T00:15:00-05:30", "2024-03-01T05:45:00Z"},
      {"2023-12-31T23:00:00-02:00", "2024-01-01T01:00:00Z"},
      {"2024-03-01T09:30:00.5000000Z", "2024-03-01T09:30:00.5Z"},
  };
  for (const auto& c : cases) {
    const json dump = LoadAndDump(Description({{"PR_CLIENT_SUBMIT_TIME", c.written}}));
    ASSERT_FALSE(dump.is_null());
    EXPECT_EQ(MessageProperties(dump)["PR_CLIENT_SUBMIT_TIME"], c.dumped) << c.written;
  }
}

TEST(StoreDescriptionTest, FolderReferencesResolveToTheFolderAndDumpAsReferences) {
  // Covers a nested folder, a direct one and the top folder, written as the empty path. The second
  // gives no form, which stands for the plain entry identifier, and it must be dumped without one
  // too.
  const json properties = {
      {"0x70050102", {{"folder", "F@G"}, {"form", "withoutFlags"}}},
      {"0x70060102", {{"folder", "F"}}},
      {"0x70070102", {{"folder", ""}, {"form", "recordKeyAndEntryId"}}},
  };
  const json dump = LoadAndDump(Description(properties));
  ASSERT_FALSE(dump.is_null());
  EXPECT_EQ(MessageProperties(dump), properties);
}

TEST(StoreDescriptionTest, TimeTextsReadAndWriteTheirTicks) {
  struct Case {
    const char* text;
    int64_t ticks;  // 100-nanosecond intervals since 1601
  };
  // 1970 lies 134774 days after 1601; times 86400 seconds and 10,000,000 ticks this gives
  // 116444736000000000. The last case is 59.5 days into 2000 plus a single tick, so it tests the
  // leap day and the finest fraction at once.
  const Case cases[] = {
      {"1601-01-01T00:00:00Z", 0},
      {"1970-01-01T00:00:00Z", 116444736000000000},
      {"2000-01-01T00:00:00Z", 125911584000000000},
      {"2000-02-29T12:00:00.0000001Z", 125962992000000001},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(json_format::TicksFromTimeText(c.text), c.ticks) << c.text;
    EXPECT_EQ(json_format::TimeTextFromTicks(c.ticks), c.text);
  }
  // In order: a leap day in a common year, hour 24, a space for the T, no zone, a time before the
  // first tick, an eighth fraction digit and an offset that is too large.
  for (const char* bad : {"2023-02-29T00:00:00Z", "2024-01-01T24:00:00Z", "2024-01-01 00:00:00Z",
                          "2024-01-01T00:00:00", "1600-12-31T23:59:59Z",
                          "2024-01-01T00:00:00.12345678Z", "2024-01-01T00:00:00+15:00"}) {
    EXPECT_FALSE(json_format::TicksFromTimeText(bad)) << bad;
  }
}

TEST(StoreDescriptionTest, Base64AndPlainTextChoices) {
  struct Case {
    std::string bytes;
    std::string base64;
    bool plain;
  };
  // The first four go through each padding length. The NUL case gives its length, as the literal
  // would otherwise end at its first byte. Line breaks count as plain text, while a lone UTF-8
  // lead byte does not.
  const Case cases[] = {
      {"", "", true},
      {"f", "Zg==", true},
      {"fo", "Zm8=", true},
      {"foo", "Zm9v", true},
      {std::string("\0\x01", 2), "AAE=", false},
      {"line\r\n", "bGluZQ0K", true},
      {"\xC3\xA4", "w6Q=", true},
      {"\xC3", "ww==", false},
      {"\xED\xA0\x80", "7aCA", false},  // an encoded surrogate is not UTF-8
  };
  for (const auto& c : cases) {
    EXPECT_EQ(json_format::Base64FromBytes(c.bytes), c.base64);
    EXPECT_EQ(json_format::BytesFromBase64(c.base64), c.bytes);
    EXPECT_EQ(json_format::IsPlainText(c.bytes), c.plain) << c.base64;
  }
  // Padding only at the end, and no bits left over beside it.
  for (const char* bad : {"A", "AB=C", "A===", "****", "Zg==Zg==", "Zh=="}) {
    // In "Zg==" the g stands for 32, binary 100000, whose four spare low bits are zero. The h in
    // "Zh==" is 33, so a bit is left over and the text is refused.
    EXPECT_FALSE(json_format::BytesFromBase64(bad)) << bad;
  }
}

// Folders and address-book containers `depth` levels deep (a top-level one is level 1).
json Nested(const char* key, size_t depth) {
  json node = {{"name", "n"}};
  // Wraps from the inside out, once for each level above the first: depth 3 wraps twice, and depth
  // 1 returns the bare node. The right side is built completely before `node` is replaced.
  for (size_t level = depth; level > 1; --level) node = {{"name", "n"}, {key, {node}}};
  return node;
}

TEST(StoreDescriptionTest, FoldersAndContainersNestUpToTheirDepth) {
  struct Case {
    size_t depth;
    HRESULT result;
  };
  // Tests the limit itself and one level more, which catches a comparison that is off by one in
  // either direction.
  for (const Case c : {Case{json_format::kMaxDepth, S_OK},
                       Case{json_format::kMaxDepth + 1, MAPI_E_CORRUPT_DATA}}) {
    SCOPED_TRACE(c.depth);
    const json description = {
        {"version", 1},
        {"profile", {{"name", "Deep"}}},
        {"stores", {{{"name", "S"}, {"default", true}, {"folders", {Nested("folders", c.depth)}}}}},
        {"addressBook", {{"containers", {Nested("containers", c.depth)}}}}};
    LPSTR error = nullptr;
    EXPECT_EQ(QvLoadDescription(description.dump().c_str(), nullptr, nullptr, &error), c.result)
        << (error != nullptr ? error : "");
    MAPIFreeBuffer(error);
    // A refused description has loaded no profile that could be dumped.
    if (c.result != S_OK) continue;
    LPSTR text = nullptr;
    ASSERT_EQ(QvDumpDescription("Deep", &text, nullptr), S_OK);
    const json dumped = json::parse(text);
    MAPIFreeBuffer(text);
    // Only the described branches are compared, so anything else in the dump does not matter here.
    EXPECT_EQ(dumped["stores"][0]["folders"][0], description["stores"][0]["folders"][0]);
    EXPECT_EQ(dumped["addressBook"]["containers"][0], description["addressBook"]["containers"][0]);
  }
}

std::string SmallFixture() {
  std::ifstream in(qv::testing::SourceDir() / "tests" / "store" / "fixtures" / "small.json");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// No temporary file of a load is left anywhere in the data directory.
bool NoLoadingFiles() {
  // With an error code a missing directory gives an empty range instead of an exception, and the
  // answer is then true.
  std::error_code ec;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(config::DataDir(), ec)) {
    if (entry.path().filename().string().find(".loading-") != std::string::npos) return false;
  }
  return true;
}

// Fails one hook point of a load after the other: every run either fails with nothing written
// (no profile, no temporary files) or loads the whole fixture.
TEST(StoreDescriptionTest, LoadFailingAtAnyCallWritesNothing) {
  const std::string fixture = SmallFixture();
  QvFaultReset();
  LPSTR error = nullptr;
  // A run without faults counts the hook points. It uses another name, so that no profile "Swept"
  // exists when the sweep starts.
  ASSERT_EQ(QvLoadDescription(fixture.c_str(), "Counted", nullptr, &error), S_OK);
  const ULONG calls = QvFaultCallCount("*");
  ASSERT_GT(calls, 10u);
  // Every point of the first hundred calls, then an even spread over the rest.
  std::vector<ULONG> points;
  // With 1000 calls the points are 1 to 101, then every 26th (127, 153 and so on), since 1000 / 40
  // + 1 is 26. However many calls there are, at most 40 points follow the first 101.
  for (ULONG n = 1; n <= calls; n += n <= 100 ? 1 : calls / 40 + 1) points.push_back(n);
  for (ULONG n : points) {
    SCOPED_TRACE(n);
    // Starts the count afresh, so that `n` means the n-th call of the load below.
    QvFaultReset();
    ASSERT_EQ(QvFaultFailCall("*", n, MAPI_E_DISK_ERROR, QV_FAULT_ONCE), S_OK);
    const HRESULT hr = QvLoadDescription(fixture.c_str(), "Swept", nullptr, &error);
    // Disarms a fault the load did not reach, which could otherwise strike QvGetProfile or the
    // deletion.
    QvFaultReset();
    QvProfileSpec* spec = nullptr;
    const HRESULT found = QvGetProfile("Swept", &spec);
    // Success is allowed as well, because a load may get over a single failed call; the profile
    // must then be there.
    if (FAILED(hr)) {
      EXPECT_NE(error, nullptr);
      EXPECT_EQ(found, MAPI_E_NOT_FOUND);
    } else {
      EXPECT_EQ(found, S_OK);
      // The next round needs a clean start: a profile left here would be found after a failed load
      // and look like something it had written.
      ASSERT_EQ(QvDeleteProfile("Swept"), S_OK);
    }
    MAPIFreeBuffer(spec);
    MAPIFreeBuffer(error);
    error = nullptr;
    EXPECT_TRUE(NoLoadingFiles());
  }
}

std::string DumpText(const char* profile) {
  LPSTR text = nullptr;
  LPSTR error = nullptr;
  const HRESULT hr = QvDumpDescription(profile, &text, &error);
  EXPECT_EQ(hr, S_OK) << (error != nullptr ? error : "");
  // A failed dump is recorded above and gives an empty string, so a comparison in the caller fails
  // instead of the test crashing on null.
  std::string dumped = text != nullptr ? text : "";
  MAPIFreeBuffer(text);
  MAPIFreeBuffer(error);
  return dumped;
}

// Fails one hook point of an append after the other: every run either fails with the profile as
// it was, or adds everything.
TEST(StoreDescriptionTest, AppendFailingAtAnyCallChangesNothing) {
  const std::string fixture = SmallFixture();
  const std::filesystem::path file = config::DataDir() / "append.json";
  std::filesystem::create_directories(file.parent_path());
  // The stream is a temporary that ends with this statement, so the file is flushed and closed
  // before it is loaded. Its messages go to the top folder, to "Inbox" and to a subfolder, so an
  // append that stops halfway has several places to leave traces.
  std::ofstream(file) << R"({"version": 1, "stores": [{"name": "Personal Folders", "default": true,
      "messages": [{"properties": {"PR_SUBJECT_A": "Top"}}],
      "folders": [{"name": "Inbox", "messages": [{"properties": {"PR_SUBJECT_A": "One"}},
                                                 {"properties": {"PR_SUBJECT_A": "Two"}}],
                   "folders": [{"name": "Made", "messages": [{}]}]}]}]})";
  // ASSERT_EQ returns from the function it stands in, so a failure here leaves only the lambda.
  const auto reload = [&] {
    LPSTR error = nullptr;
    ASSERT_EQ(QvLoadDescription(fixture.c_str(), "Appended", nullptr, &error), S_OK);
  };
  reload();
  const std::string before = DumpText("Appended");
  QvFaultReset();
  LPSTR error = nullptr;
  ASSERT_EQ(QvLoadDescriptionFile(file.c_str(), "Appended", nullptr, &error, QV_LOAD_APPEND), S_OK)
      << (error != nullptr ? error : "");
  // Taken before the dump on the next line, whose own calls could be counted too.
  const ULONG calls = QvFaultCallCount("*");
  const std::string after = DumpText("Appended");
  // If appending changed nothing, the two outcomes checked in the sweep could not be told apart.
  ASSERT_NE(after, before);
  ASSERT_GT(calls, 10u);
  std::vector<ULONG> points;
  for (ULONG n = 1; n <= calls; n += n <= 100 ? 1 : calls / 40 + 1) points.push_back(n);
  for (ULONG n : points) {
    SCOPED_TRACE(n);
    // Puts the profile back to the state in `before`, whatever the last round did. It comes before
    // the fault is armed, so its own calls are neither counted nor made to fail.
    reload();
    QvFaultReset();
    ASSERT_EQ(QvFaultFailCall("*", n, MAPI_E_DISK_ERROR, QV_FAULT_ONCE), S_OK);
    const HRESULT hr =
        QvLoadDescriptionFile(file.c_str(), "Appended", nullptr, &error, QV_LOAD_APPEND);
    QvFaultReset();
    if (FAILED(hr)) {
      EXPECT_NE(error, nullptr);
      // The whole text is compared, so a single added message or folder would show.
      EXPECT_EQ(DumpText("Appended"), before);
    } else {
      // A run that succeeds in spite of the fault must have added everything, exactly as the run
      // without faults did.
      EXPECT_EQ(DumpText("Appended"), after);
    }
    MAPIFreeBuffer(error);
    error = nullptr;
  }
}

}  // namespace
}  // namespace qv::store

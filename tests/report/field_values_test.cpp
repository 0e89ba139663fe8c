// The values of every field type as qvreport writes them in JSON, CSV and the text table,
// compared with the values the store holds (as `qvstore dump` gives them back): integers stay
// integers, currency its exact decimal, times carry their time of day and the zone's offset.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "report_cli_harness.h"
#include "temp_home.h"

namespace qv::testing {
namespace {

using nlohmann::json;

// A folder form with a field of each MAPI type, and two messages: one in summer time, one in
// winter time (the test runs in Europe/Berlin).
const char kTyped[] = R"({"version": 1, "profile": {"name": "Typed"},
 "stores": [{"name": "Mailbox", "default": true, "folders": [{"name": "Values",
  "forms": [{"messageClass": "IPM.Note.Typed", "displayName": "Typed", "fields": [
    {"set": "PS_PUBLIC_STRINGS", "name": "Short", "type": "PT_I2", "displayName": "Short"},
    {"set": "PS_PUBLIC_STRINGS", "name": "Long", "type": "PT_LONG", "displayName": "Long"},
    {"set": "PS_PUBLIC_STRINGS", "name": "Float", "type": "PT_R4", "displayName": "Float"},
    {"set": "PS_PUBLIC_STRINGS", "name": "Double", "type": "PT_DOUBLE", "displayName": "Double"},
    {"set": "PS_PUBLIC_STRINGS", "name": "Big", "type": "PT_I8", "displayName": "Big"},
    {"set": "PS_PUBLIC_STRINGS", "name": "Money", "type": "PT_CURRENCY", "displayName": "Money"},
    {"set": "PS_PUBLIC_STRINGS", "name": "Flag", "type": "PT_BOOLEAN", "displayName": "Flag"},
    {"set": "PS_PUBLIC_STRINGS", "name": "When", "type": "PT_SYSTIME", "displayName": "When"},
    {"set": "PS_PUBLIC_STRINGS", "name": "Label", "type": "PT_STRING8", "displayName": "Label"},
    {"set": "PS_PUBLIC_STRINGS", "name": "Tags", "type": "PT_MV_STRING8", "displayName": "Tags"}]}],
  "messages": [
   {"properties": {"PR_MESSAGE_CLASS_A": "IPM.Note.Typed", "PR_SUBJECT_A": "one"}, "named": [
    {"set": "PS_PUBLIC_STRINGS", "name": "Short", "type": "PT_I2", "value": -12},
    {"set": "PS_PUBLIC_STRINGS", "name": "Long", "type": "PT_LONG", "value": 2147483647},
    {"set": "PS_PUBLIC_STRINGS", "name": "Float", "type": "PT_R4", "value": 0.5},
    {"set": "PS_PUBLIC_STRINGS", "name": "Double", "type": "PT_DOUBLE", "value": 1234.5678},
    {"set": "PS_PUBLIC_STRINGS", "name": "Big", "type": "PT_I8", "value": 1099511627776},
    {"set": "PS_PUBLIC_STRINGS", "name": "Money", "type": "PT_CURRENCY", "value": 123456789},
    {"set": "PS_PUBLIC_STRINGS", "name": "Flag", "type": "PT_BOOLEAN", "value": true},
    {"set": "PS_PUBLIC_STRINGS", "name": "When", "type": "PT_SYSTIME",
     "value": "2024-07-03T11:49:40Z"},
    {"set": "PS_PUBLIC_STRINGS", "name": "Label", "type": "PT_STRING8", "value": "Grüße"},
    {"set": "PS_PUBLIC_STRINGS", "name": "Tags", "type": "PT_MV_STRING8", "value": ["a", "b"]}]},
   {"properties": {"PR_MESSAGE_CLASS_A": "IPM.Note.Typed", "PR_SUBJECT_A": "two"}, "named": [
    {"set": "PS_PUBLIC_STRINGS", "name": "Short", "type": "PT_I2", "value": 0},
    {"set": "PS_PUBLIC_STRINGS", "name": "Long", "type": "PT_LONG", "value": -2147483648},
    {"set": "PS_PUBLIC_STRINGS", "name": "Float", "type": "PT_R4", "value": -0.25},
    {"set": "PS_PUBLIC_STRINGS", "name": "Double", "type": "PT_DOUBLE", "value": 0.1},
    {"set": "PS_PUBLIC_STRINGS", "name": "Big", "type": "PT_I8", "value": -42},
    {"set": "PS_PUBLIC_STRINGS", "name": "Money", "type": "PT_CURRENCY", "value": -5},
    {"set": "PS_PUBLIC_STRINGS", "name": "Flag", "type": "PT_BOOLEAN", "value": false},
    {"set": "PS_PUBLIC_STRINGS", "name": "When", "type": "PT_SYSTIME",
     "value": "2024-01-15T23:30:00Z"},
    {"set": "PS_PUBLIC_STRINGS", "name": "Label", "type": "PT_STRING8", "value": "plain"}]}]}]}]})";

const std::vector<std::string> kEnvironment = {"TZ=Europe/Berlin"};

class FieldValuesTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(LoadDescription(kTyped, TestHome() / "typed.store")); }

  ProgramRun Query(const std::vector<std::string>& more) {
    std::vector<std::string> arguments = {
        "query",
        "--profile",
        "Typed",
        "--table",
        "Mailbox@Values",
        "--fields",
        "Subject,Short,Long,Float,Double,Big,Money,Flag,When,Label,Tags",
        "--sort",
        "Subject"};
    arguments.insert(arguments.end(), more.begin(), more.end());
    return RunProgram("qvreport", arguments, kEnvironment);
  }
};

// The records of a CSV text, each a list of its cells (a quoted cell may hold line breaks).
std::vector<std::vector<std::string>> CsvRecords(const std::string& text) {
  std::vector<std::vector<std::string>> records;
  std::vector<std::string> cells(1);
  bool quoted = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (quoted && c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
      cells.back() += '"';
      ++i;
    } else if (c == '"') {
      quoted = !quoted;
    } else if (!quoted && c == ',') {
      cells.emplace_back();
    } else if (!quoted && c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      records.push_back(cells);
      cells.assign(1, std::string());
      ++i;
    } else {
      cells.back() += c;
    }
  }
  return records;
}

TEST_F(FieldValuesTest, EveryFieldTypeKeepsTheStoresValueInJsonCsvAndText) {
  // The store's own values, as it dumps them.
  ProgramRun dump = RunProgram("qvstore", {"dump", "--profile", "Typed"}, kEnvironment);
  ASSERT_EQ(dump.exitCode, 0) << dump.err;
  json messages = json::parse(dump.out)["stores"][0]["folders"][0]["messages"];
  auto stored = [&](size_t message, const std::string& name) {
    for (const json& p : messages[message]["named"])
      if (p["name"] == name) return p["value"];
    return json();
  };

  struct {
    const char* field;
    size_t message;  // 0 "one", 1 "two"
    const char* type;
    json store;           // the value the store holds
    const char* written;  // the JSON value, as written
    const char* text;     // the CSV cell, and the text table's with --date-format iso
  } cases[] = {
      {"Short", 0, "number", -12, "-12", "-12"},
      {"Short", 1, "number", 0, "0", "0"},
      {"Long", 0, "number", 2147483647, "2147483647", "2147483647"},
      {"Long", 1, "number", -2147483648LL, "-2147483648", "-2147483648"},
      {"Float", 0, "number", 0.5, "0.5", "0.5"},
      {"Float", 1, "number", -0.25, "-0.25", "-0.25"},
      {"Double", 0, "number", 1234.5678, "1234.5678", "1234.5678"},
      {"Double", 1, "number", 0.1, "0.1", "0.1"},
      {"Big", 0, "number", 1099511627776LL, "1099511627776", "1099511627776"},
      {"Big", 1, "number", -42, "-42", "-42"},
      // Currency in units of 1/10,000.
      {"Money", 0, "currency", 123456789, "12345.6789", "12345.6789"},
      {"Money", 1, "currency", -5, "-0.0005", "-0.0005"},
      {"Flag", 0, "boolean", true, "true", "TRUE"},
      {"Flag", 1, "boolean", false, "false", "FALSE"},
      // UTC in the store; local time with its offset in the report, summer and winter.
      {"When", 0, "datetime", "2024-07-03T11:49:40Z", "\"2024-07-03T13:49:40+02:00\"",
       "2024-07-03T13:49:40+02:00"},
      {"When", 1, "datetime", "2024-01-15T23:30:00Z", "\"2024-01-16T00:30:00+01:00\"",
       "2024-01-16T00:30:00+01:00"},
      {"Label", 0, "text", "Grüße", "\"Grüße\"", "Grüße"},
      {"Tags", 1, "text", json(), "null", ""},
  };

  ProgramRun jsonRun = Query({"--format", "json"});
  ASSERT_EQ(jsonRun.exitCode, 0) << jsonRun.err;
  json doc = json::parse(jsonRun.out);
  ProgramRun csvRun = Query({"--format", "csv"});
  ASSERT_EQ(csvRun.exitCode, 0) << csvRun.err;
  auto csv = CsvRecords(csvRun.out);
  ProgramRun textRun = Query({"--date-format", "iso"});
  ASSERT_EQ(textRun.exitCode, 0) << textRun.err;

  ASSERT_EQ(doc["rows"].size(), 2u) << jsonRun.out;
  for (auto& c : cases) {
    SCOPED_TRACE(std::string(c.field) + " of message " + std::to_string(c.message));
    EXPECT_EQ(stored(c.message, c.field), c.store);
    // The column's type, and the value token for token (an integer is not 922.0).
    for (const json& column : doc["columns"])
      if (column["name"] == c.field) {
        EXPECT_EQ(column["type"], c.type);
      }
    const json& value = doc["rows"][c.message][c.field];
    std::string token = std::string("\"") + c.field + "\":" + c.written;
    EXPECT_NE(jsonRun.out.find(token), std::string::npos) << token << "\n" << jsonRun.out;
    if (c.store.is_number_integer() && std::string(c.type) == "number") {
      EXPECT_TRUE(value.is_number_integer()) << value;
    }
    // CSV: the header names the columns; row 1 + message holds the value.
    ASSERT_EQ(csv.size(), 3u) << csvRun.out;
    auto column = std::find(csv[0].begin(), csv[0].end(), c.field) - csv[0].begin();
    ASSERT_LT(static_cast<size_t>(column), csv[1 + c.message].size()) << csvRun.out;
    EXPECT_EQ(csv[1 + c.message][static_cast<size_t>(column)], c.text) << csvRun.out;
    if (*c.text) {
      EXPECT_NE(textRun.out.find(c.text), std::string::npos) << textRun.out;
    }
  }
  // A multi-valued text is one memo text, its values on lines of their own.
  EXPECT_EQ(doc["rows"][0]["Tags"], "a\nb");
  EXPECT_EQ(csv[1].back(), "a\nb");
}

TEST_F(FieldValuesTest, DateFormatsForPeopleAndTheirRefusal) {
  struct {
    std::vector<std::string> arguments;
    int code;
    const char* shown;
  } cases[] = {
      {{}, 0, "2024/07/03  13:49:40"},
      {{"--date-format", "iso"}, 0, "2024-07-03T13:49:40+02:00"},
      {{"--date-format", "%d.%m.%Y %H:%M %z"}, 0, "03.07.2024 13:49 +0200"},
      {{"--date-format", "%d.%m.%Y %H:%M %z"}, 0, "16.01.2024 00:30 +0100"},
      {{"--date-format", "%d.%m.%Y", "--format", "html"}, 0, "<td>03.07.2024</td>"},
      {{"--date-format", "day"}, 2, "--date-format takes iso or a pattern"},
  };
  for (auto& c : cases) {
    ProgramRun run = Query(c.arguments);
    EXPECT_EQ(run.exitCode, c.code) << run.err;
    EXPECT_NE((run.out + run.err).find(c.shown), std::string::npos) << c.shown << "\n"
                                                                    << run.out << run.err;
  }
}

}  // namespace
}  // namespace qv::testing

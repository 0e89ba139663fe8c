// The small options of qvreport and qvstore that users reach for: --version, profiles, --limit,
// run --where, listings as JSON and CSV, --format in any case, and the --confirm-limit range; over
// the fixture's profile "Reports" (tests/report/fixtures/mail.json).
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>

#include "report_cli_harness.h"
#include "temp_home.h"

namespace qv::testing {
namespace {

using nlohmann::json;

// Runs qvreport and qvstore with the arguments a user would type and judges them by exit code,
// standard output and error text. Each test starts by loading the mail fixture into a store under
// the test home, and most then go through a helper that queries the Inbox table of that profile.
// Expected rows are seldom written out: a second run, phrased another way or without the option,
// supplies them, so most tests do not depend on the fixture's exact messages. Exit code 2 stands
// throughout for arguments the program refuses.
class CommandOptionsTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(LoadFixture("mail.json", TestHome() / "mail.store")); }

  // The caller's arguments follow the fixed ones, and the exit code is left for the caller to
  // check.
  ProgramRun Query(std::vector<std::string> arguments) {
    std::vector<std::string> all = {"query", "--profile", "Reports", "--table", "Mailbox@Inbox"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    return RunProgram("qvreport", all);
  }

  // The subjects of a JSON report's rows, in order.
  static std::vector<std::string> Subjects(const ProgramRun& run) {
    // The run must have printed JSON, since parse throws on anything else, and its --fields must
    // include Subject, because a const row cannot be indexed by a key it lacks.
    std::vector<std::string> subjects;
    json doc = json::parse(run.out);
    for (const json& row : doc["rows"]) subjects.push_back(row["Subject"]);
    return subjects;
  }

  TempDir dir_;
};

TEST_F(CommandOptionsTest, EveryProgramTellsItsVersion) {
  for (const char* program : {"qvreport", "qvstore"}) {
    ProgramRun run = RunProgram(program, {"--version"});
    EXPECT_EQ(run.exitCode, 0) << program << run.err;
    // Searching backwards from position 0 can match only at the start, so 0 means the output
    // begins with the program's name and a space.
    EXPECT_EQ(run.out.rfind(std::string(program) + " ", 0), 0u) << run.out;
    // The size is tested first so that the index exists: "qvreport " is 9 characters, so out[9],
    // the first after the space, is read only when the output has at least 10.
    EXPECT_TRUE(run.out.size() > std::string(program).size() + 1 &&
                std::isdigit(static_cast<unsigned char>(run.out[std::string(program).size() + 1])))
        << run.out;
  }
}

TEST_F(CommandOptionsTest, ProfilesAreListedWithTheDefaultMarked) {
  // The default flag here belongs to the store, not to the profile. The profile is loaded after
  // "Reports" but sorts before it, so load order cannot produce the expected listing.
  ASSERT_TRUE(LoadDescription(R"({"version": 1, "profile": {"name": "Another"},
                                  "stores": [{"name": "S", "default": true, "folders": []}]})",
                              TestHome() / "another.store"));
  ProgramRun before = RunProgram("qvreport", {"profiles"});
  ASSERT_EQ(before.exitCode, 0) << before.err;
  // Without one set, the first by name is the default.
  EXPECT_EQ(before.out, "Another  (default)\nReports\n");
}

TEST_F(CommandOptionsTest, LimitTakesTheFirstRowsAfterSorting) {
  ProgramRun all = Query({"--fields", "Subject", "--sort", "Subject:desc", "--format", "json"});
  ASSERT_EQ(all.exitCode, 0) << all.err;
  std::vector<std::string> sorted = Subjects(all);
  // With more than three rows the limit really cuts something, and begin() + 3 below stays in
  // range.
  ASSERT_GT(sorted.size(), 3u);
  ProgramRun three =
      Query({"--fields", "Subject", "--sort", "Subject:desc", "--limit", "3", "--format", "json"});
  ASSERT_EQ(three.exitCode, 0) << three.err;
  // Cutting before sorting would give the first three rows read, put in order, rather than the top
  // three of the full sort.
  EXPECT_EQ(Subjects(three), std::vector<std::string>(sorted.begin(), sorted.begin() + 3));
  EXPECT_EQ(json::parse(three.out)["count"], 3);
  // Without sort keys: the first rows read; beyond the row count: every row.
  ProgramRun unsorted = Query({"--fields", "Subject", "--format", "json"});
  ProgramRun two = Query({"--fields", "Subject", "--limit", "2", "--format", "json"});
  ASSERT_EQ(two.exitCode, 0) << two.err;
  std::vector<std::string> read = Subjects(unsorted);
  EXPECT_EQ(Subjects(two), std::vector<std::string>(read.begin(), read.begin() + 2));
  EXPECT_EQ(Subjects(Query({"--fields", "Subject", "--sort", "Subject:desc", "--limit", "1000",
                            "--format", "json"})),
            sorted);
  // The count is taken after the limit, and is all that is printed.
  EXPECT_EQ(Query({"--limit", "2", "--count"}).out, "2\n");
  // Zero is refused too; it does not mean "no limit".
  for (const char* bad : {"0", "-1", "x"}) EXPECT_EQ(Query({"--limit", bad}).exitCode, 2) << bad;
}

TEST_F(CommandOptionsTest, RunWhereIsAndedWithTheReportsOwnFormula) {
  const std::string report = dir_.file("important.rpt");
  ProgramRun made =
      RunProgram("qvreport", {"new", "--profile", "Reports", "--table", "Mailbox@Inbox", "--fields",
                              "Subject,Importance", "--sort", "Subject", "--where",
                              "{Importance} > 0", "-o", report});
  ASSERT_EQ(made.exitCode, 0) << made.err;
  // Here the field carries its table's name, {Inbox.Importance}, whereas the report was made with
  // plain {Importance}. Of the values 0, 1 and 2, the report's formula drops 0 and this one drops
  // 2, which leaves 1.
  ProgramRun both = RunProgram(
      "qvreport", {"run", report, "--where", "{Inbox.Importance} < 2", "--format", "json"});
  ASSERT_EQ(both.exitCode, 0) << both.err;
  ProgramRun expected = Query({"--fields", "Subject", "--sort", "Subject", "--where",
                               "{Importance} > 0 and {Importance} < 2", "--format", "json"});
  ASSERT_EQ(expected.exitCode, 0) << expected.err;
  EXPECT_EQ(Subjects(both), Subjects(expected));
  // Two empty lists would also compare equal, so the match above counts only if rows came back.
  EXPECT_FALSE(Subjects(both).empty());
  // The report's own formula still holds: its rows are fewer than those of --where alone.
  ProgramRun alone =
      Query({"--fields", "Subject", "--where", "{Importance} < 2", "--format", "json"});
  EXPECT_LT(Subjects(both).size(), Subjects(alone).size());
  // A --where that does not parse is bad usage, whatever the report holds.
  ProgramRun bad = RunProgram("qvreport", {"run", report, "--where", "{Inbox.Subject} ="});
  EXPECT_EQ(bad.exitCode, 2) << bad.err;
  // Positions count from 1: "{Inbox.Subject} =" is 17 characters long, so 18 is just past its end,
  // where the right-hand side should begin.
  EXPECT_EQ(bad.err.rfind("qvreport: in --where, at position 18: expected a field", 0), 0u)
      << bad.err;
}

TEST_F(CommandOptionsTest, ListingsAsJsonAndCsvHoldWhatTheTextHolds) {
  ProgramRun text = RunProgram("qvreport", {"tables", "--profile", "Reports"});
  ProgramRun asJson =
      RunProgram("qvreport", {"tables", "--profile", "Reports", "--format", "json"});
  ProgramRun asCsv = RunProgram("qvreport", {"tables", "--profile", "Reports", "--format", "CSV"});
  ASSERT_EQ(asJson.exitCode, 0) << asJson.err;
  ASSERT_EQ(asCsv.exitCode, 0) << asCsv.err;
  std::string fromJson, fromCsv;
  json tables = json::parse(asJson.out);
  // The text listing is one table name a line, so the names are joined in that form to compare
  // both content and order.
  for (const json& t : tables) fromJson += t["table"].get<std::string>() + "\n";
  EXPECT_EQ(fromJson, text.out);
  std::istringstream csv(asCsv.out);
  std::string line;
  std::getline(csv, line);
  // CSV lines end in CR LF and getline removes only the line feed, so the carriage return is still
  // there; the loop below cuts it from each row.
  EXPECT_EQ(line, "Table\r");
  while (std::getline(csv, line)) fromCsv += line.substr(0, line.size() - 1) + "\n";
  EXPECT_EQ(fromCsv, text.out);

  ProgramRun fields = RunProgram("qvreport", {"fields", "--profile", "Reports", "--table",
                                              "Mailbox@Inbox", "--format", "json"});
  ASSERT_EQ(fields.exitCode, 0) << fields.err;
  json listed = json::parse(fields.out);
  // Stays false if no field has the name, so a missing field fails as a wrong type or length does.
  bool memo = false;
  for (const json& f : listed)
    if (f["name"] == "Item Text") memo = f["type"] == "memo" && f["length"] == 10;
  EXPECT_TRUE(memo) << fields.out;
  ProgramRun fieldsCsv = RunProgram("qvreport", {"fields", "--profile", "Reports", "--table",
                                                 "Mailbox@Inbox", "--format", "csv"});
  EXPECT_EQ(fieldsCsv.out.rfind("Name,Type,Length\r\n", 0), 0u) << fieldsCsv.out;
  // The line breaks on both sides make this match a whole row, not the tail of a longer name or
  // the start of a longer length.
  EXPECT_NE(fieldsCsv.out.find("\r\nItem Text,memo,10\r\n"), std::string::npos) << fieldsCsv.out;
  EXPECT_EQ(RunProgram("qvreport", {"tables", "--format", "xml"}).exitCode, 2);
}

TEST_F(CommandOptionsTest, FormatNamesAreReadInAnyCase) {
  for (const char* name : {"JSON", "Json", "json"}) {
    ProgramRun run = Query({"--fields", "Subject", "--format", name});
    ASSERT_EQ(run.exitCode, 0) << name << run.err;
    // Parsing proves the output is JSON whichever way the name was written.
    EXPECT_TRUE(json::parse(run.out).contains("rows")) << name;
  }
}

TEST_F(CommandOptionsTest, ConfirmLimitBeyondSixteenBitsIsRefusedWithTheReason) {
  struct {
    const char* limit;
    // 65535 is the largest 16-bit value and 65536 the first beyond it. "12x" must be refused
    // whole, not read as 12.
    int code;
  } cases[] = {{"65535", 0}, {"0", 0}, {"65536", 2}, {"100000", 2}, {"-1", 2}, {"12x", 2}};
  for (auto& c : cases) {
    ProgramRun run = Query({"--confirm-limit", c.limit, "--yes", "--count"});
    EXPECT_EQ(run.exitCode, c.code) << c.limit << run.err;
    if (c.code == 2) {
      // Negative and malformed values must give this same reason, not just those that are too
      // large.
      EXPECT_NE(run.err.find("--confirm-limit: takes 0 to 65535: the driver's question counts "
                             "rows in 16 bits"),
                std::string::npos)
          << run.err;
    }
  }
}

}  // namespace
}  // namespace qv::testing

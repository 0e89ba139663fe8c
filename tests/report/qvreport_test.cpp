// qvreport from end to end: the real driver (libqvmapi.so) over the MAPI stand-in, on a store
// loaded from tests/report/fixtures/mail.json (profile "Reports", "Mailbox@Inbox" with ten
// messages, "Address Book@Contacts" with three of their senders).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "report_cli_harness.h"
#include "temp_home.h"

namespace qv::testing {
namespace {

using nlohmann::json;

// Runs the qvreport program as a child process and checks its exit code, its two output streams
// and the files it leaves. SetUp loads the fixture's store for each test; many expected values
// come from SQL run directly on that store, so the program is compared with a separate reading of
// the same data, while other outputs are pinned as literal text. Query and QueryArguments build
// the usual command line on the Inbox. Failures and dialog answers are brought about through
// environment variables, and tests that need other data load or generate it before their runs.
constexpr char kInbox[] = "Mailbox@Inbox";

// Reads the bytes unchanged, so line ends and binary report files compare exactly. A file that
// cannot be opened gives an empty string, which then fails a comparison with known content.
std::string FileText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The stream is a temporary that closes at the end of the statement, so the text is on disk before
// a program started next reads it. An existing file is replaced, not appended to.
void WriteText(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// The names in a directory, sorted.
std::vector<std::string> Names(const std::filesystem::path& directory) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory))
    names.push_back(entry.path().filename().string());
  // A directory is read in no particular order; sorting lets the tests compare with a literal
  // list. Hidden files are listed too, so a leftover temporary file shows up whatever its name.
  std::sort(names.begin(), names.end());
  return names;
}

// Holds the path of the loaded store, which DirectCount and the tests' own SQL read. SetUp sets it
// before loading; if the load fails, its fatal assertion keeps the test body from running.
class QvreportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    store_ = TestHome() / "mail.store";
    ASSERT_TRUE(LoadFixture("mail.json", store_));
  }

  // qvreport query on the Inbox of the fixture's profile.
  ProgramRun Query(std::vector<std::string> arguments,
                   const std::vector<std::string>& environment = {}) {
    return RunProgram("qvreport", QueryArguments(std::move(arguments)), environment);
  }

  // Puts the caller's options after the table, so a test can add any of query's options but need
  // not repeat the profile. Tests that start the program themselves, with another table or in the
  // background, use this list directly instead of Query.
  std::vector<std::string> QueryArguments(std::vector<std::string> arguments,
                                          const char* table = kInbox) {
    std::vector<std::string> all = {"query", "--profile", "Reports", "--table", table};
    all.insert(all.end(), arguments.begin(), arguments.end());
    return all;
  }

  // Makes the report file `path` with `new`.
  void MakeReport(const std::string& path) {
    // The assertion below needs a function that returns void. When it fails it ends this helper
    // and marks the test as failed, but the calling test goes on.
    ProgramRun made = RunProgram("qvreport", {"new", "--profile", "Reports", "--table", kInbox,
                                              "--fields", "From,Subject", "-o", path});
    ASSERT_EQ(made.exitCode, 0) << made.err;
  }

  // The number of Inbox messages the store itself selects with an SQL condition on its columns.
  long DirectCount(const std::string& condition) {
    // The condition stands in parentheses because it may hold an OR: without them, "instr(subject,
    // 'report') > 0 OR importance = 0" would also count messages of other folders. An empty result
    // gives -1, which no real count equals.
    auto rows = QueryStore(store_,
                           "SELECT count(*) FROM messages m JOIN folders f ON m.folder = f.id "
                           "WHERE f.name = 'Inbox' AND m.associated = 0 AND (" +
                               condition + ")");
    return rows.empty() ? -1 : std::stol(rows[0]);
  }

  std::filesystem::path store_;
};

// A selection, the same selection over the store's own columns, and how many of its top-level
// terms the driver takes.
struct SelectionCase {
  // The formula as a user would type it, in qvreport's own syntax with fields in braces.
  const char* formula;
  // The matching SQL condition, handed to DirectCount. It is a std::string because some cases
  // append a time computed when the test runs.
  std::string sql;
  // Compared with the number of "passed down: " entries that --explain writes to standard error.
  int passedDown;
};

TEST_F(QvreportTest, QuerySelectsExactlyWhatTheStoreSelects) {
  // The store keeps delivery times as numbers, so the SQL needs the instants as ticks. The
  // formulas write the same instants as text; the two agree because the runs work at offset
  // +00:00, as the pinned CSV further down shows.
  const std::string march5 = std::to_string(TicksOfUtc(2024, 3, 5, 0, 0, 0));
  const std::string march7 = std::to_string(TicksOfUtc(2024, 3, 7, 13, 5, 9));
  // In these cases a plain comparison of a field with a constant is passed down, and two joined by
  // a top-level "and" count as two. A top-level "or", LowerCase, "in", "like" and "not IsNull"
  // count as none, so "not IsNull( {From} ) and {Importance} <> 1" gives 1. The rows must be right
  // either way, since what is not passed down still has to be applied.
  const SelectionCase cases[] = {
      {"{Importance} = 2", "importance = 2", 1},
      {"{Inbox.Importance} >= 1 and {From} = \"Bob Baker\"",
       "importance >= 1 AND sender_name = 'Bob Baker'", 2},
      {"{Importance} <> 1", "importance <> 1", 1},
      {"{Size} > 0 and {Importance} < 2", "size > 0 AND importance < 2", 2},
      {"{Received} > \"2024/03/05  00:00:00\"", "delivery_time > " + march5, 1},
      {"{Received} <= \"2024/03/07  13:05:09\"", "delivery_time <= " + march7, 1},
      {"{Received} = \"2024/03/07  13:05:09\"", "delivery_time = " + march7, 1},
      {"LowerCase( {Subject} ) startswith LowerCase( \"RE:\" )", "lower(subject) LIKE 're:%'", 0},
      {"not IsNull( {From} ) and {Importance} <> 1", "sender_name IS NOT NULL AND importance <> 1",
       1},
      {"( \"report\" in {Subject} )\r\nor ( {Importance} = 0 )",
       "instr(subject, 'report') > 0 OR importance = 0", 0},
      {"{Subject} = \"Say \" + '\"' + \"hi\" + '\"'", "subject = 'Say \"hi\"'", 1},
      {"{Subject} like \"*or*\"", "subject GLOB '*or*'", 0},
  };
  // Date-time fields read as dates (day numbers, widened when passed down) and as text (exact).
  for (const char* datesAsText : {"", "--dates-as-text"})
    for (const SelectionCase& c : cases) {
      std::vector<std::string> arguments = {"--where", c.formula, "--count", "--explain"};
      // The empty string stands for the run without the option. It is not pushed, because it would
      // reach the program as an empty argument of its own.
      if (*datesAsText) arguments.push_back(datesAsText);
      ProgramRun run = Query(arguments);
      ASSERT_EQ(run.exitCode, 0) << c.formula << " " << datesAsText << "\n" << run.err;
      long expected = DirectCount(c.sql);
      EXPECT_EQ(std::stol(run.out), expected) << c.formula << " " << datesAsText << "\n" << run.err;
      size_t passed = 0;
      // Each search starts one character after the last hit, so every entry is counted once and
      // the loop ends at npos.
      for (size_t at = run.err.find("passed down: "); at != std::string::npos;
           at = run.err.find("passed down: ", at + 1))
        ++passed;
      EXPECT_EQ(static_cast<int>(passed), c.passedDown) << c.formula << "\n" << run.err;
      EXPECT_NE(run.err.find("rows selected by the engine: " + std::to_string(expected)),
                std::string::npos)
          << run.err;
    }
}

TEST_F(QvreportTest, ConditionsPassedDownNarrowWhatTheDriverReads) {
  ProgramRun run = Query({"--where", "{Importance} = 2", "--count", "--explain"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  long selected = DirectCount("importance = 2");
  // The driver itself must count only the matching rows, 3 of the Inbox's 10 for importance 2,
  // rather than leave the narrowing to the engine. The newline in the searched text keeps a count
  // of 3 from matching 30.
  EXPECT_NE(run.err.find("rows counted by the driver: " + std::to_string(selected) + "\n"),
            std::string::npos)
      << run.err;
}

TEST_F(QvreportTest, AReportMadeWithNewGivesTheRowsOfItsQuery) {
  TempDir dir;
  // The position in this list names the report file, and the show checks after the loop read
  // made0.rpt and made1.rpt, so a new query belongs at the end. The second entry of each query is
  // its field list, used to label a failure.
  const std::vector<std::vector<std::string>> queries = {
      {"--fields", "From,Subject,Importance", "--where", "{Inbox.Importance} >= 1", "--sort",
       "Subject:desc", "--group", "From"},
      {"--fields", "Subject,Company Name", "--sum", "Importance", "--link", "Address Book@Contacts",
       "--on", "Sender Email Address=E-mail Address", "--sort", "Received"},
      {"--fields", "Subject,Received", "--where", "{Received} >= \"2024/03/04\"", "--group",
       "Day({Received}):desc", "--dates-as-text"},
  };
  for (size_t i = 0; i < queries.size(); ++i) {
    const std::vector<std::string>& query = queries[i];
    const std::string report = dir.file("made" + std::to_string(i) + ".rpt");
    std::vector<std::string> make = {"new",  "--profile", "Reports", "--table",
                                     kInbox, "--output",  report};
    make.insert(make.end(), query.begin(), query.end());
    ProgramRun made = RunProgram("qvreport", make);
    ASSERT_EQ(made.exitCode, 0) << made.err;

    // The same options go once to new and once straight to query. Any setting that the report file
    // lost or changed on the way would make the two CSV texts differ.
    std::vector<std::string> direct = {"--format", "csv"};
    direct.insert(direct.end(), query.begin(), query.end());
    ProgramRun fromQuery = Query(direct);
    ProgramRun fromReport = RunProgram("qvreport", {"run", report, "--format", "csv"});
    ASSERT_EQ(fromQuery.exitCode, 0) << fromQuery.err;
    ASSERT_EQ(fromReport.exitCode, 0) << fromReport.err;
    EXPECT_EQ(fromReport.out, fromQuery.out) << query[1];
    // Two empty outputs would also be equal; this makes sure that there was something to compare.
    EXPECT_GT(fromQuery.out.size(), 100u) << fromQuery.out;
  }

  ProgramRun shown = RunProgram("qvreport", {"show", dir.file("made0.rpt")});
  ASSERT_EQ(shown.exitCode, 0) << shown.err;
  for (const char* line :
       {"Table: \"Mailbox@Inbox\"", "Profile: \"Reports\"", "Alias in formulas: \"Inbox\"",
        "Columns: From, Subject, Importance", "Group 1: by {Inbox.From}",
        "Sort 1: {Inbox.Subject} descending", "Selection: {Inbox.Importance} >= 1"})
    EXPECT_NE(shown.out.find(line), std::string::npos) << line << "\n" << shown.out;
  shown = RunProgram("qvreport", {"show", dir.file("made1.rpt")});
  EXPECT_NE(shown.out.find("Linked table: \"Address Book@Contacts\""), std::string::npos)
      << shown.out;
  EXPECT_NE(shown.out.find("Summary: sum of {Inbox.Importance}"), std::string::npos) << shown.out;
}

TEST_F(QvreportTest, SortSpilledToDiskGivesTheSameOrder) {
  const std::vector<std::string> sorted = {
      "--fields", "From,Subject,Received", "--sort", "From,Received:desc", "--format", "csv"};
  std::vector<std::string> spilled = sorted;
  // With no memory for sorting the rows go to disk, so this run takes the spill path that the
  // small Inbox would not need by itself.
  spilled.insert(spilled.end(), {"--sort-memory", "0"});
  ProgramRun inMemory = Query(sorted);
  ProgramRun onDisk = Query(spilled);
  ASSERT_EQ(inMemory.exitCode, 0) << inMemory.err;
  ASSERT_EQ(onDisk.exitCode, 0) << onDisk.err;
  EXPECT_EQ(onDisk.out, inMemory.out);
  // SQLite sorts NULL before any text, so the message without a sender comes first here as it must
  // in the report, and coalesce turns it into the empty cell that the CSV holds.
  auto expected = QueryStore(
      store_,
      "SELECT coalesce(sender_name, '') FROM messages m JOIN folders f ON m.folder = f.id "
      "WHERE f.name = 'Inbox' AND m.associated = 0 ORDER BY sender_name, delivery_time DESC");
  std::istringstream lines(inMemory.out);
  std::string line;
  std::getline(lines, line);  // the header
  for (const std::string& from : expected) {
    ASSERT_TRUE(std::getline(lines, line));
    // The sender is the first column, and none of the fixture's senders holds a comma or a quote,
    // so the text up to the first comma is the whole cell.
    EXPECT_EQ(line.substr(0, line.find(',')), from) << inMemory.out;
  }
}

// A grouped run's whole output, pinned: the groups in order, each group's rows in the order the
// table gives them, the headers, footers and totals; the same when the rows are set aside in the
// temporary file.
TEST_F(QvreportTest, AGroupedRunWritesItsGroupsAndTheirRowsInOrder) {
  // The pinned numbers show the rules: Carol Chen's 2 and 1 average 1.50 and the total 11 over 10
  // rows gives 1.10, while an average that is whole, as 3 over 3, prints as 1. In the CSV the
  // group fields come first and are not repeated among the columns; each inner group closes with
  // its own count, and the outer group follows with their sum, as 1, 1 and 1 make 3 for importance
  // 2.
  const struct {
    std::vector<std::string> arguments;
    std::string expected;
  } cases[] = {
      {{"--group", "From", "--sum", "Importance", "--fields", "Subject,Importance", "--format",
        "text"},
       "Mailbox@Inbox\n"
       "\n"
       "Subject               Importance\n"
       "--------------------  ----------\n"
       "From: (none)\n"
       "@mention                       1\n"
       "  1 row; Importance: sum 1, average 1, minimum 1, maximum 1\n"
       "\n"
       "From: Ann Archer\n"
       "Quarterly report               2\n"
       "Re: Quarterly report           1\n"
       "-minus start                   0\n"
       "  3 rows; Importance: sum 3, average 1, minimum 0, maximum 2\n"
       "\n"
       "From: Bob Baker\n"
       "=2+3 cells                     1\n"
       "Lunch?                         0\n"
       "Plans for 1996                 2\n"
       "  3 rows; Importance: sum 3, average 1, minimum 0, maximum 2\n"
       "\n"
       "From: Carol Chen\n"
       "Say \"hi\"                       2\n"
       "Budget                         1\n"
       "  2 rows; Importance: sum 3, average 1.50, minimum 1, maximum 2\n"
       "\n"
       "From: Dave Dunn\n"
       "Hello                          1\n"
       "  1 row; Importance: sum 1, average 1, minimum 1, maximum 1\n"
       "\n"
       "\n"
       "Total: 10 rows; Importance: sum 11, average 1.10, minimum 0, maximum 2\n"},
      {{"--group", "Importance:desc,From", "--fields", "From,Subject,Received", "--format", "csv",
        "--collation", "bytes"},
       "Record,Importance,From,Subject,Received,Count\r\n"
       "row,2,Ann Archer,Quarterly report,2024-03-01T09:30:00+00:00,\r\n"
       "group,2,Ann Archer,,,1\r\n"
       "row,2,Bob Baker,Plans for 1996,2024-03-09T23:30:00+00:00,\r\n"
       "group,2,Bob Baker,,,1\r\n"
       "row,2,Carol Chen,\"Say \"\"hi\"\"\",2024-03-04T08:00:00+00:00,\r\n"
       "group,2,Carol Chen,,,1\r\n"
       "group,2,,,,3\r\n"
       "row,1,,'@mention,2024-03-08T18:20:00+00:00,\r\n"
       "group,1,,,,1\r\n"
       "row,1,Ann Archer,Re: Quarterly report,2024-03-02T10:00:00+00:00,\r\n"
       "group,1,Ann Archer,,,1\r\n"
       "row,1,Bob Baker,'=2+3 cells,2024-03-02T11:15:00+00:00,\r\n"
       "group,1,Bob Baker,,,1\r\n"
       "row,1,Carol Chen,Budget,2024-03-05T16:45:00+00:00,\r\n"
       "group,1,Carol Chen,,,1\r\n"
       "row,1,Dave Dunn,Hello,2024-03-06T07:00:00+00:00,\r\n"
       "group,1,Dave Dunn,,,1\r\n"
       "group,1,,,,5\r\n"
       "row,0,Ann Archer,'-minus start,2024-03-07T13:05:09+00:00,\r\n"
       "group,0,Ann Archer,,,1\r\n"
       "row,0,Bob Baker,Lunch?,2024-03-03T12:00:00+00:00,\r\n"
       "group,0,Bob Baker,,,1\r\n"
       "group,0,,,,2\r\n"
       "total,,,,,10\r\n"},
  };
  for (const auto& c : cases) {
    // Both sizes must give exactly the same text: "0" sets the rows aside on disk, "64" leaves
    // room to keep them in memory.
    for (const char* memory : {"64", "0"}) {
      std::vector<std::string> arguments = c.arguments;
      arguments.insert(arguments.end(), {"--sort-memory", memory});
      ProgramRun run = Query(arguments);
      ASSERT_EQ(run.exitCode, 0) << run.err;
      EXPECT_EQ(run.out, c.expected) << c.arguments[1] << ", --sort-memory " << memory;
    }
  }
}

// A field shown as a column and read by a formula column gives both its value, in every row;
// so does a field shown once, read from the table row after row.
TEST_F(QvreportTest, AFieldAndAFormulaOverItBothSeeItsValue) {
  // The subjects as the store holds them, a missing one as an empty string; the JSON's null is
  // turned into the same below so that the two lists can be compared.
  const auto subjects = QueryStore(store_,
                                   "SELECT coalesce(subject, '') FROM messages m JOIN folders f ON "
                                   "m.folder = f.id WHERE f.name = 'Inbox' AND m.associated = 0 "
                                   "ORDER BY m.id");
  // Runs once in the table's own order and once sorted, so that the shared field is read both
  // straight from the table and from rows that went through the sort.
  for (const std::vector<std::string>& order :
       std::vector<std::vector<std::string>>{{}, {"--sort", "Importance"}}) {
    std::vector<std::string> arguments = {"--fields", "Subject,UpperCase({Subject}),From",
                                          "--format", "json"};
    arguments.insert(arguments.end(), order.begin(), order.end());
    ProgramRun run = Query(arguments);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const json doc = json::parse(run.out);
    ASSERT_EQ(doc["rows"].size(), subjects.size()) << run.out;
    std::vector<std::string> seen;
    for (const json& row : doc["rows"]) {
      const std::string subject = row["Subject"].is_null() ? "" : row["Subject"].get<std::string>();
      std::string upper = subject;
      // The cast matters because toupper is undefined for a negative char, which a byte above 0x7F
      // may be.
      for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      EXPECT_EQ(row["UpperCase({Subject})"], upper) << run.out;
      seen.push_back(subject);
    }
    std::vector<std::string> expected = subjects;
    // One of the runs is ordered by importance, so both lists are sorted and only their contents
    // are compared. Duplicates still count, because neither list drops them.
    std::sort(seen.begin(), seen.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(seen, expected);
  }
}

TEST_F(QvreportTest, GroupsCarryTheStoresCountsAndSums) {
  ProgramRun run = Query({"--group", "From", "--sum", "Importance", "--fields",
                          "Subject,Importance", "--format", "json"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  json doc = json::parse(run.out);
  // The SQL folds each group into one text, key, count and sum, such as "Ann Archer|3|3", and the
  // loop builds the same text from the JSON. A missing sender is an empty key on both sides.
  auto expected =
      QueryStore(store_,
                 "SELECT coalesce(sender_name, '') || '|' || count(*) || '|' || sum(importance) "
                 "FROM messages m "
                 "JOIN folders f ON m.folder = f.id WHERE f.name = 'Inbox' AND m.associated = 0 "
                 "GROUP BY sender_name ORDER BY sender_name");
  ASSERT_EQ(doc["groups"].size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    const json& g = doc["groups"][i];
    std::string key = g["key"].is_null() ? "" : g["key"].get<std::string>();
    EXPECT_EQ(key + "|" + std::to_string(g["count"].get<int>()) + "|" +
                  std::to_string(g["totals"]["Importance"]["sum"].get<int>()),
              expected[i]);
  }
  // The condition "1" is true for every row, so this counts all the Inbox's messages.
  EXPECT_EQ(doc["count"], DirectCount("1"));
  EXPECT_EQ(doc["totals"]["Importance"]["maximum"], 2);
}

TEST_F(QvreportTest, ATemplateReportRunsOnAFolder) {
  // "Messages by Sender": grouped by sender, sorted by time, with counts.
  auto persona = BuildDir() / "share" / "qv" / "templates" / "persona1.rpt";
  // The template is given its profile and table on the command line, and --yes answers the
  // program's questions beforehand, so the run does not wait for anyone.
  ProgramRun run = RunProgram("qvreport", {"run", persona.string(), "--profile", "Reports",
                                           "--table", kInbox, "--format", "json", "--yes"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  json doc = json::parse(run.out);
  EXPECT_EQ(doc["title"], "Messages by Sender");
  auto expected = QueryStore(
      store_,
      "SELECT coalesce(sender_name, '') || '|' || count(*) FROM messages m JOIN folders f "
      "ON m.folder = f.id WHERE f.name = 'Inbox' AND m.associated = 0 GROUP BY sender_name "
      "ORDER BY sender_name");
  ASSERT_EQ(doc["groups"].size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    // The times below are compared as text. That gives time order because the ISO form runs from
    // year down to second with fixed widths, provided that the rows carry the same zone offset.
    const json& g = doc["groups"][i];
    EXPECT_EQ((g["key"].is_null() ? std::string() : g["key"].get<std::string>()) + "|" +
                  std::to_string(g["count"].get<int>()),
              expected[i]);
    // Within a group the rows come in the order of their times.
    for (size_t r = 1; r < g["rows"].size(); ++r)
      EXPECT_LE(g["rows"][r - 1]["Received"].get<std::string>(),
                g["rows"][r]["Received"].get<std::string>());
  }
}

TEST_F(QvreportTest, AddressBookContainersAreTables) {
  // The formula names the field as {Contacts.Company Name}: the alias is the last part of the
  // table path, just as "Inbox" is for "Mailbox@Inbox".
  ProgramRun run =
      RunProgram("qvreport", {"query", "--profile", "Reports", "--table", "Address Book@Contacts",
                              "--fields", "Display Name,Company Name", "--where",
                              "{Contacts.Company Name} startswith \"Beta\"", "--format", "csv"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, "Display Name,Company Name\r\nBob Baker,Beta GmbH\r\n");
}

TEST_F(QvreportTest, AddressBookCommentsReachTheReportAsMemoTexts) {
  ProgramRun run =
      RunProgram("qvreport", {"query", "--profile", "Reports", "--table", "Address Book@Contacts",
                              "--fields", "Display Name,Comment", "--format", "json"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  json doc = json::parse(run.out);
  std::map<std::string, json> comments;
  for (const json& row : doc["rows"])
    comments[row["Display Name"].get<std::string>()] = row["Comment"];
  // Checked before the lookups because operator[] adds a null for a name that is absent, and the
  // check on Bob Baker accepts null. The entries are looked up by name, so their order in the
  // output does not matter.
  ASSERT_EQ(comments.size(), 3u) << run.out;
  EXPECT_EQ(comments["Ann Archer"], "Met at the spring fair.\nPrefers mail to calls.");
  EXPECT_EQ(comments["Carol Chen"], "Ask for the invoice number.");
  // An entry without a comment has an empty memo, as a message without a body does.
  EXPECT_TRUE(comments["Bob Baker"].is_null() || comments["Bob Baker"] == "")
      << comments["Bob Baker"];
}

TEST_F(QvreportTest, LinkedTableRowsComeWithTheirMessages) {
  ProgramRun run =
      Query({"--fields", "From,Subject,Company Name", "--link", "Address Book@Contacts", "--on",
             "Sender Email Address=E-mail Address", "--format", "json"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  json doc = json::parse(run.out);
  // The senders with an address book entry. A message from anyone else, such as Dave Dunn, or
  // without a sender must stay in the result with a null company; a link that kept only matching
  // rows would give fewer than ten.
  const std::map<std::string, std::string> companies = {
      {"Ann Archer", "Alpha Ltd"}, {"Bob Baker", "Beta GmbH"}, {"Carol Chen", "Gamma Inc"}};
  ASSERT_EQ(doc["rows"].size(), 10u);  // every message once: each sender has at most one entry
  for (const json& row : doc["rows"]) {
    std::string from = row["From"].is_null() ? "" : row["From"].get<std::string>();
    auto c = companies.find(from);
    if (c == companies.end())
      EXPECT_TRUE(row["Company Name"].is_null()) << row.dump();
    else
      EXPECT_EQ(row["Company Name"], c->second) << row.dump();
  }
}

TEST_F(QvreportTest, MemoFieldsShowTheirTexts) {
  // The selection searches the memo text itself, so the memo has to be read to choose the row and
  // again be there to be shown.
  ProgramRun run = Query({"--fields", "Subject,Item Text", "--where", "\"Second\" in {Item Text}",
                          "--format", "json"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  json doc = json::parse(run.out);
  ASSERT_EQ(doc["rows"].size(), 1u);
  EXPECT_EQ(doc["rows"][0]["Subject"], "Say \"hi\"");
  EXPECT_EQ(doc["rows"][0]["Item Text"], "First line\nSecond line");

  // A body longer than a record's text field comes whole.
  run = Query(
      {"--fields", "Item Text", "--where", "{Subject} = \"Plans for 1996\"", "--format", "json"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  std::string body;
  // Builds 40 times 10 characters, 400 in all, more than the 254 that the fields listing gives for
  // a string field. The last space belongs to the text and must come back too.
  for (int i = 0; i < 40; ++i) body += "Long body ";
  EXPECT_EQ(json::parse(run.out)["rows"][0]["Item Text"], body);
}

// A body that cannot be read, kept or read back is never shown as an empty text: the run fails
// with the reason and exit code 1, and no output claims to be complete.
TEST_F(QvreportTest, AMemoThatCannotBeReadFailsTheRun) {
  TempDir dir;
  // Writes a fault plan that makes the named method fail with the given code, and returns the
  // environment setting that points to it. The stream closes at the end of its statement, and the
  // plans are written while the table below is built, so they are complete before the first run.
  auto plan = [&](const std::string& name, const std::string& method, const std::string& hr) {
    std::ofstream(dir.file(name)) << R"({"faults": [{"method": ")" << method
                                  << R"(", "call": 1, "hr": ")" << hr << R"(", "mode": "from"}]})";
    return "QV_MAPI_FAULTS=" + dir.file(name);
  };
  struct {
    std::string environment;
    const char* message;
  } cases[] = {
      // A failed stream call, and a stream that runs out of memory.
      {plan("read.json", "IStream::Read", "0x80070005"),
       "reading a record failed: MAPI_E_NO_ACCESS"},
      {plan("memory.json", "IStream::Read", "0x8007000E"),
       "reading a record failed: the driver ran out of memory"},
      {plan("open.json", "IMessage::OpenProperty", "0x80004005"),
       "reading a record failed: MAPI_E_CALL_FAILED"},
      // The driver's memo file refusing its writes (disk full), and its reads.
      {"QV_FILE_FAULTS=WriteFile:1:39:from",
       "reading a record failed: Cannot keep a memo text in a temporary file in "},
      {"QV_FILE_FAULTS=ReadFile:1:30:from",
       "fetching the text of \"Item Text\" failed: the driver could not read the text back"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.environment);
    ProgramRun run = Query({"--fields", "Subject,Item Text", "--format", "json"}, {c.environment});
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    // The output need not be empty, since rows may be out before the failure; what must be missing
    // is the "complete" key. The run without faults at the end shows that the key is there when
    // all went well.
    EXPECT_EQ(run.out.find("\"complete\""), std::string::npos) << run.out;
  }
  // Without the faults the same run is whole.
  ProgramRun whole = Query({"--fields", "Subject,Item Text", "--format", "json"});
  ASSERT_EQ(whole.exitCode, 0) << whole.err;
  EXPECT_EQ(json::parse(whole.out)["complete"], true);
}

// The files of process `pid` open in `directory`, by the name they had there.
std::vector<std::string> OpenFilesIn(pid_t pid, const std::filesystem::path& directory) {
  // Reads the links in /proc/<pid>/fd. For a file already removed from its directory Linux still
  // gives the old path, with " (deleted)" after it, so the parent directory and the start of the
  // name can still be matched. If the process is gone or its list cannot be read, the names found
  // so far are returned, often none.
  std::vector<std::string> names;
  std::error_code error;
  const std::filesystem::path fds = "/proc/" + std::to_string(pid) + "/fd";
  for (auto it = std::filesystem::directory_iterator(fds, error);
       !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
    // Kept apart from the loop's own error: a descriptor may be closed between listing and reading
    // its link, and that must skip one entry, not end the search.
    std::error_code unreadable;
    const std::filesystem::path target = std::filesystem::read_symlink(it->path(), unreadable);
    if (!unreadable && target.parent_path() == directory)
      names.push_back(target.filename().string());
  }
  return names;
}

// A run ended by a signal leaves no file of its own: while it runs its memo file and its sort
// file lie in its temporary directory, but without a name there.
TEST_F(QvreportTest, ARunEndedBySignalLeavesNoTemporaryFile) {
  ProgramRun generated =
      RunProgram("qvstore", {"generate", "--messages", "2000", "--seed", "1", "--folder",
                             "Mailbox@Bulk", "--profile", "Reports"});
  ASSERT_EQ(generated.exitCode, 0) << generated.err;
  const std::string program = (BuildDir() / "bin" / "qvreport").string();
  for (int signal : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal);
    TempDir temporary;
    std::vector<std::string> environment;
    // The child gets a copy of this process's environment without any TMPDIR it had; with two
    // settings of the name, which one the program sees would not be certain.
    for (char** e = environ; *e != nullptr; ++e)
      if (std::strncmp(*e, "TMPDIR=", 7) != 0) environment.push_back(*e);
    environment.push_back("TMPDIR=" + temporary.path().string());
    environment.push_back("TZ=UTC");
    // Sorting with no memory spills every row.
    std::vector<std::string> arguments = {
        program,         "query",    "--profile",         "Reports", "--table",
        "Mailbox@Bulk",  "--fields", "Subject,Item Text", "--sort",  "Subject",
        "--sort-memory", "0",        "--format",          "csv"};
    // These hold pointers into the strings of arguments and environment, so neither vector may
    // change until the spawn is done. Both lists end with a null pointer, as posix_spawn requires.
    std::vector<char*> argv, envp;
    for (std::string& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    // Sends the child's output and errors to /dev/null. Nobody here reads them, and a pipe left
    // unread could fill up and stop the run.
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned =
        posix_spawn(&pid, program.c_str(), &quiet, nullptr, argv.data(), envp.data());
    // Released before the assertion, so it is freed even if the spawn failed.
    posix_spawn_file_actions_destroy(&quiet);
    ASSERT_EQ(spawned, 0);
    // Wait until the run holds its memo file and a sort spill file.
    std::vector<std::string> open;
    // Looks up to 30,000 times with a pause of a millisecond, at least 30 seconds, and stops as
    // soon as both files are open. If the run ended early its descriptors are gone and the checks
    // below fail. Its pid cannot pass to another process meanwhile, because it stays taken until
    // waitpid.
    for (int i = 0; i < 30000; ++i) {
      open = OpenFilesIn(pid, temporary.path());
      const bool memo = std::any_of(open.begin(), open.end(),
                                    [](const std::string& n) { return n.rfind("mem", 0) == 0; });
      if (memo && open.size() >= 2) break;
      usleep(1000);
    }
    EXPECT_GE(open.size(), 2u);
    // Must be checked before the signal is sent: two files open from this directory while the
    // directory is empty means that they have no names, so nothing needs cleaning up when the run
    // is killed.
    EXPECT_TRUE(std::filesystem::is_empty(temporary.path()));
    ASSERT_EQ(kill(pid, signal), 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // The parent must see a death by this very signal, not an ordinary exit with some code.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
    EXPECT_TRUE(std::filesystem::is_empty(temporary.path()));
  }
}

TEST_F(QvreportTest, LargeResultAnsweredNoEndsWithoutRows) {
  TempDir dir;
  {
    // The inner block closes the stream, so the script is complete before the program reads it.
    std::ofstream script(dir.file("no.script"));
    script << "messagebox caption=\"Estimating Results from Server\" answer=IDNO\n";
  }
  // Ten messages are more than the limit of 3, so the question comes up and the script answers no:
  // exit code 1 and not even a header on standard output.
  ProgramRun no = Query({"--confirm-limit", "3"}, {"QV_UI_SCRIPT=" + dir.file("no.script")});
  EXPECT_EQ(no.exitCode, 1) << no.err;
  EXPECT_EQ(no.out, "");
  ProgramRun yes = Query({"--confirm-limit", "3", "--yes", "--count"});
  EXPECT_EQ(yes.exitCode, 0) << yes.err;
  EXPECT_EQ(yes.out, "10\n");
  // At or under the limit nobody is asked.
  ProgramRun under =
      Query({"--confirm-limit", "10", "--count"}, {"QV_UI_SCRIPT=" + dir.file("no.script")});
  EXPECT_EQ(under.exitCode, 0) << under.err;
}

TEST_F(QvreportTest, CsvNeutralisesCellsThatLookLikeFormulas) {
  ProgramRun run = Query({"--fields", "Subject", "--sort", "Subject", "--format", "csv"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // Each searched text has the line ends on both sides, so it must be a whole record: the cells
  // starting with "-", "=" or "@" get an apostrophe in front, while the one with quotes is only
  // quoted, its inner quotes doubled. The header stands first, so even the first record has a line
  // end before it.
  for (const char* line : {"\r\n'-minus start\r\n", "\r\n'=2+3 cells\r\n", "\r\n'@mention\r\n",
                           "\r\n\"Say \"\"hi\"\"\"\r\n"})
    EXPECT_NE(run.out.find(line), std::string::npos) << line << "\n" << run.out;
  EXPECT_EQ(run.out.rfind("Subject\r\n", 0), 0u);
}

TEST_F(QvreportTest, FormatFollowsTheOutputFilesExtension) {
  TempDir dir;
  ProgramRun run = Query({"--group", "From", "--output", dir.file("inbox.html")});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, "");
  std::ifstream in(dir.file("inbox.html"));
  std::string html((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // rfind with position 0 can match only at the start, so this tests a prefix without searching
  // the rest of the text.
  EXPECT_EQ(html.rfind("<!DOCTYPE html>", 0), 0u);
  EXPECT_NE(html.find("From: Ann Archer"), std::string::npos);
}

TEST_F(QvreportTest, ExitCodes) {
  TempDir dir;
  // The codes tell the kinds of failure apart: 2 for a request that is wrong in itself, 3 for
  // output that cannot be written. "{Importance} >" has 14 characters, so the missing operand is
  // reported at position 15, just past the end. /dev/full can be opened but refuses each write as
  // if the disk were full, so it covers a failure after opening, unlike the missing directory.
  struct {
    std::vector<std::string> arguments;
    int code;
    const char* message;
  } cases[] = {
      {{"--no-such-option"}, 2, "no-such-option"},
      {{"--where", "{Importance} >"}, 2, "at position 15: expected"},
      {{"--where", "{Nothing} = 1"}, 2, "the unknown field {Nothing}"},
      {{"--fields", "Subject,Nothing"}, 2, "no field \"Nothing\""},
      {{"--sort", "Subject:sideways"}, 2, ":sideways"},
      {{"--output", dir.file("missing/dir/out.csv")}, 3, "cannot write"},
      {{"--output", "/dev/full"}, 3, "cannot write"},
  };
  for (auto& c : cases) {
    ProgramRun run = Query(c.arguments);
    EXPECT_EQ(run.exitCode, c.code) << c.arguments[0] << "\n" << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  }
  // A table that does not exist is exit code 1, apart from the 2 of a wrong option: the command is
  // well formed, but the profile has nothing by that name.
  ProgramRun noTable =
      RunProgram("qvreport", {"query", "--profile", "Reports", "--table", "Mailbox@Nowhere"});
  EXPECT_EQ(noTable.exitCode, 1) << noTable.err;
  EXPECT_NE(noTable.err.find("qvreport: "), std::string::npos);
  EXPECT_EQ(RunProgram("qvreport", {}).exitCode, 2);
  EXPECT_EQ(RunProgram("qvreport", {"query", "--help"}).exitCode, 0);
}

// Without --table, query lets the user choose the table in the driver's chooser: a UI script
// answers it as a user at the terminal would; with neither, qvreport says how to name a table.
TEST_F(QvreportTest, QueryWithoutATableOpensTheChooser) {
  TempDir dir;
  {
    // The answer is a list of steps carried out in order: open "Mailbox", pick "Inbox" inside it,
    // then confirm. The backslashes keep the quotes around the names inside the quoted answer.
    std::ofstream script(dir.file("choose.script"));
    script << "dialog caption=\"Select a folder/address book\" "
              "answer=\"expand 1000 \\\"Mailbox\\\"; select 1000 \\\"Inbox\\\"; ok\"\n";
  }
  const std::vector<std::string> arguments = {"query", "--profile", "Reports", "--count"};
  ProgramRun chosen = RunProgram(
      "qvreport", arguments,
      {"QV_UI_SCRIPT=" + dir.file("choose.script"), "QV_UI_TRANSCRIPT=" + dir.file("ui.log")});
  ASSERT_EQ(chosen.exitCode, 0) << chosen.err;
  EXPECT_EQ(chosen.out, "10\n");
  std::ifstream log(dir.file("ui.log"));
  const std::string transcript((std::istreambuf_iterator<char>(log)),
                               std::istreambuf_iterator<char>());
  // The transcript shows that the chooser turned the selection into the full table path, so the
  // count of 10 above is known to come from the table picked in the dialog.
  EXPECT_NE(transcript.find(
                "control dialog=\"Select a folder/address book\" id=1001 text=\"Mailbox@Inbox\""),
            std::string::npos)
      << transcript;

  {
    std::ofstream script(dir.file("cancel.script"));
    script << "dialog caption=\"Select a folder/address book\" answer=cancel\n";
  }
  ProgramRun cancelled =
      RunProgram("qvreport", arguments, {"QV_UI_SCRIPT=" + dir.file("cancel.script")});
  EXPECT_EQ(cancelled.exitCode, 1) << cancelled.err;
  EXPECT_EQ(cancelled.out, "");

  // Having no way to ask is a mistake in the command, exit code 2 with a hint at --table, while a
  // cancelled chooser above is exit code 1.
  ProgramRun unasked = RunProgram("qvreport", arguments, {"QV_UI_SCRIPT="});
  EXPECT_EQ(unasked.exitCode, 2) << unasked.err;
  EXPECT_NE(unasked.err.find("--table"), std::string::npos) << unasked.err;
  EXPECT_EQ(unasked.out, "");
}

TEST_F(QvreportTest, TablesAndFields) {
  ProgramRun tables = RunProgram("qvreport", {"tables", "--profile", "Reports"});
  ASSERT_EQ(tables.exitCode, 0) << tables.err;
  // The newline at the end makes each path close its line; without it "Mailbox" would also be
  // found inside "Mailbox@Inbox".
  for (const char* path :
       {"Mailbox\n", "Mailbox@Inbox\n", "Mailbox@Sent Items\n", "Address Book@Contacts\n"})
    EXPECT_NE(tables.out.find(path), std::string::npos) << path << "\n" << tables.out;
  ProgramRun fields = RunProgram("qvreport", {"fields", "--profile", "Reports", "--table", kInbox});
  ASSERT_EQ(fields.exitCode, 0) << fields.err;
  EXPECT_NE(fields.out.find("Item Text"), std::string::npos);
  EXPECT_NE(fields.out.find("memo      10\n"), std::string::npos) << fields.out;
  EXPECT_NE(fields.out.find("string    254\n"), std::string::npos) << fields.out;
}

// The fields of a folder with a form of its own, under a personal form: both forms' fields are
// listed, and a forms registry that cannot be read fails the command with the reason, exit code
// 1 and no listing, rather than listing the table without them.
TEST_F(QvreportTest, FieldsListsTheFormsFieldsOrFailsWithTheReason) {
  ASSERT_TRUE(LoadDescription(R"({"version": 1, "profile": {"name": "Forms"},
      "forms": [{"messageClass": "IPM.Note.Mood", "displayName": "Mood", "fields": [
        {"set": "PS_PUBLIC_STRINGS", "name": "Mood", "type": "PT_LONG", "displayName": "Mood"}]}],
      "stores": [{"name": "Personal Folders", "default": true, "folders": [{"name": "Trips",
        "forms": [{"messageClass": "IPM.Note.Trip", "displayName": "Trip", "fields": [
          {"set": "PS_PUBLIC_STRINGS", "name": "TripCost", "type": "PT_CURRENCY", "displayName": "Cost"}]}],
        "messages": [{"properties": {"PR_SUBJECT_A": "Oslo"}, "named": [
          {"set": "PS_PUBLIC_STRINGS", "name": "Mood", "type": "PT_LONG", "value": 3},
          {"set": "PS_PUBLIC_STRINGS", "name": "TripCost", "type": "PT_CURRENCY", "value": 12345}]}]}]}]})",
                              TestHome() / "forms.store"));
  const std::vector<std::string> fields = {"fields", "--profile", "Forms", "--table",
                                           "Personal Folders@Trips"};
  ProgramRun whole = RunProgram("qvreport", fields);
  ASSERT_EQ(whole.exitCode, 0) << whole.err;
  // The line break before and the space after pin the whole name at the start of a line. The
  // folder form's field is listed under its display name "Cost", not under its property name
  // "TripCost".
  EXPECT_NE(whole.out.find("\nMood "), std::string::npos) << whole.out;
  EXPECT_NE(whole.out.find("\nCost "), std::string::npos) << whole.out;

  TempDir dir;
  // Each case breaks another step of reading the forms. The call number picks which call fails, so
  // CalcFormPropSet succeeds the first time and fails on the second, when some of the fields have
  // already been worked out.
  struct {
    const char* method;
    int call;
    const char* hr;
    const char* message;
  } cases[] = {
      {"IMAPIFormMgr::OpenFormContainer", 1, "0x80070005", "MAPI_E_NO_ACCESS"},
      {"IMAPIFormContainer::CalcFormPropSet", 2, "0x80004005", "MAPI_E_CALL_FAILED"},
      {"IMAPIFolder::GetIDsFromNames", 1, "0x8004011B", "MAPI_E_CORRUPT_DATA"},
      {"MAPIOpenFormMgr", 1, "0x80004005", "MAPI_E_CALL_FAILED"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method);
    // One file serves all the cases; it is written anew before each run.
    const std::string plan = dir.file("plan.json");
    WriteText(plan, std::string(R"({"faults": [{"method": ")") + c.method + R"(", "call": )" +
                        std::to_string(c.call) + R"(, "hr": ")" + c.hr + R"(", "mode": "once"}]})");
    ProgramRun failed = RunProgram("qvreport", fields, {"QV_MAPI_FAULTS=" + plan});
    EXPECT_EQ(failed.exitCode, 1) << failed.err;
    EXPECT_NE(
        failed.err.find("opening \"Personal Folders@Trips\" failed: " + std::string(c.message)),
        std::string::npos)
        << failed.err;
    EXPECT_EQ(failed.out, "");
  }
}

TEST_F(QvreportTest, AFailedRunLeavesTheOutputFileAsItWas) {
  // The script lies in a directory of its own, so that dir holds the report alone and any further
  // name in it is a file left by a run.
  TempDir scripts, dir;
  const std::string no = scripts.file("no.script");
  WriteText(no, "messagebox caption=\"Estimating Results from Server\" answer=IDNO\n");
  const std::string report = dir.file("inbox.csv");
  ProgramRun first = Query({"--fields", "Subject", "-o", report});
  ASSERT_EQ(first.exitCode, 0) << first.err;
  namespace fs = std::filesystem;
  // Sets a definite mode, read and write for the owner and read for the group, so the last part of
  // the test can tell whether a replaced file keeps it.
  fs::permissions(report, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  const std::string good = FileText(report);
  ASSERT_EQ(good.rfind("Subject\r\n", 0), 0u) << good;

  // The failures come from different stages: a missing table, a bad formula, an unknown field, a
  // question answered no, and a report file that is not there. All of them name the same existing
  // output file, which must stay byte for byte the same.
  const struct {
    std::vector<std::string> arguments;
    std::vector<std::string> environment;
    int code;
  } failures[] = {
      {QueryArguments({"-o", report}, "Mailbox@Nowhere"), {}, 1},
      {QueryArguments({"--where", "{Importance} >", "-o", report}), {}, 2},
      {QueryArguments({"--fields", "Nothing", "-o", report}), {}, 2},
      {QueryArguments({"--confirm-limit", "3", "-o", report}), {"QV_UI_SCRIPT=" + no}, 1},
      {{"run", dir.file("missing.rpt"), "-o", report}, {}, 1},
  };
  for (const auto& f : failures) {
    ProgramRun run = RunProgram("qvreport", f.arguments, f.environment);
    EXPECT_EQ(run.exitCode, f.code) << f.arguments[4] << "\n" << run.err;
    EXPECT_EQ(FileText(report), good) << f.arguments[4];
    EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"inbox.csv"}) << f.arguments[4];
  }

  // A run that succeeds replaces the file whole and keeps its permissions; through a symbolic
  // link it replaces the file the link leads to.
  fs::create_symlink("inbox.csv", dir.path() / "link.csv");
  // The link's target is the relative name "inbox.csv", resolved from the link's own directory.
  // Writing a new file over the link's name would turn the link into a plain file and leave
  // inbox.csv with the old rows.
  ProgramRun replaced = Query({"--fields", "From", "-o", dir.file("link.csv")});
  ASSERT_EQ(replaced.exitCode, 0) << replaced.err;
  EXPECT_TRUE(fs::is_symlink(dir.path() / "link.csv"));
  EXPECT_EQ(FileText(report).rfind("From\r\n", 0), 0u) << FileText(report);
  EXPECT_EQ(fs::status(report).permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"inbox.csv", "link.csv"}));
}

TEST_F(QvreportTest, ASignalledRunLeavesTheOutputFileAsItWasAndNoTemporaryFile) {
  // A folder large enough that the run is still reading when the signal comes.
  ProgramRun generated = RunProgram("qvstore", {"generate", "--messages", "20000", "--folder",
                                                "Mailbox@Bulk", "--profile", "Reports"});
  ASSERT_EQ(generated.exitCode, 0) << generated.err;
  TempDir dir;
  const std::string report = dir.file("bulk.csv");
  // The old content is written once for all three signals; this works because each run must leave
  // it untouched for the next.
  WriteText(report, "the old report\n");
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    int pid = StartProgram("qvreport",
                           QueryArguments({"--sort", "Subject", "-o", report}, "Mailbox@Bulk"));
    ASSERT_GT(pid, 0);
    // The signal comes once the run has made its temporary file.
    bool started = false;
    // A second name in the directory is the run's temporary file, made beside the output. The loop
    // waits at least 10 seconds in all, 20,000 times half a millisecond, before it gives up.
    for (int i = 0; i < 20000 && !started; ++i) {
      started = Names(dir.path()).size() > 1;
      if (!started) usleep(500);
    }
    // Not a fatal check, so that the child is still signalled and waited for when its file did not
    // appear in time.
    EXPECT_TRUE(started) << signal;
    kill(pid, signal);
    int status = WaitProgram(pid);
    // Exit code 130 is the shell's usual 128 plus the signal number, 2 for SIGINT. The other two
    // signals must end the process themselves, and then there is no exit code to read.
    if (signal == SIGINT) {
      // Ctrl-C ends the run in order, with its exit code.
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 130) << status;
    } else {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
    }
    EXPECT_EQ(FileText(report), "the old report\n") << signal;
    EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"bulk.csv"}) << signal;
  }
}

TEST_F(QvreportTest, ARunIsRefusedToWriteOverItsOwnReportOrADirectory) {
  TempDir dir;
  const std::string report = dir.file("inbox.rpt");
  MakeReport(report);
  const std::string original = FileText(report);
  namespace fs = std::filesystem;
  fs::create_hard_link(report, dir.path() / "hard.rpt");
  fs::create_symlink("inbox.rpt", dir.path() / "soft.rpt");
  // Four names for one file: the same path, the path with a "." in it, a hard link and a symbolic
  // link. Comparing the names as text would catch only the first, and the hard link can be
  // recognised only by the file it shares.
  for (const std::string& output : {report, (dir.path() / "." / "inbox.rpt").string(),
                                    dir.file("hard.rpt"), dir.file("soft.rpt")}) {
    ProgramRun run = RunProgram("qvreport", {"run", report, "--profile", "Reports", "-o", output});
    EXPECT_EQ(run.exitCode, 2) << output << "\n" << run.err;
    EXPECT_NE(run.err.find("is the report file itself"), std::string::npos) << run.err;
    EXPECT_TRUE(FileText(report) == original) << output;
  }
  // Still the three names made above: the refused runs neither removed a link nor left a file of
  // their own.
  EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"hard.rpt", "inbox.rpt", "soft.rpt"}));

  TempDir empty;
  // An empty directory is the delicate case, since it could be removed or replaced without an
  // error; it must still be there, and still be empty, after the refusal.
  ProgramRun toDirectory = Query({"-o", empty.path().string()});
  EXPECT_EQ(toDirectory.exitCode, 3) << toDirectory.err;
  EXPECT_NE(toDirectory.err.find("is a directory"), std::string::npos) << toDirectory.err;
  EXPECT_TRUE(fs::is_directory(empty.path()));
  EXPECT_TRUE(Names(empty.path()).empty());
  // Nor does a new report take the place of an empty directory.
  ProgramRun made = RunProgram("qvreport", {"new", "--profile", "Reports", "--table", kInbox,
                                            "--fields", "Subject", "-o", empty.path().string()});
  EXPECT_EQ(made.exitCode, 3) << made.err;
  EXPECT_NE(made.err.find("is a directory"), std::string::npos) << made.err;
  EXPECT_TRUE(fs::is_directory(empty.path()));
  EXPECT_TRUE(Names(empty.path()).empty());
}

TEST_F(QvreportTest, AFailedNewLeavesTheExistingReportWhole) {
  TempDir dir;
  const std::string report = dir.file("inbox.rpt");
  MakeReport(report);
  const std::string original = FileText(report);
  // A selection formula longer than a report file's record: the print library cannot save it.
  const std::string where = "{Subject} = \"" + std::string(70000, 'x') + "\"";
  ProgramRun failed =
      RunProgram("qvreport", {"new", "--profile", "Reports", "--table", kInbox, "--fields",
                              "Subject", "--where", where, "-o", report});
  // The formula is valid, so this is not the exit code 2 of a bad one: the failure comes only when
  // the report is saved, after the program has begun to make it.
  EXPECT_EQ(failed.exitCode, 3) << failed.err;
  EXPECT_NE(failed.err.find("cannot save the report"), std::string::npos) << failed.err;
  EXPECT_TRUE(FileText(report) == original) << "the report changed";
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"inbox.rpt"});
  // Beyond having the same bytes, the old report still opens and selects all ten messages.
  ProgramRun still = RunProgram("qvreport", {"run", report, "--count"});
  EXPECT_EQ(still.exitCode, 0) << still.err;
  EXPECT_EQ(still.out, "10\n");
}

TEST_F(QvreportTest, MessagesShowControlCharactersOfTheInputAsEscapes) {
  // Each case puts a control character into another kind of input: field, table, formula, sort,
  // format and file names. In a C++ literal a \x escape takes in all hex digits that follow, so in
  // a new case the next character must not be 0-9 or a-f: "\x07ject" ends the escape at "j".
  const struct {
    std::vector<std::string> arguments;
    const char* shown;
  } cases[] = {
      {QueryArguments({"--fields", "Sub\nject\x1b[2J"}), "no field \"Sub\\nject\\x1b[2J\""},
      {QueryArguments({}, "Mailbox@In\nbox\r"), "Mailbox@In\\nbox\\r"},
      {QueryArguments({"--where", "{Sub\x07ject} = 1"}), "{Sub\\x07ject}"},
      {QueryArguments({"--sort", "Subject:up\x1b]0;x\x07"}), "up\\x1b]0;x\\x07"},
      {QueryArguments({"--format", "c\tsv"}), "c\\tsv"},
      {QueryArguments({"-o", "/nonexistent\n/out.csv"}), "/nonexistent\\n/out.csv"},
      {{"run", "no\nsuch.rpt"}, "\"no\\nsuch.rpt\""},
      {{"show", "no\x1b[2Jsuch.rpt"}, "\"no\\x1b[2Jsuch.rpt\""},
  };
  for (const auto& c : cases) {
    ProgramRun run = RunProgram("qvreport", c.arguments);
    EXPECT_NE(run.exitCode, 0) << c.shown;
    EXPECT_NE(run.err.find(c.shown), std::string::npos) << c.shown << "\n" << run.err;
    // Checks every byte, so a raw control character anywhere in the message fails. The cast keeps
    // the bytes of UTF-8 text, negative where char is signed, from being taken for control
    // characters.
    for (char b : run.err)
      EXPECT_TRUE(b == '\n' || static_cast<unsigned char>(b) >= 0x20) << c.shown << "\n" << run.err;
    // The two sides must agree: a text starting with "qvreport: " has its first line break as its
    // last character, and a text that starts otherwise must not be a single line.
    EXPECT_EQ(run.err.rfind("qvreport: ", 0) == 0, run.err.find('\n') == run.err.size() - 1)
        << "a qvreport message is one line\n"
        << run.err;
  }
}

// A profile "Tables" with a folder chain 40 deep and address-book containers with lists.
std::string TablesDescription() {
  json chain = json::object({{"name", "Level 40"}});
  // Builds the chain from the inside out: it starts as "Level 40" and each turn wraps it in the
  // next level up, so after the loop it is "Level 1" with 39 folders nested below it.
  for (int level = 39; level >= 1; --level)
    chain = {{"name", "Level " + std::to_string(level)}, {"folders", json::array({chain})}};
  json list = {{"type", "list"}, {"id", "team"}, {"properties", {{"PR_DISPLAY_NAME_A", "Team"}}}};
  json personal = {{"type", "list"},
                   {"id", "friends"},
                   {"properties", {{"PR_DISPLAY_NAME_A", "Friends"}, {"PR_DISPLAY_TYPE", 5}}}};
  // The JSON library reads a braced list as an object when each element is a pair that starts with
  // a string, and as an array otherwise. The extra braces around stores, folders, containers and
  // entries are what makes them arrays; dropping a pair changes the structure without an error
  // from the compiler.
  json description = {
      {"version", 1},
      {"profile", {{"name", "Tables"}}},
      {"stores",
       {{{"name", "Archive"},
         {"default", true},
         {"folders", {{{"name", "Inbox"}, {"folders", {chain}}}, {{"name", "Sent Items"}}}}}}},
      {"addressBook",
       {{"containers",
         {{{"name", "Global Address List"},
           {"entries", {list}},
           {"containers", {{{"name", "Partners"}, {"entries", {personal}}}}}}}}}}};
  return description.dump();
}

TEST_F(QvreportTest, TablesListsWhatQvstoreListsAndReportsWhatFails) {
  ASSERT_TRUE(LoadDescription(TablesDescription(), TestHome() / "tables.store"));
  ProgramRun tables = RunProgram("qvreport", {"tables", "--profile", "Tables"});
  ProgramRun ls = RunProgram("qvstore", {"ls", "--profile", "Tables"});
  ASSERT_EQ(tables.exitCode, 0) << tables.err;
  ASSERT_EQ(ls.exitCode, 0) << ls.err;
  // Both programs must print the same text, so a change to the order or form of the paths in one
  // needs the same change in the other.
  EXPECT_EQ(tables.out, ls.out);
  std::string deepest = "Archive@Inbox";
  for (int level = 1; level <= 40; ++level) deepest += "@Level " + std::to_string(level);
  // "Archive" comes first in the output and so has no line break before it; the others have one on
  // both sides, so that a part of a longer path does not match.
  const std::vector<std::string> expected = {
      "Archive\n",
      "\nArchive@Inbox\n",
      "\n" + deepest + "\n",
      "\nArchive@Sent Items\n",
      "\nAddress Book@Global Address List\n",
      "\nAddress Book@Global Address List@Team\n",
      "\nAddress Book@Global Address List@Partners@Friends\n"};
  for (const std::string& path : expected)
    EXPECT_NE(tables.out.find(path), std::string::npos) << path << "\n" << tables.out;

  // A folder whose subfolders cannot be read ends both listings with an error and exit code 1,
  // after the paths found before it.
  TempDir dir;
  // The 20th reading of a folder's subfolders fails, which falls inside the chain of 40 levels, so
  // the path in the error starts with "Archive@Inbox@Level 1@".
  const std::string plan = dir.file("plan.json");
  WriteText(plan, R"({"faults": [{"method": "IMAPIFolder::GetHierarchyTable", "call": 20,
                                 "hr": "0x80004005", "mode": "once"}]})");
  for (const char* program : {"qvreport", "qvstore"}) {
    ProgramRun failed = RunProgram(
        program, {std::string(program) == "qvreport" ? "tables" : "ls", "--profile", "Tables"},
        {"QV_MAPI_FAULTS=" + plan});
    EXPECT_EQ(failed.exitCode, 1) << program << "\n" << failed.err;
    EXPECT_NE(failed.err.find("cannot be listed"), std::string::npos) << failed.err;
    EXPECT_NE(failed.err.find("Archive@Inbox@Level 1@"), std::string::npos) << failed.err;
    // What was printed before the failure must be the start of the full listing, and the next
    // check makes it shorter than the whole: no path is out of order, and the listing does stop.
    EXPECT_EQ(tables.out.rfind(failed.out, 0), 0u) << program << "\n" << failed.out;
    EXPECT_LT(failed.out.size(), tables.out.size()) << program;
  }
}

TEST_F(QvreportTest, SortMemoryOutsideItsRangeIsRefused) {
  // A negative number, a very large one, one just above the limit and a number with a letter after
  // it. The limit itself, 1048576, is accepted below, as is 0, so both ends of the range are
  // covered.
  for (const char* refused : {"-1", "17592186044416", "1048577", "64k"}) {
    ProgramRun run = Query({"--sort", "Subject", "--sort-memory", refused, "--count"});
    EXPECT_EQ(run.exitCode, 2) << refused << "\n" << run.err;
    EXPECT_NE(run.err.find("--sort-memory"), std::string::npos) << run.err;
    // Nothing is printed, not even the count: the value is refused before any result is given.
    EXPECT_EQ(run.out, "") << refused;
  }
  for (const char* accepted : {"0", "1048576"}) {
    ProgramRun run = Query({"--sort", "Subject", "--sort-memory", accepted, "--count"});
    EXPECT_EQ(run.exitCode, 0) << accepted << "\n" << run.err;
    EXPECT_EQ(run.out, "10\n") << accepted;
  }
}

}  // namespace
}  // namespace qv::testing

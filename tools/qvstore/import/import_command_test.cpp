// `qvstore import` from end to end, run as people run it: the properties of imported messages
// against what their headers say, a Maildir imported again adding only what is new, mbox bodies
// with "From " lines, damaged input reported and skipped with the store otherwise unchanged,
// stopped and killed imports leaving whole batches of whole messages, and qvreport counting the
// imported folder as the input counts.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "mapi/qv_admin.h"
#include "report_cli_harness.h"
#include "temp_home.h"

// Runs the built qvstore and qvreport programs as child processes and judges them by exit code,
// stderr text and the JSON that `qvstore dump` prints. A test makes profile "P" first, writes its
// input into a temporary directory, imports it and then reads the folder back, so successive
// imports in one test build on the same store. The fault tests pass a JSON plan to the child
// through QV_MAPI_FAULTS, while the kill test spawns the program itself to have its process id.
// After faults and kills, QvCheckStore checks the store file from within the test process.
extern char** environ;

namespace qv::testing {
namespace {

using nlohmann::json;
using ::testing::HasSubstr;

// FolderMessages finds this folder by its last part, "Inbox", so the two must change together.
constexpr char kFolder[] = "Personal Folders@Inbox";

// Missing parent directories are made first. The stream is a temporary, closed at the end of its
// statement, so the whole file is on disk before a child process reads it; binary mode keeps line
// ends and NUL bytes as given.
void WriteFile(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// A profile "P" with one empty store.
void MakeProfile() {
  // A fatal assertion leaves only this function, not the test that called it, so a failed init
  // shows up again as failures further on.
  const ProgramRun init = RunProgram("qvstore", {"init", "--profile", "P"});
  ASSERT_EQ(init.exitCode, 0) << init.err;
}

// The first element of `paths` may be a format word such as "eml", since it is passed on as a
// plain argument; without one the program guesses. `environment` is where a fault plan goes in,
// and `more` adds options such as --batch after the fixed ones.
ProgramRun Import(const std::vector<std::string>& paths,
                  const std::vector<std::string>& environment = {},
                  const std::vector<std::string>& more = {}) {
  std::vector<std::string> arguments = {"import"};
  arguments.insert(arguments.end(), paths.begin(), paths.end());
  arguments.insert(arguments.end(), {"--folder", kFolder, "--profile", "P"});
  arguments.insert(arguments.end(), more.begin(), more.end());
  return RunProgram("qvstore", arguments, environment);
}

// The messages of the imported folder, as the store description shows them.
json FolderMessages() {
  const ProgramRun dump = RunProgram("qvstore", {"dump", "--profile", "P"});
  // Non-fatal because gtest's ASSERT macros work only in functions returning void.
  EXPECT_EQ(dump.exitCode, 0) << dump.err;
  const json d = json::parse(dump.out);
  for (const auto& folder : d["stores"][0]["folders"]) {
    // A folder described without a "messages" key counts as empty, so callers can compare sizes
    // and contents without a special case.
    if (folder["name"] == "Inbox") return folder.value("messages", json::array());
  }
  return json::array();
}

std::string StorePath() {
  QvProfileSpec* spec = nullptr;
  EXPECT_EQ(QvGetProfile("P", &spec), S_OK);
  // The path is copied into a string before the profile buffer that holds it is freed.
  const std::string path = spec != nullptr ? spec->stores[0].path : "";
  MAPIFreeBuffer(spec);
  return path;
}

std::string Message(const std::string& id, const std::string& from, const std::string& date,
                    const std::string& body) {
  std::string text = "From: " + from + "\nTo: team@example.org\nSubject: message " + id + "\n";
  if (!date.empty()) text += "Date: " + date + "\n";
  if (id != "noid") text += "Message-ID: <" + id + "@example.org>\n";
  return text + "\n" + body + "\n";
}

TEST(ImportCommandTest, PropertiesOfImportedMessagesAreWhatTheHeadersSay) {
  MakeProfile();
  TempDir dir;
  WriteFile(
      dir.path() / "mail" / "a.eml",
      "From: =?ISO-8859-1?Q?J=F6rg?= <joerg@example.org>\n"
      "To: Ann <ann@example.org>, bob@example.org\nCc: cara@example.org\nBcc: dev@example.org\n"
      "Subject: =?KOI8-R?B?8NLJ18XU?= =?Shift_JIS?B?k/qWew==?=\n"
      "Date: Fri, 01 Mar 2024 13:30:00 +0100\nMessage-ID: <a@example.org>\n"
      "In-Reply-To: <z@example.org>\nReferences: <y@example.org> <z@example.org>\n"
      "Importance: high\nSensitivity: Private\nStatus: RO\nX-Status: F\n"
      "Content-Type: multipart/mixed; boundary=o\n\n"
      "--o\nContent-Type: text/html; charset=utf-8\n\n<p>Only &amp; HTML</p>\n"
      "--o\nContent-Type: application/pdf\nContent-Transfer-Encoding: base64\n"
      "Content-Disposition: attachment; filename*=UTF-8''%E2%82%AC.pdf\n\nJVBERi0xLjQK\n--o--\n");
  WriteFile(dir.path() / "mail" / "b.eml",
            "From: x@example.org\nSubject: undated\n\nno date, no id\n");
  // The expected total of 2 messages fails if this file is taken in as well.
  WriteFile(dir.path() / "mail" / "notes.txt", "not looked at: a directory gives its .eml files\n");
  const ProgramRun run = Import({"eml", (dir.path() / "mail").string()});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_THAT(run.err, HasSubstr("2 messages imported into Personal Folders@Inbox"));
  EXPECT_THAT(run.err, HasSubstr("1 without a date (file time used)"));

  const json messages = FolderMessages();
  ASSERT_EQ(messages.size(), 2u);
  // The indexes here and below rely on a.eml being imported before b.eml.
  const json& a = messages[0]["properties"];
  // The two encoded words use different charsets, so each must be decoded by its own. The space
  // between them is only a separator and must not appear in the subject.
  EXPECT_EQ(a["PR_SUBJECT_A"], "\u041f\u0440\u0438\u0432\u0435\u0442\u65e5\u672c");
  EXPECT_EQ(a["PR_SENDER_NAME_A"], "J\u00f6rg");
  EXPECT_EQ(a["PR_SENDER_ADDRTYPE_A"], "SMTP");
  EXPECT_EQ(a["PR_SENDER_EMAIL_ADDRESS_A"], "joerg@example.org");
  // Times are kept in UTC: 13:30 at +0100 is 12:30Z. The single Date header feeds both the
  // delivery and the submit time.
  EXPECT_EQ(a["PR_MESSAGE_DELIVERY_TIME"], "2024-03-01T12:30:00Z");
  EXPECT_EQ(a["PR_CLIENT_SUBMIT_TIME"], "2024-03-01T12:30:00Z");
  EXPECT_EQ(a["PR_IMPORTANCE"], 2);
  EXPECT_EQ(a["PR_SENSITIVITY"], 2);
  EXPECT_EQ(a["PR_MESSAGE_FLAGS"], 1);  // Status: R
  EXPECT_EQ(a["0x10900003"], 2);        // flagged for follow-up
  EXPECT_EQ(a["PR_INTERNET_MESSAGE_ID_A"], "<a@example.org>");
  EXPECT_EQ(a["0x1042001E"], "<z@example.org>");  // In-Reply-To
  EXPECT_EQ(a["0x1039001E"], "<y@example.org> <z@example.org>");
  // The message has no plain text part, so the body is made from the HTML one: the tags go and
  // "&amp;" becomes "&".
  EXPECT_EQ(a["PR_BODY_A"], "Only & HTML");
  EXPECT_EQ(a["PR_MESSAGE_CLASS_A"], "IPM.Note");
  ASSERT_EQ(messages[0]["recipients"].size(), 4u);
  std::vector<std::tuple<std::string, std::string, int>> recipients;
  for (const auto& r : messages[0]["recipients"]) {
    const json& p = r["properties"];
    recipients.emplace_back(p["PR_DISPLAY_NAME_A"], p["PR_EMAIL_ADDRESS_A"],
                            p["PR_RECIPIENT_TYPE"]);
    EXPECT_EQ(p["PR_ADDRTYPE_A"], "SMTP");
  }
  EXPECT_EQ(recipients, (std::vector<std::tuple<std::string, std::string, int>>{
                            {"Ann", "ann@example.org", 1},
                            {"bob@example.org", "bob@example.org", 1},
                            {"cara@example.org", "cara@example.org", 2},
                            {"dev@example.org", "dev@example.org", 3}}));
  ASSERT_EQ(messages[0]["attachments"].size(), 1u);
  const json& attachment = messages[0]["attachments"][0]["properties"];
  // The name comes from the extended filename* parameter, whose percent-escaped UTF-8 bytes must
  // be decoded.
  EXPECT_EQ(attachment["PR_ATTACH_LONG_FILENAME_A"], "\u20ac.pdf");
  EXPECT_EQ(attachment["PR_ATTACH_MIME_TAG_A"], "application/pdf");
  // The dump shows these bytes as an object with a "text" member; the content is the part after
  // base64 decoding.
  EXPECT_EQ(attachment["PR_ATTACH_DATA_BIN"], json({{"text", "%PDF-1.4\n"}}));

  const json& b = messages[1]["properties"];
  EXPECT_EQ(b["PR_SUBJECT_A"], "undated");
  EXPECT_FALSE(b.contains("PR_INTERNET_MESSAGE_ID_A"));
  // No date: the file's time, which is today's.
  EXPECT_EQ(b["PR_MESSAGE_DELIVERY_TIME"].get<std::string>().substr(0, 2), "20");
  // Fails if the date of a.eml, read just before, were carried over to the undated message.
  EXPECT_NE(b["PR_MESSAGE_DELIVERY_TIME"], "2024-03-01T12:30:00Z");
}

TEST(ImportCommandTest, AMaildirImportedAgainAddsOnlyWhatIsNew) {
  MakeProfile();
  TempDir dir;
  const std::filesystem::path maildir = dir.path() / "Maildir";
  // In a Maildir the letters after ":2," are the flags: S for seen, R for replied. They are
  // checked below as the read flag of the first message and the answered bit of the second.
  WriteFile(maildir / "cur" / "1.host:2,S",
            Message("one", "ann@example.org", "Mon, 1 Jan 2024 10:00:00 +0000", "1"));
  WriteFile(maildir / "cur" / "2.host:2,RS",
            Message("two", "bob@example.org", "Tue, 2 Jan 2024 10:00:00 +0000", "2"));
  // With neither a Message-ID nor a Date, this message can only be recognised in later runs by
  // something other than those headers.
  WriteFile(maildir / "new" / "3.host", Message("noid", "cara@example.org", "", "3"));
  std::filesystem::create_directories(maildir / "tmp");

  ProgramRun run = Import({maildir.string()});  // the format guessed from cur/ and new/
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_THAT(run.err,
              HasSubstr("3 messages imported into Personal Folders@Inbox, 0 there already"));
  const json first = FolderMessages();
  ASSERT_EQ(first.size(), 3u);
  EXPECT_EQ(first[0]["properties"]["PR_MESSAGE_FLAGS"], 1);
  EXPECT_EQ(first[1]["properties"]["0x0E170003"], 0x200);             // answered
  EXPECT_EQ(first[2]["properties"].value("PR_MESSAGE_FLAGS", 0), 0);  // new/: unread

  run = Import({"maildir", maildir.string()});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_THAT(run.err,
              HasSubstr("0 messages imported into Personal Folders@Inbox, 3 there already"));
  // Compares the whole description, so a second run that altered a property of a message already
  // there would fail too, not just one that added a copy.
  EXPECT_EQ(FolderMessages(), first);

  // A delivery, and a message moved from new/ to cur/ when read: only the delivery is new.
  WriteFile(maildir / "new" / "4.host",
            Message("four", "dev@example.org", "Wed, 3 Jan 2024 10:00:00 +0000", "4"));
  // The rename changes both the directory and the file name, so neither may decide whether the
  // message is new. It still counts among the 3 there already.
  std::filesystem::rename(maildir / "new" / "3.host", maildir / "cur" / "3.host:2,S");
  run = Import({maildir.string()});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_THAT(run.err,
              HasSubstr("1 messages imported into Personal Folders@Inbox, 3 there already"));
  const json second = FolderMessages();
  ASSERT_EQ(second.size(), 4u);
  EXPECT_EQ(second[3]["properties"]["PR_SUBJECT_A"], "message four");
}

TEST(ImportCommandTest, MboxBodiesKeepTheirFromLines) {
  MakeProfile();
  TempDir dir;
  // One quoting rule per format. Reading "mbox" takes one ">" off any quoted From line, so
  // ">>From" becomes ">From"; "mboxo" unquotes only ">From" and leaves ">>From" as it stands.
  struct Case {
    const char* format;
    const char* quotedTwice;  // what ">>From " in the file is in the message
  };
  const Case cases[] = {{"mbox", ">From twice"}, {"mboxo", ">>From twice"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    // The id differs per format because both files go into the same folder; equal Message-IDs
    // could make the second import count its messages as there already.
    const std::string id = std::string("q-") + c.format;
    // Two body lines start with an unquoted "From " right after a blank line, one at the start of
    // the body and one further down. Neither has the address and date of a separator line, so
    // neither may split the message.
    WriteFile(
        dir.path() / (id + ".mbox"),
        "From ann@example.org Mon Jan  1 10:00:00 2024\n" +
            Message(id, "ann@example.org", "Mon, 1 Jan 2024 10:00:00 +0000",
                    "From the first line\n>From once\n>>From twice\n\nFrom here on, more") +
            "\nFrom bob@example.org Tue Jan  2 10:00:00 2024\n" +
            Message(id + "-2", "bob@example.org", "Tue, 2 Jan 2024 10:00:00 +0000", "second") +
            "\n");
    const ProgramRun run = Import({c.format, dir.file(id + ".mbox")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_THAT(run.err, HasSubstr("2 messages imported"));
  }
  const json messages = FolderMessages();
  ASSERT_EQ(messages.size(), 4u);
  // Each case added two messages, so case i owns indexes 2i and 2i + 1: the "mboxo" pair is at 2
  // and 3. The blank line before the next separator belongs to the file, which is why the bodies
  // end in a single newline.
  for (size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(messages[2 * i]["properties"]["PR_BODY_A"],
              std::string("From the first line\nFrom once\n") + cases[i].quotedTwice +
                  "\n\nFrom here on, more\n");
    EXPECT_EQ(messages[2 * i + 1]["properties"]["PR_BODY_A"], "second\n");
  }
}

TEST(ImportCommandTest, DamagedInputIsReportedAndSkippedAndNothingElseChanges) {
  MakeProfile();
  TempDir dir;
  WriteFile(dir.path() / "good.eml",
            Message("good", "ann@example.org", "Mon, 1 Jan 2024 10:00:00 +0000", "g"));
  ASSERT_EQ(Import({dir.file("good.eml")}).exitCode, 0);
  const json before = FolderMessages();
  ASSERT_EQ(before.size(), 1u);

  // A binary file, given as a message and as an mbox: refused, the store as it was.
  std::string binary(
      "\x7f"
      "ELF\x02\x01\x01\0\0\0\0\0\0\0\0\0\x03\0>\0",
      20);
  // The length of 20 given above is needed because the literal holds NUL bytes and would otherwise
  // end at the first one.
  binary += std::string(200, '\0');
  WriteFile(dir.path() / "program.eml", binary);
  ProgramRun run = Import({"eml", dir.file("program.eml")});
  EXPECT_EQ(run.exitCode, 3);
  EXPECT_THAT(run.err,
              HasSubstr(dir.file("program.eml") + ": skipped: binary data in the headers"));
  EXPECT_THAT(
      run.err,
      HasSubstr("0 messages imported into Personal Folders@Inbox, 0 there already, 1 skipped"));
  // The same bytes meet a different check here: as an mbox the file is refused as a whole, before
  // any message is found. The exit code is 3 either way.
  run = Import({"mbox", dir.file("program.eml")});
  EXPECT_EQ(run.exitCode, 3);
  EXPECT_THAT(run.err, HasSubstr(dir.file("program.eml") + ": refused: not an mbox file"));
  EXPECT_EQ(FolderMessages(), before);

  // A truncated mbox: its whole messages in, the cut one reported with its place.
  const std::string first =
      "From ann@example.org Mon Jan  1 10:00:00 2024\n" +
      Message("m1", "ann@example.org", "Mon, 1 Jan 2024 10:00:00 +0000", "one") + "\n";
  const std::string second =
      "From bob@example.org Tue Jan  2 10:00:00 2024\n" +
      Message("m2", "bob@example.org", "Tue, 2 Jan 2024 10:00:00 +0000", "two and more");
  // Cutting five bytes takes "more" and its newline, so the file ends in "two and " with no line
  // end.
  WriteFile(dir.path() / "cut.mbox", first + second.substr(0, second.size() - 5));
  run = Import({dir.file("cut.mbox")});
  EXPECT_EQ(run.exitCode, 3);
  const std::string place = ": byte " + std::to_string(first.size() + 46) + ", line ";
  EXPECT_THAT(run.err, HasSubstr(dir.file("cut.mbox") + place));
  EXPECT_THAT(run.err, HasSubstr("skipped: the file ends inside the message (truncated)"));
  EXPECT_THAT(
      run.err,
      HasSubstr("1 messages imported into Personal Folders@Inbox, 0 there already, 1 skipped"));
  const json after = FolderMessages();
  ASSERT_EQ(after.size(), 2u);
  EXPECT_EQ(after[0], before[0]);
  EXPECT_EQ(after[1]["properties"]["PR_SUBJECT_A"], "message m1");

  // A path that does not exist, or whose format cannot be told: nothing is read.
  EXPECT_EQ(Import({dir.file("missing.mbox")}).exitCode, 1);
  WriteFile(dir.path() / "notes.txt", "notes\n");
  // One path whose format cannot be guessed makes the whole command a usage error, even beside a
  // good one.
  EXPECT_EQ(Import({dir.file("good.eml"), dir.file("notes.txt")}).exitCode, 2);
  EXPECT_EQ(FolderMessages(), after);
}

// An mbox of `count` messages from a few senders over a few years, and the counts a reader of
// the file would make.
struct GeneratedMbox {
  // Keyed by display name without the address, as qvreport names its groups.
  std::map<std::string, int> perSender;
  std::map<int, int> perYear;
};

// The sender follows i % 3 and the year i % 4, so sender and year vary independently: message 5 is
// from Cara Nguyen in 2020. With 60 messages that makes 20 per sender and 15 per year. Each
// message has two recipients and one attachment, which CheckWholeMessages relies on. The stream
// closes on return, so the file is complete for the caller.
GeneratedMbox WriteMbox(const std::filesystem::path& path, int count) {
  const char* senders[] = {"Ann Lee <ann@example.org>", "Bob Stone <bob@example.org>",
                           "Cara Nguyen <cara@example.org>"};
  const char* names[] = {"Ann Lee", "Bob Stone", "Cara Nguyen"};
  GeneratedMbox counts;
  std::ofstream out(path, std::ios::binary);
  for (int i = 0; i < count; ++i) {
    const int sender = (i * 7) % 3;
    const int year = 2019 + (i * 5) % 4;
    const std::string date =
        "Mon, " + std::to_string(1 + i % 28) + " Jan " + std::to_string(year) + " 10:00:00 +0000";
    out << "From x@example.org Mon Jan  1 10:00:00 " << year << "\n"
        << "From: " << senders[sender] << "\nTo: a@example.org, b@example.org\n"
        << "Subject: number " << i << "\nDate: " << date << "\nMessage-ID: <gen" << i
        << "@example.org>\n"
        << "Content-Type: multipart/mixed; boundary=b\n\n--b\nContent-Type: text/plain\n\nbody "
        << i << "\n--b\nContent-Type: application/octet-stream; name=a.bin\n\nDATA\n--b--\n\n";
    ++counts.perSender[names[sender]];
    ++counts.perYear[year];
  }
  return counts;
}

TEST(ImportCommandTest, QvreportCountsTheImportedFolderAsTheInputCounts) {
  MakeProfile();
  TempDir dir;
  const GeneratedMbox counts = WriteMbox(dir.path() / "box.mbox", 60);
  // 60 is no multiple of 7, so the run ends with a batch of only 4 messages, which must be
  // committed too.
  const ProgramRun run = Import({dir.file("box.mbox")}, {}, {"--batch", "7"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const ProgramRun grouped =
      RunProgram("qvreport", {"query", "--profile", "P", "--table", kFolder, "--group", "From",
                              "--fields", "From", "--format", "csv", "--yes"});
  ASSERT_EQ(grouped.exitCode, 0) << grouped.err;
  std::map<std::string, int> perSender;
  std::istringstream lines(grouped.out);
  for (std::string line; std::getline(lines, line);) {
    // "group,NAME,COUNT"
    if (line.rfind("group,", 0) != 0) continue;
    // For "group,Ann Lee,20" the last comma is at 13, so the name is the 7 characters from
    // position 6 and the count is "20". Searching from the end keeps a comma within the name out
    // of the count.
    const size_t comma = line.rfind(',');
    perSender[line.substr(6, comma - 6)] = std::stoi(line.substr(comma + 1));
  }
  EXPECT_EQ(perSender, counts.perSender);
  for (const auto& [year, count] : counts.perYear) {
    SCOPED_TRACE(year);
    const ProgramRun counted =
        RunProgram("qvreport", {"query", "--profile", "P", "--table", kFolder, "--where",
                                "Year({Received}) = " + std::to_string(year), "--count", "--yes"});
    ASSERT_EQ(counted.exitCode, 0) << counted.err;
    EXPECT_EQ(std::stoi(counted.out), count);
  }
}

TEST(ImportCommandTest, AFailingStoreKeepsTheCommittedBatchesWhole) {
  MakeProfile();
  TempDir dir;
  (void)WriteMbox(dir.path() / "box.mbox", 20);
  // The fifth message's save fails: batches of two, so messages 1 to 4 stay and nothing of 5.
  WriteFile(
      dir.path() / "plan.json",
      R"({"faults": [{"method": "IMessage::SaveChanges", "call": 5, "hr": "0x80004005", "mode": "once"}]})");
  const ProgramRun run =
      Import({dir.file("box.mbox")}, {"QV_MAPI_FAULTS=" + dir.file("plan.json")}, {"--batch", "2"});
  EXPECT_EQ(run.exitCode, 1);
  // The message names the file and the byte where the import stopped, so the user can find the
  // message that failed.
  EXPECT_THAT(run.err, HasSubstr("the import stopped: " + dir.file("box.mbox") + ": byte "));
  EXPECT_THAT(run.err, HasSubstr("the message cannot be written"));
  EXPECT_THAT(run.err, HasSubstr("4 messages imported"));
  EXPECT_EQ(QvCheckStore(StorePath().c_str()), S_OK);
  const json messages = FolderMessages();
  ASSERT_EQ(messages.size(), 4u);
  // Run again without the fault: the rest comes in, nothing twice.
  const ProgramRun again = Import({dir.file("box.mbox")});
  // The second run starts from the top of the same file; the 4 committed messages are recognised
  // and the other 16 added.
  ASSERT_EQ(again.exitCode, 0) << again.err;
  EXPECT_THAT(again.err,
              HasSubstr("16 messages imported into Personal Folders@Inbox, 4 there already"));
  EXPECT_EQ(FolderMessages().size(), 20u);
}

// Every message of the folder is whole (its body, both recipients, its attachment) and none is
// there twice; answers how many there are.
size_t CheckWholeMessages() {
  const json messages = FolderMessages();
  std::set<std::string> ids;
  for (const auto& m : messages) {
    const std::string id = m["properties"]["PR_INTERNET_MESSAGE_ID_A"];
    // insert answers false in `second` for an id already in the set, which is how a duplicate is
    // caught.
    EXPECT_TRUE(ids.insert(id).second) << id;
    EXPECT_THAT(m["properties"]["PR_BODY_A"].get<std::string>(), HasSubstr("body "));
    EXPECT_EQ(m["recipients"].size(), 2u) << id;
    EXPECT_EQ(m["attachments"].size(), 1u) << id;
  }
  return messages.size();
}

TEST(ImportCommandTest, EveryFailingCallEndsInSuccessOrAFailureWithTheStoreWhole) {
  MakeProfile();
  TempDir dir;
  constexpr int kMessages = 5;
  (void)WriteMbox(dir.path() / "box.mbox", kMessages);
  // How many hooked calls one import into a new folder makes.
  WriteFile(dir.path() / "count.json", R"({"countsFile": ")" + dir.file("counts.json") + R"("})");
  // Calls RunProgram directly because Import always targets kFolder. Its --batch value matches the
  // sweep runs, so the calls counted are those of a like import.
  const ProgramRun counted =
      RunProgram("qvstore",
                 {"import", dir.file("box.mbox"), "--folder", "Personal Folders@Sweep@0",
                  "--profile", "P", "--batch", "2"},
                 {"QV_MAPI_FAULTS=" + dir.file("count.json")});
  ASSERT_EQ(counted.exitCode, 0) << counted.err;
  std::ifstream countsIn(dir.file("counts.json"));
  const int total = json::parse(countsIn)["total"];
  // Guards against a sweep over nothing: had the hooks counted no calls, the loop below would pass
  // without testing anything.
  ASSERT_GT(total, kMessages);
  // Each sweep run imports into a folder of its own, so that every call of a whole import is hit.
  for (int call = 1; call <= total; ++call) {
    SCOPED_TRACE(call);
    // The call number is spliced between two raw strings; for call 3 the plan holds "call": 3 with
    // method "*", so the third hooked call of whatever kind fails, once.
    WriteFile(dir.path() / "plan.json", R"({"faults": [{"method": "*", "call": )" +
                                            std::to_string(call) +
                                            R"(, "hr": "0x80004005", "mode": "once"}]})");
    const ProgramRun run = RunProgram(
        "qvstore",
        {"import", dir.file("box.mbox"), "--folder",
         "Personal Folders@Sweep@" + std::to_string(call), "--profile", "P", "--batch", "2"},
        {"QV_MAPI_FAULTS=" + dir.file("plan.json")});
    // Success is allowed, since an import may get past one failed call, but a crash or any other
    // exit code is not.
    EXPECT_TRUE(run.exitCode == 0 || run.exitCode == 1) << run.exitCode << run.err;
    if (run.exitCode == 1) {
      EXPECT_THAT(run.err, HasSubstr("qvstore: ")) << run.err;
    }
    // Fatal, because the later runs use the same store and would only repeat the damage.
    ASSERT_EQ(QvCheckStore(StorePath().c_str()), S_OK);
  }
  // What the failed runs left is whole, and nothing is there twice.
  const ProgramRun dump = RunProgram("qvstore", {"dump", "--profile", "P"});
  ASSERT_EQ(dump.exitCode, 0) << dump.err;
  size_t folders = 0;
  const json description = json::parse(dump.out);
  for (const auto& top : description["stores"][0]["folders"]) {
    if (top["name"] != "Sweep") continue;
    // A folder without subfolders has no "folders" key, hence the default.
    for (const auto& f : top.value("folders", json::array())) {
      ++folders;
      SCOPED_TRACE(f["name"].get<std::string>());
      std::set<std::string> ids;
      for (const auto& m : f.value("messages", json::array())) {
        EXPECT_TRUE(ids.insert(m["properties"]["PR_INTERNET_MESSAGE_ID_A"]).second);
        EXPECT_EQ(m["recipients"].size(), 2u);
        EXPECT_EQ(m["attachments"].size(), 1u);
      }
      // A failed run may leave fewer than 5 messages, even none, but never more.
      EXPECT_LE(ids.size(), static_cast<size_t>(kMessages));
    }
  }
  // Folder 0 from the counting run is there in any case; more than one shows that sweep runs left
  // folders behind as well.
  EXPECT_GT(folders, 1u);
}

TEST(ImportCommandTest, AKilledImportLeavesWholeMessagesOnly) {
  MakeProfile();
  TempDir dir;
  constexpr int kMessages = 3000;
  (void)WriteMbox(dir.path() / "box.mbox", kMessages);
  const std::string program = (BuildDir() / "bin" / "qvstore").string();
  const std::string mbox = dir.file("box.mbox");
  // Kill moments spread over an import: each run adds to the last, so later kills land on a
  // folder that already holds messages.
  for (int moment = 1; moment <= 20; ++moment) {
    SCOPED_TRACE(moment);
    // argv below points into these strings, so the vector must stay unchanged and alive until the
    // spawn. posix_spawn takes a list ended by a null pointer.
    std::vector<std::string> words = {program,     "import", mbox,      "--folder", kFolder,
                                      "--profile", "P",      "--batch", "50"};
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    ASSERT_EQ(posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    // The waits run from 25 ms to 500 ms in steps of 25.
    std::this_thread::sleep_for(std::chrono::milliseconds(25 * moment));
    // The import may already have ended by now. Its process id stays reserved until waitpid
    // collects it, so the signal cannot hit another process.
    kill(child, SIGKILL);
    int status = 0;
    // The store may be checked only once the child is gone, or it could still be writing. The
    // status is not examined, as both being killed and having finished are fine.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_EQ(QvCheckStore(StorePath().c_str()), S_OK);
  }
  // Whatever was committed is whole, and nothing is there twice.
  EXPECT_LE(CheckWholeMessages(), static_cast<size_t>(kMessages));
  // And a last run completes the folder.
  const ProgramRun last = Import({mbox});
  ASSERT_EQ(last.exitCode, 0) << last.err;
  // Holds whether the kills left the folder empty, partly filled or complete, because messages
  // already there are not added again.
  EXPECT_EQ(FolderMessages().size(), static_cast<size_t>(kMessages));
}

}  // namespace
}  // namespace qv::testing

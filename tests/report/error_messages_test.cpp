// What qvreport says when something is wrong, and with which exit code: one table of the cases,
// over the fixture's profile "Reports" (tests/report/fixtures/mail.json: "Mailbox@Inbox",
// "Mailbox@Sent Items", "Address Book@Contacts").
#include <gtest/gtest.h>

#include "report_cli_harness.h"
#include "temp_home.h"

namespace qv::testing {
namespace {

class ErrorMessagesTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(LoadFixture("mail.json", TestHome() / "mail.store")); }
  TempDir dir_;
};

TEST_F(ErrorMessagesTest, EachErrorSaysWhatIsWrongAndWhatToDo) {
  const std::string inbox = "--table=Mailbox@Inbox";
  const std::string tables = " (`qvreport tables` lists every table)";
  const std::string fields = " `qvreport fields` lists the table's fields";
  const std::string rpt = dir_.file("r.rpt");
  struct {
    std::vector<std::string> arguments;
    int code;
    std::string message;  // the whole of standard error, after "qvreport: "
  } cases[] = {
      // Table paths: the first part that does not exist, what is there, a close name.
      {{"query", "--table", "Mailbox@inbox"},
       1,
       "no table \"Mailbox@inbox\": \"Mailbox\" holds no \"inbox\"; it holds \"Inbox\", \"Sent "
       "Items\"; did you mean \"Inbox\"?" +
           tables},
      {{"query", "--table", "Mailbox@Inbox@Projects"},
       1,
       "no table \"Mailbox@Inbox@Projects\": \"Mailbox@Inbox\" holds no \"Projects\" (it holds no "
       "tables)" +
           tables},
      {{"fields", "--table", "Adress Book@Contacts"},
       1,
       "no table \"Adress Book@Contacts\": the profile has no store or address book \"Adress "
       "Book\"; there are \"Mailbox\", \"Address Book\"; did you mean \"Address Book\"?" +
           tables},
      {{"query", inbox, "--link", "Address Book@Contact", "--on", "From=Display Name"},
       1,
       "no table \"Address Book@Contact\": \"Address Book\" holds no \"Contact\"; it holds "
       "\"Contacts\"; did you mean \"Contacts\"?" +
           tables},
      {{"new", "--table", "Mailbox@Sent", "--fields", "Subject", "-o", rpt},
       1,
       "no table \"Mailbox@Sent\": \"Mailbox\" holds no \"Sent\"; it holds \"Inbox\", \"Sent "
       "Items\"" +
           tables},
      // Fields: a close name and where the fields are listed.
      {{"query", inbox, "--fields", "Subjet"},
       2,
       "the table has no field \"Subjet\"; did you mean \"Subject\"?" + fields},
      {{"query", inbox, "--sort", "recieved"},
       2,
       "the table has no field \"recieved\"; did you mean \"Received\"?" + fields},
      {{"query", inbox, "--fields", "Nothing At All"},
       2,
       "the table has no field \"Nothing At All\";" + fields},
      {{"query", inbox, "--where", "{Inbox.Sise} > 1"},
       2,
       "in the selection formula, at position 1: expected a field of the table but found the "
       "unknown field {Inbox.Sise}; did you mean \"Size\"?" +
           fields},
      {{"new", inbox, "--fields", "Subjcet", "-o", rpt},
       2,
       "the table has no field \"Subjcet\"; did you mean \"Subject\"?" + fields},
      // Functions: an unknown one is named, with the ones there are.
      {{"query", inbox, "--where", "Lower({Subject}) = \"x\""},
       2,
       "in the selection formula, at position 1: expected a function (LowerCase, UpperCase, "
       "IsNull, Remainder, Length, Domain, Day, Week, Month, Year) but found the unknown function "
       "\"Lower\""},
      // Profiles: one wording in every command.
      {{"query", "--profile", "reports", inbox},
       1,
       "there is no profile \"reports\"; did you mean \"Reports\"? `qvreport profiles` lists them"},
      {{"tables", "--profile", "Nope"},
       1,
       "there is no profile \"Nope\"; `qvreport profiles` lists them"},
      {{"fields", "--profile", "Nope", inbox},
       1,
       "there is no profile \"Nope\"; `qvreport profiles` lists them"},
      // Files: the system's reason, and only the user's file names.
      {{"run", dir_.file("missing.rpt")},
       1,
       "cannot read \"" + dir_.file("missing.rpt") +
           "\": the report file cannot be opened (No such file or directory)"},
      {{"show", dir_.path().string()},
       1,
       "cannot read \"" + dir_.path().string() +
           "\": the report file cannot be opened (it is a "
           "directory)"},
      {{"query", inbox, "-o", dir_.file("no/such/dir/out.csv")},
       3,
       "cannot write \"" + dir_.file("no/such/dir/out.csv") + "\": No such file or directory"},
      {{"new", inbox, "--fields", "Subject", "-o", dir_.file("no/such/dir/r.rpt")},
       3,
       "cannot write \"" + dir_.file("no/such/dir/r.rpt") + "\": No such file or directory"},
      {{"query", inbox, "-o", dir_.file("out.docx")},
       2,
       "cannot tell the output form from the extension \".docx\" of \"" + dir_.file("out.docx") +
           "\": name the file .txt, .csv, .json, .html or .pdf, or give --format"},
  };
  for (auto& c : cases) {
    std::vector<std::string> arguments = c.arguments;
    // Every command but run and show takes the fixture's profile unless the case gives one.
    bool profile = std::find(arguments.begin(), arguments.end(), "--profile") != arguments.end();
    if (!profile && arguments[0] != "run" && arguments[0] != "show")
      arguments.insert(arguments.begin() + 1, {"--profile", "Reports"});
    ProgramRun run = RunProgram("qvreport", arguments);
    SCOPED_TRACE(arguments[0] + " " + arguments[arguments.size() - 1]);
    EXPECT_EQ(run.exitCode, c.code) << run.err;
    EXPECT_EQ(run.err, "qvreport: " + c.message + "\n");
  }
  // No file of ours was left beside the report that could not be written.
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "no"));
}

}  // namespace
}  // namespace qv::testing

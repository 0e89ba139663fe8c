// Sort and group keys of text in the order of the user's locale (or the one --collation names, or
// byte order), over a folder of senders whose names are in three scripts.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "report_cli_harness.h"
#include "temp_home.h"

namespace qv::testing {
namespace {

using nlohmann::json;

// Eleven senders chosen so that the orders differ: upper and lower case of one name, accented
// initials, Greek and Cyrillic, and "Bob" twice to show that equal names share a group. The
// subjects number the messages in load order, which matches none of the expected orders.
const char kNames[] = R"({"version": 1, "profile": {"name": "Names"},
 "stores": [{"name": "Mailbox", "default": true, "folders": [{"name": "Inbox", "messages": [
  {"properties": {"0x0042001E": "Zoe", "PR_SUBJECT_A": "1"}},
  {"properties": {"0x0042001E": "Борис", "PR_SUBJECT_A": "2"}},
  {"properties": {"0x0042001E": "alice", "PR_SUBJECT_A": "3"}},
  {"properties": {"0x0042001E": "Ärger", "PR_SUBJECT_A": "4"}},
  {"properties": {"0x0042001E": "Ωmega", "PR_SUBJECT_A": "5"}},
  {"properties": {"0x0042001E": "Bob", "PR_SUBJECT_A": "6"}},
  {"properties": {"0x0042001E": "Émile", "PR_SUBJECT_A": "7"}},
  {"properties": {"0x0042001E": "bob", "PR_SUBJECT_A": "8"}},
  {"properties": {"0x0042001E": "Ann", "PR_SUBJECT_A": "9"}},
  {"properties": {"0x0042001E": "zed", "PR_SUBJECT_A": "10"}},
  {"properties": {"0x0042001E": "Bob", "PR_SUBJECT_A": "11"}}]}]}]})";

class TextOrderTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(LoadDescription(kNames, TestHome() / "names.store")); }

  // The From of each row, or of each group, in the order written.
  std::vector<std::string> Order(const std::vector<std::string>& more,
                                 const std::vector<std::string>& environment, bool groups) {
    // The caller's options follow these fixed ones, so a case adds just its sort, group or
    // collation words.
    std::vector<std::string> arguments = {"query",   "--profile",     "Names",
                                          "--table", "Mailbox@Inbox", "--fields",
                                          "From",    "--format",      "json"};
    arguments.insert(arguments.end(), more.begin(), more.end());
    ProgramRun run = RunProgram("qvreport", arguments, environment);
    // A fatal assertion cannot be used in a function that returns a value, so a failed run is
    // recorded here and answered with an empty order, which then fails the caller's comparison
    // too.
    EXPECT_EQ(run.exitCode, 0) << run.err;
    std::vector<std::string> order;
    if (run.exitCode != 0) return order;
    json doc = json::parse(run.out);
    // A missing member reads as null on this non-const document and yields no items, so it shows
    // up as a wrong order and not as a crash.
    for (const json& item : doc[groups ? "groups" : "rows"])
      order.push_back(item[groups ? "key" : "From"]);
    return order;
  }
};

TEST_F(TextOrderTest, SortAndGroupKeysFollowTheLocalesCollation) {
  // Accented letters sort beside their base letter (Ärger after Ann, before bob), lower case comes
  // before upper case of the same name, and Greek and Cyrillic follow Latin.
  const std::vector<std::string> latin = {"alice", "Ann", "Ärger", "bob",   "Bob",  "Bob",
                                          "Émile", "zed", "Zoe",   "Ωmega", "Борис"};
  // Swedish counts Ä as a letter of its own after z, so Ärger moves behind Zoe, while É stays with
  // E.
  const std::vector<std::string> swedish = {"alice", "Ann", "bob",   "Bob",   "Bob",  "Émile",
                                            "zed",   "Zoe", "Ärger", "Ωmega", "Борис"};
  // UTF-8 bytes put capitals before small ASCII letters, and then Ä (C3 84), É (C3 89), Ω (CE A9)
  // and Б (D0 91).
  const std::vector<std::string> bytes = {"Ann", "Bob",   "Bob",   "Zoe",   "alice", "bob",
                                          "zed", "Ärger", "Émile", "Ωmega", "Борис"};
  // The cases take the collation from LANG, from LC_ALL, and from --collation with and without a
  // LANG that disagrees with it. The failure message needs either an argument pair or an
  // environment entry in each case.
  struct {
    std::vector<std::string> arguments;
    std::vector<std::string> environment;
    const std::vector<std::string>& order;
  } cases[] = {
      {{}, {"LANG=de_DE.UTF-8"}, latin},
      {{}, {"LC_ALL=sv_SE.UTF-8"}, swedish},
      {{"--collation", "sv"}, {"LANG=de_DE.UTF-8"}, swedish},
      {{"--collation", "en"}, {}, latin},
      {{"--collation", "bytes"}, {"LANG=de_DE.UTF-8"}, bytes},
  };
  for (auto& c : cases) {
    std::vector<std::string> sort = c.arguments;
    sort.insert(sort.end(), {"--sort", "From"});
    EXPECT_EQ(Order(sort, c.environment, false), c.order)
        << (c.arguments.empty() ? c.environment[0] : c.arguments[1]);
    // Groups come in the same order, one for each name: "Bob" twice is one group.
    std::vector<std::string> group = c.arguments;
    group.insert(group.end(), {"--group", "From"});
    std::vector<std::string> keys = c.order;
    // std::unique drops adjacent repeats only, which is enough because both "Bob" entries are
    // neighbours in each expected order; eleven names become ten keys, with "bob" still separate.
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    EXPECT_EQ(Order(group, c.environment, true), keys);
  }
  // Descending is the reverse.
  std::vector<std::string> reversed(latin.rbegin(), latin.rend());
  // The two equal "Bob" rows carry the same text, so this does not tell in which order ties are
  // written.
  std::vector<std::string> down = Order({"--sort", "From:desc", "--collation", "de"}, {}, false);
  EXPECT_EQ(down, reversed);
}

// The value "--" must be taken as the collation's name and not as the end of the options; the
// quoted name in the message proves that it was.
TEST_F(TextOrderTest, AnUnknownCollationIsRefused) {
  ProgramRun run = RunProgram("qvreport", {"query", "--profile", "Names", "--table",
                                           "Mailbox@Inbox", "--sort", "From", "--collation", "--"});
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_NE(run.err.find("no collation for \"--\""), std::string::npos) << run.err;
}

}  // namespace
}  // namespace qv::testing

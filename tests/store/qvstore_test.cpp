// qvstore as people and scripts use it: descriptions loaded and dumped back unchanged, bad ones
// refused with their place and nothing written, the table paths of a profile, generated folders
// that depend on the seed only, and the exit codes of usage errors.
#include <algorithm>
#include <fstream>
#include <regex>
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "mapi/qv_admin.h"
#include "qv/config.h"
#include "qvstore_runner.h"
#include "temp_home.h"

namespace qv::testing {
namespace {

using nlohmann::json;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::filesystem::path Fixture(const std::string& name) {
  return SourceDir() / "tests" / "store" / "fixtures" / name;
}

// A failed dump is recorded but does not stop the caller, which gets whatever the program had
// written to standard output.
std::string Dump(const std::string& profile) {
  const ProgramResult dump = RunQvstore({"dump", "--profile", profile});
  EXPECT_EQ(dump.exitCode, 0) << dump.err;
  return dump.out;
}

// The final line feed does not produce an extra empty line, but blank lines in between are kept.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A round trip in two strengths: the parsed documents must be equal, and then the text must match
// byte for byte.
TEST(QvstoreTest, FixturesLoadAndDumpToThemselves) {
  struct Case {
    const char* file;
    const char* profile;
  };
  // small.json: one store; two-stores.json: the default store second, no stored search path.
  const Case cases[] = {{"small.json", "Small"}, {"two-stores.json", "TwoStores"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const ProgramResult load = RunQvstore({"load", Fixture(c.file).string()});
    ASSERT_EQ(load.exitCode, 0) << load.err;
    const std::string fixture = ReadFile(Fixture(c.file));
    const std::string dumped = Dump(c.profile);
    // Compared as JSON first, where member order and spacing do not count; if just the text
    // comparison below fails, the content is right and the layout is not.
    EXPECT_EQ(json::parse(dumped), json::parse(fixture));
    // The fixtures are in the canonical form a dump writes.
    EXPECT_EQ(dumped, fixture);
  }
}

// Takes the demo through dump, load and dump again under another profile name, so a property lost
// or changed by either direction shows as a difference.
TEST(QvstoreTest, DemoMailboxDumpsLoadsAndDumpsTheSame) {
  ASSERT_EQ(RunQvstore({"demo", "--profile", "Demo"}).exitCode, 0);
  const std::string first = Dump("Demo");
  TempDir dir;
  {
    // The block ends the stream's life, which flushes and closes the file before the child process
    // reads it.
    std::ofstream out(dir.path() / "demo.json");
    out << first;
  }
  ASSERT_EQ(RunQvstore({"load", (dir.path() / "demo.json").string(), "--profile", "Copy"}).exitCode,
            0);
  json copy = json::parse(Dump("Copy"));
  // The profile's name is the one intended difference between the two dumps, so it is set back
  // before comparing.
  copy["profile"]["name"] = "Demo";
  EXPECT_EQ(copy, json::parse(first));
  const json demo = json::parse(first);
  // A few hundred messages, and the nested folders the demo promises.
  size_t messages = 0;
  // A std::function, because the lambda calls itself by name. Absent "messages" or "folders"
  // members count as empty arrays, so leaf folders end the recursion.
  std::function<void(const json&)> count = [&](const json& folder) {
    messages += folder.value("messages", json::array()).size();
    for (const auto& child : folder.value("folders", json::array())) count(child);
  };
  // A store has the same two members as a folder, so it can serve as the root of the walk;
  // messages under its "views" are not counted.
  count(demo["stores"][0]);
  EXPECT_GE(messages, 300u);
}

// Checks the exact lines and their order: a store, then its folders with subfolders straight after
// their parent, and the address book's containers last.
TEST(QvstoreTest, LsListsEveryTablePath) {
  ASSERT_EQ(RunQvstore({"load", Fixture("small.json").string()}).exitCode, 0);
  const ProgramResult ls = RunQvstore({"ls", "--profile", "Small"});
  ASSERT_EQ(ls.exitCode, 0) << ls.err;
  EXPECT_THAT(
      Lines(ls.out),
      ElementsAre("Personal Folders", "Personal Folders@Inbox", "Personal Folders@Inbox@Projects",
                  "Personal Folders@Sent Items", "Personal Folders@Deleted Items",
                  "Personal Folders@Drafts", "Address Book@Global Address List",
                  "Address Book@Global Address List@Alpha Team",
                  "Address Book@Global Address List@Partners", "Address Book@Personal Address Book",
                  "Address Book@Personal Address Book@Friends"));
}

// Descriptions that must be refused: the message names the place and the fault.
struct Refused {
  // The label that SCOPED_TRACE shows when the case fails.
  const char* name;
  // The whole description as it is written to the file, which need not be valid JSON.
  std::string text;
  // A part of the expected error text. It is matched as a substring, so a case may leave out the
  // start of the path.
  std::string message;
};

// Wraps folder objects, separated by commas if there are several, in one valid default store. A
// fault in them is therefore the description's only fault, and its path begins with
// /stores/0/folders/.
std::string Store(const std::string& folders) {
  return R"({"version": 1, "stores": [{"name": "S", "default": true, "folders": [)" + folders +
         "]}]}";
}

// Folders (or address-book containers) nested `depth` deep.
std::string Nested(const std::string& open, const std::string& close, size_t depth) {
  // The openings come first and the same number of closings after them, so the brackets balance.
  // Depth 2 with "[" and "]" gives "[[]]".
  std::string text;
  for (size_t i = 0; i < depth; ++i) text += open;
  for (size_t i = 0; i < depth; ++i) text += close;
  return text;
}

// One description per kind of fault, with a part of the message it must cause. The cases cover
// JSON syntax, unknown members, property values, references between objects, duplicate names and
// nesting depth.
std::vector<Refused> RefusedCases() {
  // The outermost folder is written by hand and 16000 more are nested in it, far beyond the limit
  // of 256. The program must answer with its normal error and exit code, however deep the text
  // goes.
  const std::string deepFolders =
      Store(R"({"name": "F")" + Nested(R"(, "folders": [{"name": "F")", "}]", 16000) + "}");
  const std::string deepContainers =
      R"({"version": 1, "addressBook": {"containers": [{"name": "C")" +
      Nested(R"(, "containers": [{"name": "C")", "}]", 16000) + "}]}}";
  // In the raw strings \n is a JSON escape, so the parsed key or name holds a real line feed, and
  // the message must show it escaped again. Syntax errors give line and column counted from 1: in
  // the second line of the "syntax" case two spaces, "stores", a colon, a space and the bracket
  // fill columns 1 to 13, so the stray brace is at 14. Form classes that differ just in case count
  // as duplicates.
  return {
      {"deep folders", deepFolders, "/folders/0: folders nest deeper than 256 levels"},
      {"deep containers", deepContainers, "/containers/0: containers nest deeper than 256 levels"},
      {"line feed in a key", R"({"version": 1, "sto\nres": []})",
       "/sto\\nres: unknown member of a store description"},
      {"escape in a value",
       Store(
           R"({"name": "F", "messages": [{"properties": {"PR_CLIENT_SUBMIT_TIME": "\u001b]0;owned\u0007"}}]})"),
       "not a time: \"\\u001B]0;owned\\u0007\""},
      {"line feed in a name", Store(R"({"name": "a\nb"}, {"name": "a\nb"})"),
       "/stores/0/folders/1/name: two folders of the same parent are named \"a\\nb\""},
      {"raw line feed", "{\"version\": 1, \"a\nb\": 1}", "line 1, column 18: "},
      {"syntax", "{\"version\": 1,\n  \"stores\": [}", "line 2, column 14: "},
      {"version", R"({"version": 2})", "/version: this program reads version 1"},
      {"member", R"({"version": 1, "store": []})", "/store: unknown member of a store description"},
      {"tag", Store(R"({"name": "F", "messages": [{"properties": {"PR_NO_SUCH": 1}}]})"),
       "/stores/0/folders/0/messages/0/properties/PR_NO_SUCH: not a property tag or known property "
       "name"},
      {"type", Store(R"({"name": "F", "messages": [{"properties": {"PR_SUBJECT_A": 5}}]})"),
       "/stores/0/folders/0/messages/0/properties/PR_SUBJECT_A: expected a text for PT_STRING8"},
      {"range", Store(R"({"name": "F", "messages": [{"properties": {"0x00170002": 70000}}]})"),
       "/properties/0x00170002: expected a 16-bit integer for PT_I2"},
      {"time",
       Store(
           R"({"name": "F", "messages": [{"properties": {"PR_CLIENT_SUBMIT_TIME": "2024-02-30T00:00:00Z"}}]})"),
       "PR_CLIENT_SUBMIT_TIME: not a time: \"2024-02-30T00:00:00Z\""},
      {"computed",
       Store(R"({"name": "F", "messages": [{"properties": {"PR_ENTRYID": {"text": "x"}}}]})"),
       "/properties/PR_ENTRYID: computed by the store; a description cannot set it"},
      {"base64",
       Store(
           R"({"name": "F", "messages": [{"properties": {"PR_SEARCH_KEY": {"base64": "a*=="}}}]})"),
       "/properties/PR_SEARCH_KEY/base64: not valid base64"},
      {"named type",
       Store(
           R"({"name": "F", "messages": [{"named": [{"set": "PS_PUBLIC_STRINGS", "name": "Title", "type": "PT_TEXT", "value": "t"}]}]})"),
       "/stores/0/folders/0/messages/0/named/0/type: unknown property type \"PT_TEXT\""},
      {"twins", Store(R"({"name": "F"}, {"name": "F"})"),
       "/stores/0/folders/1/name: two folders of the same parent are named \"F\""},
      {"reference",
       Store(R"({"name": "F", "messages": [{"properties": {"0x70050102": {"folder": "G"}}}]})"),
       "/properties/0x70050102/folder: no folder \"G\" in this store"},
      {"default", R"({"version": 1, "stores": [{"name": "S"}]})",
       "/stores: exactly one store is marked \"default\": true"},
      {"member id", R"({"version": 1, "addressBook": {"containers": [{"name": "C", "entries": [
           {"type": "list", "id": "l", "properties": {"PR_DISPLAY_NAME_A": "L"}, "members": ["x"]}]}]}})",
       "/addressBook/containers/0/entries/0/members/0: no entry has the id \"x\""},
      {"search path",
       R"({"version": 1, "addressBook": {"containers": [{"name": "C"}], "searchPath": ["D"]}})",
       "/addressBook/searchPath/0: no container \"D\""},
      {"recipient type",
       Store(
           R"({"name": "F", "messages": [{"recipients": [{"properties": {"PR_RECIPIENT_TYPE": -1}}]}]})"),
       "/stores/0/folders/0/messages/0/recipients/0/properties/PR_RECIPIENT_TYPE: a recipient type "
       "is 1 (To), 2 (Cc) or 3 (Bcc)"},
      {"recipient type 0",
       Store(
           R"({"name": "F", "messages": [{"recipients": [{"properties": {"PR_RECIPIENT_TYPE": 0}}]}]})"),
       "/recipients/0/properties/PR_RECIPIENT_TYPE: a recipient type is 1 (To), 2 (Cc) or 3 (Bcc)"},
      {"recipient type 4",
       Store(
           R"({"name": "F", "messages": [{"recipients": [{"properties": {"PR_RECIPIENT_TYPE": 4}}]}]})"),
       "/recipients/0/properties/PR_RECIPIENT_TYPE: a recipient type is 1 (To), 2 (Cc) or 3 (Bcc)"},
      {"named id",
       Store(
           R"({"name": "F", "messages": [{"named": [{"set": "PS_PUBLIC_STRINGS", "id": -1, "type": "PT_LONG", "value": 1}]}]})"),
       "/stores/0/folders/0/messages/0/named/0/id: expected an integer from 0 to 2147483647"},
      {"form field id",
       R"({"version": 1, "forms": [{"messageClass": "IPM.Note.A", "displayName": "A",
           "fields": [{"set": "PS_PUBLIC_STRINGS", "id": -1, "type": "PT_LONG", "displayName": "X"}]}]})",
       "/forms/0/fields/0/id: expected an integer from 0 to 2147483647"},
      {"form classes",
       R"({"version": 1, "forms": [{"messageClass": "IPM.Note.Project", "displayName": "A"},
           {"messageClass": "ipm.note.PROJECT", "displayName": "B"}]})",
       "/forms/1/messageClass: a registry holds one form per message class"},
      {"folder form classes",
       Store(R"({"name": "F", "forms": [{"messageClass": "IPM.Note.X", "displayName": "A"},
           {"messageClass": "IPM.NOTE.x", "displayName": "B"}]})"),
       "/stores/0/folders/0/forms/1/messageClass: a registry holds one form per message class"},
      {"search key", R"({"version": 1, "addressBook": {"containers": [{"name": "C", "entries": [
           {"type": "user", "properties": {"PR_DISPLAY_NAME_A": "U", "PR_SEARCH_KEY": {"text": "K"}}}]}]}})",
       "/addressBook/containers/0/entries/0/properties/PR_SEARCH_KEY: computed by the store"},
  };
}

// Loads a good profile first, then tries each bad description both over it and as a new profile.
// The good one must dump the same after each case, and the new one must not come into being.
TEST(QvstoreTest, BadDescriptionsAreRefusedWithTheirPlaceAndNothingIsWritten) {
  ASSERT_EQ(RunQvstore({"load", Fixture("small.json").string()}).exitCode, 0);
  // The reference for the whole loop; because a refusal changes nothing, it does not have to be
  // taken again.
  const std::string before = Dump("Small");
  TempDir dir;
  for (const auto& c : RefusedCases()) {
    SCOPED_TRACE(c.name);
    const std::string file = dir.file("bad.json");
    {
      // The stream must be closed before the program reads the file, hence the block. Opening it
      // also truncates what the previous case wrote.
      std::ofstream out(file);
      out << c.text;
    }
    // Once over the loaded profile, once as a new one.
    for (const std::string profile : {"Small", "Fresh"}) {
      const ProgramResult load = RunQvstore({"load", file, "--profile", profile});
      EXPECT_EQ(load.exitCode, 1);
      EXPECT_THAT(load.err, HasSubstr("qvstore: " + file + ": "));
      EXPECT_THAT(load.err, HasSubstr(c.message));
      // One line, whatever the description holds.
      EXPECT_EQ(std::count(load.err.begin(), load.err.end(), '\n'), 1) << load.err;
    }
    EXPECT_EQ(Dump("Small"), before);
    QvProfileSpec* spec = nullptr;
    // Asked through the library in this process, so the answer does not rely on the program under
    // test.
    EXPECT_EQ(QvGetProfile("Fresh", &spec), MAPI_E_NOT_FOUND);
  }
  // No store, address book or temporary file was left behind for the refused profile.
  std::error_code ec;
  const auto fresh = config::DataDir() / "profiles" / "Fresh";
  // The directory itself may remain, as long as it is empty.
  EXPECT_TRUE(!std::filesystem::exists(fresh, ec) || std::filesystem::is_empty(fresh, ec));
}

// A description to append: a message for the existing Inbox (whose comment is not taken), a new
// folder inside it, and a message in the views folder.
const char* const kAppended =
    R"({"version": 1, "stores": [{"name": "Personal Folders", "default": true,
    "folders": [{"name": "Inbox", "properties": {"PR_COMMENT_A": "not taken"},
                 "messages": [{"properties": {"PR_SUBJECT_A": "Appended"}}],
                 "folders": [{"name": "New", "properties": {"PR_COMMENT_A": "made"},
                              "messages": [{"properties": {"PR_SUBJECT_A": "In the new folder"}}]}]}],
    "views": {"messages": [{"properties": {"PR_SUBJECT_A": "Appended view"}}]}}]})";

// Builds the expected result by applying the additions by hand to a dump taken before, then
// compares whole documents, so an unwanted change anywhere in the profile is noticed.
TEST(QvstoreTest, LoadAppendAddsFoldersAndMessagesWithoutReplacingAnything) {
  ASSERT_EQ(RunQvstore({"load", Fixture("small.json").string()}).exitCode, 0);
  json expected = json::parse(Dump("Small"));
  TempDir dir;
  const std::string file = dir.file("add.json");
  // The temporary stream is destroyed at the end of this statement, so the file is complete and
  // closed before the program starts.
  std::ofstream(file) << kAppended;
  const ProgramResult append = RunQvstore({"load", file, "--append", "--profile", "Small"});
  ASSERT_EQ(append.exitCode, 0) << append.err;

  // Everything that was there stays as it was; the additions come after it.
  json& store = expected["stores"][0];
  json& inbox = store["folders"][0];
  ASSERT_EQ(inbox["name"], "Inbox");
  // Just the message is added: the Inbox exists already, so the comment given for it in the
  // description must not appear.
  inbox["messages"].push_back({{"properties", {{"PR_SUBJECT_A", "Appended"}}}});
  // The New folder is created by the append, so unlike the Inbox it does take its properties from
  // the description.
  inbox["folders"].push_back(
      {{"name", "New"},
       {"properties", {{"PR_COMMENT_A", "made"}}},
       {"messages", {{{"properties", {{"PR_SUBJECT_A", "In the new folder"}}}}}}});
  store["views"]["messages"].push_back({{"properties", {{"PR_SUBJECT_A", "Appended view"}}}});
  EXPECT_EQ(json::parse(Dump("Small")), expected);

  // Appending again adds the messages again, in the folders made the first time.
  ASSERT_EQ(RunQvstore({"load", file, "--append", "--profile", "Small"}).exitCode, 0);
  const json twice = json::parse(Dump("Small"));
  // inbox already includes the message of the first append, so the second accounts for exactly one
  // more.
  EXPECT_EQ(twice["stores"][0]["folders"][0]["messages"].size(), inbox["messages"].size() + 1);
  // The folder count stays the same, because New is found by its name and not made a second time.
  EXPECT_EQ(twice["stores"][0]["folders"][0]["folders"].size(), inbox["folders"].size());
  // One message from each of the two appends.
  EXPECT_EQ(twice["stores"][0]["folders"][0]["folders"].back()["messages"].size(), 2u);
}

// Refusals that come from the profile or the description exit with 1, conflicting options with 2.
// In either case the existing profile must stay as it was.
TEST(QvstoreTest, LoadAppendRefusesWhatItCannotAddAndChangesNothing) {
  ASSERT_EQ(RunQvstore({"load", Fixture("small.json").string()}).exitCode, 0);
  const std::string before = Dump("Small");
  TempDir dir;
  // In the bad description the first message is valid and the second is not, so that case also
  // shows that nothing is added before the whole description has been checked.
  const struct {
    const char* name;
    std::string text;
    std::vector<std::string> options;
    int exitCode;
    std::string message;
  } cases[] = {
      {"a store the profile lacks",
       R"({"version": 1, "stores": [{"name": "Archive", "default": true, "messages": [{}]}]})",
       {"--profile", "Small"},
       1,
       "the profile \"Small\" has no store named \"Archive\""},
      {"an address book",
       R"({"version": 1, "addressBook": {"containers": [{"name": "C"}]}})",
       {"--profile", "Small"},
       1,
       "holds stores only"},
      {"a profile that does not exist",
       kAppended,
       {"--profile", "Nobody"},
       1,
       "no profile \"Nobody\" to append to"},
      {"a bad description",
       R"({"version": 1, "stores": [{"name": "Personal Folders", "default": true,
           "messages": [{}, {"properties": {"PR_SUBJECT_A": 1}}]}]})",
       {"--profile", "Small"},
       1,
       "/stores/0/messages/1/properties/PR_SUBJECT_A: expected a text"},
      {"with --store",
       kAppended,
       {"--profile", "Small", "--store", dir.file("x.qvstore")},
       2,
       "excludes"},
      {"with --force", kAppended, {"--profile", "Small", "--force"}, 2, "excludes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = dir.file("append.json");
    std::ofstream(file) << c.text;
    // The shared words come first and the case's options after them; --append is present in each
    // run, so --store and --force are tested in conflict with it.
    std::vector<std::string> arguments = {"load", file, "--append"};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    const ProgramResult load = RunQvstore(arguments);
    EXPECT_EQ(load.exitCode, c.exitCode);
    EXPECT_THAT(load.err, HasSubstr(c.message));
    EXPECT_EQ(Dump("Small"), before);
  }
  // Appending to a profile that does not exist must not create it as a side effect.
  QvProfileSpec* spec = nullptr;
  EXPECT_EQ(QvGetProfile("Nobody", &spec), MAPI_E_NOT_FOUND);
}

// The first init makes the profile and the second must refuse it, here without a --force option to
// suggest.
TEST(QvstoreTest, InitMakesAnEmptyStoreButNeverReplacesAProfile) {
  // The name holds double quotes, which reach the program unchanged because no shell is involved.
  ASSERT_EQ(RunQvstore({"init", "--profile", "Empty", "--name", "My \"Mail\""}).exitCode, 0);
  const json dump = json::parse(Dump("Empty"));
  // The whole array is compared, so the new store must show no folders, messages or further
  // members.
  EXPECT_EQ(dump["stores"], json::parse(R"([{"default": true, "name": "My \"Mail\""}])"));
  const ProgramResult again = RunQvstore({"init", "--profile", "Empty"});
  EXPECT_EQ(again.exitCode, 1);
  EXPECT_EQ(again.err, "qvstore: the profile \"Empty\" exists already\n");
}

// init, load and demo keep other files and profiles unless --force: a --store file that is not
// the profile's own, another profile's store, an existing profile for demo.
TEST(QvstoreTest, FilesAndProfilesAreReplacedOnlyWithForce) {
  TempDir dir;
  const std::string notes = dir.file("notes.txt");
  const std::string theirs = dir.file("theirs.qvstore");
  const std::string small = Fixture("small.json").string();
  // Gives the second profile a store at a known path, which a later case names as the target for
  // its own store.
  ASSERT_EQ(RunQvstore({"init", "--profile", "Theirs", "--store", theirs, "--name", "Their mail"})
                .exitCode,
            0);
  // Kept from before the loop, to show at the end that the forced demo changed the profile.
  const std::string theirDump = Dump("Theirs");
  struct Case {
    std::vector<std::string> arguments;  // --force is added for the second run
    std::string refusal;
  };
  // Each refusal is compared in full, so it must name the command or file, what is in the way, and
  // the option that replaces it. The order of the cases matters, because the forced run of one
  // changes what the next one finds.
  const Case cases[] = {
      {{"init", "--profile", "A", "--store", notes},
       "qvstore: init: " + notes +
           ": holds a file that is not the profile \"A\"'s own; not replaced "
           "(--force replaces it)\n"},
      {{"load", small, "--profile", "B", "--store", theirs},
       "qvstore: " + small + ": " + theirs +
           ": a file of the profile \"Theirs\"; not replaced "
           "(--force replaces it)\n"},
      {{"demo", "--profile", "Theirs"},
       "qvstore: the profile \"Theirs\" exists already (--force replaces it with the demo)\n"},
  };
  {
    // The file must exist before the first case runs, since a free path would not be refused.
    std::ofstream out(notes);
    out << "my notes";
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments[0]);
    // Taken anew for each case: the forced run of an earlier one has already replaced the notes or
    // the store.
    const std::string notesBefore = ReadFile(notes);
    const std::string theirsBefore = Dump("Theirs");
    // First without --force, where both files must stay as they were, then the same words with it,
    // where the command must succeed.
    const ProgramResult refused = RunQvstore(c.arguments);
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.err, c.refusal);
    EXPECT_EQ(ReadFile(notes), notesBefore);
    EXPECT_EQ(Dump("Theirs"), theirsBefore);
    std::vector<std::string> forced = c.arguments;
    forced.push_back("--force");
    const ProgramResult done = RunQvstore(forced);
    EXPECT_EQ(done.exitCode, 0) << done.err;
  }
  // What --force replaced: the notes by A's store, their store by B's, their profile by the demo.
  EXPECT_EQ(json::parse(Dump("A"))["stores"][0]["name"], "Personal Folders");
  EXPECT_NE(ReadFile(notes), "my notes");
  QvProfileSpec* spec = nullptr;
  // The profile's record must point at the path given with --store, not at a place of the
  // program's choosing.
  ASSERT_EQ(QvGetProfile("B", &spec), S_OK);
  EXPECT_EQ(spec->stores[0].path, theirs);
  // The caller owns the returned structure and frees it after its last use.
  MAPIFreeBuffer(spec);
  EXPECT_EQ(json::parse(Dump("Theirs"))["profile"]["identityAddress"],
            "pat.quinn@northwind.example");
  EXPECT_NE(Dump("Theirs"), theirDump);
}

// A file that cannot be read counts as a failed load with exit code 1, not as a usage error with
// 2, and the message gives the path as it was typed.
TEST(QvstoreTest, MissingFileFailsWithItsName) {
  const ProgramResult load = RunQvstore({"load", "/nonexistent/store.json"});
  EXPECT_EQ(load.exitCode, 1);
  EXPECT_EQ(load.err, "qvstore: /nonexistent/store.json: cannot be read\n");
}

// Profiles A and B share seed 5 and must be equal; C has seed 6 and must differ, or the seed would
// have no effect.
TEST(QvstoreTest, GenerateDependsOnTheSeedOnly) {
  // Makes a fresh profile for each call, so the generated folder is the only content and the dumps
  // can be compared whole. EXPECT is used because a lambda that returns a value cannot hold a
  // fatal assertion.
  const auto generate = [](const std::string& profile, const std::string& seed) {
    EXPECT_EQ(RunQvstore({"init", "--profile", profile}).exitCode, 0);
    const ProgramResult run =
        RunQvstore({"generate", "--messages", "150", "--seed", seed, "--folder",
                    "Personal Folders@Bulk@Run", "--profile", profile});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    json dump = json::parse(Dump(profile));
    // The profile names differ by design and would make equal content compare as different.
    dump["profile"]["name"] = "";
    return dump;
  };
  const json a = generate("A", "5");
  const json b = generate("B", "5");
  const json c = generate("C", "6");
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
  // The first folder is Bulk and the one inside it Run; both were created by generate, since init
  // leaves the store without folders.
  const json& messages = a["stores"][0]["folders"][0]["folders"][0]["messages"];
  ASSERT_EQ(messages.size(), 150u);
  // Varied: more than one sender, importance and body size among them.
  std::set<std::string> senders, importances, sizes;
  for (const auto& m : messages) {
    senders.insert(m["properties"]["PR_SENT_REPRESENTING_NAME_A"].get<std::string>());
    importances.insert(m["properties"]["PR_IMPORTANCE"].dump());
    // Body lengths are grouped in steps of 500: 499 characters fall in group 0, 500 in group 1 and
    // 1200 in group 2. A message without a body counts as length 0.
    sizes.insert(std::to_string(m["properties"].value("PR_BODY_A", std::string()).size() / 500));
  }
  EXPECT_GT(senders.size(), 5u);
  EXPECT_EQ(importances.size(), 3u);
  // At least three different groups of body length must occur.
  EXPECT_GT(sizes.size(), 2u);
}

// Every generated message carries the class and sender the generator writes, not bytes of
// whatever was built after its texts.
TEST(QvstoreTest, GeneratedMessagesHaveTheirClassAndSender) {
  ASSERT_EQ(RunQvstore({"init", "--profile", "Gen"}).exitCode, 0);
  const ProgramResult run = RunQvstore({"generate", "--messages", "40", "--seed", "3", "--folder",
                                        "Personal Folders@Bulk", "--profile", "Gen"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const json dump = json::parse(Dump("Gen"));
  const json& messages = dump["stores"][0]["folders"][0]["messages"];
  ASSERT_EQ(messages.size(), 40u);
  // regex_match has to cover the whole string, so stray bytes before or after a well-formed
  // address fail as well.
  const std::regex address(R"([A-Z][a-z]+\.[A-Z][a-z]+@[a-z]+\.example)");
  // Some text, a space and a number sign with digits: "Report #12" matches, "Report 12" does not.
  const std::regex subject(R"(.+ #[0-9]+)");
  // The index goes into the trace, so a failure names the message it belongs to.
  for (size_t i = 0; i < messages.size(); ++i) {
    SCOPED_TRACE(i);
    const json& p = messages[i]["properties"];
    EXPECT_EQ(p["PR_MESSAGE_CLASS_A"], "IPM.Note");
    EXPECT_EQ(p["PR_SENT_REPRESENTING_ADDRTYPE_A"], "SMTP");
    EXPECT_TRUE(
        std::regex_match(p["PR_SENT_REPRESENTING_EMAIL_ADDRESS_A"].get<std::string>(), address))
        << p["PR_SENT_REPRESENTING_EMAIL_ADDRESS_A"];
    // The generator writes the same name in both places; comparing them catches damage to just
    // one.
    EXPECT_EQ(p["PR_SENDER_NAME_A"], p["PR_SENT_REPRESENTING_NAME_A"]);
    EXPECT_TRUE(std::regex_match(p["PR_SUBJECT_A"].get<std::string>(), subject))
        << p["PR_SUBJECT_A"];
    // The topic is the complete subject, including the number at its end.
    EXPECT_EQ(p["PR_CONVERSATION_TOPIC_A"], p["PR_SUBJECT_A"]);
  }
}

// Scripts can tell a wrong command line (2) from a command that was understood but failed (1, as
// in the tests above); asking for help is a success.
TEST(QvstoreTest, UsageErrorsExitWithTwoAndHelpWithZero) {
  struct Case {
    std::vector<std::string> arguments;
    int exitCode;
    std::string output;  // expected in stdout (help) or stderr (errors)
  };
  // An unknown word is reported like a missing subcommand, and a message count of 0 is refused by
  // the option's own check.
  const Case cases[] = {
      {{}, 2, "A subcommand is required"},
      {{"frobnicate"}, 2, "A subcommand is required"},
      {{"load"}, 2, "file is required"},
      {{"generate", "--folder", "S"}, 2, "--messages is required"},
      {{"generate", "--messages", "0", "--folder", "S"}, 2, "--messages"},
      {{"--help"}, 0, "init"},
  };
  for (const auto& c : cases) {
    const ProgramResult run = RunQvstore(c.arguments);
    EXPECT_EQ(run.exitCode, c.exitCode);
    // The two streams are joined, so this checks the text but not which stream it came from.
    EXPECT_THAT(run.out + run.err, HasSubstr(c.output));
  }
  // The help of each subcommand must work without its required arguments: load and generate accept
  // --help here although they fail above when arguments are missing.
  for (const std::string command : {"init", "load", "dump", "ls", "demo", "generate"}) {
    const ProgramResult help = RunQvstore({command, "--help"});
    EXPECT_EQ(help.exitCode, 0) << command;
    EXPECT_THAT(help.out, HasSubstr(command)) << command;
  }
}

}  // namespace
}  // namespace qv::testing

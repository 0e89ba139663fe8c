// `qvstore import vcard|ldif` from end to end: entries of both vCard versions and of LDIF read
// back through qvreport with the fields their records give, a second import adding nothing,
// damaged records reported with their lines and skipped, and misdirected imports refused with
// the address book unchanged.
#include <fstream>
#include <map>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "report_cli_harness.h"
#include "temp_home.h"

namespace qv::testing {
namespace {

using nlohmann::json;
using ::testing::HasSubstr;

constexpr char kContainer[] = "Address Book@Personal Address Book";
// Entries() keys its rows by Display Name, so that field has to stay in this list; the others are
// here because the tests look them up.
constexpr char kFields[] =
    "Display Name,First Name,Last Name,E-mail Address,Address Type,Mobile Phone Number,"
    "Business Phone Number,Company Name,Title,City,Comment";

void WriteFile(const std::filesystem::path& path, const std::string& text) {
  // Binary mode keeps the CRLF and LF endings and the raw bytes as the tests spell them. The
  // temporary stream closes at the end of the statement, so the file is complete before a program
  // reads it.
  std::ofstream(path, std::ios::binary) << text;
}

// The demo profile "AB": its Personal Address Book holds Grandma (grandma@home.example) and the
// lists Family and Favourites.
void MakeProfile() {
  const ProgramRun demo = RunProgram("qvstore", {"demo", "--profile", "AB", "--force"});
  ASSERT_EQ(demo.exitCode, 0) << demo.err;
}

// environment takes NAME=value strings for the program, as the failed-save test passes them; the
// default adds none.
ProgramRun Import(const std::vector<std::string>& paths, const std::string& folder = kContainer,
                  const std::vector<std::string>& environment = {}) {
  std::vector<std::string> arguments = {"import"};
  arguments.insert(arguments.end(), paths.begin(), paths.end());
  arguments.insert(arguments.end(), {"--folder", folder, "--profile", "AB"});
  return RunProgram("qvstore", arguments, environment);
}

// The container's rows as qvreport shows them, by display name.
std::map<std::string, json> Entries() {
  const ProgramRun query = RunProgram("qvreport", {"query", "--table", kContainer, "--profile",
                                                   "AB", "--fields", kFields, "--format", "json"});
  EXPECT_EQ(query.exitCode, 0) << query.err;
  std::map<std::string, json> out;
  const json report = json::parse(query.out);
  // Rows with equal display names would overwrite one another, so the size of the map counts
  // distinct names, not rows.
  for (const auto& row : report["rows"]) out[row["Display Name"]] = row;
  return out;
}

class ContactImportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MakeProfile();
    // Ann's name is folded: the line break and one space go, the second space stays, giving "Ann
    // Lee". In the note, =E9 is an e with acute accent in ISO-8859-1, and the = at the line's end
    // is a soft break, so the text goes on with " owner". Granny has another display name than
    // Grandma and matches by address alone, whatever the case of its letters.
    WriteFile(v3_,
              "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Ann\r\n  Lee\r\nN:Lee;Ann;;;\r\n"
              "EMAIL;TYPE=INTERNET:Ann.Lee@Example.com\r\nTEL;TYPE=CELL:+1 555 0102\r\n"
              "ORG:Example Corp\r\nTITLE:Chief\r\nADR;TYPE=WORK:;;1 Main St;Springfield;;;\r\n"
              "NOTE;CHARSET=ISO-8859-1;ENCODING=QUOTED-PRINTABLE:Caf=E9=\r\n owner\r\n"
              "END:VCARD\r\n"
              // The demo's Grandma again, in other letters: there already.
              "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Granny\r\nEMAIL:GRANDMA@home.example\r\n"
              "END:VCARD\r\n");
    // Bob has no FN, so his display name has to be put together from N, "Stone;Bob" becoming "Bob
    // Stone". His number is a URI whose "tel:" prefix must not reach the phone field.
    WriteFile(v4_,
              "BEGIN:VCARD\nVERSION:4.0\nN:Stone;Bob;;;\nEMAIL;PREF=1:bob@stone.example\n"
              "TEL;VALUE=uri;TYPE=work:tel:+44-20-7946-0000\nEND:VCARD\n"
              // No address: the same display name as the demo's list Family.
              "BEGIN:VCARD\nVERSION:4.0\nFN:Family\nEND:VCARD\n");
    // The double colon marks a base64 value, while sn and givenName carry raw UTF-8. The
    // description goes on in a line with two leading spaces: the first marks the continuation, the
    // second belongs to the text.
    WriteFile(ldif_,
              "version: 1\n\ndn: cn=Zoe,dc=example\nobjectClass: inetOrgPerson\n"
              "cn:: Wm/DqyDDhHJnZXI=\nsn: \xC3\x84rger\ngivenName: Zo\xC3\xAB\n"
              "mail: zoe@example.org\ntelephoneNumber: +49 30 1234\no: Beispiel\n"
              "description: first part\n  and second\n");
  }

  // Must stay declared before the paths below, whose initializers call dir_.path().
  TempDir dir_;
  std::filesystem::path v3_ = dir_.path() / "three.vcf", v4_ = dir_.path() / "four.vcard",
                        ldif_ = dir_.path() / "people.ldif";
};

TEST_F(ContactImportTest, EntriesOfBothVcardVersionsAndLdifReadBackWithTheirFields) {
  const ProgramRun run = Import({v3_.string(), v4_.string(), ldif_.string()});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // Added are Ann, Bob and Zoe; there already are Granny, by her address, and Family, by its
  // display name.
  EXPECT_THAT(run.err, HasSubstr("3 entries imported into Address Book@Personal Address Book, "
                                 "2 there already, 0 skipped"));
  const auto entries = Entries();
  ASSERT_EQ(entries.size(), 6u);  // Grandma, Family, Favourites and the three new ones
  const json& ann = entries.at("Ann Lee");
  EXPECT_EQ(ann["First Name"], "Ann");
  EXPECT_EQ(ann["Last Name"], "Lee");
  EXPECT_EQ(ann["E-mail Address"], "Ann.Lee@Example.com");
  EXPECT_EQ(ann["Address Type"], "SMTP");
  EXPECT_EQ(ann["Mobile Phone Number"], "+1 555 0102");
  EXPECT_EQ(ann["Company Name"], "Example Corp");
  EXPECT_EQ(ann["Title"], "Chief");
  EXPECT_EQ(ann["City"], "Springfield");
  EXPECT_EQ(ann["Comment"], "Caf\u00e9 owner");
  const json& bob = entries.at("Bob Stone");
  EXPECT_EQ(bob["E-mail Address"], "bob@stone.example");
  EXPECT_EQ(bob["Business Phone Number"], "+44-20-7946-0000");
  const json& zoe = entries.at("Zo\u00eb \u00c4rger");
  EXPECT_EQ(zoe["First Name"], "Zo\u00eb");
  EXPECT_EQ(zoe["E-mail Address"], "zoe@example.org");
  EXPECT_EQ(zoe["Business Phone Number"], "+49 30 1234");
  EXPECT_EQ(zoe["Comment"], "first part and second");
  // The row is still found under "Grandma" with its lower-case address, so the matching Granny
  // record neither renamed nor rewrote it.
  EXPECT_EQ(entries.at("Grandma")["E-mail Address"], "grandma@home.example");  // untouched
}

TEST_F(ContactImportTest, ImportingAgainAddsNothing) {
  ASSERT_EQ(Import({v3_.string(), ldif_.string()}).exitCode, 0);
  const auto before = Entries();
  const ProgramRun again = Import({v3_.string(), ldif_.string()});
  ASSERT_EQ(again.exitCode, 0) << again.err;
  // The three are Ann and Granny from the vCard file and Zoe from the LDIF file. The comparison of
  // whole maps then shows that no field of an existing row changed either.
  EXPECT_THAT(again.err, HasSubstr("0 entries imported into Address Book@Personal Address Book, "
                                   "3 there already"));
  EXPECT_EQ(Entries(), before);
}

TEST_F(ContactImportTest, BrokenRecordIsSkippedWithItsLineAndTheOthersAreImported) {
  const std::filesystem::path broken = dir_.path() / "broken.vcf";
  WriteFile(broken,
            "BEGIN:VCARD\nVERSION:3.0\nFN:First\nEND:VCARD\n"
            "BEGIN:VCARD\nVERSION:3.0\nFN:Broken\nno colon here\nEND:VCARD\n"
            "BEGIN:VCARD\nVERSION:3.0\nFN:Last\nEND:VCARD\n");
  const ProgramRun run = Import({broken.string()});
  // One skipped record is enough for exit code 3, although the other two went in.
  EXPECT_EQ(run.exitCode, 3) << run.err;
  EXPECT_THAT(run.err,
              HasSubstr(broken.string() + ": line 5: skipped: line 8 is no property line"));
  EXPECT_THAT(run.err, HasSubstr("2 entries imported"));
  const auto entries = Entries();
  EXPECT_EQ(entries.count("First"), 1u);
  EXPECT_EQ(entries.count("Last"), 1u);
  EXPECT_EQ(entries.count("Broken"), 0u);
}

TEST_F(ContactImportTest,
       ImportStoppedByAFailedSaveKeepsTheWholeEntriesBeforeAndAddsTheRestWhenRun) {
  // The second entry's save fails: the import stops there, with Ann written and nothing of Bob.
  const std::filesystem::path plan = dir_.path() / "plan.json";
  // Calls are counted over the whole run. Ann's save is the first, Granny is a duplicate and is
  // not saved, so the second call is Bob's, the first record of the second file.
  WriteFile(plan,
            R"({"faults": [{"method": "IMailUser::SaveChanges", "call": 2, "hr": "0x80004005", )"
            R"("mode": "once"}]})");
  const ProgramRun stopped =
      Import({v3_.string(), v4_.string()}, kContainer, {"QV_MAPI_FAULTS=" + plan.string()});
  EXPECT_EQ(stopped.exitCode, 1);
  EXPECT_THAT(stopped.err, HasSubstr("the import stopped: " + v4_.string() +
                                     ": line 1: the entry "
                                     "of \"Bob Stone\" cannot be written"));
  auto entries = Entries();
  EXPECT_EQ(entries.count("Ann Lee"), 1u);
  EXPECT_EQ(entries.count("Bob Stone"), 0u);
  // Run without the fault plan. Ann, Granny and Family are passed over as duplicates, which leaves
  // Bob as the one entry to add and the exit code at 0.
  const ProgramRun again = Import({v3_.string(), v4_.string()});
  ASSERT_EQ(again.exitCode, 0) << again.err;
  EXPECT_THAT(again.err, HasSubstr("1 entries imported"));
  entries = Entries();
  EXPECT_EQ(entries.count("Bob Stone"), 1u);
  // The demo's three entries plus Ann and Bob.
  EXPECT_EQ(entries.size(), 5u);
}

TEST_F(ContactImportTest, MisdirectedImportsAreRefusedAndChangeNothing) {
  const auto before = Entries();
  const std::filesystem::path binary = dir_.path() / "photo.vcf";
  // The length is given because the bytes contain NULs: built from the pointer alone, the string
  // would end after the first 8 of its 16 bytes.
  WriteFile(binary, std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));
  // The exit codes tell the stages apart: 2 for a folder outside the address book, 1 when the
  // container cannot be opened, 3 when the import ran but refused a file. Family exists in the
  // demo profile, but as a list, so it is no container to import into.
  const struct {
    std::vector<std::string> paths;
    std::string folder;
    int exitCode;
    std::string says;
  } cases[] = {
      {{v3_.string()}, "Personal Folders@Inbox", 2, "go into an address-book container"},
      {{v3_.string()}, "Address Book@No Such Container", 1, "no address-book container"},
      {{v3_.string()}, "Address Book@Personal Address Book@Family", 1, "no address-book container"},
      {{binary.string()}, kContainer, 3, "refused: not a vCard file"},
  };
  for (const auto& c : cases) {
    const ProgramRun run = Import(c.paths, c.folder);
    EXPECT_EQ(run.exitCode, c.exitCode) << c.folder << ": " << run.err;
    EXPECT_THAT(run.err, HasSubstr(c.says)) << c.folder;
  }
  // Compared once after all the cases, so a change made by any one of them shows here.
  EXPECT_EQ(Entries(), before);
}

}  // namespace
}  // namespace qv::testing

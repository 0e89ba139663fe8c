// The documentation runs: every qvreport and qvstore command in a fenced block of README.md and
// docs/*.md runs, as written and in the order written, against the demo profile ("Default", made
// on first use in the test's own QV_HOME), in a directory of its own where the commands' files go.
// "mail.json" there is the example description of docs/store-json.md; the directory is also the
// commands' home, with the mail the import examples name.  Lines that show output
// ("qvreport: ...") and the project script (./qv, which builds) are not commands to run here.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>

#include "report_cli_harness.h"
#include "temp_home.h"

namespace qv::testing {
namespace {

std::string FileText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The fenced blocks of a Markdown text, each with the line it starts on.
std::vector<std::pair<int, std::string>> FencedBlocks(const std::string& text) {
  std::vector<std::pair<int, std::string>> blocks;
  std::istringstream in(text);
  std::string line, block;
  bool inside = false;
  int number = 0, start = 0;
  while (std::getline(in, line)) {
    ++number;
    if (line.rfind("```", 0) == 0) {
      if (inside) blocks.emplace_back(start, block);
      inside = !inside;
      block.clear();
      start = number + 1;
    } else if (inside) {
      block += line + "\n";
    }
  }
  return blocks;
}

struct Command {
  std::string where;  // file:line
  std::string text;
};

std::vector<Command> DocumentedCommands() {
  std::vector<std::filesystem::path> files = {SourceDir() / "README.md"};
  std::vector<std::filesystem::path> docs;
  for (const auto& entry : std::filesystem::directory_iterator(SourceDir() / "docs"))
    if (entry.path().extension() == ".md") docs.push_back(entry.path());
  std::sort(docs.begin(), docs.end());
  files.insert(files.end(), docs.begin(), docs.end());
  const std::regex command("^(qvreport|qvstore)( |$)");
  std::vector<Command> commands;
  for (const auto& file : files) {
    for (const auto& [start, block] : FencedBlocks(FileText(file))) {
      std::istringstream lines(block);
      std::string line;
      for (int n = start; std::getline(lines, line); ++n) {
        if (!std::regex_search(line, command)) continue;
        // A comment after the command explains it.
        size_t comment = line.find("  #");
        if (comment != std::string::npos) line = line.substr(0, comment);
        commands.push_back({file.filename().string() + ":" + std::to_string(n), line});
      }
    }
  }
  return commands;
}

std::string StoreExample() {
  std::string text = FileText(SourceDir() / "docs" / "store-json.md");
  size_t at = text.find("## Example");
  for (const auto& [start, block] : FencedBlocks(text.substr(at == std::string::npos ? 0 : at)))
    return block;
  return std::string();
}

// A message as a mail program would have saved it.
std::string Mail(const std::string& id, const std::string& subject) {
  return "From: Ann Example <ann@example.org>\nTo: bob@example.org\nSubject: " + subject +
         "\nDate: Wed, 3 Jul 2024 13:49:40 +0200\nMessage-ID: <" + id + "@example.org>\n\nHello.\n";
}

// The mail the import examples name under their home directory: a Maildir, two mboxes and a
// directory of saved messages.
void WriteHomeMail(const std::filesystem::path& home) {
  for (const char* sub : {"cur", "new", "tmp"})
    std::filesystem::create_directories(home / "Maildir" / sub);
  std::ofstream(home / "Maildir" / "cur" / "1720000000.1.host:2,S") << Mail("m1", "In the Maildir");
  std::filesystem::create_directories(home / "mail");
  for (const char* year : {"2023", "2024"}) {
    std::ofstream(home / "mail" / (std::string(year) + ".mbox"))
        << "From ann@example.org Wed Jul  3 11:49:40 " << year << "\n"
        << Mail(std::string("y") + year, std::string("From the year ") + year) << "\n";
  }
  std::filesystem::create_directories(home / "saved-messages");
  std::ofstream(home / "saved-messages" / "saved.eml") << Mail("s1", "Saved");
}

// The address-book files the import examples name in the commands' directory.
void WriteContacts(const std::filesystem::path& dir) {
  std::ofstream(dir / "contacts.vcf") << "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Carl Example\r\n"
                                         "EMAIL:carl@example.org\r\nEND:VCARD\r\n";
  std::ofstream(dir / "people.ldif") << "dn: cn=Dora Example,dc=example,dc=org\n"
                                        "objectClass: inetOrgPerson\ncn: Dora Example\n"
                                        "sn: Example\nmail: dora@example.org\n";
}

TEST(DocsCommandsTest, EveryDocumentedCommandRunsAsWritten) {
  TempDir work;
  std::ofstream(work.path() / "mail.json") << StoreExample();
  WriteHomeMail(work.path());
  WriteContacts(work.path());
  std::vector<Command> commands = DocumentedCommands();
  // The pages show the main commands; a page that loses its examples is a fault too.
  ASSERT_GE(commands.size(), 10u);
  const std::string bin = (BuildDir() / "bin").string();
  for (const Command& c : commands) {
    SCOPED_TRACE(c.where + ": " + c.text);
    std::string command = "cd " + Quote(work.path().string()) + " && PATH=" + Quote(bin) +
                          ":\"$PATH\" HOME=" + Quote(work.path().string()) + " TZ=UTC sh -c " +
                          Quote(c.text) + " >" + Quote(work.file(".out")) + " 2>" +
                          Quote(work.file(".err")) + " </dev/null";
    int status = std::system(command.c_str());
    EXPECT_EQ(status, 0) << FileText(work.path() / ".err");
    EXPECT_EQ(FileText(work.path() / ".err").find("qvreport: cannot"), std::string::npos);
  }
  // What the commands were to write is there.
  for (const char* made : {"big.html", "inbox.pdf", "by-sender.rpt", "big.rpt", "top.pdf"})
    EXPECT_TRUE(std::filesystem::exists(work.path() / made)) << made;
}

}  // namespace
}  // namespace qv::testing

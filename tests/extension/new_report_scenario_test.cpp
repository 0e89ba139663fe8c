// A new report made from a view, as a person makes it in the client: a view set on the demo
// Inbox (columns, sort, grouping, a filter on importance and sender), Define Reports, New, a name
// and a title, OK; the template is then in the folder, and chosen from the "Folder Reports"
// submenu the viewer shows the view's messages, grouped and sorted as the view groups and sorts
// them.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <string>

#include "new_report_checks.h"
#include "temp_home.h"

namespace {

using namespace qv::testing::new_report;

std::string RunCommand(const std::string& command) {
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return output;
  char buffer[4096];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
  pclose(pipe);
  return output;
}

// A word of a client script that holds blanks and quotes.
std::string Quoted(const std::string& word) {
  std::string quoted = "\"";
  for (char c : word) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

TEST(NewReportScenario, AReportMadeFromTheInboxViewShowsTheViewsRowsGroupedAndSortedLikeIt) {
  qv::testing::TempDir dir;
  const std::string build = qv::testing::BuildDir().string();
  const std::string script = dir.file("client.script");
  {
    std::ofstream out(script);
    out << "view " << Quoted(kInbox);
    for (const std::string& column : kColumns) out << " column=" << column;
    out << " sort=" << kSort << " group=" << kGroups << " "
        << Quoted(std::string("filter=") + kFilter) << "\n"
        << "select " << Quoted(kInbox) << "\n"
        << "menu File \"Define Reports...\"\n"
        << "menu File \"Folder Reports\" " << Quoted(kReportName) << "\n"
        << "wait-window QVV32MainFrame \" - \"\n";
  }
  const std::string answers = dir.file("answers.script");
  std::ofstream(answers)
      << "dialog text=IDD_DEFINE_REPORTS answer=\"click \\\"New...\\\"; click \\\"Close\\\"\"\n"
      << "dialog text=IDD_NEW_REPORT answer=\"type 1013 \\\"" << kReportName
      << "\\\"; type 1029 \\\"" << kReportTitle << "\\\"; ok\"\n";
  const std::string transcript = dir.file("transcript");
  const std::string shown = dir.file("shown");
  // The viewer stays a while after its report, so that the client sees its window.
  const std::string output = RunCommand(
      "env -u QV_REGISTRY QV_UI_SCRIPT=" + answers + " QV_UI_TRANSCRIPT=" + transcript +
      " QV_VIEWER_OUTPUT_DIR=" + shown + " QV_VIEWER_FORMAT=csv QV_PROGRAM_EXIT=idle=3000 " +
      build + "/bin/qvclient run " + script + " 2>&1");
  EXPECT_TRUE(std::regex_search(
      output,
      std::regex("^view of Personal Folders@Inbox set\n"
                 "selected folder Personal Folders@Inbox\n"
                 "menu File > Define Reports...: command 1003 carried out\n"
                 "menu File > Folder Reports > Important mail by sender: command 1004 "
                 "carried out\n"
                 "window QVV32MainFrame \"Quorvel Reports Viewer for Exchange - [^\"]+\"\n$")))
      << output;

  // The view's filter was written exactly: nothing to tell the user.
  const Strings events = Lines(transcript);
  for (const std::string& line : events) {
    EXPECT_NE(line.rfind("messagebox ", 0), 0u) << line;
  }
  CheckReportAndResult(events);
}

}  // namespace

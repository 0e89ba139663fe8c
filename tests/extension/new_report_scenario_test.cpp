// A new report made from a view, as a person makes it in the client: a view set on the demo
// Inbox (columns, sort, grouping, a filter on importance and sender), Define Reports, New, a name
// and a title, OK; the template is then in the folder, and chosen from the "Folder Reports"
// submenu the viewer shows the view's messages, grouped and sorted as the view groups and sorts
// them.
#include <gtest/gtest.h>
#include <mapi/mapi.h>
#include <mapi/mapi_holders.h>

#include <cstdio>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "extension/catalogue/folder_reports.h"
#include "extension/shell/extension_state.h"
#include "mapi/linked_mapi_functions.h"
#include "mapi/object_helpers.h"
#include "temp_home.h"

namespace {

using Strings = std::vector<std::string>;

constexpr char kInbox[] = "Personal Folders@Inbox";
constexpr char kReportName[] = "Important mail by sender";
// The messages of normal or high importance from a sender whose name holds "ar" in any case.
constexpr char kFilter[] =
    R"({"and": [{"property": {"tag": "PR_IMPORTANCE", "op": ">=", "value": 1}},)"
    R"( {"content": {"tag": "PR_SENT_REPRESENTING_NAME_A", "value": "ar", "ignoreCase": true}}]})";

std::string RunCommand(const std::string& command) {
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return output;
  char buffer[4096];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
  pclose(pipe);
  return output;
}

Strings Lines(const std::string& path) {
  Strings lines;
  std::ifstream file(path);
  for (std::string line; std::getline(file, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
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

// What the store itself holds after the run: the Inbox's report names, the new report's title,
// and the "sender|subject" of the messages the view's filter selects, in the view's order
// (grouped by sender, then the newest first).
struct StoreAccount {
  Strings reportNames;
  std::optional<std::string> title;
  Strings viewRows;
};

StoreAccount ReadStore() {
  StoreAccount account;
  SetMapiFunctions(LinkedMapiFunctions());
  EXPECT_EQ(MAPIInitialize(nullptr), S_OK);
  MapiPtr<IMAPISession> session;
  EXPECT_EQ(MAPILogonEx(0, nullptr, nullptr, MAPI_EXTENDED | MAPI_NEW_SESSION | MAPI_NO_MAIL,
                        session.put()),
            S_OK);
  MapiPtr<IMsgStore> store;
  MapiPtr<IMAPIFolder> inbox;
  if (session &&
      SUCCEEDED(OpenStoreByName(session.get(), "Personal Folders", TRUE, store, inbox)) &&
      SUCCEEDED(OpenSubfolderByName(store.get(), inbox, "Inbox"))) {
    ExtensionState().templateMessageClass = "IPM.QUORVEL.REPORT.TEMPLATE";
    EXPECT_EQ(ListReportNames(inbox.get(), account.reportNames), S_OK);
    MapiPtr<IMessage> report;
    std::optional<std::string> comments;
    if (SUCCEEDED(OpenReportMessage(inbox.get(), kReportName, report))) {
      EXPECT_EQ(ReadReportDescription(report.get(), account.title, comments), S_OK);
    }

    SPropValue importance = {};
    importance.ulPropTag = PR_IMPORTANCE;
    importance.Value.l = 1;
    SPropValue sender = {};
    sender.ulPropTag = PR_SENT_REPRESENTING_NAME_A;
    sender.Value.lpszA = const_cast<LPSTR>("ar");
    SRestriction parts[2] = {};
    parts[0].rt = RES_PROPERTY;
    parts[0].res.resProperty = {RELOP_GE, PR_IMPORTANCE, &importance};
    parts[1].rt = RES_CONTENT;
    parts[1].res.resContent = {FL_SUBSTRING | FL_IGNORECASE, PR_SENT_REPRESENTING_NAME_A, &sender};
    SRestriction filter = {};
    filter.rt = RES_AND;
    filter.res.resAnd = {2, parts};
    SizedSSortOrderSet(2, order) = {2,
                                    0,
                                    0,
                                    {{PR_SENT_REPRESENTING_NAME_A, TABLE_SORT_ASCEND},
                                     {PR_MESSAGE_DELIVERY_TIME, TABLE_SORT_DESCEND}}};
    SizedSPropTagArray(2, columns) = {2, {PR_SENT_REPRESENTING_NAME_A, PR_SUBJECT_A}};
    MapiPtr<IMAPITable> contents;
    LPSRowSet rows = nullptr;
    EXPECT_EQ(inbox->GetContentsTable(0, contents.put()), S_OK);
    if (contents &&
        SUCCEEDED(HrQueryAllRows(contents.get(), reinterpret_cast<LPSPropTagArray>(&columns),
                                 &filter, reinterpret_cast<LPSSortOrderSet>(&order), 0, &rows))) {
      for (ULONG i = 0; i < rows->cRows; ++i) {
        const SPropValue* values = rows->aRow[i].lpProps;
        account.viewRows.push_back(std::string(values[0].Value.lpszA) + "|" +
                                   values[1].Value.lpszA);
      }
      FreeProws(rows);
    }
  } else {
    ADD_FAILURE() << "the demo profile has no Inbox";
  }
  inbox.reset();
  store.reset();
  if (session) session->Logoff(0, 0, 0);
  session.reset();
  MAPIUninitialize();
  return account;
}

// The fields of a CSV line without quoted commas.
Strings Fields(const std::string& line) {
  Strings fields;
  std::stringstream in(line);
  for (std::string field; std::getline(in, field, ',');) fields.push_back(field);
  return fields;
}

TEST(NewReportScenario, AReportMadeFromTheInboxViewShowsTheViewsRowsGroupedAndSortedLikeIt) {
  qv::testing::TempDir dir;
  const std::string build = qv::testing::BuildDir().string();
  const std::string script = dir.file("client.script");
  // The first column is the client's importance mark, which a report has no column for; the
  // grouping level groups on the column after it.
  std::ofstream(script) << "view " << Quoted(kInbox) << " column=PR_IMPORTANCE:2c:!"
                        << " column=PR_SENT_REPRESENTING_NAME_A:30c:From"
                        << " column=PR_SUBJECT_A:50c:Subject"
                        << " column=PR_MESSAGE_DELIVERY_TIME:20c:Received sort=3:desc group=asc "
                        << Quoted(std::string("filter=") + kFilter) << "\n"
                        << "select " << Quoted(kInbox) << "\n"
                        << "menu File \"Define Reports...\"\n"
                        << "menu File \"Folder Reports\" " << Quoted(kReportName) << "\n"
                        << "wait-window QVV32MainFrame \" - \"\n";
  const std::string answers = dir.file("answers.script");
  std::ofstream(answers)
      << "dialog text=IDD_DEFINE_REPORTS answer=\"click \\\"New...\\\"; click \\\"Close\\\"\"\n"
      << "dialog text=IDD_NEW_REPORT answer=\"type 1013 \\\"" << kReportName
      << "\\\"; type 1029 \\\"Important mail\\\"; ok\"\n";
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

  const StoreAccount store = ReadStore();
  EXPECT_EQ(store.reportNames, Strings{kReportName});
  EXPECT_EQ(store.title, "Important mail");
  ASSERT_GT(store.viewRows.size(), 1u);

  // The viewer's result: a group per sender, in the view's order, each with its rows newest
  // first.
  const std::regex shownLine(
      "^viewer event=shown report=\"[^\"]+\" output=\"([^\"]+)\" rows=([0-9]+)$");
  std::smatch match;
  std::string result;
  for (const std::string& line : events) {
    if (std::regex_search(line, match, shownLine)) {
      result = match[1];
      EXPECT_EQ(std::stoul(match[2]), store.viewRows.size()) << line;
    }
  }
  ASSERT_FALSE(result.empty()) << "no viewer line in the transcript";
  const Strings csv = Lines(result);
  ASSERT_FALSE(csv.empty());
  EXPECT_EQ(csv[0], "Record,From,Subject,Received,Count");
  Strings rows;
  Strings groups;
  std::string lastReceived;
  std::string lastSender;
  for (size_t i = 1; i < csv.size(); ++i) {
    const Strings fields = Fields(csv[i]);
    ASSERT_GE(fields.size(), 3u) << csv[i];
    if (fields[0] == "group") {
      groups.push_back(fields[1]);
      continue;
    }
    if (fields[0] == "total") {
      EXPECT_EQ(fields.back(), std::to_string(store.viewRows.size())) << csv[i];
      continue;
    }
    ASSERT_EQ(fields[0], "row") << csv[i];
    rows.push_back(fields[1] + "|" + fields[2]);
    if (fields[1] == lastSender) {
      EXPECT_GE(lastReceived, fields[3]) << csv[i];
    }
    lastSender = fields[1];
    lastReceived = fields[3];
  }
  EXPECT_EQ(rows, store.viewRows);
  Strings senders;
  for (const std::string& row : store.viewRows) {
    const std::string sender = row.substr(0, row.find('|'));
    if (senders.empty() || senders.back() != sender) senders.push_back(sender);
  }
  EXPECT_EQ(groups, senders);
}

}  // namespace

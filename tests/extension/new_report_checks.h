// What the new-report scenario sets and checks, shared by its run through qvclient's script and
// its run through the Qt window: the view set on the demo Inbox (columns, sort, grouping, a filter
// on importance and sender), the report's name and title, what the store itself holds after the
// run, and the checks of the viewer's result against it.
#pragma once

#include <gtest/gtest.h>
#include <mapi/mapi.h>
#include <mapi/mapi_holders.h>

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

namespace qv::testing::new_report {

using Strings = std::vector<std::string>;

inline constexpr char kInbox[] = "Personal Folders@Inbox";
inline constexpr char kReportName[] = "Important mail by sender";
inline constexpr char kReportTitle[] = "Important mail";
// The first column is the client's importance mark, which a report has no column for; the
// grouping level groups on the column after it.
inline const Strings kColumns = {"PR_IMPORTANCE:2c:!", "PR_SENT_REPRESENTING_NAME_A:30c:From",
                                 "PR_SUBJECT_A:50c:Subject",
                                 "PR_MESSAGE_DELIVERY_TIME:20c:Received"};
inline constexpr char kSort[] = "3:desc";
inline constexpr char kGroups[] = "asc";
// The messages of normal or high importance from a sender whose name holds "ar" in any case.
inline constexpr char kFilter[] =
    R"({"and": [{"property": {"tag": "PR_IMPORTANCE", "op": ">=", "value": 1}},)"
    R"( {"content": {"tag": "PR_SENT_REPRESENTING_NAME_A", "value": "ar", "ignoreCase": true}}]})";

inline Strings Lines(const std::string& path) {
  Strings lines;
  std::ifstream file(path);
  for (std::string line; std::getline(file, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// What the store itself holds after the run: the Inbox's report names, the new report's title,
// and the "sender|subject" of the messages the view's filter selects, in the view's order
// (grouped by sender, then the newest first).
struct StoreAccount {
  Strings reportNames;
  std::optional<std::string> title;
  Strings viewRows;
};

// Read over a session of its own on the default profile, with no other session open.
inline StoreAccount ReadStore() {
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
inline Strings Fields(const std::string& line) {
  Strings fields;
  std::stringstream in(line);
  for (std::string field; std::getline(in, field, ',');) fields.push_back(field);
  return fields;
}

// The report is kept in the Inbox with its title, and the viewer's result, named by its line in
// the transcript `events`, is the view's: a group per sender, in the view's order, each with its
// rows newest first.
inline void CheckReportAndResult(const Strings& events) {
  const StoreAccount store = ReadStore();
  EXPECT_EQ(store.reportNames, Strings{kReportName});
  EXPECT_EQ(store.title, kReportTitle);
  ASSERT_GT(store.viewRows.size(), 1u);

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

}  // namespace qv::testing::new_report

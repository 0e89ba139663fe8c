// qvclient as a program: `view set` stores the view a later reader finds, and its exit codes.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <cstdlib>
#include <string>

#include "host/folder_path.h"
#include "mapi/qv_admin.h"
#include "temp_home.h"
#include "view_descriptor_reader.h"
#include "views/named_view_store.h"
#include "views/view_descriptor_format.h"

namespace qv::mailclient {
namespace {

using namespace view_format;

// The command passes through a shell, so arguments must carry their own shell quoting, and the
// client's output is thrown away. The result is the exit code, or -1 when the process did not exit
// normally, for instance when a signal ended it, so a crash cannot match an expected code.
int RunClient(const std::string& arguments) {
  std::string command = (qv::testing::BuildDir() / "bin" / "qvclient").string() + " " + arguments +
                        " >/dev/null 2>&1";
  int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The client runs as a child process and stores the view; this process then opens the same profile
// itself and looks for the result, so the view must have outlived the client.
TEST(Qvclient, ViewSetStoresTheFoldersNamedView) {
  ASSERT_EQ(QvCreateDemoProfile("Cli"), S_OK);
  // The shell strips the single quotes, so the client receives the inner double quotes as part of
  // the heading and of the JSON filter.
  ASSERT_EQ(
      RunClient("view set --profile Cli --folder 'Personal Folders@Sent Items'"
                " --column PR_SENDER_NAME_A:30c:From --column 'PR_SUBJECT_A:50c:The \"subject\"'"
                " --sort 1:desc --group desc"
                " --filter '{\"content\": {\"tag\": \"PR_SUBJECT_A\", \"value\": \"Re:\"}}'"
                " --name 'Sent by subject'"),
      0);

  ASSERT_EQ(MAPIInitialize(nullptr), S_OK);
  LPMAPISESSION session = nullptr;
  ASSERT_EQ(MAPILogonEx(0, const_cast<LPSTR>("Cli"), nullptr,
                        MAPI_EXTENDED | MAPI_NO_MAIL | MAPI_NEW_SESSION, &session),
            S_OK);
  {
    // The inner block ends before Logoff, so the holders release their MAPI objects while the
    // session and MAPI are still up.
    MapiPtr<IMAPIFolder> sent;
    ASSERT_EQ(OpenFolderByPath(session, "Personal Folders@Sent Items", sent.put()), S_OK);
    LPSPropValue id = nullptr;
    ASSERT_EQ(HrGetOneProp(sent.get(), PR_ENTRYID, &id), S_OK);
    // The first four bytes of an entry id are its flags. The view's folder property is compared
    // with the id without them, so they are cut off here: an id of 24 bytes leaves 20 to match.
    std::string wanted(reinterpret_cast<const char*>(id->Value.bin.lpb) + 4, id->Value.bin.cb - 4);
    MAPIFreeBuffer(id);

    MapiPtr<IMsgStore> store;
    ASSERT_EQ(OpenDefaultStore(session, store.put()), S_OK);
    MapiPtr<IMAPIFolder> views;
    ASSERT_EQ(OpenViewsFolder(store.get(), views.put()), S_OK);
    MapiPtr<IMAPITable> table;
    ASSERT_EQ(views->GetContentsTable(0, table.put()), S_OK);
    // The order of the tags fixes the indexes used below: props[0] is the name, props[1] the entry
    // id and props[2] the folder the view belongs to.
    SizedSPropTagArray(3, columns) = {3, {PR_DISPLAY_NAME_A, PR_ENTRYID, kViewFolderTag}};
    LPSRowSet rows = nullptr;
    ASSERT_EQ(HrQueryAllRows(table.get(), reinterpret_cast<LPSPropTagArray>(&columns), nullptr,
                             nullptr, 0, &rows),
              S_OK);
    int found = 0;
    for (ULONG i = 0; i < rows->cRows; ++i) {
      const SPropValue* props = rows->aRow[i].lpProps;
      // A row without the property comes back with an error tag in its place, so the tag is
      // checked before the binary value is read.
      if (props[2].ulPropTag != kViewFolderTag ||
          std::string(reinterpret_cast<const char*>(props[2].Value.bin.lpb),
                      props[2].Value.bin.cb) != wanted) {
        continue;
      }
      ++found;
      EXPECT_STREQ(props[0].Value.lpszA, "Sent by subject");
      ULONG type = 0;
      MapiPtr<IMessage> message;
      ASSERT_EQ(views->OpenEntry(props[1].Value.bin.cb,
                                 reinterpret_cast<LPENTRYID>(props[1].Value.bin.lpb), nullptr, 0,
                                 &type, reinterpret_cast<LPUNKNOWN*>(message.put())),
                S_OK);
      testing::ReadView read;
      ASSERT_EQ(testing::ReadViewStreams(testing::StreamBytes(message.get(), kDescriptorTag),
                                         testing::StreamBytes(message.get(), kStringsTag), &read),
                S_OK);
      ASSERT_EQ(read.columns.size(), 2u);
      EXPECT_EQ(read.columns[1].heading, "The \"subject\"");
      // 0x0008 marks a width in characters, from "50c", and 0x0040 a descending column, from
      // "--sort 1:desc". Both bits must be set.
      EXPECT_EQ(testing::Get32(read.columns[1].fixed, 12) & 0x0048u, 0x0048u);
      // Offset 24 holds the index of the sort column, 28 the number of group levels and 32 a bit
      // for each level that runs ascending, so one descending level leaves 0.
      EXPECT_EQ(testing::Get32(read.header, 24), 1u);
      EXPECT_EQ(testing::Get32(read.header, 28), 1u);
      EXPECT_EQ(testing::Get32(read.header, 32), 0u) << "the one level runs descending";
      ASSERT_NE(read.filter, nullptr);
      EXPECT_STREQ(read.filter->res.resContent.lpProp->Value.lpszA, "Re:");
    }
    FreeProws(rows);
    // Exactly one match: a missing view would skip the checks in the loop unnoticed, and a second
    // one would be a duplicate.
    EXPECT_EQ(found, 1);
  }
  session->Logoff(0, 0, 0);
  session->Release();
  MAPIUninitialize();
}

// In these cases 2 answers a command line that is unknown or lacks its folder, and 1 a well-formed
// one that fails when carried out, such as an unknown profile, folder or property.
TEST(Qvclient, ExitCodes) {
  ASSERT_EQ(QvCreateDemoProfile("Codes"), S_OK);
  struct Case {
    const char* arguments;
    int code;
  };
  const Case cases[] = {
      {"--help", 0},
      {"view set --help", 0},
      {"", 1},  // the window, which nobody could close in a headless run
      {"window --profile Codes", 1},
      {"frobnicate", 2},
      {"view set --profile Codes --column PR_SUBJECT_A", 2},  // no folder
      {"view set --profile Codes --folder 'Personal Folders@Nowhere' --column PR_SUBJECT_A", 1},
      {"view set --profile Codes --folder 'Personal Folders@Inbox' --column PR_NO_SUCH", 1},
      {"view set --profile Codes --folder 'Personal Folders@Inbox' --column PR_SUBJECT_A"
       " --filter '{\"exists\": 1}'",
       1},
      {"view set --profile Nobody --folder 'Personal Folders@Inbox' --column PR_SUBJECT_A", 1},
      {"view set --profile Codes --folder 'Personal Folders@Inbox' --column PR_SUBJECT_A", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(RunClient(c.arguments), c.code) << c.arguments;
}

}  // namespace
}  // namespace qv::mailclient

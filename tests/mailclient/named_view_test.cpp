// Current views flushed into named-view messages of the demo mailbox's views folder, read back
// through MAPI and the reader of the layout.
#include <gtest/gtest.h>

#include <cstring>

#include "host/viewer.h"
#include "mapi/qv_admin.h"
#include "mapi/qv_fault.h"
#include "view_descriptor_reader.h"
#include "views/current_views.h"
#include "views/named_view_store.h"
#include "views/view_descriptor_format.h"

namespace qv::mailclient {
namespace {

using namespace view_format;

// Copies the value by its length, so zero bytes inside an entry id survive, and frees the MAPI
// buffer before returning. A property that cannot be read gives the text "(missing)", which tests
// use to check for absence.
std::string Binary(LPMAPIPROP object, ULONG tag) {
  LPSPropValue value = nullptr;
  if (FAILED(HrGetOneProp(object, tag, &value))) return "(missing)";
  std::string bytes(reinterpret_cast<const char*>(value->Value.bin.lpb), value->Value.bin.cb);
  MAPIFreeBuffer(value);
  return bytes;
}

// Fixture with a session on a new demo profile, its default store and the folder that holds the
// named views. The helpers read the mailbox through MAPI directly, so what the code under test
// wrote is checked independently of it.
class NamedViews : public ::testing::Test {
 protected:
  void SetUp() override {
    QvFaultReset();
    // Each step needs the one before: profile, MAPI, logon, store, views folder. A fatal failure
    // here skips the test body but TearDown still runs, hence its check for a session.
    ASSERT_EQ(QvCreateDemoProfile("Views"), S_OK);
    ASSERT_EQ(MAPIInitialize(nullptr), S_OK);
    ASSERT_EQ(MAPILogonEx(0, const_cast<LPSTR>("Views"), nullptr,
                          MAPI_EXTENDED | MAPI_NO_MAIL | MAPI_NEW_SESSION, session_.put()),
              S_OK);
    ASSERT_EQ(OpenDefaultStore(session_.get(), store_.put()), S_OK);
    ASSERT_EQ(OpenViewsFolder(store_.get(), views_.put()), S_OK);
  }
  void TearDown() override {
    QvFaultReset();
    // Objects of the store go before the logoff, the session after it, and MAPI itself last;
    // interface pointers must not outlive MAPIUninitialize.
    views_.reset();
    store_.reset();
    if (session_) session_->Logoff(0, 0, 0);
    session_.reset();
    MAPIUninitialize();
  }

  // A folder directly below the top of the interpersonal tree.
  MapiPtr<IMAPIFolder> Folder(const char* name) {
    std::string top = Binary(store_.get(), PR_IPM_SUBTREE_ENTRYID);
    // Filled by OpenEntry with the type of the opened object; the calls require it but nothing
    // here reads it.
    ULONG type = 0;
    MapiPtr<IMAPIFolder> parent;
    EXPECT_EQ(
        store_->OpenEntry(static_cast<ULONG>(top.size()), reinterpret_cast<LPENTRYID>(top.data()),
                          nullptr, 0, &type, reinterpret_cast<LPUNKNOWN*>(parent.put())),
        S_OK);
    MapiPtr<IMAPITable> table;
    EXPECT_EQ(parent->GetHierarchyTable(0, table.put()), S_OK);
    // The order of the columns fixes the indexes used below: props[0] is the name, props[1] the
    // entry id.
    SizedSPropTagArray(2, columns) = {2, {PR_DISPLAY_NAME_A, PR_ENTRYID}};
    LPSRowSet rows = nullptr;
    EXPECT_EQ(HrQueryAllRows(table.get(), reinterpret_cast<LPSPropTagArray>(&columns), nullptr,
                             nullptr, 0, &rows),
              S_OK);
    MapiPtr<IMAPIFolder> folder;
    // A failed query is recorded by EXPECT and the code runs on, so the rows may still be null
    // here. If no name matches, the result is an empty pointer, which callers assert on.
    for (ULONG i = 0; rows != nullptr && i < rows->cRows; ++i) {
      const SPropValue* props = rows->aRow[i].lpProps;
      if (std::strcmp(props[0].Value.lpszA, name) != 0) continue;
      // MAPI_BEST_ACCESS asks for the highest access the store will grant, where flags of 0 would
      // ask for read-only.
      EXPECT_EQ(store_->OpenEntry(
                    props[1].Value.bin.cb, reinterpret_cast<LPENTRYID>(props[1].Value.bin.lpb),
                    nullptr, MAPI_BEST_ACCESS, &type, reinterpret_cast<LPUNKNOWN*>(folder.put())),
                S_OK);
    }
    FreeProws(rows);
    return folder;
  }

  // The named-view messages of the folder, in table order.
  std::vector<MapiPtr<IMessage>> ViewsOf(LPMAPIFOLDER folder) {
    // The view's folder property holds the entry id without its first four bytes, the flags. An id
    // 00 00 00 00 AB CD is thus looked for as AB CD.
    std::string wanted = Binary(folder, PR_ENTRYID).substr(4);
    MapiPtr<IMAPITable> table;
    EXPECT_EQ(views_->GetContentsTable(0, table.put()), S_OK);
    SizedSPropTagArray(3, columns) = {3, {PR_MESSAGE_CLASS_A, PR_ENTRYID, kViewFolderTag}};
    LPSRowSet rows = nullptr;
    EXPECT_EQ(HrQueryAllRows(table.get(), reinterpret_cast<LPSPropTagArray>(&columns), nullptr,
                             nullptr, 0, &rows),
              S_OK);
    std::vector<MapiPtr<IMessage>> found;
    for (ULONG i = 0; rows != nullptr && i < rows->cRows; ++i) {
      const SPropValue* props = rows->aRow[i].lpProps;
      // A row without the property comes back with an error type in its tag, and its value is then
      // no binary. The tag is therefore compared before the bytes are touched.
      if (props[2].ulPropTag != kViewFolderTag ||
          std::string(reinterpret_cast<const char*>(props[2].Value.bin.lpb),
                      props[2].Value.bin.cb) != wanted) {
        continue;
      }
      EXPECT_STREQ(props[0].Value.lpszA, kNamedViewClass);
      ULONG type = 0;
      MapiPtr<IMessage> message;
      EXPECT_EQ(views_->OpenEntry(props[1].Value.bin.cb,
                                  reinterpret_cast<LPENTRYID>(props[1].Value.bin.lpb), nullptr, 0,
                                  &type, reinterpret_cast<LPUNKNOWN*>(message.put())),
                S_OK);
      found.push_back(std::move(message));
    }
    FreeProws(rows);
    return found;
  }

  // Builds a view with two columns, sorted by the second, with one descending group level and a
  // filter for subjects that contain the text. The restriction keeps the pointer and not a copy,
  // so callers pass literals.
  static FolderView SubjectView(const char* text) {
    FolderView view;
    view.columns.push_back({0x0C1A001E, 20, true, false, false, {}, "From"});
    view.columns.push_back({0x0037001E, 40, true, true, false, {}, "Subject"});
    // Counts from 0, so 1 is Subject; the flush test finds the same 1 at offset 24 of the stored
    // header.
    view.sort_column = 1;
    view.group_descending = {true};
    void* root = nullptr;
    EXPECT_EQ(MAPIAllocateBuffer(sizeof(SRestriction), &root), S_OK);
    auto* node = static_cast<LPSRestriction>(root);
    void* value = nullptr;
    // Chained to the root allocation, so freeing the root frees the value with it.
    EXPECT_EQ(MAPIAllocateMore(sizeof(SPropValue), root, &value), S_OK);
    auto* prop = static_cast<LPSPropValue>(value);
    prop->ulPropTag = PR_SUBJECT_A;
    prop->Value.lpszA = const_cast<LPSTR>(text);  // static text outlives the view
    node->rt = RES_CONTENT;
    node->res.resContent = {FL_SUBSTRING, PR_SUBJECT_A, prop};
    // Ownership of the restriction passes to the view here.
    view.filter.reset(node);
    return view;
  }

  MapiPtr<IMAPISession> session_;
  MapiPtr<IMsgStore> store_;
  MapiPtr<IMAPIFolder> views_;
};

// The demo mailbox's own view of the Inbox: its strings end every line with a line feed alone, so
// the reader takes the headings whole (a carriage return would end up in each of them).
TEST_F(NamedViews, TheDemoMailboxsViewStringsEndTheirLinesWithALineFeedOnly) {
  MapiPtr<IMAPIFolder> inbox = Folder("Inbox");
  ASSERT_TRUE(inbox);
  std::vector<MapiPtr<IMessage>> demo = ViewsOf(inbox.get());
  // Exactly one view must exist, since the checks below read index 0 and the flush test relies on
  // the same starting point.
  ASSERT_EQ(demo.size(), 1u);
  const std::string strings = testing::StreamBytes(demo[0].get(), kStringsTag);
  EXPECT_EQ(strings.find('\r'), std::string::npos) << strings;
  ASSERT_FALSE(strings.empty());
  EXPECT_EQ(strings.back(), '\n');
  testing::ReadView read;
  // 1: the stream ends after the columns, the demo's view having no filter.
  ASSERT_EQ(
      testing::ReadViewStreams(testing::StreamBytes(demo[0].get(), kDescriptorTag), strings, &read),
      1);
  EXPECT_EQ(read.filter, nullptr);
  std::vector<std::string> headings;
  for (const auto& column : read.columns) headings.push_back(column.heading);
  EXPECT_EQ(headings, (std::vector<std::string>{"From", "Subject", "Received"}));
}

// Flushing replaces the view a folder already has and adds one where there was none: the Inbox
// stays at one message and Sent Items goes from none to one.
TEST_F(NamedViews, FlushUpdatesTheFoldersViewAndAddsNewOnes) {
  MapiPtr<IMAPIFolder> inbox = Folder("Inbox");
  MapiPtr<IMAPIFolder> sent = Folder("Sent Items");
  ASSERT_TRUE(inbox && sent);
  ASSERT_EQ(ViewsOf(inbox.get()).size(), 1u);  // the demo's own
  ASSERT_EQ(ViewsOf(sent.get()).size(), 0u);

  CurrentViews current;
  // The quotes in the filter text check that it is stored as it is, without escaping; it reads
  // back as the same characters.
  ASSERT_TRUE(current.Set(inbox.get(), SubjectView("say \"hi\""), "Inbox by subject"));
  // A link view has no columns or filter, just the id it points to, so its descriptor is checked
  // to be the bare header.
  FolderView link;
  link.is_link = true;
  link.link = {0x00, 0x00, 0x00, 0x00, 0xAB, 0xCD};
  ASSERT_TRUE(current.Set(sent.get(), std::move(link), "Sent (linked)"));
  ASSERT_EQ(current.Flush(session_.get()), S_OK);

  std::vector<MapiPtr<IMessage>> inbox_views = ViewsOf(inbox.get());
  ASSERT_EQ(inbox_views.size(), 1u);  // updated, not added
  IMessage* message = inbox_views[0].get();
  testing::ReadView read;
  ASSERT_EQ(testing::ReadViewStreams(testing::StreamBytes(message, kDescriptorTag),
                                     testing::StreamBytes(message, kStringsTag), &read),
            S_OK);
  ASSERT_EQ(read.columns.size(), 2u);
  EXPECT_EQ(read.columns[0].heading, "From");
  EXPECT_EQ(read.columns[1].heading, "Subject");
  EXPECT_EQ(testing::Get32(read.header, 24), 1u);
  EXPECT_EQ(testing::Get32(read.header, 32), 0u) << "the one level runs descending";
  ASSERT_NE(read.filter, nullptr);
  EXPECT_EQ(read.filter->rt, RES_CONTENT);
  EXPECT_STREQ(read.filter->res.resContent.lpProp->Value.lpszA, "say \"hi\"");
  // One line for each heading in column order, then the filter's text, each ended by a line feed.
  EXPECT_EQ(testing::StreamBytes(message, kStringsTag), "From\nSubject\nsay \"hi\"\n");
  LPSPropValue flags = nullptr;
  ASSERT_EQ(HrGetOneProp(message, kViewFlagsTag, &flags), S_OK);
  EXPECT_EQ(flags->Value.l, 0);
  // Freed here because the same pointer receives a new buffer for the link view below.
  MAPIFreeBuffer(flags);
  EXPECT_EQ(Binary(message, kLinkTag), "(missing)");

  std::vector<MapiPtr<IMessage>> sent_views = ViewsOf(sent.get());
  ASSERT_EQ(sent_views.size(), 1u);
  ASSERT_EQ(HrGetOneProp(sent_views[0].get(), kViewFlagsTag, &flags), S_OK);
  EXPECT_EQ(flags->Value.l, static_cast<LONG>(kViewIsLink));
  MAPIFreeBuffer(flags);
  // The length of 6 is given because the bytes begin with zeros, which would otherwise end the
  // string at once.
  EXPECT_EQ(Binary(sent_views[0].get(), kLinkTag), std::string("\0\0\0\0\xAB\xCD", 6));
  EXPECT_EQ(testing::StreamBytes(sent_views[0].get(), kDescriptorTag).size(), kHeaderSize);
}

// A view whose write failed stays pending, so a second Flush without another Set writes it.
TEST_F(NamedViews, AFailedWriteIsToldAndTriedAgainAtTheNextFlush) {
  MapiPtr<IMAPIFolder> sent = Folder("Sent Items");
  ASSERT_TRUE(sent);
  CurrentViews current;
  ASSERT_TRUE(current.Set(sent.get(), SubjectView("x"), "Sent"));
  // Makes the first SaveChanges fail, once. The flush returns that same error, and the unsaved
  // message does not show up in the folder.
  ASSERT_EQ(QvFaultFailCall("IMessage::SaveChanges", 1, MAPI_E_DISK_ERROR, QV_FAULT_ONCE), S_OK);
  EXPECT_EQ(current.Flush(session_.get()), MAPI_E_DISK_ERROR);
  EXPECT_EQ(ViewsOf(sent.get()).size(), 0u);
  EXPECT_EQ(current.Flush(session_.get()), S_OK);
  EXPECT_EQ(ViewsOf(sent.get()).size(), 1u);
}

// Strings are separated by line feeds, so the filter text "two\nlines" would read back as two
// strings, "two" and "lines". The save is refused and no message is left behind.
TEST_F(NamedViews, AViewTheLayoutCannotCarryWritesNothing) {
  MapiPtr<IMAPIFolder> sent = Folder("Sent Items");
  ASSERT_TRUE(sent);
  EXPECT_EQ(SaveNamedView(session_.get(), sent.get(), SubjectView("two\nlines"), "Sent"),
            MAPI_E_INVALID_PARAMETER);
  EXPECT_EQ(ViewsOf(sent.get()).size(), 0u);
}

// The viewer works on the caller's views object, not on a copy: the view is set after the viewer
// opened and the message still stores it.
TEST_F(NamedViews, TheFlushViewMessageToTheViewerStoresTheCurrentViews) {
  MapiPtr<IMAPIFolder> sent = Folder("Sent Items");
  ASSERT_TRUE(sent);
  ExtensionHost host;
  CurrentViews current;
  std::unique_ptr<Viewer> viewer = Viewer::Open(host, session_.get(), current, "Sent Items");
  ASSERT_TRUE(viewer);
  ASSERT_TRUE(current.Set(sent.get(), SubjectView("flushed"), "Sent by subject"));
  EXPECT_EQ(ViewsOf(sent.get()).size(), 0u);  // nothing is written before the message

  // What the extension does: find the viewer by its class and wait for the flush.
  HWND found = FindWindowA("Microsoft Exchange 4.0 Viewer", nullptr);
  ASSERT_EQ(found, viewer->window());
  UINT flush = RegisterWindowMessageA("Microsoft Exchange 4.0 Flush View");
  // SendMessageA returns after the window has handled the message, so its result is that of the
  // flush and the stored view can be read at once.
  EXPECT_EQ(SendMessageA(found, flush, 0, 0), S_OK);
  std::vector<MapiPtr<IMessage>> written = ViewsOf(sent.get());
  ASSERT_EQ(written.size(), 1u);
  EXPECT_EQ(testing::StreamBytes(written[0].get(), kStringsTag), "From\nSubject\nflushed\n");
}

}  // namespace
}  // namespace qv::mailclient

// The table location of folders at several depths of a real store, the top of the message tree,
// and folders the walk up must give up on.
#include "extension/shell/folder_location.h"

#include <gtest/gtest.h>

#include "mapi/testing/store_fixture.h"

namespace {

class FolderLocation : public testing_store::StoreFixture {};

TEST_F(FolderLocation, JoinsTheStoreAndTheFoldersFromTheTopDown) {
  MapiPtr<IMAPIFolder> sales = MakeFolder(root.get(), "Sales");
  MapiPtr<IMAPIFolder> q3 = MakeFolder(sales.get(), "Q3");
  MapiPtr<IMAPIFolder> week = MakeFolder(q3.get(), "Week 1");
  MapiPtr<IMAPIFolder> inbox = MakeFolder(root.get(), "Inbox");
  struct Case {
    LPMAPIFOLDER folder;
    const char* location;
  } cases[] = {
      {root.get(), "Personal Folders"},
      {inbox.get(), "Personal Folders@Inbox"},
      {sales.get(), "Personal Folders@Sales"},
      {q3.get(), "Personal Folders@Sales@Q3"},
      {week.get(), "Personal Folders@Sales@Q3@Week 1"},
  };
  for (const Case& c : cases) {
    std::string location = "unchanged";
    EXPECT_EQ(FolderTableLocation(session.get(), c.folder, location), S_OK) << c.location;
    EXPECT_EQ(location, c.location);
  }
}

TEST_F(FolderLocation, AFolderOutsideTheMessageTreeFailsAndLeavesTheText) {
  // The store's root holds the top of the message tree; it and its other children are outside.
  MapiPtr<IMAPIFolder> storeRoot;
  ULONG type = 0;
  ASSERT_EQ(
      store->OpenEntry(0, nullptr, nullptr, MAPI_BEST_ACCESS, &type, storeRoot.put_as<IUnknown>()),
      S_OK);
  MapiPtr<IMAPIFolder> outside = MakeFolder(storeRoot.get(), "Outside");
  MapiPtr<IMAPIFolder> below = MakeFolder(outside.get(), "Below");
  for (LPMAPIFOLDER folder : {storeRoot.get(), outside.get(), below.get()}) {
    std::string location = "unchanged";
    EXPECT_EQ(FolderTableLocation(session.get(), folder, location), MAPI_E_NOT_FOUND);
    EXPECT_EQ(location, "unchanged");
  }
}

}  // namespace

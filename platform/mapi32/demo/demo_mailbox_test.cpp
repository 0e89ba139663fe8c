// The demo profile through its export: made under the name given, with the demo mailbox's one
// default store and its owner.
#include <gtest/gtest.h>

#include "mapi/qv_admin.h"

namespace qv::store {
namespace {

TEST(DemoMailboxTest, DemoProfileIsMadeUnderItsName) {
  ASSERT_EQ(QvCreateDemoProfile("Demo"), S_OK);
  QvProfileSpec* spec = nullptr;
  ASSERT_EQ(QvGetProfile("Demo", &spec), S_OK);
  ASSERT_EQ(spec->storeCount, 1u);
  EXPECT_STREQ(spec->stores[0].displayName, "Personal Folders");
  EXPECT_TRUE(spec->stores[0].isDefault);
  EXPECT_STREQ(spec->identityAddress, "pat.quinn@northwind.example");
  MAPIFreeBuffer(spec);
  EXPECT_EQ(QvCreateDemoProfile(nullptr), MAPI_E_INVALID_PARAMETER);
}

}  // namespace
}  // namespace qv::store

// The profile name from a session's status table: the first row of the MAPI subsystem, however
// far down, and MAPI_E_NOT_FOUND without one; and the name a real logon gives.
#include "extension/shell/profile_name.h"

#include <gtest/gtest.h>

#include "mapi/linked_mapi_functions.h"
#include "mapi/testing/fake_session.h"
#include "mapi/testing/store_fixture.h"

namespace {

TEST(ProfileName, IsTheFirstSubsystemRowsDisplayName) {
  SetMapiFunctions(LinkedMapiFunctions());
  std::vector<fake::StatusRow> many(25, {MAPI_STORE_PROVIDER, "Personal Folders"});
  many.push_back({MAPI_SUBSYSTEM, "Far Down"});
  struct Case {
    std::vector<fake::StatusRow> rows;
    HRESULT hr;
    const char* name;
  } cases[] = {
      {{{MAPI_SUBSYSTEM, "Work"}}, S_OK, "Work"},
      {{{MAPI_STORE_PROVIDER, "Personal Folders"},
        {MAPI_SUBSYSTEM, "Home"},
        {MAPI_SUBSYSTEM, "Second"}},
       S_OK,
       "Home"},
      {many, S_OK, "Far Down"},
      {{{MAPI_STORE_PROVIDER, "Personal Folders"}}, MAPI_E_NOT_FOUND, "unchanged"},
      {{}, MAPI_E_NOT_FOUND, "unchanged"},
  };
  for (const Case& c : cases) {
    fake::Session session(c.rows);
    std::string name = "unchanged";
    EXPECT_EQ(ReadProfileName(&session, name), c.hr) << c.name;
    EXPECT_EQ(name, c.name);
    EXPECT_EQ(session.table.references, 1u);
  }
}

class LoggedOnProfileName : public testing_store::StoreFixture {};

TEST_F(LoggedOnProfileName, IsTheProfileLoggedOnTo) {
  std::string name;
  EXPECT_EQ(ReadProfileName(session.get(), name), S_OK);
  EXPECT_EQ(name, testing_store::kProfileName);
}

}  // namespace

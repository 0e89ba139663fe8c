/*
 * Checks that a name alone decides the number of a registered message: within one process,
 * whatever the case of its letters, and in a second process. The first two tests call
 * RegisterWindowMessageA directly. The third has a peer process write its number to a file in a
 * temporary directory and compares that text with the number worked out here.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "temp_home.h"
#include "test_fixtures/peer_process.h"
#include "windows.h"

namespace {

TEST(RegisteredMessageTest, ANameGivesOneNumberInTheRegisteredRange) {
  const char* names[] = {"Microsoft Exchange 4.0 Flush View", "qv desktop peer: quit", "a",
                         "WM_HTML_GETOBJECT"};
  for (const char* name : names) {
    const UINT number = RegisterWindowMessageA(name);
    EXPECT_GE(number, 0xC000u) << name;
    EXPECT_LE(number, 0xFFFFu) << name;
    EXPECT_EQ(RegisterWindowMessageA(name), number) << name;
  }
  EXPECT_EQ(RegisterWindowMessageA("MICROSOFT EXCHANGE 4.0 FLUSH VIEW"),
            RegisterWindowMessageA("Microsoft Exchange 4.0 Flush View"));
  EXPECT_NE(RegisterWindowMessageA("Microsoft Exchange 4.0 Flush View"),
            RegisterWindowMessageA("qv desktop peer: quit"));
}

TEST(RegisteredMessageTest, ANullOrEmptyNameIsRefused) {
  // Cleared first, so that the error read below can only come from the refused call.
  SetLastError(0);
  EXPECT_EQ(RegisterWindowMessageA(nullptr), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(RegisterWindowMessageA(""), 0u);
}

TEST(RegisteredMessageTest, AnotherProcessGetsTheSameNumber) {
  qv::testing::TempDir directory;
  // The first two names differ only in letter case, so the peer's folding is compared as well.
  const char* names[] = {"Microsoft Exchange 4.0 Flush View", "microsoft exchange 4.0 flush view",
                         "Other Name"};
  for (const char* name : names) {
    const std::string out = directory.file("number");
    qv::testing::PeerProcess peer({"register", name, out});
    ASSERT_TRUE(peer.started());
    // The peer must have ended before its file is read, or the number might not be written yet.
    ASSERT_EQ(peer.Wait(10000), 0u);
    std::ifstream in(out);
    const std::string number((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
    EXPECT_EQ(number, std::to_string(RegisterWindowMessageA(name))) << name;
  }
}

}  // namespace

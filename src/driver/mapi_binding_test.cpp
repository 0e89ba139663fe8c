#include "driver/mapi_binding.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "driver/testing/fake_mapi32.h"
#include "mapi/mapi_function_table.h"
#include "temp_home.h"

namespace {

// The stand-in libraries are built into one directory each: "complete" has every name,
// "missing<i>" lacks name i of the binding order.
std::string FakeDirectory(const std::string& variant) {
  return (qv::testing::BuildDir() / "tests" / "fake_mapi" / variant).string();
}

class MapiBindingTest : public testing::Test {
 protected:
  void TearDown() override {
    UnbindMapi();
    SetDllDirectoryA(nullptr);
  }
};

TEST_F(MapiBindingTest, EveryNameIsRequired) {
  for (int i = 0; i < static_cast<int>(std::size(kMapiFunctionNames)); ++i) {
    SCOPED_TRACE(kMapiFunctionNames[i]);
    ASSERT_TRUE(SetDllDirectoryA(FakeDirectory("missing" + std::to_string(i)).c_str()));
    EXPECT_FALSE(BindMapi());
    EXPECT_FALSE(IsMapiBound());
    EXPECT_EQ(MapiModule(), nullptr);
    // Nothing of the failed library stays loaded or in use.
    EXPECT_EQ(GetModuleHandleA("MAPI32.DLL"), nullptr);
    EXPECT_EQ(Mapi().MAPIAllocateBuffer, nullptr);
    EXPECT_EQ(Mapi().FtNegFt, nullptr);

    // A second start loads the library afresh; a complete one binds.
    ASSERT_TRUE(SetDllDirectoryA(FakeDirectory("complete").c_str()));
    ASSERT_TRUE(BindMapi());
    EXPECT_TRUE(IsMapiBound());
    EXPECT_NE(GetProcAddress(MapiModule(), kFakeLogonRecordName), nullptr);
    UnbindMapi();
  }
}

TEST_F(MapiBindingTest, CompleteLibraryFillsEveryFunction) {
  ASSERT_TRUE(SetDllDirectoryA(FakeDirectory("complete").c_str()));
  ASSERT_TRUE(BindMapi());
  const MapiFunctions& f = Mapi();
  const void* entries[] = {
      reinterpret_cast<const void*>(f.MAPIInitialize),
      reinterpret_cast<const void*>(f.MAPIUninitialize),
      reinterpret_cast<const void*>(f.MAPILogonEx),
      reinterpret_cast<const void*>(f.MAPIAllocateBuffer),
      reinterpret_cast<const void*>(f.MAPIAllocateMore),
      reinterpret_cast<const void*>(f.MAPIFreeBuffer),
      reinterpret_cast<const void*>(f.MAPIOpenFormMgr),
      reinterpret_cast<const void*>(f.MAPIAdminProfiles),
      reinterpret_cast<const void*>(f.FreeProws),
      reinterpret_cast<const void*>(f.HrGetOneProp),
      reinterpret_cast<const void*>(f.HrQueryAllRows),
      reinterpret_cast<const void*>(f.FtMulDwDw),
      reinterpret_cast<const void*>(f.FtNegFt),
  };
  for (size_t i = 0; i < std::size(entries); ++i) {
    SCOPED_TRACE(kMapiFunctionNames[i]);
    EXPECT_EQ(entries[i],
              reinterpret_cast<const void*>(GetProcAddress(MapiModule(), kMapiFunctionNames[i])));
  }
  // The bound functions work: a 64-bit negation through the decorated name.
  FILETIME five{5, 0};
  FILETIME minusFive = f.FtNegFt(five);
  EXPECT_EQ(minusFive.dwLowDateTime, 0xFFFFFFFBu);
  EXPECT_EQ(minusFive.dwHighDateTime, 0xFFFFFFFFu);

  UnbindMapi();
  EXPECT_FALSE(IsMapiBound());
  EXPECT_EQ(GetModuleHandleA("MAPI32.DLL"), nullptr);
  EXPECT_EQ(Mapi().MAPILogonEx, nullptr);
}

// The provider built with the system binds under the same names.
TEST_F(MapiBindingTest, ProviderBindsEveryName) {
  ASSERT_TRUE(BindMapi());
  for (const char* name : kMapiFunctionNames)
    EXPECT_NE(GetProcAddress(MapiModule(), name), nullptr) << name;
}

}  // namespace

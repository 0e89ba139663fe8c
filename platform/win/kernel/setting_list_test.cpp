// The list settings' form: entries at commas, fields at colons, empty entries dropped and empty
// fields kept.
#include "setting_list.h"

#include <gtest/gtest.h>

namespace qv::win {
namespace {

TEST(SettingList, SplitsEntriesAtCommasAndFieldsAtColons) {
  using Entries = std::vector<std::vector<std::string>>;
  const struct {
    const char* text;
    Entries entries;
  } kCases[] = {
      {"", {}},
      {"WriteFile:1:39", {{"WriteFile", "1", "39"}}},
      {"a:b,c", {{"a", "b"}, {"c"}}},
      {",,a,,", {{"a"}}},
      {"a::c:", {{"a", "", "c", ""}}},
      {"QVMAPI.DLL:dialog:101,MAPI32.DLL:string:2",
       {{"QVMAPI.DLL", "dialog", "101"}, {"MAPI32.DLL", "string", "2"}}},
  };
  for (const auto& c : kCases) EXPECT_EQ(SplitSettingList(c.text), c.entries) << c.text;
}

}  // namespace
}  // namespace qv::win

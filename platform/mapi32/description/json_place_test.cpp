// Places in a description made into JSON pointers: the top, members (with "~" and "/" escaped,
// empty names kept), elements, and elements of array members, chained.
#include "description/json_place.h"

#include <gtest/gtest.h>

namespace qv::store {
namespace {

TEST(JsonPlaceTest, PlacesReadAsJsonPointers) {
  const JsonPlace top;
  const JsonPlace store = top.At("stores", 1);
  const JsonPlace outer = store.At("folders", 0);
  const JsonPlace folder = outer.At("folders", 12);
  const JsonPlace properties = folder.At("properties");
  const JsonPlace searchPath = top.At("searchPath");
  const JsonPlace first = top.At(0);
  struct Case {
    std::string text;
    std::string pointer;
  };
  const Case cases[] = {
      {top.Text(), ""},
      {top.At("version").Text(), "/version"},
      {store.Text(), "/stores/1"},
      {folder.Text(), "/stores/1/folders/0/folders/12"},
      {properties.At("a/b~c").Text(), "/stores/1/folders/0/folders/12/properties/a~1b~0c"},
      {top.At("").Text(), "/"},
      {searchPath.At(3).Text(), "/searchPath/3"},
      {first.At(0).Text(), "/0/0"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.text, c.pointer);
}

}  // namespace
}  // namespace qv::store

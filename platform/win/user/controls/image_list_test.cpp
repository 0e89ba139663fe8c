#include <gtest/gtest.h>

#include <vector>

#include "commctrl.h"

namespace {

// A bitmap holds as many images as its width has room for; one of another height, or narrower
// than one image, adds none.
TEST(ImageList, AddsTheImagesOfEachBitmap) {
  HIMAGELIST list = ImageList_Create(2, 2, ILC_COLOR32 | ILC_MASK, 8, 0);
  ASSERT_NE(list, nullptr);
  std::vector<DWORD> pixels(2 * 2 * 3, 0x00FF0000);
  struct Case {
    LONG width;
    LONG height;
    int first;  // ImageList_Add's answer
    int count;  // images afterwards
  };
  const Case cases[] = {
      {2, 2, 0, 1}, {6, 2, 1, 4}, {5, 2, 4, 6}, {1, 2, -1, 6}, {2, 3, -1, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    HBITMAP bitmap = QvCreateBitmap(c.width, c.height, pixels.data());
    EXPECT_EQ(ImageList_Add(list, bitmap, nullptr), c.first);
    EXPECT_EQ(ImageList_GetImageCount(list), c.count);
    DeleteObject(bitmap);
  }
  EXPECT_EQ(ImageList_Add(list, nullptr, nullptr), -1);
  EXPECT_TRUE(ImageList_Destroy(list));
  EXPECT_FALSE(ImageList_Destroy(list));
  EXPECT_EQ(ImageList_GetImageCount(list), 0);
  EXPECT_EQ(ImageList_Create(0, 16, ILC_COLOR32, 8, 0), nullptr);
}

}  // namespace

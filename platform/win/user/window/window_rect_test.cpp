/*
 * Runs CreationRect over a table of inputs and compares each edge with the expected one, with the
 * inputs in the trace to identify a failing row.
 */
#include "window/window_rect.h"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

namespace {

struct Case {
  int x, y, width, height;
  RECT rect;
};

TEST(CreationRect, PositionAndSizeBecomeARectangle) {
  // CW_USEDEFAULT as x also drops the y of 7, and as width it drops the height of 9. From INT_MAX
  // - 10 an extent of 100 would end 90 past the range, so the edge stops at INT_MAX.
  const std::vector<Case> cases = {
      {10, 20, 100, 50, {10, 20, 110, 70}},
      {-5, -5, 10, 10, {-5, -5, 5, 5}},
      {10, 20, 0, 0, {10, 20, 10, 20}},
      {10, 20, -30, -40, {10, 20, 10, 20}},  // a negative size is empty
      {CW_USEDEFAULT, 7, 300, 200, {0, 0, 300, 200}},
      {40, 30, CW_USEDEFAULT, 9, {40, 30, 40, 30}},
      {CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, {0, 0, 0, 0}},
      {INT_MAX - 10, INT_MAX - 10, 100, 100, {INT_MAX - 10, INT_MAX - 10, INT_MAX, INT_MAX}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.x << "," << c.y << " " << c.width << "x" << c.height);
    const RECT rect = qv::user::CreationRect(c.x, c.y, c.width, c.height);
    EXPECT_EQ(rect.left, c.rect.left);
    EXPECT_EQ(rect.top, c.rect.top);
    EXPECT_EQ(rect.right, c.rect.right);
    EXPECT_EQ(rect.bottom, c.rect.bottom);
  }
}

}  // namespace

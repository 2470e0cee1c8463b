// Which grid line the pointer holds, how a drag and a double-click set a
// column's width, and the width each change of the grid gives a column.
#include <algorithm>
#include <climits>
#include <vector>

#include <gtest/gtest.h>

#include "window/grid_columns.h"

namespace {

using ui::GridColumns;

TEST(GridColumns, TheNearestGridLineWithinReachIsHeld) {
  struct Case {
    std::vector<int> widths;
    int x;
    int column;
  };
  const Case cases[] = {
      {{64, 241, 160}, 64, 0},   {{64, 241, 160}, 61, 0},  {{64, 241, 160}, 67, 0},
      {{64, 241, 160}, 60, -1},  {{64, 241, 160}, 68, -1}, {{64, 241, 160}, 305, 1},
      {{64, 241, 160}, 468, 2},  {{64, 241, 160}, 469, -1}, {{64, 241, 160}, 200, -1},
      {{64, 241, 160}, 0, -1},   {{64, 241, 160}, -4, -1},  {{}, 0, -1},
      // Two lines in reach: the nearer, and of two as near the later one.
      {{64, 5, 160}, 66, 0},     {{64, 5, 160}, 67, 1},     {{64, 0, 160}, 64, 1},
      {{64, 6, 160}, 67, 1},
      // Widths out of bounds count as their bounds.
      {{-10, 20}, 0, 0},         {{-10, 20}, 20, 1},        {{INT_MAX, 10}, 8202, 1},
      {{INT_MAX, 10}, 8192, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GridColumns::EdgeAt(c.widths, c.x), c.column) << "x " << c.x << ", " << c.widths.size() << " columns";
  }
}

TEST(GridColumns, AColumnIsAtLeastTheUsersOrTheLayoutsWidthAndAsWideAsItsText) {
  struct Case {
    const char* what;
    int user;  // 0: the user has set none
    int layout;
    int text;
    int width;
  };
  const Case cases[] = {
      {"the layout's width, no text", 0, 64, 0, 64},
      {"a text that fits", 0, 64, 30, 64},
      {"a longer text widens it", 0, 64, 300, 312},
      {"the user's wider width is kept", 200, 64, 30, 200},
      {"narrowed by hand below the layout's width", 40, 64, 0, 40},
      {"a longer text widens the user's width", 40, 64, 100, 112},
      {"a huge text", 0, 64, 100000, GridColumns::kMaxWidth},
      {"a layout width below nothing", 0, -5, 0, 0},
  };
  for (const Case& c : cases) {
    GridColumns columns;
    if (c.user > 0) {
      columns.BeginDrag(1, 0, c.user);
      columns.DragTo(0);
      columns.EndDrag();
    }
    EXPECT_EQ(columns.Width(1, c.layout, c.text), c.width) << c.what;
    // The other columns keep the layout's rule.
    EXPECT_EQ(columns.Width(0, c.layout, 0), std::max(c.layout, 0)) << c.what;
  }
}

TEST(GridColumns, ADragMovesTheWidthByTheDistanceWithinBounds) {
  GridColumns columns;
  columns.BeginDrag(1, 100, 241);
  ASSERT_TRUE(columns.Dragging());
  EXPECT_EQ(columns.DragColumn(), 1);
  EXPECT_EQ(columns.DragTo(150), 291);
  EXPECT_EQ(columns.UserWidth(1), 291);
  EXPECT_EQ(columns.DragTo(70), 211);
  EXPECT_EQ(columns.DragTo(-1000), GridColumns::kMinWidth);
  EXPECT_EQ(columns.DragTo(INT_MAX), GridColumns::kMaxWidth);
  EXPECT_EQ(columns.DragTo(INT_MIN), GridColumns::kMinWidth);
  EXPECT_EQ(columns.DragTo(130), 271);
  columns.EndDrag();
  EXPECT_FALSE(columns.Dragging());
  // A move after the button went up changes nothing.
  EXPECT_EQ(columns.DragTo(400), 0);
  EXPECT_EQ(columns.UserWidth(1), 271);
  EXPECT_EQ(columns.UserWidth(0), 0);
  EXPECT_EQ(columns.Width(1, 241, 0), 271);

  // A line that is no column's starts no drag.
  for (int column : {-1, 1024, INT_MAX}) {
    columns.BeginDrag(column, 0, 50);
    EXPECT_FALSE(columns.Dragging()) << column;
  }
}

TEST(GridColumns, ADoubleClickFitsTheColumnToItsTextsAndKeepsThat) {
  GridColumns columns;
  EXPECT_EQ(columns.FitByHand(2, 160, 50), 62);
  EXPECT_EQ(columns.UserWidth(2), 62);
  // Narrower than the layout's width by the user's hand: kept so.
  EXPECT_EQ(columns.Width(2, 160, 50), 62);
  EXPECT_EQ(columns.Width(2, 160, 90), 102);
  // A column without text goes back to the layout's width.
  EXPECT_EQ(columns.FitByHand(0, 64, 0), 64);
  EXPECT_EQ(columns.FitByHand(1, 0, 0), GridColumns::kMinWidth);
  EXPECT_EQ(columns.FitByHand(1, 64, 100000), GridColumns::kMaxWidth);
}

}  // namespace

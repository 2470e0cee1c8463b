#include <gtest/gtest.h>

#include "foundation/registry.h"

namespace {

TEST(Registry, NoInstanceNamesNoPortAndPortLoopsAreClamped) {
  EXPECT_NE(static_cast<int>(kNoInstance), 100);  // port index 100 is an ordinary drive
  EXPECT_EQ(RecordedPortCount(7), 7);
  EXPECT_EQ(RecordedPortCount(130), 128);
  EXPECT_EQ(RecordedPortCount(-1), 0);
}

}  // namespace

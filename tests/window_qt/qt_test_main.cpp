// GoogleTest over real Qt widgets: one QApplication for the whole run.
#include <QApplication>

#include <gtest/gtest.h>

#include "foundation/user_locale.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  // Listing the tests (as the build does to register them) needs no display.
  if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
  QApplication app(argc, argv);
  // As the window starts: the user's locale, numbers excepted.
  AdoptUserLocale();
  return RUN_ALL_TESTS();
}

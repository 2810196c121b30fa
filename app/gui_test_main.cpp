// The entry of every window test: real widgets on Qt's offscreen platform,
// under the program's application object and title.
#include <gtest/gtest.h>

#include "messages.h"
#include "toolkit.h"

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  testing::InitGoogleTest(&argc, argv);
  TApplication application;
  application.SetTitle(ApplicationTitle);
  return RUN_ALL_TESTS();
}

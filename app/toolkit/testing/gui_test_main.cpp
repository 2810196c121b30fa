// The entry of every window test: real widgets on Qt's offscreen platform,
// under the program's application object and title.
#include <gtest/gtest.h>

#include <QtGlobal>

#include "app/toolkit/application.h"
#include "app/toolkit/boxes.h"
#include "testsupport/watched_stop_signals.h"

namespace {

// The offscreen platform says for each raised window that it cannot raise
// it; that is no news to a test.
QtMessageHandler standardHandler = nullptr;

void QuietOffscreenNotes(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (!text.startsWith("This plugin does not support")) {
    standardHandler(type, context, text);
  }
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  standardHandler = qInstallMessageHandler(QuietOffscreenNotes);
  testing::InitGoogleTest(&argc, argv);
  TApplication application;
  // The application watches the stop signals; a test program stays one that
  // Ctrl-C ends, and the tests of them watch them for their time.
  DefaultStopSignalActions();
  application.SetTitle(ApplicationTitle);
  return RUN_ALL_TESTS();
}

#include "app/toolkit/application.h"

#include <QApplication>
#include <QEventLoop>
#include <QIcon>
#include <QSettings>
#include <utility>

#include "app/toolkit/blocking_run.h"
#include "app/toolkit/stop_signal_quit.h"

TApplication* Application = nullptr;

namespace {

// The program keeps no settings, but Qt's file dialog keeps its history, last
// folder and view in the user's QtProject.conf and reads them back. Set
// before Qt starts, a settings folder that can never be a directory leaves
// nothing to read and nowhere to write.
std::unique_ptr<QApplication> StartQtKeepingNoSettings(int& argc, char** argv) {
  for (const auto format : {QSettings::NativeFormat, QSettings::IniFormat}) {
    QSettings::setPath(format, QSettings::UserScope, "/dev/null");
  }
  return std::make_unique<QApplication>(argc, argv);
}

}  // namespace

TApplication::TApplication()
    : qt_(StartQtKeepingNoSettings(argc_, argv_)),
      stopSignals_(std::make_unique<StopSignalQuit>([this](int status) { QuitWith(status); })) {
  // Tool windows may stay open; only the main form's close ends the loop.
  QApplication::setQuitOnLastWindowClosed(false);
  // The names the desktop knows the program by, apart from the title, which
  // carries the version: the X11 window class and the Wayland app id, which
  // name the desktop entry.
  QCoreApplication::setApplicationName(QStringLiteral("Partitor"));
  QGuiApplication::setDesktopFileName(QStringLiteral("partitor"));
  TBlockingRun::ShowBusyToScreenReaders();
  Application = this;
}

TApplication::~TApplication() {
  mainForm_.reset();
  Application = nullptr;
}

void TApplication::SetTitle(const std::string& title) {
  title_ = title;
}

void TApplication::SetIcon(const QIcon& icon) {
  QApplication::setWindowIcon(icon);
}

int TApplication::Run() {
  int status = std::exchange(stopStatus_, 0);
  if (mainForm_ && status == 0) {
    mainForm_->Show();
    status = QApplication::exec();
    stopStatus_ = 0;
  }
  for (QWidget* window : QApplication::topLevelWidgets()) {
    window->hide();
  }
  mainForm_.reset();
  return status;
}

void TApplication::ProcessMessages() {
  // An endless stream of events (a timer of no interval) ends the handling
  // after this long, so that the window is not frozen.
  constexpr int LongestMilliseconds = 1000;
  QCoreApplication::processEvents(QEventLoop::AllEvents, LongestMilliseconds);
}

void TApplication::Terminate() {
  QCoreApplication::exit(0);
}

void TApplication::QuitWith(int status) {
  // Before the main loop runs (the start-up banner is up), only a box's loop
  // hears it; the main loop must not start.
  stopStatus_ = status;
  QCoreApplication::exit(status);
}

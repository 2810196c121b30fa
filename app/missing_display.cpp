#include "app/missing_display.h"

#include <QString>
#include <QtGlobal>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr int NoDisplayStatus = 1;

QtMessageHandler qtHandler = nullptr;

// The variables that name a display or Qt's platform.
constexpr const char* DisplayVariables[] = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"};

// The variable's value, or nothing where it is unset or empty.
const char* ValueOf(const char* variable) {
  const char* value = std::getenv(variable);
  return value != nullptr && *value != '\0' ? value : nullptr;
}

// The display variables that are set, as " (NAME=value, ...)".
std::string NamedDisplays() {
  std::string named;
  for (const char* variable : DisplayVariables) {
    if (const char* value = ValueOf(variable)) {
      named += (named.empty() ? " (" : ", ") + std::string(variable) + "=" + value;
    }
  }
  return named.empty() ? named : named + ")";
}

[[noreturn]] void EndFor(const std::string& why) {
  std::fprintf(stderr,
               "partitor: cannot open a window: %s\n"
               "partitor: partitor-cli splits, joins, compares and checksums without a display; "
               "see 'partitor-cli --help'\n",
               why.c_str());
  // Qt is half started: none of it may run at exit.
  std::_Exit(NoDisplayStatus);
}

void OnQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  // Qt's fatal word when no platform, and so no display, could be opened.
  if (type == QtFatalMsg && text.contains(QStringLiteral("platform plugin"))) {
    EndFor("Qt could not reach the display" + NamedDisplays());
  }
  qtHandler(type, context, text);
}

}  // namespace

void EndWhereNoDisplayIs() {
  if (NamedDisplays().empty()) {
    EndFor("there is no display: neither DISPLAY nor WAYLAND_DISPLAY is set");
  }
  qtHandler = qInstallMessageHandler(OnQtMessage);
}

/*
 * Builds one icon from PNGs in Qt's resources.
 */
#include "app/program_icon.h"

#include <QString>

QIcon ProgramIcon() {
  QIcon icon;
  for (const int size : {16, 24, 32, 48, 64, 128, 256}) {
    // One arg fills both %1 places: 16 gives 16x16.
    icon.addFile(QStringLiteral(":/icons/%1x%1/apps/partitor.png").arg(size), QSize(size, size));
  }
  return icon;
}

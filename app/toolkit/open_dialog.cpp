/*
 * Runs the file dialog through the current seam and turns a Filter text into Qt's name filters; a
 * cancelled dialog leaves FileName as it was.
 */
#include "app/toolkit/open_dialog.h"

#include <optional>

#include "app/toolkit/modal_seam.h"
#include "app/toolkit/text.h"

bool TOpenDialog::Execute() {
  const std::optional<std::string> chosen = CurrentSeam().RunOpenDialog(*this);
  if (chosen) {
    FileName = *chosen;
  }
  return chosen.has_value();
}

QStringList NameFiltersOf(const std::string& filter) {
  const QStringList parts = ToQt(filter).split('|');
  QStringList filters;
  // "Text|*.txt;*.*" gives "Text (*.txt *)"; a last description without patterns is dropped.
  for (qsizetype at = 0; at + 1 < parts.size(); at += 2) {
    QStringList patterns;
    for (const QString& pattern : parts[at + 1].split(';', Qt::SkipEmptyParts)) {
      const QString trimmed = pattern.trimmed();
      // On this file system a name need not have a dot.
      patterns << (trimmed == "*.*" ? QString("*") : trimmed);
    }
    filters << parts[at] + " (" + patterns.join(' ') + ")";
  }
  return filters;
}

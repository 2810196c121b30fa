#pragma once

#include <QStringList>
#include <string>

// The file-open dialog: Filter is "description|patterns|description|..."
// with patterns separated by ";". Execute runs it modally through the seam.
class TOpenDialog {
 public:
  std::string Filter;
  std::string FileName;  // the confirmed full path
  // True when the user confirmed a name; it need not name an existing file.
  bool Execute();
};

// The dialog's name filters, in the order of the Filter text.
QStringList NameFiltersOf(const std::string& filter);

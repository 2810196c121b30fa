#include "testsupport/opened_record.h"

FileRecord OpenedForReading(const std::string& path) {
  FileRecord record;
  AssignPath(record, path);
  OpenMode = AccessMode::ReadOnly;
  OpenExisting(record);
  return record;
}

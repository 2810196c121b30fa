#pragma once

#include <string>

#include "fileio/file_record.h"

// An exclusive advisory lock on a file for the length of a run, so that a
// second run on the same series is refused instead of mixing its pieces
// with the first's. Held through a descriptor of its own: it lasts when
// the record is closed, and goes with the lock's owner.
class RunLock {
 public:
  RunLock() = default;
  ~RunLock();
  RunLock(const RunLock&) = delete;
  RunLock& operator=(const RunLock&) = delete;

  // Locks the open record's file; false when another run holds it. Where
  // the file system or a sandbox takes no locks, the run goes on unlocked.
  [[nodiscard]] bool Take(const FileRecord& record);

  // Locks the file at path, if a regular file is there that can be opened
  // for reading; false when another run holds it.
  [[nodiscard]] bool TakeAt(const std::string& path);

 private:
  // Locks the open descriptor, which the lock then owns.
  bool Hold(int fd);
  int descriptor_ = -1;
};

// The notice for a file that another run holds.
std::string HeldByAnotherRunText(const std::string& path);

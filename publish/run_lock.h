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

  // True when the lock is held on the file that path names now.
  bool HoldsFileAt(const std::string& path) const;

 private:
  // Locks the open descriptor, which the lock then owns.
  bool Hold(int fd);
  int descriptor_ = -1;
};

// An exclusive lock on a series from a run's first step, whether any piece
// exists yet or not: held on an empty file in /run/lock (or /tmp) named by a
// hash of the directory's device and inode and the base's name, which the
// run removes when it ends; a killed run's is taken over by the next. Where
// no such file can be made or locked, the run goes on without it. Runs on
// two machines that share a network mount do not see each other's.
class SeriesLock {
 public:
  SeriesLock() = default;
  ~SeriesLock();
  SeriesLock(const SeriesLock&) = delete;
  SeriesLock& operator=(const SeriesLock&) = delete;

  // Locks the series at basePath; false when another run holds it.
  [[nodiscard]] bool Take(const std::string& basePath);

 private:
  std::string path_;  // of the lock file, once held
  RunLock lock_;
};

// The notice for a file that another run holds.
std::string HeldByAnotherRunText(const std::string& path);

#pragma once

#include <array>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "file_record.h"

// Creates a run's next new files on a thread of its own, ahead of the one
// the caller writes. Where a file system shares blocks instead of
// copying them, creating a file costs as much as filling it; the two then
// overlap.
//
// Only names that are free are created, exclusively. A name that holds
// anything, or a creation that fails, is left to the caller's own way of
// creating it, which tells why, and so are the names after it: the files
// still come into being in order.
class CreationAhead {
 public:
  // Files created and open ahead of the caller at most.
  static constexpr unsigned Lead = 64;

  // Starts creating paths in order, with permissions as PermissionsFor gives
  // them.
  CreationAhead(std::vector<std::string> paths, unsigned permissions);
  // Files created and never taken are removed again, so that a run that ends
  // early leaves no file it would not have written.
  ~CreationAhead();
  CreationAhead(const CreationAhead&) = delete;
  CreationAhead& operator=(const CreationAhead&) = delete;

  // The next of the paths, in order: true with record bound to its new file
  // and open, false with record untouched when it was not created (or all
  // the paths are taken).
  bool Take(FileRecord& record);

 private:
  void Work();

  const std::vector<std::string> paths_;
  const unsigned permissions_;
  std::array<FileRecord, Lead> slots_;  // path i in slot i % Lead
  std::atomic<unsigned> created_{0};    // paths the worker is done with
  std::atomic<unsigned> taken_{0};      // paths the caller is done with; all of them to stop

  std::jthread worker_;  // last: it starts once the rest is ready
};

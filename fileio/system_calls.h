#pragma once

// The file layer's helpers around system calls, for the rooms that make
// calls of their own on a record's descriptor (DescriptorOf).

#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <string_view>

#include "fileio/file_record.h"
#include "vocabulary/stop_signals.h"

// True when both describe one file: the same device and inode.
inline bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// A new descriptor of the file the process already has open as fd, closed
// on exec; -1 and errno when there is none.
int DuplicateDescriptor(int fd);

// Throws the IoFailure of errno for the record's file.
[[noreturn]] void ThrowErrno(const FileRecord& record);

// The open record's file status. Throws IoFailure (103 when the record is
// not open).
struct stat StatusOf(const FileRecord& record);

// A path ends at a NUL, as the system would read it.
inline std::string SystemName(std::string_view path) {
  return std::string(path.substr(0, path.find('\0')));
}

// Runs a system call again when a signal interrupted it, unless that was a
// stop signal: a call that may wait for ever (a FIFO nobody opens, an idle
// pipe) ends then with Interrupted.
template <typename Call>
auto RetryInterrupted(Call call) {
  for (;;) {
    auto result = call();
    if (result >= 0 || errno != EINTR) {
      return result;
    }
    StopIfAsked();
  }
}

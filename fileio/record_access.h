#pragma once

// Inside the file layer only: the parts of a record that the copy primitive
// shares with the block operations.

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <string_view>

#include "fileio/file_record.h"
#include "vocabulary/stop_signals.h"

struct RecordAccess {
  static int Descriptor(const FileRecord& record) { return record.descriptor_; }

  // Makes the closed record hold an open descriptor.
  static void Adopt(FileRecord& record, int descriptor) { record.descriptor_ = descriptor; }
  // From now on RequireUnchanged holds the record to the marks of info, its
  // status as it was opened.
  static void Watch(FileRecord& record, const struct stat& info);

  // The open record is a result being written, until it is closed; it
  // holds nothing yet.
  static void MarkResultBegun(FileRecord& record) {
    record.result_ = FileRecord::Result::SharedBlocksOnly;
  }
  static bool IsResultBegun(const FileRecord& record) {
    return record.result_ != FileRecord::Result::None;
  }
  // Bytes were written into the record: a result then has bytes of its own
  // to bring to the disk.
  static void NoteOwnBytes(FileRecord& record) {
    if (IsResultBegun(record)) {
      record.result_ = FileRecord::Result::OwnBytes;
    }
  }
  // A result whose every byte so far is a block shared with its source
  // (ShareBlocks), or that is empty: nothing of its own waits to be written.
  static bool HoldsOnlySharedBlocks(const FileRecord& record) {
    return record.result_ == FileRecord::Result::SharedBlocksOnly;
  }

  // Closes the record if it is open, reporting nothing.
  static void Release(FileRecord& record) { record.Release(); }

  // The open record's file status. Throws IoFailure.
  static struct stat Status(const FileRecord& record);

  // Bytes read ahead and not yet handed out.
  static std::size_t Pending(const FileRecord& record) {
    return record.aheadEnd_ - record.aheadStart_;
  }
  static const std::byte* PendingBytes(const FileRecord& record) {
    return record.readAhead_.get() + record.aheadStart_;
  }
  static void Consume(FileRecord& record, std::size_t count) { record.aheadStart_ += count; }

  // Refills an empty read-ahead buffer with up to limit bytes (no more than
  // the buffer holds); returns the bytes now pending, 0 at the end of the
  // file.
  static std::size_t Refill(FileRecord& record, std::size_t limit = SIZE_MAX);

  // Moves the open record's position as lseek does. Throws IoFailure.
  static void Seek(const FileRecord& record, off_t offset, int whence);

  // Before writing at the record's position: gives back what was read ahead,
  // so that the kernel's position is the caller's position again.
  static void DropReadAhead(FileRecord& record);

  // Writes at the record's position until all count bytes are taken or the
  // disk is full; returns the bytes taken.
  static std::size_t WriteFully(FileRecord& record, const std::byte* bytes, std::size_t count);

  // Throws IoFailure 103 unless the record is open.
  static void RequireOpen(const FileRecord& record);
};

// True when both describe one file: the same device and inode.
inline bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// A new descriptor of the file the process already has open as fd, closed
// on exec; -1 and errno when there is none.
int DuplicateDescriptor(int fd);

// Throws the IoFailure of errno for the record's file.
[[noreturn]] void ThrowErrno(const FileRecord& record);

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

// The marks of a file's status.
std::optional<FileMarks> MarksOf(const struct stat& info);

// True for the errors that mean the target cannot take more bytes.
bool IsFullDisk(int errnoValue);

#pragma once

// Inside the file layer only: the parts of a record that the copy primitive
// shares with the block operations.

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <string_view>

#include "fileio/file_record.h"
#include "fileio/system_calls.h"

struct RecordAccess {
  static int Descriptor(const FileRecord& record) { return record.descriptor_; }

  // Makes the closed record hold an open descriptor.
  static void Adopt(FileRecord& record, int descriptor) { record.descriptor_ = descriptor; }
  // From now on RequireUnchanged holds the record to the marks of info, its
  // status as it was opened.
  static void Watch(FileRecord& record, const struct stat& info);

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
  // Closes the record if it is open, reporting nothing.
  static void Release(FileRecord& record) { record.Release(); }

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

// The marks of a file's status.
std::optional<FileMarks> MarksOf(const struct stat& info);

// True for the errors that mean the target cannot take more bytes.
bool IsFullDisk(int errnoValue);

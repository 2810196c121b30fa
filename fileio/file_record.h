#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "fileio/aligned_buffer.h"

// How OpenExisting opens a file. The value of the setting is process-wide.
enum class AccessMode { ReadOnly = 0, ReadWrite = 2 };

// The process-wide open mode; each engine sets it before it opens its files.
extern AccessMode OpenMode;

// Whether a run takes streams: a pipe, a socket, a terminal, read to its
// end, and "-" for standard input or output. The command line does, as
// shell tools do; the windows do not, since a pipe may wait for a writer
// forever.
enum class Streams { Refused, Accepted };

// The name that stands for standard input, or output, where streams are
// taken.
inline constexpr std::string_view StandardStreamName = "-";

// The block the engines compare and sum by; the system is asked for more at
// a time (the read-ahead below).
inline constexpr std::size_t BlockSize = 1024;

// How much a record reads ahead at a time unless told otherwise: large
// enough that reading costs little more than the kernel's copy, small enough
// to keep a run's memory low.
inline constexpr std::size_t ReadAheadStep = 256 * 1024;

// What a write, a cut or a growth alters in a file: its length, modification
// and change time.
struct FileMarks {
  std::int64_t Size = 0;
  std::int64_t ModifiedSeconds = 0, ModifiedNanoseconds = 0;
  std::int64_t ChangedSeconds = 0, ChangedNanoseconds = 0;
  bool operator==(const FileMarks&) const = default;
};

// One file as the engines see it: a path, and a descriptor while it is open.
// Move-only; the descriptor is closed when the record is destroyed.
//
// Reads are served from a read-ahead buffer of the record's own, so callers
// asking for small blocks do not pay a system call each; the counts they see
// are exactly those of unbuffered reads. Writes are not buffered.
class FileRecord {
 public:
  FileRecord();
  ~FileRecord();
  FileRecord(FileRecord&& other) noexcept;
  FileRecord& operator=(FileRecord&& other) noexcept;
  FileRecord(const FileRecord&) = delete;
  FileRecord& operator=(const FileRecord&) = delete;

  bool IsOpen() const noexcept { return descriptor_ >= 0; }
  const std::string& Path() const noexcept { return path_; }

 private:
  friend void AssignPath(FileRecord&, std::string_view);
  friend void OpenExisting(FileRecord&, Streams);
  friend void OpenStandardOutput(FileRecord&);
  friend void CreateOrTruncate(FileRecord&);
  friend std::size_t ReadBlock(FileRecord&, void*, std::size_t);
  friend void ReadAheadInSteps(FileRecord&, std::size_t);
  friend std::size_t WriteBlock(FileRecord&, const void*, std::size_t);
  friend void CloseFile(FileRecord&);
  friend std::int64_t FileSizeOf(FileRecord&);
  friend void RequireUnchanged(const FileRecord&);
  friend std::optional<FileMarks> MarksWhenOpened(const FileRecord&);
  friend void AdoptResult(FileRecord&, int);
  friend bool HoldsOnlySharedBlocks(const FileRecord&);
  friend struct RecordAccess;

  void Release() noexcept;

  std::string path_;
  int descriptor_ = -1;
  PageAlignedBuffer readAhead_;
  std::size_t aheadStep_ = ReadAheadStep;  // what a refill reads at most
  std::size_t aheadStart_ = 0;             // first unread byte of readAhead_
  std::size_t aheadEnd_ = 0;               // one past the last valid byte
  // The marks when opened, to see a change by.
  std::optional<FileMarks> openedAs_;  // nothing for a stream, which is not watched
  // A result being written (its write-back follows the copy, CopyCounted),
  // and whether it holds bytes of its own or only blocks it shares with
  // its source, which are on the disk already.
  enum class Result : unsigned char { None, SharedBlocksOnly, OwnBytes };
  Result result_ = Result::None;
};

// Binds the record to a path, closing it first if it is open. The path keeps
// all of its bytes; nothing is checked and the file need not exist.
void AssignPath(FileRecord& record, std::string_view path);

// Opens the existing file at the record's path for the access OpenMode holds
// now, at position 0 (closing the record first if it is open), and tells the
// system that it will be read front to back. Throws
// IoFailure; the record is then closed. A directory is refused (code 5); a
// pipe or socket is refused rather than waited on, and so is a character
// device opened for reading only (a terminal, /dev/zero: no end to read to).
// With streams Accepted, reading, such a stream is opened instead (a named
// pipe waiting for its writer), and "-" is standard input.
void OpenExisting(FileRecord& record, Streams streams = Streams::Refused);

// Makes the record, bound to "-", hold the program's standard output, to be
// written to at its position. Throws IoFailure.
void OpenStandardOutput(FileRecord& record);

// Creates the file, or empties an existing one, and opens it for reading and
// writing. A symbolic link in the last component is never followed. Throws
// IoFailure; the record is then closed. The engines write new files as
// results (publish/result_files.h) instead, which are named only when whole.
void CreateOrTruncate(FileRecord& record);

// Makes the record hold descriptor, a new file opened for reading and
// writing as a result, closing the record first if it is open: its
// write-back follows the copy (CopyCounted) from now on.
void AdoptResult(FileRecord& record, int descriptor);

// True when the record is a result whose every byte so far is a block
// shared with its source (ShareBlocks), or that is empty: nothing of its
// own waits to be written.
bool HoldsOnlySharedBlocks(const FileRecord& record);

// The open record's descriptor, for the calls on it that publish a result
// (its access, sync, name and lock). Throws IoFailure (103 when the record
// is not open).
int DescriptorOf(const FileRecord& record);

// Reads up to count bytes into the start of buffer and returns how many came;
// fewer only at the end of the file, 0 once the end is reached. Bytes of the
// buffer beyond the count keep their contents. Throws IoFailure (103 when the
// record is not open).
std::size_t ReadBlock(FileRecord& record, void* buffer, std::size_t count);

// Makes the open record read ahead bytes at a time (at least 1) from now on;
// what it has read ahead and not handed out is kept.
void ReadAheadInSteps(FileRecord& record, std::size_t bytes);

// The next bytes of the file, read ahead into the record's own buffer (which
// is refilled when used up) and handed out in place: at least one byte, none
// only at the end of the file. The position does not move until SkipAhead;
// the view holds until the next operation on the record. Throws IoFailure
// (103 when the record is not open).
std::span<const std::byte> BytesAhead(FileRecord& record);

// Moves the position past count of the bytes that BytesAhead gave last
// (count at most their number).
void SkipAhead(FileRecord& record, std::size_t count);

// Writes count bytes at the current position and returns how many the system
// took: fewer when the disk is full, which is no failure. A count of 0 makes
// no system call. Throws IoFailure (103 when the record is not open).
std::size_t WriteBlock(FileRecord& record, const void* buffer, std::size_t count);

// Closes the record; it is closed afterwards even when the system reports a
// failure, which is then thrown as IoFailure (103 when not open).
void CloseFile(FileRecord& record);

// Throws FileChanged when the regular file opened with OpenExisting has
// been written, cut or grown since (its length, modification or change time
// differ), or IoFailure. A stream is not watched.
void RequireUnchanged(const FileRecord& record);

// The marks the file had when OpenExisting opened it, nothing for a stream:
// a file that shows the same marks later still holds the bytes it held
// then. Throws IoFailure (103 when the record is not open).
std::optional<FileMarks> MarksWhenOpened(const FileRecord& record);

// The file's length in bytes; the position stays. Throws IoFailure (103 when
// the record is not open).
std::int64_t FileSizeOf(FileRecord& record);

// True when the open record's length is known before it is read: a regular
// file or a disk, not a stream. Throws IoFailure.
bool LengthKnownAhead(const FileRecord& record);

// Opens the regular file at the record's path for reading, watched for
// changes (RequireUnchanged), from any thread: OpenMode and streams play no
// part. Anything but a regular file fails as a directory does (code 5).
// Throws IoFailure.
void OpenRegularFile(FileRecord& record);

// Up to buffer.size() bytes of the open record's file from offset, however
// its position stands, which stays; fewer only at the file's end. Safe from
// several threads on one record. Throws IoFailure.
std::size_t ReadAt(const FileRecord& record, std::span<std::byte> buffer, std::uint64_t offset);

// A record of the open record's file with a descriptor of its own, for
// reads at positions beside the owner's. Throws IoFailure.
FileRecord SecondRecordOf(const FileRecord& record);

// True when path names an existing regular file (links followed). Never
// throws; wildcard characters are ordinary characters.
bool FileExists(std::string_view path);

// True when anything lies at path: a file of any kind, or a link, dangling
// or not. Never throws.
bool NameTaken(std::string_view path);

// True when path leads to a directory (links followed). Never throws.
bool IsDirectory(std::string_view path);

// Which file a record holds or a name leads to: its device and inode.
struct FileIdentity {
  std::uint64_t Device = 0, Inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

// The file the open record holds. Throws IoFailure (103 when the record is
// not open).
FileIdentity IdentityOf(const FileRecord& record);

// The file that path leads to (links followed), or nothing where none is.
// Never throws.
std::optional<FileIdentity> IdentityAt(std::string_view path);

// True when the open record holds the file of that identity, taken before,
// as far as its file system can tell: a FUSE driver may number a file anew
// once the kernel has forgotten it, so there any file of the same device
// is taken for it. Throws IoFailure (103 when the record is not open).
bool HoldsFileOf(const FileRecord& record, const FileIdentity& identity);

// True when both paths name one existing file (same device and inode).
// Never throws.
bool IsSameFile(std::string_view pathA, std::string_view pathB);

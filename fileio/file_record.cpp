/*
 * Opens, reads, writes and closes files through descriptors, and tells what kind of file a path or
 * a record leads to. The opening calls release the record first, then store a descriptor, and the
 * calls that need an open record throw when it has none. Sequential reads pass through Refill into
 * the record's buffer, so the kernel's position runs ahead of the caller's by the bytes still
 * pending; WriteBlock undoes that lead before it writes. Marks taken at opening are compared later
 * to notice a changed file. System failures become IoFailure through errno, except a full disk,
 * which shows as a short count.
 */
#include "fileio/file_record.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "fileio/record_access.h"
#include "vocabulary/failure.h"

AccessMode OpenMode = AccessMode::ReadWrite;

// Reads errno, so it must come straight after the failing call: another system call in between
// could replace the value. It does not return.
void ThrowErrno(const FileRecord& record) {
  throw IoFailure::FromErrno(errno, record.Path());
}

// A stream changes as it is read: it is not watched.
std::optional<FileMarks> MarksOf(const struct stat& info) {
  if (!S_ISREG(info.st_mode)) {
    return std::nullopt;
  }
  // Both times are needed: a tool can set the modification time back after a write, but doing so
  // moves the change time.
  return FileMarks{info.st_size, info.st_mtim.tv_sec, info.st_mtim.tv_nsec, info.st_ctim.tv_sec,
                   info.st_ctim.tv_nsec};
}

// The duplicate shares position and status flags with fd, yet closing it leaves fd open. So a
// record of standard input or output can be closed without closing the program's own stream.
// Close-on-exec keeps it out of programs started later.
int DuplicateDescriptor(int fd) {
  return ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
}

bool IsFullDisk(int errnoValue) {
  if (errnoValue == ENOSPC || errnoValue == EDQUOT) {
    return true;
  }
  // Past the process's file-size limit (ulimit -f) the person chose a
  // smaller disk; past the file system's own largest file, it is a failure
  // of its own, told so.
  rlimit fileSize{};
  return errnoValue == EFBIG && ::getrlimit(RLIMIT_FSIZE, &fileSize) == 0 &&
         fileSize.rlim_cur != RLIM_INFINITY;
}

FileRecord::FileRecord() = default;

FileRecord::~FileRecord() {
  Release();
}

// The source is left closed, with -1, so that only one record closes the descriptor. Its step
// returns to the default because its buffer has moved away, and the next Refill allocates by the
// step.
FileRecord::FileRecord(FileRecord&& other) noexcept
    : path_(std::move(other.path_)),
      descriptor_(std::exchange(other.descriptor_, -1)),
      readAhead_(std::move(other.readAhead_)),
      aheadStep_(std::exchange(other.aheadStep_, ReadAheadStep)),
      aheadStart_(std::exchange(other.aheadStart_, 0)),
      aheadEnd_(std::exchange(other.aheadEnd_, 0)),
      openedAs_(other.openedAs_),
      result_(std::exchange(other.result_, Result::None)) {}

FileRecord& FileRecord::operator=(FileRecord&& other) noexcept {
  // Without this test, assigning a record to itself would close its own descriptor in Release.
  if (this != &other) {
    Release();
    path_ = std::move(other.path_);
    descriptor_ = std::exchange(other.descriptor_, -1);
    readAhead_ = std::move(other.readAhead_);
    aheadStep_ = std::exchange(other.aheadStep_, ReadAheadStep);
    aheadStart_ = std::exchange(other.aheadStart_, 0);
    aheadEnd_ = std::exchange(other.aheadEnd_, 0);
    openedAs_ = other.openedAs_;
    result_ = std::exchange(other.result_, Result::None);
  }
  return *this;
}

// Keeps the path, the buffer and the step: a record opened again reuses its buffer, which still
// holds at least aheadStep_ bytes. Emptying the pending range keeps bytes of the old file from
// being served as the next one's.
void FileRecord::Release() noexcept {
  if (descriptor_ >= 0) {
    ::close(descriptor_);  // nothing to report from a destructor
    descriptor_ = -1;
  }
  aheadStart_ = aheadEnd_ = 0;
  result_ = Result::None;
}

struct stat StatusOf(const FileRecord& record) {
  struct stat info {};
  if (::fstat(DescriptorOf(record), &info) != 0) {
    ThrowErrno(record);
  }
  return info;
}

void RecordAccess::RequireOpen(const FileRecord& record) {
  if (!record.IsOpen()) {
    throw IoFailure(ErrorCode::NotOpen);
  }
}

// Call it only with nothing pending, since it starts the buffer anew and unread bytes would be
// lost. Returns 0 at the end of the file, or for a limit of 0.
std::size_t RecordAccess::Refill(FileRecord& record, std::size_t limit) {
  if (!record.readAhead_) {
    record.readAhead_ = NewPageAlignedBuffer(record.aheadStep_);
  }
  record.aheadStart_ = record.aheadEnd_ = 0;
  const std::size_t wanted = std::min(limit, record.aheadStep_);
  // A pipe or terminal may hand out less than asked before its end: keep
  // reading, since a short count must mean the end of the file.
  while (record.aheadEnd_ < wanted) {
    const ssize_t got = RetryInterrupted([&] {
      return ::read(record.descriptor_, record.readAhead_.get() + record.aheadEnd_,
                    wanted - record.aheadEnd_);
    });
    if (got < 0) {
      ThrowErrno(record);
    }
    if (got == 0) {
      break;
    }
    // Counted after each read, so if a later one throws, the bytes that came before it are still
    // pending.
    record.aheadEnd_ += static_cast<std::size_t>(got);
    // A stop signal cuts a read short rather than fail it; the next would
    // wait for ever.
    StopIfAsked();
  }
  return record.aheadEnd_;
}

void RecordAccess::Watch(FileRecord& record, const struct stat& info) {
  record.openedAs_ = MarksOf(info);
}

void RecordAccess::Seek(const FileRecord& record, off_t offset, int whence) {
  if (::lseek(record.descriptor_, offset, whence) < 0) {
    ThrowErrno(record);
  }
}

// Brings the kernel's position back to the caller's. After a refill of 262144 bytes of which 1024
// were consumed, 261120 are pending; seeking back by that many puts the next write at 1024. With
// nothing pending there is no seek, which a pipe would refuse.
void RecordAccess::DropReadAhead(FileRecord& record) {
  const auto pending = static_cast<off_t>(Pending(record));
  if (pending > 0) {
    Seek(record, -pending, SEEK_CUR);
  }
  record.aheadStart_ = record.aheadEnd_ = 0;
}

// Goes on after partial writes. If 4096 bytes are asked for, 1024 are taken and the next write
// finds the disk full, it returns 1024; other errors throw.
std::size_t RecordAccess::WriteFully(FileRecord& record, const std::byte* bytes,
                                     std::size_t count) {
  std::size_t done = 0;
  while (done < count) {
    const ssize_t put =
        RetryInterrupted([&] { return ::write(record.descriptor_, bytes + done, count - done); });
    if (put < 0) {
      if (IsFullDisk(errno)) {
        break;
      }
      ThrowErrno(record);
    }
    done += static_cast<std::size_t>(put);
    NoteOwnBytes(record);
    if (done < count) {
      StopIfAsked();  // as for a read cut short
    }
  }
  return done;
}

// The mark is set after Release, which resets it to None. The path stays as it was.
void AdoptResult(FileRecord& record, int descriptor) {
  record.Release();
  record.descriptor_ = descriptor;
  record.result_ = FileRecord::Result::SharedBlocksOnly;
}

bool HoldsOnlySharedBlocks(const FileRecord& record) {
  return record.result_ == FileRecord::Result::SharedBlocksOnly;
}

int DescriptorOf(const FileRecord& record) {
  RecordAccess::RequireOpen(record);
  return RecordAccess::Descriptor(record);
}

void AssignPath(FileRecord& record, std::string_view path) {
  record.Release();
  record.path_ = SystemName(path);
}

namespace {

bool IsStream(const struct stat& info) {
  return S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode) || S_ISCHR(info.st_mode);
}

// Being no friend of FileRecord, it is given the descriptor and marks by reference. Both are
// assigned only at the end, so after a throw the released record is still closed.
void OpenDescriptor(FileRecord& record, int& descriptor, int flags, Streams streams,
                    std::optional<FileMarks>& marks) {
  const bool reading = (flags & O_ACCMODE) == O_RDONLY;
  // Accepted counts only for reading: when OpenMode is ReadWrite, streams are refused all the same
  // and "-" is an ordinary file name.
  const bool takesStreams = streams == Streams::Accepted && reading;
  const bool standardInput = takesStreams && record.Path() == StandardStreamName;
  int fd = standardInput ? DuplicateDescriptor(STDIN_FILENO) : RetryInterrupted([&] {
    // O_NONBLOCK lets a named pipe open for reading at once, without a writer, so its kind can be
    // judged from the descriptor. The flag is cleared below for files that are kept.
    return ::open(record.Path().c_str(), flags | O_CLOEXEC | O_NONBLOCK, 0666);
  });
  if (fd < 0) {
    ThrowErrno(record);
  }
  struct stat info {};
  // Holds the error until after the close, which may change errno.
  int problem = 0;
  if (::fstat(fd, &info) != 0) {
    problem = errno;
  } else if (S_ISDIR(info.st_mode)) {
    problem = EISDIR;
  } else if (takesStreams && IsStream(info)) {
    if (S_ISFIFO(info.st_mode) && !standardInput) {
      // Opened without waiting, a named pipe would end before its writer
      // came; a shell tool waits for it.
      ::close(fd);
      fd = RetryInterrupted([&] { return ::open(record.Path().c_str(), flags | O_CLOEXEC); });
      if (fd < 0) {
        ThrowErrno(record);
      }
    } else if (::fcntl(fd, F_SETFL, 0) != 0) {
      problem = errno;
    }
  } else if (S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode)) {
    problem = ESPIPE;  // a pipe would wait for a writer forever
  } else if (S_ISCHR(info.st_mode) && (flags & O_ACCMODE) == O_RDONLY) {
    // Only reading is refused here; a character device opened for reading and writing passes.
    problem = ESPIPE;  // a terminal or /dev/zero has no end for a run to read to
  } else if (::fcntl(fd, F_SETFL, flags & O_APPEND) != 0) {
    problem = errno;
  }
  if (problem != 0) {
    ::close(fd);
    throw IoFailure::FromErrno(problem, record.Path());
  }
  descriptor = fd;
  marks = MarksOf(info);
}

}  // namespace

void OpenExisting(FileRecord& record, Streams streams) {
  record.Release();
  // OpenMode is read at each opening; changing it does not affect records already open.
  const int access = OpenMode == AccessMode::ReadOnly ? O_RDONLY : O_RDWR;
  OpenDescriptor(record, record.descriptor_, access, streams, record.openedAs_);
  // Every engine reads its files once, front to back: a larger read-ahead
  // for files that are not cached. Only advice; nothing to report.
  ::posix_fadvise(record.descriptor_, 0, 0, POSIX_FADV_SEQUENTIAL);
}

void OpenStandardOutput(FileRecord& record) {
  record.Release();
  const int fd = DuplicateDescriptor(STDOUT_FILENO);
  if (fd < 0) {
    ThrowErrno(record);
  }
  record.descriptor_ = fd;
  // No marks, so RequireUnchanged has nothing to compare and lets the program's own output pass.
  record.openedAs_.reset();
}

void CreateOrTruncate(FileRecord& record) {
  record.Release();
  // The marks are those of the emptied file, so writing through this record counts as a change
  // too.
  OpenDescriptor(record, record.descriptor_, O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW,
                 Streams::Refused, record.openedAs_);
}

std::size_t ReadBlock(FileRecord& record, void* buffer, std::size_t count) {
  RecordAccess::RequireOpen(record);
  auto* out = static_cast<std::byte*>(buffer);
  std::size_t done = 0;
  // Takes what is pending first and refills only when that is used up. With the default step,
  // 300000 bytes from a fresh record come as 262144, then 37856.
  while (done < count) {
    if (RecordAccess::Pending(record) == 0 && RecordAccess::Refill(record) == 0) {
      break;
    }
    const std::size_t take = std::min(count - done, RecordAccess::Pending(record));
    std::memcpy(out + done, RecordAccess::PendingBytes(record), take);
    RecordAccess::Consume(record, take);
    done += take;
  }
  return done;
}

void ReadAheadInSteps(FileRecord& record, std::size_t bytes) {
  RecordAccess::RequireOpen(record);
  bytes = std::max<std::size_t>(bytes, 1);
  if (bytes == record.aheadStep_) {
    return;
  }
  // The next refill makes a buffer of the new size; bytes still pending move
  // into one now.
  const std::size_t pending = RecordAccess::Pending(record);
  PageAlignedBuffer buffer;
  if (pending != 0) {
    // Room for whichever is larger: with 5000 bytes pending and a new step of 1000, the buffer
    // holds 5000, and later refills read at most 1000 into it.
    buffer = NewPageAlignedBuffer(std::max(bytes, pending));
    std::memcpy(buffer.get(), RecordAccess::PendingBytes(record), pending);
  }
  record.readAhead_ = std::move(buffer);
  record.aheadStep_ = bytes;
  record.aheadStart_ = 0;
  record.aheadEnd_ = pending;
}

std::span<const std::byte> BytesAhead(FileRecord& record) {
  RecordAccess::RequireOpen(record);
  if (RecordAccess::Pending(record) == 0) {
    RecordAccess::Refill(record);
  }
  return {RecordAccess::PendingBytes(record), RecordAccess::Pending(record)};
}

void SkipAhead(FileRecord& record, std::size_t count) {
  RecordAccess::Consume(record, std::min(count, RecordAccess::Pending(record)));
}

std::size_t WriteBlock(FileRecord& record, const void* buffer, std::size_t count) {
  RecordAccess::RequireOpen(record);
  // Returns before the read-ahead is dropped, so an empty write neither seeks nor discards pending
  // bytes.
  if (count == 0) {
    return 0;
  }
  RecordAccess::DropReadAhead(record);
  return RecordAccess::WriteFully(record, static_cast<const std::byte*>(buffer), count);
}

void CloseFile(FileRecord& record) {
  RecordAccess::RequireOpen(record);
  // The record is marked closed before the system call, so a throw below cannot lead to a second
  // close by the destructor.
  const int fd = std::exchange(record.descriptor_, -1);
  record.aheadStart_ = record.aheadEnd_ = 0;
  record.result_ = FileRecord::Result::None;
  // Linux releases the descriptor even when close reports an error, so a
  // retry could close another file's descriptor.
  if (::close(fd) != 0 && errno != EINTR) {
    ThrowErrno(record);
  }
}

void RequireUnchanged(const FileRecord& record) {
  RecordAccess::RequireOpen(record);
  if (record.openedAs_ && MarksOf(StatusOf(record)) != record.openedAs_) {
    throw FileChanged(record.Path());
  }
}

std::optional<FileMarks> MarksWhenOpened(const FileRecord& record) {
  RecordAccess::RequireOpen(record);
  return record.openedAs_;
}

std::int64_t FileSizeOf(FileRecord& record) {
  RecordAccess::RequireOpen(record);
  const struct stat info = StatusOf(record);
  std::uint64_t deviceSize = 0;
  // A block device reports a length of 0 in its status, so its size is asked of the driver, in
  // bytes.
  if (S_ISBLK(info.st_mode) && ::ioctl(record.descriptor_, BLKGETSIZE64, &deviceSize) == 0) {
    return static_cast<std::int64_t>(deviceSize);
  }
  return info.st_size;
}

bool LengthKnownAhead(const FileRecord& record) {
  RecordAccess::RequireOpen(record);
  const struct stat info = StatusOf(record);
  return S_ISREG(info.st_mode) || S_ISBLK(info.st_mode);
}

namespace {

bool StatOf(std::string_view path, struct stat& info) {
  return ::stat(SystemName(path).c_str(), &info) == 0;
}

}  // namespace

void OpenRegularFile(FileRecord& record) {
  RecordAccess::Release(record);
  // O_NONBLOCK keeps a named pipe from holding up the thread until a writer comes; O_NOCTTY keeps
  // a terminal from becoming the process's controlling one.
  const int fd = RetryInterrupted(
      [&] { return ::open(record.Path().c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK); });
  if (fd < 0) {
    ThrowErrno(record);
  }
  // Adopted before the checks: StatusOf needs an open record, and if a check throws, the record
  // still owns the descriptor and closes it.
  RecordAccess::Adopt(record, fd);
  const struct stat opened = StatusOf(record);
  if (!S_ISREG(opened.st_mode)) {
    throw IoFailure::FromErrno(EISDIR, record.Path());  // read as access denied
  }
  RecordAccess::Watch(record, opened);
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);  // only advice
}

std::size_t ReadAt(const FileRecord& record, std::span<std::byte> buffer, std::uint64_t offset) {
  RecordAccess::RequireOpen(record);
  // pread neither uses nor moves the shared position, so the read-ahead and its pending bytes stay
  // valid.
  const ssize_t got = RetryInterrupted([&] {
    return ::pread(RecordAccess::Descriptor(record), buffer.data(), buffer.size(),
                   static_cast<off_t>(offset));
  });
  if (got < 0) {
    ThrowErrno(record);
  }
  return static_cast<std::size_t>(got);
}

FileRecord SecondRecordOf(const FileRecord& record) {
  RecordAccess::RequireOpen(record);
  // A duplicate shares the open file; reads at positions leave its own alone.
  const int fd = DuplicateDescriptor(RecordAccess::Descriptor(record));
  if (fd < 0) {
    ThrowErrno(record);
  }
  FileRecord second;
  // The path comes first: AssignPath releases the record and would close a descriptor adopted
  // earlier.
  AssignPath(second, record.Path());
  RecordAccess::Adopt(second, fd);
  return second;
}

bool FileExists(std::string_view path) {
  struct stat info {};
  return StatOf(path, info) && S_ISREG(info.st_mode);
}

// Asks about the name itself, not a link's target. False also when lstat fails for another reason,
// such as a directory that may not be searched.
bool NameTaken(std::string_view path) {
  struct stat info {};
  return ::lstat(SystemName(path).c_str(), &info) == 0;
}

bool IsDirectory(std::string_view path) {
  struct stat info {};
  return StatOf(path, info) && S_ISDIR(info.st_mode);
}

FileIdentity IdentityOf(const FileRecord& record) {
  RecordAccess::RequireOpen(record);
  const struct stat info = StatusOf(record);
  return {info.st_dev, info.st_ino};
}

// The exact match is tried first; the file system's type is asked only when the inode differs on
// the same device.
bool HoldsFileOf(const FileRecord& record, const FileIdentity& identity) {
  const FileIdentity held = IdentityOf(record);
  if (held == identity) {
    return true;
  }
  struct statfs fileSystem {};
  return held.Device == identity.Device &&
         ::fstatfs(RecordAccess::Descriptor(record), &fileSystem) == 0 &&
         fileSystem.f_type == FUSE_SUPER_MAGIC;
}

std::optional<FileIdentity> IdentityAt(std::string_view path) {
  struct stat info {};
  if (!StatOf(path, info)) {
    return std::nullopt;
  }
  return FileIdentity{info.st_dev, info.st_ino};
}

bool IsSameFile(std::string_view pathA, std::string_view pathB) {
  const auto a = IdentityAt(pathA);
  // Without the test of a, two paths that lead nowhere would compare equal, as nothing equals
  // nothing.
  return a && a == IdentityAt(pathB);
}

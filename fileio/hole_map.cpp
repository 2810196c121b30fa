#include "fileio/hole_map.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "fileio/record_access.h"

namespace {

off_t PositionOf(const FileRecord& record) {
  const off_t position = ::lseek(RecordAccess::Descriptor(record), 0, SEEK_CUR);
  if (position < 0) {
    ThrowErrno(record);
  }
  return position;
}

}  // namespace

HoleMap::HoleMap(FileRecord& source, FileRecord& target) : source_(source), target_(target) {
  const struct stat sourceInfo = StatusOf(source);
  // A file that takes as much room as its length has no holes to ask for.
  if (!S_ISREG(sourceInfo.st_mode) || sourceInfo.st_blocks * 512 >= sourceInfo.st_size) {
    return;
  }
  const struct stat targetInfo = StatusOf(target);
  if (!S_ISREG(targetInfo.st_mode) || PositionOf(target) != targetInfo.st_size) {
    return;
  }
  enabled_ = true;
  position_ = static_cast<std::uint64_t>(PositionOf(source)) - RecordAccess::Pending(source);
  holeEnd_ = dataEnd_ = position_;
}

std::uint64_t HoleMap::HoleAhead() {
  if (!enabled_) {
    return 0;
  }
  if (position_ >= holeEnd_ && position_ >= dataEnd_) {
    Look();
  }
  return holeEnd_ > position_ ? holeEnd_ - position_ : 0;
}

std::uint64_t HoleMap::DataAhead() const {
  return enabled_ && dataEnd_ != Unknown && dataEnd_ > position_ ? dataEnd_ - position_ : Unknown;
}

void HoleMap::Look() {
  const int descriptor = RecordAccess::Descriptor(source_);
  const auto size = static_cast<std::uint64_t>(StatusOf(source_).st_size);
  holeEnd_ = position_;
  dataEnd_ = Unknown;
  // At or past the size only a read can tell what follows: the file may
  // grow, and some file systems give no size at all.
  if (position_ >= size) {
    return;
  }
  const auto at = static_cast<off_t>(position_);
  const off_t data = ::lseek(descriptor, at, SEEK_DATA);
  if (data >= 0) {
    holeEnd_ = static_cast<std::uint64_t>(data);
    const off_t hole = ::lseek(descriptor, data, SEEK_HOLE);
    if (hole > data) {
      dataEnd_ = static_cast<std::uint64_t>(hole);
    }
  } else if (errno == ENXIO) {
    holeEnd_ = size;  // no data up to the end
  }
  // Any other answer is a file system that cannot tell: all of it is data.
  // The questions moved the position; the copy goes on from where it was.
  RecordAccess::Seek(source_, at, SEEK_SET);
}

void HoleMap::SkipHole(std::uint64_t count) {
  RecordAccess::Seek(source_, static_cast<off_t>(count), SEEK_CUR);
  RecordAccess::Seek(target_, static_cast<off_t>(count), SEEK_CUR);
  skipped_ = true;
}

void HoleMap::EndTarget(CopyOutcome& outcome) {
  if (!skipped_) {
    return;
  }
  const off_t end = PositionOf(target_);
  const off_t size = StatusOf(target_).st_size;
  if (size >= end || ::ftruncate(RecordAccess::Descriptor(target_), end) == 0) {
    return;
  }
  if (!IsFullDisk(errno)) {
    ThrowErrno(target_);
  }
  // Such a file system may have taken part of the zeros.
  const off_t taken = StatusOf(target_).st_size;
  const off_t missing = end - taken;
  RecordAccess::DropReadAhead(source_);
  RecordAccess::Seek(source_, -missing, SEEK_CUR);
  RecordAccess::Seek(target_, taken, SEEK_SET);
  outcome.copied -= static_cast<std::uint64_t>(missing);
  outcome.end = CopyEnd::TargetFull;
}

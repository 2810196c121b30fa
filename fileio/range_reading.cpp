#include "fileio/range_reading.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

namespace {

enum class Device { Rotational, Solid, Unknown };

// What /sys tells of the disk that holds the file: the flag of its queue,
// which a partition finds in its disk's. File systems without one disk
// (tmpfs, FUSE, network mounts, Btrfs) have none.
Device DeviceOf(const struct stat& info) {
  const std::string block = "/sys/dev/block/" + std::to_string(major(info.st_dev)) + ":" +
                            std::to_string(minor(info.st_dev));
  for (const char* queue : {"/queue/rotational", "/../queue/rotational"}) {
    std::ifstream flag(block + queue);
    char value = 0;
    if (flag >> value) {
      return value == '0' ? Device::Solid : Device::Rotational;
    }
  }
  return Device::Unknown;
}

// True when every page of the file's first length bytes is in the page
// cache, which serves any number of readers at once; false also where the
// file cannot be mapped to be asked.
bool HeldByPageCache(int fd, std::uint64_t length) {
  void* mapped = ::mmap(nullptr, length, PROT_READ, MAP_SHARED, fd, 0);
  if (mapped == MAP_FAILED) {
    return false;
  }
  const auto page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
  // A window at a time, so that the answer for a long file costs little
  // memory and stops at the first page that is not held.
  constexpr std::uint64_t WindowPages = 16384;
  std::vector<unsigned char> held(WindowPages);
  bool all = true;
  for (std::uint64_t at = 0; all && at < length; at += WindowPages * page) {
    const std::uint64_t bytes = std::min(WindowPages * page, length - at);
    all = ::mincore(static_cast<char*>(mapped) + at, bytes, held.data()) == 0 &&
          std::all_of(held.begin(),
                      held.begin() + static_cast<std::ptrdiff_t>((bytes + page - 1) / page),
                      [](unsigned char flags) { return (flags & 1) != 0; });
  }
  ::munmap(mapped, length);
  return all;
}

}  // namespace

RangeReading ReadingThatPays(std::initializer_list<const FileRecord*> files, std::uint64_t length) {
  const unsigned processors = UsableProcessors();
  if (processors < 2 || length < RangedLengthAtLeast) {
    return OneStream;
  }
  bool cached = true, measured = false;
  for (const FileRecord* file : files) {
    struct stat info {};
    // Ranges are read from the file's start: standard input may come
    // positioned further on, where one stream begins.
    if (!file->IsOpen() || ::fstat(DescriptorOf(*file), &info) != 0 || !S_ISREG(info.st_mode) ||
        ::lseek(DescriptorOf(*file), 0, SEEK_CUR) != 0) {
      return OneStream;
    }
    if (cached && HeldByPageCache(DescriptorOf(*file), length)) {
      continue;
    }
    cached = false;
    const Device device = DeviceOf(info);
    if (device == Device::Rotational) {
      return OneStream;
    }
    measured = measured || device == Device::Unknown;
  }
  RangeReading ranges;
  ranges.Workers = processors;
  ranges.Measured = !cached && measured;
  return ranges;
}

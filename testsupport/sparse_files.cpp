#include "testsupport/sparse_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>

void WriteSparse(const std::string& path, std::int64_t length, const std::vector<Stretch>& data) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0) << path;
  EXPECT_EQ(::ftruncate(fd, length), 0);
  for (const auto& [at, bytes] : data) {
    EXPECT_EQ(::pwrite(fd, bytes.data(), bytes.size(), at), static_cast<ssize_t>(bytes.size()));
  }
  ::close(fd);
}

std::string SparseBytes(std::int64_t length, const std::vector<Stretch>& data) {
  std::string bytes(static_cast<std::size_t>(length), '\0');
  for (const auto& [at, stretch] : data) {
    bytes.replace(static_cast<std::size_t>(at), stretch.size(), stretch);
  }
  return bytes;
}

std::int64_t AllocatedBytes(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? std::int64_t{info.st_blocks} * 512 : -1;
}

std::optional<std::string> WhyNoHoles(const std::string& directory) {
  const std::string probe = directory + "/hole-probe";
  WriteSparse(probe, 1 << 20, {{(1 << 20) - 1, "x"}});
  const std::int64_t allocated = AllocatedBytes(probe);
  ::unlink(probe.c_str());
  if (allocated < 0 || allocated >= (1 << 20)) {
    return "the file system of " + directory + " keeps no holes";
  }
  return std::nullopt;
}

std::optional<Extents> ExtentsOf(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) {
    return std::nullopt;
  }
  // First the number of extents, then the extents themselves.
  fiemap head{};
  head.fm_length = FIEMAP_MAX_OFFSET;
  head.fm_flags = FIEMAP_FLAG_SYNC;
  std::optional<Extents> extents;
  if (::ioctl(fd, FS_IOC_FIEMAP, &head) == 0) {
    const std::size_t count = head.fm_mapped_extents;
    const std::size_t bytes = sizeof(fiemap) + count * sizeof(fiemap_extent);
    const std::unique_ptr<fiemap, decltype(&std::free)> map(
        static_cast<fiemap*>(std::calloc(1, bytes)), &std::free);
    map->fm_length = FIEMAP_MAX_OFFSET;
    map->fm_flags = FIEMAP_FLAG_SYNC;
    map->fm_extent_count = static_cast<__u32>(count);
    if (::ioctl(fd, FS_IOC_FIEMAP, map.get()) == 0) {
      extents = Extents{};
      extents->count = map->fm_mapped_extents;
      for (std::size_t i = 0; i < map->fm_mapped_extents; ++i) {
        if (map->fm_extents[i].fe_flags & FIEMAP_EXTENT_SHARED) {
          ++extents->shared;
        }
      }
    }
  }
  ::close(fd);
  return extents;
}

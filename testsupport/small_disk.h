#pragma once

#include <cstddef>
#include <optional>
#include <string>

// A fresh directory to mount something on. Whatever is mounted there is
// detached, and the directory removed, at the end.
class MountPoint {
 public:
  // Makes the directory, or returns nothing and sets whyNot; only root can
  // mount, so it refuses anyone else.
  static std::optional<MountPoint> Make(std::string& whyNot);
  ~MountPoint();
  MountPoint(MountPoint&& other) noexcept;
  MountPoint(const MountPoint&) = delete;
  MountPoint& operator=(const MountPoint&) = delete;
  MountPoint& operator=(MountPoint&&) = delete;

  const std::string& Path() const { return path_; }

 private:
  explicit MountPoint(std::string path) : path_(std::move(path)) {}
  std::string path_;
};

// A real, small file system: a tmpfs of the given size mounted on a fresh
// directory, unmounted at the end; files, when set, is how many files and
// directories it holds at most, its own top directory counted. Only root can
// mount one.
class SmallDisk {
 public:
  // Mounts the disk, or returns nothing and sets whyNot.
  static std::optional<SmallDisk> Mount(std::size_t bytes, std::string& whyNot) {
    return Mount(bytes, 0, whyNot);
  }
  static std::optional<SmallDisk> Mount(std::size_t bytes, std::size_t files, std::string& whyNot);

  const std::string& Path() const { return point_.Path(); }
  std::string operator/(const std::string& name) const { return Path() + "/" + name; }

 private:
  explicit SmallDisk(MountPoint point) : point_(std::move(point)) {}
  MountPoint point_;
};

// Mounts a disk of the given size (and, optionally, file count) into
// `disk`, or skips the test saying why.
#define MOUNT_SMALL_DISK_OR_SKIP(disk, ...)                                 \
  std::string disk##WhyNot;                                                 \
  auto disk = SmallDisk::Mount(__VA_ARGS__, disk##WhyNot);                  \
  if (!disk) {                                                              \
    GTEST_SKIP() << "no small disk for a full-disk test: " << disk##WhyNot; \
  }

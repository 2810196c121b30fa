#pragma once

#include <cstddef>
#include <optional>
#include <string>

// A real, small file system: a tmpfs of the given size mounted on a fresh
// directory, unmounted at the end. Only root can mount one.
class SmallDisk {
 public:
  // Mounts the disk, or returns nothing and sets whyNot.
  static std::optional<SmallDisk> Mount(std::size_t bytes, std::string& whyNot);
  ~SmallDisk();
  SmallDisk(SmallDisk&& other) noexcept;
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;
  SmallDisk& operator=(SmallDisk&&) = delete;

  const std::string& Path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  explicit SmallDisk(std::string path) : path_(std::move(path)) {}
  std::string path_;
};

// Mounts a disk of the given size into `disk`, or skips the test saying why.
#define MOUNT_SMALL_DISK_OR_SKIP(disk, bytes)                       \
  std::string disk##WhyNot;                                         \
  auto disk = SmallDisk::Mount((bytes), disk##WhyNot);              \
  if (!disk) {                                                      \
    GTEST_SKIP() << "no small disk for a full-disk test: " << disk##WhyNot; \
  }

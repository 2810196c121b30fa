#include "testsupport/loop_disk.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <utility>

#include "testsupport/quiet_command.h"

namespace {

std::string Why(const std::string& what) {
  return what + ": " + std::strerror(errno);
}

}  // namespace

std::optional<LoopDisk> LoopDisk::Mount(const std::string& type, std::size_t bytes,
                                        const std::vector<std::string>& mkfsOptions,
                                        std::string& whyNot) {
  return MountIn(std::filesystem::temp_directory_path().string(), type, bytes, mkfsOptions, whyNot);
}

std::optional<LoopDisk> LoopDisk::MountIn(const std::string& imageParent, const std::string& type,
                                          std::size_t bytes,
                                          const std::vector<std::string>& mkfsOptions,
                                          std::string& whyNot) {
  return Made(imageParent, type, bytes, mkfsOptions, {}, whyNot);
}

std::optional<LoopDisk> LoopDisk::MountThroughFuse(const std::string& type, std::size_t bytes,
                                                   const std::vector<std::string>& mkfsOptions,
                                                   const std::vector<std::string>& driver,
                                                   std::string& whyNot) {
  if (::access("/dev/fuse", R_OK | W_OK) != 0) {
    whyNot = Why("/dev/fuse");
    return std::nullopt;
  }
  return Made(std::filesystem::temp_directory_path().string(), type, bytes, mkfsOptions, driver,
              whyNot);
}

std::optional<LoopDisk> LoopDisk::Made(const std::string& imageParent, const std::string& type,
                                       std::size_t bytes,
                                       const std::vector<std::string>& mkfsOptions,
                                       const std::vector<std::string>& driver,
                                       std::string& whyNot) {
  auto point = MountPoint::Make(whyNot);
  if (!point) {
    return std::nullopt;
  }
  auto imageDir = std::make_unique<TempDir>(imageParent);
  const std::string image = *imageDir / (type + ".img");
  const int fd = ::open(image.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0 || ::ftruncate(fd, static_cast<off_t>(bytes)) != 0) {
    whyNot = Why(image);
    if (fd >= 0) {
      ::close(fd);
    }
    return std::nullopt;
  }
  ::close(fd);
  std::vector<std::string> mkfs{"mkfs." + type};
  mkfs.insert(mkfs.end(), mkfsOptions.begin(), mkfsOptions.end());
  mkfs.push_back(image);
  if (!RunQuietly(mkfs, whyNot)) {
    return std::nullopt;
  }
  auto device = LoopDevice::Over(image, whyNot);
  if (!device) {
    return std::nullopt;
  }
  if (driver.empty()) {
    if (::mount(device->Path().c_str(), point->Path().c_str(), type.c_str(), 0, nullptr) != 0) {
      whyNot = Why("mount");
      return std::nullopt;
    }
  } else {
    // The driver serves the mount from a process of its own once it ends.
    std::vector<std::string> command = driver;
    command.push_back(device->Path());
    command.push_back(point->Path());
    if (!RunQuietly(command, whyNot)) {
      return std::nullopt;
    }
  }
  return LoopDisk(type, std::move(imageDir), std::move(*device), std::move(*point));
}

bool LoopDisk::CutPower(std::string& whyNot) const {
  // The shutdown request that XFS, ext4 and others take, without a flush
  // of the log.
  constexpr unsigned long Shutdown = _IOR('X', 125, std::uint32_t);
  std::uint32_t withoutLogFlush = 2;
  const int fd = ::open(Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    whyNot = Why(Path());
    return false;
  }
  const bool stopped = ::ioctl(fd, Shutdown, &withoutLogFlush) == 0;
  if (!stopped) {
    whyNot = Why(type_ + " shutdown");
  }
  ::close(fd);
  return stopped;
}

bool LoopDisk::Remount(std::string& whyNot) {
  if (::umount(Path().c_str()) != 0) {
    whyNot = Why("umount");
    return false;
  }
  if (::mount(device_.Path().c_str(), Path().c_str(), type_.c_str(), 0, nullptr) != 0) {
    whyNot = Why("mount");
    return false;
  }
  return true;
}

std::uint64_t LoopDisk::UsedBytes() const {
  SyncFileSystemOf(Path());
  struct statvfs disk {};
  if (::statvfs(Path().c_str(), &disk) != 0) {
    return 0;
  }
  return (std::uint64_t{disk.f_blocks} - disk.f_bfree) * disk.f_frsize;
}

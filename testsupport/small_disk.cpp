#include "testsupport/small_disk.h"

#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "testsupport/machine_changes.h"

std::optional<MountPoint> MountPoint::Make(std::string& whyNot) {
  if (!MachineChangesAllowed(whyNot)) {
    return std::nullopt;
  }
  if (::geteuid() != 0) {
    whyNot = "mounting needs root";
    return std::nullopt;
  }
  std::string path = std::filesystem::temp_directory_path().string() + "/partitor-mount-XXXXXX";
  if (::mkdtemp(path.data()) == nullptr) {
    whyNot = std::strerror(errno);
    return std::nullopt;
  }
  return MountPoint(path);
}

MountPoint::MountPoint(MountPoint&& other) noexcept : path_(std::move(other.path_)) {
  other.path_.clear();
}

MountPoint::~MountPoint() {
  if (!path_.empty()) {
    ::umount2(path_.c_str(), MNT_DETACH);  // fails harmlessly when nothing is mounted
    ::rmdir(path_.c_str());
  }
}

std::optional<SmallDisk> SmallDisk::Mount(std::size_t bytes, std::size_t files,
                                          std::string& whyNot) {
  auto point = MountPoint::Make(whyNot);
  if (!point) {
    return std::nullopt;
  }
  std::string options = "size=" + std::to_string(bytes);
  if (files > 0) {
    options += ",nr_inodes=" + std::to_string(files);
  }
  if (::mount("tmpfs", point->Path().c_str(), "tmpfs", 0, options.c_str()) != 0) {
    whyNot = std::string("mount: ") + std::strerror(errno);
    return std::nullopt;
  }
  return SmallDisk(std::move(*point));
}

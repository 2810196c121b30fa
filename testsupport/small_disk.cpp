#include "small_disk.h"

#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

std::optional<SmallDisk> SmallDisk::Mount(std::size_t bytes, std::string& whyNot) {
  if (::geteuid() != 0) {
    whyNot = "mounting a tmpfs needs root";
    return std::nullopt;
  }
  std::string path = std::filesystem::temp_directory_path().string() + "/partitor-disk-XXXXXX";
  if (::mkdtemp(path.data()) == nullptr) {
    whyNot = std::strerror(errno);
    return std::nullopt;
  }
  const std::string options = "size=" + std::to_string(bytes);
  if (::mount("tmpfs", path.c_str(), "tmpfs", 0, options.c_str()) != 0) {
    whyNot = std::string("mount: ") + std::strerror(errno);
    ::rmdir(path.c_str());
    return std::nullopt;
  }
  return SmallDisk(path);
}

SmallDisk::SmallDisk(SmallDisk&& other) noexcept : path_(std::move(other.path_)) {
  other.path_.clear();
}

SmallDisk::~SmallDisk() {
  if (!path_.empty()) {
    ::umount2(path_.c_str(), MNT_DETACH);
    ::rmdir(path_.c_str());
  }
}

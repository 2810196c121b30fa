#include "loop_disk.h"

#include <fcntl.h>
#include <linux/loop.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

extern char** environ;

namespace {

std::string Why(const std::string& what) {
  return what + ": " + std::strerror(errno);
}

// Runs the program with its output thrown away; true when it ends with 0.
bool RunQuietly(const std::vector<std::string>& command, std::string& whyNot) {
  std::vector<char*> arguments;
  for (const auto& argument : command) {
    arguments.push_back(const_cast<char*>(argument.c_str()));
  }
  arguments.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t child = -1;
  const int spawned =
      ::posix_spawnp(&child, arguments[0], &actions, nullptr, arguments.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    whyNot = command[0] + ": " + std::strerror(spawned);
    return false;
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    whyNot = command[0] + " failed";
    return false;
  }
  return true;
}

}  // namespace

std::optional<LoopDevice> LoopDevice::Attach(const std::string& image, std::string& whyNot) {
  const int control = ::open("/dev/loop-control", O_RDWR | O_CLOEXEC);
  if (control < 0) {
    whyNot = Why("/dev/loop-control");
    return std::nullopt;
  }
  const int backing = ::open(image.c_str(), O_RDWR | O_CLOEXEC);
  std::optional<LoopDevice> device;
  // Another process may take the free device first: ask again.
  for (int attempt = 0; attempt < 20 && backing >= 0 && !device; ++attempt) {
    const int number = ::ioctl(control, LOOP_CTL_GET_FREE);
    if (number < 0) {
      whyNot = Why("no free loop device");
      break;
    }
    const std::string path = "/dev/loop" + std::to_string(number);
    const int descriptor = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (descriptor < 0) {
      whyNot = Why(path);
      break;
    }
    loop_config config{};
    config.fd = static_cast<__u32>(backing);
    // Detached by the kernel as well once the last user is gone.
    config.info.lo_flags = LO_FLAGS_AUTOCLEAR;
    if (::ioctl(descriptor, LOOP_CONFIGURE, &config) == 0) {
      device.emplace(LoopDevice(descriptor, path));
    } else {
      whyNot = Why("binding " + path);
      ::close(descriptor);
      if (errno != EBUSY) {
        break;
      }
    }
  }
  if (backing < 0) {
    whyNot = Why(image);
  } else {
    ::close(backing);
  }
  ::close(control);
  return device;
}

LoopDevice::LoopDevice(LoopDevice&& other) noexcept
    : descriptor_(std::exchange(other.descriptor_, -1)), path_(std::move(other.path_)) {}

LoopDevice::~LoopDevice() {
  if (descriptor_ >= 0) {
    ::ioctl(descriptor_, LOOP_CLR_FD);  // fails harmlessly when already detached
    ::close(descriptor_);
  }
}

std::optional<LoopDisk> LoopDisk::Mount(const std::string& type, std::size_t bytes,
                                        const std::vector<std::string>& mkfsOptions,
                                        std::string& whyNot) {
  auto point = MountPoint::Make(whyNot);
  if (!point) {
    return std::nullopt;
  }
  auto imageDir = std::make_unique<TempDir>();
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
  auto device = LoopDevice::Attach(image, whyNot);
  if (!device) {
    return std::nullopt;
  }
  if (::mount(device->Path().c_str(), point->Path().c_str(), type.c_str(), 0, nullptr) != 0) {
    whyNot = Why("mount");
    return std::nullopt;
  }
  return LoopDisk(std::move(imageDir), std::move(*device), std::move(*point));
}

std::uint64_t LoopDisk::UsedBytes() const {
  const int fd = ::open(Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::syncfs(fd);
    ::close(fd);
  }
  struct statvfs disk {};
  if (::statvfs(Path().c_str(), &disk) != 0) {
    return 0;
  }
  return (std::uint64_t{disk.f_blocks} - disk.f_bfree) * disk.f_frsize;
}

#include "testsupport/loop_device.h"

#include <fcntl.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "testsupport/machine_changes.h"

namespace {

// Since Linux 6.15 or so a buffered loop device completes a request that its
// backing file stored only in part (a full tmpfs under it) as a success, the
// rest of its bytes lost. A request of one page is stored whole or fails, so
// a disk that cannot hold a write says so on every kernel.
bool OnePagePerRequest(int number, std::string& whyNot) {
  const std::string limit = "/sys/block/loop" + std::to_string(number) + "/queue/max_sectors_kb";
  const int fd = ::open(limit.c_str(), O_WRONLY | O_CLOEXEC);
  const bool set = fd >= 0 && ::write(fd, "4", 1) == 1;
  if (!set) {
    whyNot = "cannot limit " + limit + " to one page: " + std::strerror(errno);
  }
  ::close(fd);
  return set;
}

}  // namespace

std::optional<LoopDevice> LoopDevice::Over(const std::string& file, std::string& whyNot) {
  if (!MachineChangesAllowed(whyNot)) {
    return std::nullopt;
  }
  if (::geteuid() != 0) {
    whyNot = "a loop device needs root";
    return std::nullopt;
  }
  const int control = ::open("/dev/loop-control", O_RDWR | O_CLOEXEC);
  const int backing = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
  if (control < 0 || backing < 0) {
    whyNot = std::string("no loop devices here: ") + std::strerror(errno);
    ::close(control);
    ::close(backing);
    return std::nullopt;
  }
  // Another test run may take the free device first; ask again then.
  std::optional<LoopDevice> device;
  for (int attempt = 0; attempt < 5 && !device; ++attempt) {
    const int number = ::ioctl(control, LOOP_CTL_GET_FREE);
    if (number < 0) {
      whyNot = std::string("no free loop device: ") + std::strerror(errno);
      break;
    }
    const std::string path = "/dev/loop" + std::to_string(number);
    const int loop = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    loop_config config{};
    config.fd = static_cast<__u32>(backing);
    // The kernel detaches it too once its last user is gone: a file system
    // mounted on it may outlive its lazy unmount.
    config.info.lo_flags = LO_FLAGS_AUTOCLEAR;
    if (loop >= 0 && ::ioctl(loop, LOOP_CONFIGURE, &config) == 0) {
      device.emplace(LoopDevice(loop, path));
      if (!OnePagePerRequest(number, whyNot)) {
        device.reset();
        break;
      }
    } else {
      whyNot = "cannot attach " + path + ": " + std::strerror(errno);
      ::close(loop);
    }
  }
  ::close(control);
  ::close(backing);
  return device;
}

LoopDevice::LoopDevice(LoopDevice&& other) noexcept
    : descriptor_(std::exchange(other.descriptor_, -1)), path_(std::move(other.path_)) {}

LoopDevice::~LoopDevice() {
  if (descriptor_ >= 0) {
    ::ioctl(descriptor_, LOOP_CLR_FD, 0);  // fails harmlessly when already detached
    ::close(descriptor_);
  }
}

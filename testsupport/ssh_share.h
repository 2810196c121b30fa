#pragma once

#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>

#include "testsupport/small_disk.h"
#include "testsupport/temp_dir.h"

// A network mount: a directory of this machine shared by an SSH server of
// the test's own on 127.0.0.1 (its own keys, port and configuration, never
// the machine's server or root's keys) and mounted through sshfs on a fresh
// directory. The shared directory lies on a small disk of the given size,
// so the share fills as a small one would. Unmounted, the server stopped
// and everything removed at the end. Needs root, /dev/fuse, sshd and sshfs.
class SshShare {
 public:
  // Starts the server and mounts the share, or returns nothing and sets
  // whyNot.
  static std::optional<SshShare> Mount(std::size_t bytes, std::string& whyNot);
  ~SshShare();
  SshShare(SshShare&& other) noexcept;
  SshShare(const SshShare&) = delete;
  SshShare& operator=(const SshShare&) = delete;
  SshShare& operator=(SshShare&&) = delete;

  const std::string& Path() const { return point_->Path(); }
  std::string operator/(const std::string& name) const { return Path() + "/" + name; }

  // The process that serves the share's files (the server's file transfer
  // child): stopping it stalls every call on the mount, as a slow network
  // does. -1 when none is found.
  pid_t FileServer() const;

 private:
  SshShare(std::unique_ptr<TempDir> keys, std::unique_ptr<SmallDisk> shared, pid_t server,
           std::unique_ptr<MountPoint> point)
      : keys_(std::move(keys)),
        shared_(std::move(shared)),
        server_(server),
        point_(std::move(point)) {}
  // Destroyed from the last: unmounted, then the server stopped, then the
  // shared disk and the keys removed.
  std::unique_ptr<TempDir> keys_;
  std::unique_ptr<SmallDisk> shared_;
  pid_t server_ = -1;
  std::unique_ptr<MountPoint> point_;
};

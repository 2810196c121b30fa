#include "testsupport/ssh_share.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <thread>
#include <utility>

#include "testsupport/process_files.h"
#include "testsupport/quiet_command.h"

namespace {

constexpr const char* Server = "/usr/sbin/sshd";
constexpr const char* FileTransfer = "/usr/lib/openssh/sftp-server";
// How long the server may take to take connections: a hang guard only.
constexpr auto HangGuard = std::chrono::seconds(60);

// A port on 127.0.0.1 that nothing listens on now.
int FreePort(std::string& whyNot) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  const bool bound = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
                     ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0;
  if (!bound) {
    whyNot = std::string("a port on 127.0.0.1: ") + std::strerror(errno);
  }
  if (fd >= 0) {
    ::close(fd);
  }
  return bound ? ntohs(address.sin_port) : -1;
}

std::string FirstLineOf(const std::string& path) {
  std::ifstream file(path);
  std::string line;
  std::getline(file, line);
  return line;
}

bool WriteText(const std::string& path, const std::string& text) {
  std::ofstream file(path);
  file << text;
  return static_cast<bool>(file.flush());
}

void Stop(pid_t process) {
  if (process > 0) {
    ::kill(process, SIGTERM);
    while (::waitpid(process, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
}

}  // namespace

std::optional<SshShare> SshShare::Mount(std::size_t bytes, std::string& whyNot) {
  if (::access("/dev/fuse", R_OK | W_OK) != 0) {
    whyNot = std::string("/dev/fuse: ") + std::strerror(errno);
    return std::nullopt;
  }
  for (const char* program : {Server, FileTransfer}) {
    if (::access(program, X_OK) != 0) {
      whyNot = std::string(program) + ": " + std::strerror(errno);
      return std::nullopt;
    }
  }
  auto shared = SmallDisk::Mount(bytes, whyNot);
  auto point = MountPoint::Make(whyNot);
  const int port = FreePort(whyNot);
  if (!shared || !point || port < 0) {
    return std::nullopt;
  }
  auto keys = std::make_unique<TempDir>();
  const std::string dir = keys->Path();
  for (const char* key : {"host_key", "client_key"}) {
    if (!RunQuietly({"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", dir + "/" + key},
                    whyNot)) {
      return std::nullopt;
    }
  }
  // The server refuses to start without its privilege separation directory.
  ::mkdir("/run/sshd", 0755);
  const std::string portText = std::to_string(port);
  const bool written =
      WriteText(dir + "/authorized_keys", FirstLineOf(dir + "/client_key.pub") + "\n") &&
      WriteText(dir + "/known_hosts",
                "[127.0.0.1]:" + portText + " " + FirstLineOf(dir + "/host_key.pub") + "\n") &&
      WriteText(dir + "/sshd_config",
                "ListenAddress 127.0.0.1\nPort " + portText + "\nHostKey " + dir +
                    "/host_key\nAuthorizedKeysFile " + dir +
                    "/authorized_keys\nPidFile none\nPermitRootLogin prohibit-password\n"
                    "PasswordAuthentication no\nKbdInteractiveAuthentication no\nUsePAM no\n"
                    "StrictModes no\nSubsystem sftp " +
                    FileTransfer + "\n") &&
      WriteText(dir + "/ssh_config",
                "Host share\n  HostName 127.0.0.1\n  Port " + portText +
                    "\n  User root\n  IdentityFile " + dir +
                    "/client_key\n  IdentitiesOnly yes\n  UserKnownHostsFile " + dir +
                    "/known_hosts\n  GlobalKnownHostsFile /dev/null\n"
                    "  StrictHostKeyChecking yes\n  BatchMode yes\n");
  if (!written) {
    whyNot = "the server's and client's files in " + dir;
    return std::nullopt;
  }
  const pid_t server = StartQuietly({Server, "-D", "-f", dir + "/sshd_config"}, whyNot);
  if (server < 0) {
    return std::nullopt;
  }
  SshShare share(std::move(keys), std::make_unique<SmallDisk>(std::move(*shared)), server,
                 std::make_unique<MountPoint>(std::move(*point)));
  // The server takes connections a moment after it starts.
  const auto deadline = std::chrono::steady_clock::now() + HangGuard;
  while (!RunQuietly(
      {"sshfs", "-F", dir + "/ssh_config", "share:" + share.shared_->Path(), share.Path()},
      whyNot)) {
    if (::waitpid(server, nullptr, WNOHANG) != 0) {
      share.server_ = -1;
      whyNot = std::string(Server) + " ended";
      return std::nullopt;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      return std::nullopt;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return share;
}

SshShare::SshShare(SshShare&& other) noexcept
    : keys_(std::move(other.keys_)),
      shared_(std::move(other.shared_)),
      server_(std::exchange(other.server_, -1)),
      point_(std::move(other.point_)) {}

SshShare::~SshShare() {
  // A file server stopped by a test would keep the mount from ending.
  if (const pid_t files = FileServer(); files > 0) {
    ::kill(files, SIGCONT);
  }
  point_.reset();
  Stop(server_);
}

pid_t SshShare::FileServer() const {
  if (server_ <= 0) {
    return -1;
  }
  const std::map<pid_t, pid_t> parents = ParentsOfAll();
  for (const auto& [pid, parent] : parents) {
    if (ProcessFile(pid, "comm") != "sftp-server\n") {
      continue;
    }
    for (pid_t up = parent; up > 1; up = parents.contains(up) ? parents.at(up) : 0) {
      if (up == server_) {
        return pid;
      }
    }
  }
  return -1;
}

#include "testsupport/process_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>

#include "fileio/directory_listing.h"
#include "fileio/system_calls.h"

namespace {

struct OpenedFile {
  explicit OpenedFile(const std::string& path) : fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
  ~OpenedFile() {
    if (fd >= 0) {
      ::close(fd);
    }
  }
  OpenedFile(const OpenedFile&) = delete;
  OpenedFile& operator=(const OpenedFile&) = delete;
  const int fd;
};

}  // namespace

std::string ProcessFile(pid_t pid, std::string_view name) {
  const OpenedFile file("/proc/" + std::to_string(pid) + "/" + std::string(name));
  if (file.fd < 0) {
    return {};
  }
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t got = RetryInterrupted([&] { return ::read(file.fd, buffer, sizeof buffer); });
    if (got <= 0) {
      return got == 0 ? text : std::string();
    }
    text.append(buffer, static_cast<std::size_t>(got));
  }
}

std::string StatFieldsOf(pid_t pid) {
  // The name in parentheses may hold any byte, a parenthesis too.
  const std::string stat = ProcessFile(pid, "stat");
  const std::size_t end = stat.rfind(')');
  return end == std::string::npos ? std::string() : stat.substr(end + 1);
}

std::map<pid_t, pid_t> ParentsOfAll() {
  std::map<pid_t, pid_t> parents;
  const DirectoryListing proc(::opendir("/proc"));
  while (const dirent* entry = proc ? ::readdir(proc.get()) : nullptr) {
    const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
    if (pid <= 0) {
      continue;
    }
    std::istringstream rest(StatFieldsOf(pid));
    char state = 0;
    pid_t parent = 0;
    if (rest >> state >> parent) {
      parents[pid] = parent;
    }
  }
  return parents;
}

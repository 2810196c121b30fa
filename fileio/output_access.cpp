#include "fileio/output_access.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "fileio/failure.h"
#include "fileio/record_access.h"

namespace {

constexpr unsigned ReadWriteBits = 0666;

// The process's umask, read without setting it where the kernel tells it;
// only without /proc is it set and put back.
mode_t CurrentUmask() {
  if (std::FILE* status = std::fopen("/proc/self/status", "re")) {
    char line[256];
    unsigned mask = 0;
    bool found = false;
    while (!found && std::fgets(line, sizeof line, status) != nullptr) {
      found = std::sscanf(line, "Umask: %o", &mask) == 1;
    }
    std::fclose(status);
    if (found) {
      return static_cast<mode_t>(mask);
    }
  }
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

}  // namespace

struct OutputAccess::Lists {};

OutputAccess::OutputAccess(unsigned bits, unsigned group, std::unique_ptr<Lists> lists)
    : bits_(bits), group_(group), lists_(std::move(lists)) {}
OutputAccess::~OutputAccess() = default;
OutputAccess::OutputAccess(OutputAccess&&) noexcept = default;
OutputAccess& OutputAccess::operator=(OutputAccess&&) noexcept = default;

OutputAccess OutputAccess::Of(const FileRecord& source) {
  RecordAccess::RequireOpen(source);
  const struct stat info = RecordAccess::Status(source);
  // The kernel takes the umask away from a file it creates; a file given
  // its bits afterwards must get the same, so they are final here.
  const unsigned bits = info.st_mode & ReadWriteBits & ~static_cast<unsigned>(CurrentUmask());
  return OutputAccess(bits, info.st_gid, nullptr);
}

void OutputAccess::GiveTo(const FileRecord& created) const {
  const struct stat info = RecordAccess::Status(created);
  if ((info.st_mode & 07777) != bits_ &&
      ::fchmod(RecordAccess::Descriptor(created), bits_) != 0) {
    ThrowErrno(created);
  }
}

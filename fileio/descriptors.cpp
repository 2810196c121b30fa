#include "fileio/descriptors.h"

#include <sys/resource.h>

#include <algorithm>
#include <cerrno>

#include "fileio/directory_listing.h"

std::size_t SpareDescriptors(std::size_t kept, std::size_t wanted) {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
    return wanted;
  }
  std::size_t open = 3;  // the standard streams, where /proc cannot tell
  const DirectoryListing listing(::opendir("/proc/self/fd"));
  if (listing) {
    open = 0;
    while (const dirent* entry = ::readdir(listing.get())) {
      open += entry->d_name[0] != '.' ? 1 : 0;
    }
    --open;  // the listing's own
  } else if (errno == EMFILE) {
    return 1;  // not one to spare, not even for the listing
  }
  const std::size_t free = limit.rlim_cur > open ? limit.rlim_cur - open : 0;
  return std::clamp<std::size_t>(free > kept ? free - kept : 0, 1, wanted);
}

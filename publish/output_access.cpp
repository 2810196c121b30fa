#include "publish/output_access.h"

#include <acl/libacl.h>
#include <sys/acl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <type_traits>

#include "fileio/system_calls.h"
#include "vocabulary/failure.h"

namespace {

constexpr unsigned GroupBits = 0070;
// What a new file may grant before the umask, as open(2) callers ask.
constexpr unsigned NewFileBits = 0666;

struct ListFree {
  void operator()(acl_t list) const noexcept { ::acl_free(list); }
};
using ListHandle = std::unique_ptr<std::remove_pointer_t<acl_t>, ListFree>;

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

// The file system keeps no access control lists (ENOTSUP is the same
// number).
bool KeepsNoLists(int errnoValue) {
  return errnoValue == EOPNOTSUPP;
}

// The answer of a file system that keeps no modes or owners to a change of
// them on a file the run has just created: EPERM from FAT in the kernel,
// ENOSYS or EOPNOTSUPP from a FUSE driver that has no such call. The file
// keeps what the file system gives every file, as with cp without -p.
bool Refused(int errnoValue) {
  return errnoValue == EPERM || errnoValue == ENOSYS || errnoValue == EOPNOTSUPP;
}

// Calls visit(tag, permissions) for every entry; changes to the
// permissions are the entry's.
template <typename Visit>
void ForEachEntry(acl_t list, Visit visit) {
  acl_entry_t entry;
  for (int got = ::acl_get_entry(list, ACL_FIRST_ENTRY, &entry); got == 1;
       got = ::acl_get_entry(list, ACL_NEXT_ENTRY, &entry)) {
    acl_tag_t tag = ACL_UNDEFINED_TAG;
    acl_permset_t permissions = nullptr;
    if (::acl_get_tag_type(entry, &tag) == 0 && ::acl_get_permset(entry, &permissions) == 0) {
      visit(tag, permissions);
    }
  }
}

unsigned BitsOf(acl_permset_t permissions) {
  return (::acl_get_perm(permissions, ACL_READ) == 1 ? 4u : 0u) |
         (::acl_get_perm(permissions, ACL_WRITE) == 1 ? 2u : 0u) |
         (::acl_get_perm(permissions, ACL_EXECUTE) == 1 ? 1u : 0u);
}

void TakeAway(acl_permset_t permissions, unsigned bits) {
  if ((bits & 4) != 0) {
    ::acl_delete_perm(permissions, ACL_READ);
  }
  if ((bits & 2) != 0) {
    ::acl_delete_perm(permissions, ACL_WRITE);
  }
  if ((bits & 1) != 0) {
    ::acl_delete_perm(permissions, ACL_EXECUTE);
  }
}

bool HasMask(acl_t list) {
  bool found = false;
  ForEachEntry(list, [&](acl_tag_t tag, acl_permset_t) { found = found || tag == ACL_MASK; });
  return found;
}

// Takes the umask from the list as the kernel takes it from a new file's
// bits: the group's part from the mask where there is one (it bounds every
// named entry), else from the owning group. No entry keeps execute.
void Narrow(acl_t list, mode_t umask) {
  const acl_tag_t groupClass = HasMask(list) ? ACL_MASK : ACL_GROUP_OBJ;
  ForEachEntry(list, [&](acl_tag_t tag, acl_permset_t permissions) {
    unsigned taken = 1;
    if (tag == ACL_USER_OBJ) {
      taken |= umask >> 6;
    } else if (tag == ACL_OTHER) {
      taken |= umask;
    } else if (tag == groupClass) {
      taken |= umask >> 3;
    }
    TakeAway(permissions, taken & 7);
  });
}

// The bits a file system without lists keeps of the list: the owning group
// only as far as the mask lets it, and neither the group nor others more
// than every named user and group may do, since bits alone cannot keep out
// whom the list names.
unsigned PlainBits(acl_t list) {
  unsigned owner = 0, group = 0, mask = 7, other = 0, named = 7;
  ForEachEntry(list, [&](acl_tag_t tag, acl_permset_t permissions) {
    const unsigned bits = BitsOf(permissions);
    if (tag == ACL_USER_OBJ) {
      owner = bits;
    } else if (tag == ACL_GROUP_OBJ) {
      group = bits;
    } else if (tag == ACL_MASK) {
      mask = bits;
    } else if (tag == ACL_OTHER) {
      other = bits;
    } else if (tag == ACL_USER || tag == ACL_GROUP) {
      named &= bits;
    }
  });
  // A mask is there whenever a named entry is, and bounds it.
  named &= mask;
  return owner << 6 | (group & mask & named) << 3 | (other & named);
}

// True unless the file surely has no access list of its own: one look at
// the attribute that holds it.
bool HoldsAList(int fd) {
  return ::fgetxattr(fd, "system.posix_acl_access", nullptr, 0) >= 0 ||
         (errno != ENODATA && errno != EOPNOTSUPP);
}

// Gives the created file the group unless it has it; false where the user
// may not set it.
bool GiveGroup(const FileRecord& created, unsigned group) {
  if (StatusOf(created).st_gid == group) {
    return true;
  }
  if (::fchown(DescriptorOf(created), static_cast<uid_t>(-1), group) == 0) {
    return true;
  }
  if (Refused(errno)) {
    return false;
  }
  ThrowErrno(created);
}

// The list with nothing for the owning group: the file's group is then not
// the source's.
ListHandle WithoutOwningGroup(acl_t list, const FileRecord& created) {
  ListHandle copy(::acl_dup(list));
  if (!copy) {
    ThrowErrno(created);
  }
  ForEachEntry(copy.get(), [](acl_tag_t tag, acl_permset_t permissions) {
    if (tag == ACL_GROUP_OBJ) {
      ::acl_clear_perms(permissions);
    }
  });
  return copy;
}

}  // namespace

struct OutputAccess::AccessList {
  ListHandle list;
};

OutputAccess::OutputAccess(unsigned umask, unsigned bits, unsigned group, bool plain,
                           std::unique_ptr<AccessList> list)
    : umask_(umask), bits_(bits), group_(group), plain_(plain), list_(std::move(list)) {}
OutputAccess::~OutputAccess() = default;
OutputAccess::OutputAccess(OutputAccess&&) noexcept = default;
OutputAccess& OutputAccess::operator=(OutputAccess&&) noexcept = default;

OutputAccess OutputAccess::Of(const FileRecord& source) {
  return Taken(source, CurrentUmask());
}

OutputAccess OutputAccess::Taken(const FileRecord& source, unsigned umask) {
  const struct stat info = StatusOf(source);
  // A pipe's or socket's own bits (0600 from a shell) say nothing of the
  // bytes that come through it: what is made of them is a new file, as
  // coreutils write one. A device keeps its bits: its bytes are its own.
  const bool passage = S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode);
  ListHandle list(passage ? ::acl_from_mode(NewFileBits) : ::acl_get_fd(DescriptorOf(source)));
  if (!list && !passage && KeepsNoLists(errno)) {
    list.reset(::acl_from_mode(info.st_mode));
  }
  if (!list) {
    ThrowErrno(source);
  }
  // The kernel takes the umask away from a file it creates; a file given
  // its access afterwards must get the same, so it is final here.
  Narrow(list.get(), umask);
  const unsigned bits = PlainBits(list.get());
  const bool plain = ::acl_equiv_mode(list.get(), nullptr) == 0;
  return OutputAccess(umask, bits, passage ? ::getegid() : info.st_gid, plain,
                      std::make_unique<AccessList>(AccessList{std::move(list)}));
}

void OutputAccess::NarrowTo(const FileRecord& source) {
  const OutputAccess other = Taken(source, umask_);
  const bool sameGroup = other.group_ == group_;
  if (sameGroup && ::acl_cmp(list_->list.get(), other.list_->list.get()) == 0) {
    return;
  }
  // Lists that differ are not merged entry by entry: a user may be named in
  // one and reach the other through a group, so only bits that both lists
  // grant everyone they name are sure to let in nobody either keeps out.
  bits_ &= other.bits_;
  if (!sameGroup) {
    bits_ &= ~GroupBits;
  }
  ListHandle list(::acl_from_mode(bits_));
  if (!list) {
    ThrowErrno(source);
  }
  list_->list = std::move(list);
  plain_ = true;
}

void OutputAccess::GiveTo(const FileRecord& created) const {
  const int fd = DescriptorOf(created);
  // The common case costs no change to the file: a source without a list
  // of its own, a file created with its final bits in the source's group,
  // and no list passed on by the directory. Nor does a file on a file
  // system that keeps no modes, once it showed so in this run: each change
  // there is a trip to its driver (2 ms on exFAT) that changes nothing.
  const struct stat info = StatusOf(created);
  const bool keepsNoModes = modeless_ && *modeless_ == info.st_dev;
  if ((keepsNoModes || (plain_ && info.st_gid == group_ && (info.st_mode & 07777) == bits_)) &&
      !HoldsAList(fd)) {
    return;
  }
  const bool groupGiven = GiveGroup(created, group_);
  const ListHandle withoutGroup =
      groupGiven ? ListHandle() : WithoutOwningGroup(list_->list.get(), created);
  // Setting the whole list also replaces one that the directory passed on.
  if (::acl_set_fd(fd, groupGiven ? list_->list.get() : withoutGroup.get()) == 0) {
    return;
  }
  if (!KeepsNoLists(errno) && !Refused(errno)) {
    ThrowErrno(created);
  }
  const unsigned bits = groupGiven ? bits_ : bits_ & ~GroupBits;
  if (::fchmod(fd, bits) != 0) {
    if (!Refused(errno)) {
      ThrowErrno(created);
    }
    modeless_ = info.st_dev;
  } else if ((StatusOf(created).st_mode & 07777) != bits) {
    // exFAT takes the change and keeps the mode of every file.
    modeless_ = info.st_dev;
  }
}

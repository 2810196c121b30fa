#pragma once

#include <sys/types.h>

#include <memory>
#include <optional>

#include "fileio/file_record.h"

// Who may read or write a file that a run makes from a source: nobody the
// source would not let. Taken once for a run from the open source; a file
// made of several sources is narrowed to each of them.
class OutputAccess {
 public:
  // The source's access control list (its bits where it keeps none) less
  // the umask and every execute bit, and its group. Setuid, setgid and
  // sticky bits are never taken. A pipe or socket grants what a new file
  // does (0666 less the umask, the process's group). Throws IoFailure for
  // the source.
  static OutputAccess Of(const FileRecord& source);

  // Keeps only what a further source grants as well, for a file made of
  // both: the same group and list stay as they are; else the bits of both,
  // the group's only where both have the same group, and no named user or
  // group, so nobody whom either list names gets more than it grants them.
  // Throws IoFailure for the source.
  void NarrowTo(const FileRecord& source);

  ~OutputAccess();
  OutputAccess(OutputAccess&&) noexcept;
  OutputAccess& operator=(OutputAccess&&) noexcept;

  // The bits to create a file with that others can open before GiveTo: the
  // owner's alone, so that nobody can open it before its group and list are
  // set.
  unsigned CreationBits() const noexcept { return bits_ & 0600; }

  // The bits to create a file with that nobody else can open (one without a
  // name): its final bits, so that GiveTo often has nothing left to change.
  unsigned FinalBits() const noexcept { return bits_; }

  // Gives the open file, just created by this run and still unnamed or
  // private, the source's access: its group where the user may set it
  // (else the owning group gets nothing), its access control list where the
  // file system keeps one (else the bits such a file system would keep: the
  // group bits are what the list's mask leaves of its owning group, and
  // none when the group could not be set, and neither the group nor others
  // get more than a named user or group); an access list inherited from
  // the directory goes. A file system that keeps no modes refuses with EPERM: its own
  // modes then apply, and that is no failure; once it refused or did not
  // keep a change, its later files are left as it makes them. Throws
  // IoFailure for the created file.
  void GiveTo(const FileRecord& created) const;

 private:
  struct AccessList;
  OutputAccess(unsigned umask, unsigned bits, unsigned group, bool plain,
               std::unique_ptr<AccessList> list);
  static OutputAccess Taken(const FileRecord& source, unsigned umask);
  unsigned umask_;  // read once for a run
  unsigned bits_;
  unsigned group_;
  bool plain_;                        // the list says no more than the bits
  std::unique_ptr<AccessList> list_;  // a minimal list where the source keeps none
  // The device of a file system that showed in this run that it keeps no
  // modes: it refused a change of them, or did not keep one.
  mutable std::optional<dev_t> modeless_;
};

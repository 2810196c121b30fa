#pragma once

#include <memory>

#include "fileio/file_record.h"

// Who may read or write a file that a run makes from a source: nobody the
// source would not let. Taken once for a run from the open source.
class OutputAccess {
 public:
  // The source's read and write bits less the umask (never execute bits),
  // its group and its access control list.
  static OutputAccess Of(const FileRecord& source);
  ~OutputAccess();
  OutputAccess(OutputAccess&&) noexcept;
  OutputAccess& operator=(OutputAccess&&) noexcept;

  // The bits to create a file with; the kernel takes nothing away from them.
  unsigned CreationBits() const noexcept { return bits_; }

  // Gives the open file, just created by this run and still unnamed or
  // private, the source's access: its bits, its group where the user may
  // set it (else no group bits), its access control list where the file
  // system keeps one (else the bits that the list's mask narrows). Throws
  // IoFailure for the created file.
  void GiveTo(const FileRecord& created) const;

 private:
  struct Lists;
  OutputAccess(unsigned bits, unsigned group, std::unique_ptr<Lists> lists);
  unsigned bits_;
  unsigned group_;
  std::unique_ptr<Lists> lists_;  // the source's ACL, when it has more than its bits
};

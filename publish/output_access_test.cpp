// An output is created as the run creates it, given its source's access,
// and then looked at: its bits, its group and its access control list must
// let nobody in whom the source keeps out.

#include "publish/output_access.h"

#include <acl/libacl.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/acl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fileio/file_record.h"
#include "testsupport/access_lists.h"
#include "testsupport/small_disk.h"
#include "testsupport/system_call_filter.h"
#include "testsupport/temp_dir.h"
#include "testsupport/unprivileged.h"
#include "vocabulary/failure.h"

namespace {

// Made-up ids: the user who splits, its primary group, the source's group.
constexpr uid_t User = 5100;
constexpr gid_t UsersGroup = 6001;
constexpr gid_t SourceGroup = 6000;

// Who creates the output: root, or the user in or outside the source's group.
enum Who { Root, Member, Stranger };

enum Disk {
  Ordinary,  // the temporary directory's, which keeps lists
  Ramfs,     // keeps modes, but no lists
};

// How the run creates the output: under a name of its own (where the file
// system has no nameless files), or as a file of no name (O_TMPFILE) that
// it names once it is written.
enum Creation { Named, Unnamed };

// What the creating side's sandbox answers from GiveTo on, in place of the
// file system.
enum Sandbox {
  NoSandbox,
  KeepsNoModes,  // as FAT answers: no owners, no modes, no lists
  RefusesLists,
  FailingGroupChange,
  FailingListChange,
  FailingModeChangeWithoutLists,
};

struct Answer {
  long call;
  int errnoValue;
};

std::vector<Answer> AnswersOf(Sandbox sandbox) {
  switch (sandbox) {
    case NoSandbox:
      return {};
    case KeepsNoModes:
      return {{SYS_fchown, EPERM}, {SYS_fchmod, EPERM}, {SYS_fsetxattr, EOPNOTSUPP}};
    case RefusesLists:
      return {{SYS_fsetxattr, EPERM}};
    case FailingGroupChange:
      return {{SYS_fchown, EIO}};
    case FailingListChange:
      return {{SYS_fsetxattr, EIO}};
    case FailingModeChangeWithoutLists:
      return {{SYS_fsetxattr, EOPNOTSUPP}, {SYS_fchmod, EIO}};
  }
  return {};
}

// How the creating side ended.
enum Outcome { Given, FailedForTheOutput, FailedOtherwise, NotCreated, NoFilter };

struct Case {
  const char* name;
  Disk disk;
  Creation creation;
  unsigned sourceBits;     // set first, set-id and sticky bits included
  const char* sourceList;  // then set as its list, or none
  mode_t umask;
  const char* directoryDefault;  // the output directory's default list, or none
  Who who;
  Sandbox sandbox;
  Outcome outcome;
  unsigned mode;
  gid_t group;
  const char* list;  // the output's list, "" for none beyond its bits
};

const char* const OpenDefault = "u::rwx,u:5001:rwx,g::rwx,g:6002:rwx,m::rwx,o::rwx";
const char* const NamedReader = "u::rw,u:5001:r,g::-,m::r,o::-";
const char* const NamedReaderText = "u::rw-,u:5001:r--,g::---,m::r--,o::---";

const Case Cases[] = {
    {"plain bits less the umask", Ordinary, Named, 0666, nullptr, 027, nullptr, Root, NoSandbox,
     Given, 0640, SourceGroup, ""},
    {"no execute, set-id or sticky bit", Ordinary, Named, 07777, nullptr, 0, nullptr, Root,
     NoSandbox, Given, 0666, SourceGroup, ""},
    {"a named user may read a private file", Ordinary, Named, 0600, NamedReader, 022, nullptr, Root,
     NoSandbox, Given, 0640, SourceGroup, NamedReaderText},
    {"the umask narrows the mask, execute goes", Ordinary, Named, 0700,
     "u::rwx,u:5001:rwx,g::r-x,m::rwx,o::r-x", 027, nullptr, Root, NoSandbox, Given, 0640,
     SourceGroup, "u::rw-,u:5001:rw-,g::r--,m::r--,o::---"},
    {"a named group", Ordinary, Named, 0600, "u::rw,g::r,g:6002:rw,m::rw,o::r", 002, nullptr, Root,
     NoSandbox, Given, 0664, SourceGroup, "u::rw-,g::r--,g:6002:rw-,m::rw-,o::r--"},
    {"a directory's default list goes from a plain source's output", Ordinary, Named, 0640, nullptr,
     022, OpenDefault, Root, NoSandbox, Given, 0640, SourceGroup, ""},
    {"a listed source's output has its list, not the directory's", Ordinary, Named, 0600,
     NamedReader, 022, OpenDefault, Root, NoSandbox, Given, 0640, SourceGroup, NamedReaderText},
    {"a member of the source's group gives it", Ordinary, Named, 0640, nullptr, 022, nullptr,
     Member, NoSandbox, Given, 0640, SourceGroup, ""},
    {"a stranger to the source's group leaves its own with no bits", Ordinary, Named, 0640, nullptr,
     022, nullptr, Stranger, NoSandbox, Given, 0600, UsersGroup, ""},
    {"a stranger's list gives its own group nothing", Ordinary, Named, 0600,
     "u::rw,u:5001:r,g::r,m::r,o::-", 022, nullptr, Stranger, NoSandbox, Given, 0640, UsersGroup,
     NamedReaderText},
    // Its own modes stay: here, those of the creation.
    // The file keeps the owner-only bits it was created with.
    {"a disk that keeps no modes is still written", Ordinary, Named, 0640, nullptr, 022, nullptr,
     Root, KeepsNoModes, Given, 0600, 0, ""},
    {"a refused list still leaves the bits narrowed", Ordinary, Named, 0640, nullptr, 022, nullptr,
     Stranger, RefusesLists, Given, 0600, UsersGroup, ""},
    {"a failed group change names the output", Ordinary, Named, 0640, nullptr, 022, nullptr, Root,
     FailingGroupChange, FailedForTheOutput, 0600, 0, ""},
    {"a failed list change names the output", Ordinary, Named, 0640, nullptr, 022, nullptr, Root,
     FailingListChange, FailedForTheOutput, 0600, SourceGroup, ""},
    {"a failed mode change names the output", Ordinary, Named, 0600, NamedReader, 022, nullptr,
     Root, FailingModeChangeWithoutLists, FailedForTheOutput, 0600, SourceGroup, ""},
    {"an unnamed output loses the directory's default list", Ordinary, Unnamed, 0640, nullptr, 022,
     OpenDefault, Root, NoSandbox, Given, 0640, SourceGroup, ""},
    {"an unnamed output of a stranger", Ordinary, Unnamed, 0600, "u::rw,u:5001:r,g::r,m::r,o::-",
     022, nullptr, Stranger, NoSandbox, Given, 0640, UsersGroup, NamedReaderText},
    {"without lists, the mask narrows a named user's file", Ramfs, Named, 0600, NamedReader, 022,
     nullptr, Root, NoSandbox, Given, 0600, SourceGroup, ""},
    {"without lists, the owning group as far as the mask lets it", Ramfs, Named, 0600,
     "u::rw,u:5001:rw,g::rw,m::r,o::r", 022, nullptr, Root, NoSandbox, Given, 0644, SourceGroup,
     ""},
    {"without lists, a user the list keeps out is not let in as another", Ramfs, Named, 0644,
     "u::rw,u:5001:-,g::r,m::r,o::r", 022, nullptr, Root, NoSandbox, Given, 0600, SourceGroup, ""},
    {"without lists, plain bits less the umask", Ramfs, Named, 0666, nullptr, 027, nullptr, Root,
     NoSandbox, Given, 0640, SourceGroup, ""},
    {"without lists, a stranger leaves its own group with no bits", Ramfs, Named, 0640, nullptr,
     022, nullptr, Stranger, NoSandbox, Given, 0600, UsersGroup, ""},
};

std::string Octal(unsigned bits) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", bits);
  return text;
}

bool Become(Who who) {
  if (who == Root) {
    return true;
  }
  const std::vector<gid_t> groups =
      who == Member ? std::vector<gid_t>{UsersGroup, SourceGroup} : std::vector<gid_t>{UsersGroup};
  return ::setgroups(groups.size(), groups.data()) == 0 && ::setgid(UsersGroup) == 0 &&
         ::setuid(User) == 0;
}

// Creates the output at the record's path, or in its directory without a
// name.
bool Create(Creation creation, FileRecord& output, unsigned bits) {
  const std::string directory = output.Path().substr(0, output.Path().rfind('/'));
  const int fd = creation == Named
                     ? ::open(output.Path().c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, bits)
                     : ::open(directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, bits);
  if (fd >= 0) {
    AdoptResult(output, fd);
  }
  return fd >= 0;
}

// Gives the unnamed output the record's path.
bool NameUnnamed(const FileRecord& output) {
  const std::string self = "/proc/self/fd/" + std::to_string(DescriptorOf(output));
  return ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, output.Path().c_str(), AT_SYMLINK_FOLLOW) == 0;
}

// The run's side, in a child: takes the source's access, creates the
// output with its bits and gives it the rest.
int CreateOutputOf(const Case& row, const std::string& sourcePath, const std::string& outputPath) {
  if (!Become(row.who)) {
    return CannotDropPrivileges;
  }
  ::umask(row.umask);
  try {
    OpenMode = AccessMode::ReadOnly;
    FileRecord source, output;
    AssignPath(source, sourcePath);
    OpenExisting(source);
    const OutputAccess access = OutputAccess::Of(source);
    AssignPath(output, outputPath);
    if (!Create(row.creation, output, access.CreationBits())) {
      return NotCreated;
    }
    for (const Answer& answer : AnswersOf(row.sandbox)) {
      if (!AnswerSystemCall(answer.call, answer.errnoValue)) {
        return NoFilter;
      }
    }
    access.GiveTo(output);
    return row.creation == Named || NameUnnamed(output) ? Given : NotCreated;
  } catch (const IoFailure& failure) {
    return failure.Path() == outputPath ? FailedForTheOutput : FailedOtherwise;
  }
}

void Check(const Case& row, const std::string& outputDirectory) {
  SCOPED_TRACE(row.name);
  TempDir dir;
  const std::string source = dir / "source";
  WriteFileBytes(source, "source bytes");
  // The user owns the source and reaches both directories.
  ASSERT_EQ(::chown(source.c_str(), User, SourceGroup), 0);
  ASSERT_EQ(::chmod(source.c_str(), row.sourceBits), 0);
  if (row.sourceList != nullptr) {
    ASSERT_TRUE(SetList(source, ACL_TYPE_ACCESS, row.sourceList)) << std::strerror(errno);
  }
  ASSERT_EQ(::chmod(dir.Path().c_str(), 0755), 0);
  ASSERT_EQ(::chmod(outputDirectory.c_str(), 0777), 0);
  if (row.directoryDefault != nullptr) {
    ASSERT_TRUE(SetList(outputDirectory, ACL_TYPE_DEFAULT, row.directoryDefault))
        << std::strerror(errno);
  }
  const std::string output = outputDirectory + "/source.001";
  const int outcome = RunInChild([&] { return CreateOutputOf(row, source, output); });
  ASSERT_NE(outcome, CannotDropPrivileges) << "the child could not become the user";
  ASSERT_NE(outcome, NoFilter) << "the kernel took no system-call filter";
  EXPECT_EQ(outcome, row.outcome);
  struct stat info {};
  ASSERT_EQ(::stat(output.c_str(), &info), 0) << "no output";
  EXPECT_EQ(Octal(info.st_mode & 07777), Octal(row.mode));
  EXPECT_EQ(info.st_gid, row.group);
  EXPECT_EQ(ListText(output), row.list);
}

bool KeepsLists(const std::string& directory) {
  const std::string probe = directory + "/probe";
  WriteFileBytes(probe, "");
  return SetList(probe, ACL_TYPE_ACCESS, NamedReader);
}

TEST(OutputAccess, OutputsLetInNobodyTheSourceKeepsOut) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "giving files made-up owners and groups needs root";
  }
  TempDir probe;
  if (!KeepsLists(probe.Path())) {
    GTEST_SKIP() << "the temporary directory keeps no access control lists";
  }
  for (const Case& row : Cases) {
    if (row.disk == Ordinary) {
      TempDir outputs;
      Check(row, outputs.Path());
    }
  }
}

TEST(OutputAccess, OnRamfsTheBitsLoseWhatTheMaskNarrows) {
  std::string whyNot;
  auto point = MountPoint::Make(whyNot);
  if (!point) {
    GTEST_SKIP() << "no ramfs: " << whyNot;
  }
  if (::mount("ramfs", point->Path().c_str(), "ramfs", 0, nullptr) != 0) {
    GTEST_SKIP() << "no ramfs: " << std::strerror(errno);
  }
  ASSERT_FALSE(KeepsLists(point->Path())) << "ramfs was expected to keep no lists";
  for (const Case& row : Cases) {
    if (row.disk == Ramfs) {
      TempDir outputs(point->Path());
      Check(row, outputs.Path());
    }
  }
}

}  // namespace

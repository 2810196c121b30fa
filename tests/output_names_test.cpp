// Names where a run would write that hold something it was not asked to
// write: a device, a pipe, a socket, a second name of another file. The run
// refuses them before it writes a byte, and leaves them as they are.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <optional>
#include <set>
#include <string>

#include "tests/fault_support.h"
#include "testsupport/temp_dir.h"

namespace {

// A listening socket's name in the file system, closed and gone at the end.
class SocketName {
 public:
  explicit SocketName(const std::string& path) {
    address_.sun_family = AF_UNIX;
    if (path.size() < sizeof address_.sun_path) {
      std::strcpy(address_.sun_path, path.c_str());
      descriptor_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    }
    bound_ = descriptor_ >= 0 &&
             ::bind(descriptor_, reinterpret_cast<sockaddr*>(&address_), sizeof address_) == 0;
  }
  ~SocketName() { ::close(descriptor_); }
  SocketName(const SocketName&) = delete;
  SocketName& operator=(const SocketName&) = delete;
  bool Bound() const { return bound_; }

 private:
  sockaddr_un address_{};
  int descriptor_ = -1;
  bool bound_ = false;
};

// Puts something that is no plain file of the run's own at path, or says why
// it cannot.
using Maker = std::function<bool(const TempDir& dir, const std::string& path, std::string& whyNot)>;

bool MakeFifo(const TempDir&, const std::string& path, std::string& whyNot) {
  whyNot = "mkfifo failed";
  return ::mkfifo(path.c_str(), 0644) == 0;
}

bool MakeNullNode(const TempDir&, const std::string& path, std::string& whyNot) {
  return MakeNodeLike("/dev/null", S_IFCHR, path, whyNot);
}

// A second name of a file that is no piece of the run.
bool MakeHardLink(const TempDir& dir, const std::string& path, std::string& whyNot) {
  WriteFileBytes(dir / "other.txt", "another file's bytes");
  whyNot = "link failed";
  return ::link((dir / "other.txt").c_str(), path.c_str()) == 0;
}

struct Kind {
  const char* name;
  Maker make;
  const char* is;  // how the notice says what the name is
};

const Kind Kinds[] = {
    {"a pipe", MakeFifo, "is not a regular file"},
    {"a node of /dev/null", MakeNullNode, "is not a regular file"},
    {"a hard link of another file", MakeHardLink, "is a hard link"},
};

TEST(OutputNames, APieceNameThatIsNoPlainFileIsRefusedBeforeAnyPiece) {
  for (const Kind& kind : Kinds) {
    SCOPED_TRACE(kind.name);
    TempDir dir;
    WriteFileBytes(dir / "data.zip", PatternBytes(3000));
    std::string whyNot;
    if (!kind.make(dir, dir / "data.002", whyNot)) {
      GTEST_SKIP() << "cannot make " << kind.name << " here: " << whyNot;
    }
    const Snapshot before = SnapshotOf(dir.Path());
    EXPECT_EQ(SeenInChild([&] { return RunSplit(dir / "data.zip", 1); }, false),
              EndedWith("Refused",
                        {std::string("piece name ") + kind.is + ", not overwritten (data.002)"}));
    EXPECT_EQ(ChangedEntries(before, SnapshotOf(dir.Path())), std::set<std::string>{});
  }
}

TEST(OutputNames, ASocketAsPieceNameIsRefused) {
  TempDir dir;
  WriteFileBytes(dir / "data.zip", PatternBytes(3000));
  const SocketName socket(dir / "data.001");
  if (!socket.Bound()) {
    GTEST_SKIP() << "no socket can be bound in " << dir.Path();
  }
  const Snapshot before = SnapshotOf(dir.Path());
  EXPECT_EQ(RunSplit(dir / "data.zip", 1),
            EndedWith("Refused", {"piece name is not a regular file, not overwritten (data.001)"}));
  EXPECT_EQ(ChangedEntries(before, SnapshotOf(dir.Path())), std::set<std::string>{});
}

TEST(OutputNames, ATargetNameThatIsNoPlainFileIsRefused) {
  for (const Kind& kind : Kinds) {
    SCOPED_TRACE(kind.name);
    TempDir dir;
    WriteFileBytes(dir / "data.001", "first");
    WriteFileBytes(dir / "data.002", "second");
    // A hard link is a regular file, so ".xxx" counts as taken: only the
    // ".ZZZ" that a join writes over can meet one.
    const bool taken = std::string(kind.name).find("hard link") != std::string::npos;
    if (taken) {
      WriteFileBytes(dir / "data.xxx", "taken");
      WriteFileBytes(dir / "data.YYY", "taken");
    }
    const std::string target = taken ? "data.ZZZ" : "data.xxx";
    std::string whyNot;
    if (!kind.make(dir, dir / target, whyNot)) {
      GTEST_SKIP() << "cannot make " << kind.name << " here: " << whyNot;
    }
    const Snapshot before = SnapshotOf(dir.Path());
    EXPECT_EQ(SeenInChild([&] { return RunJoin(dir / "data.001"); }, false),
              EndedWith("Refused", {std::string("target name ") + kind.is + ", not overwritten (" +
                                    target + ")"}));
    EXPECT_EQ(ChangedEntries(before, SnapshotOf(dir.Path())), std::set<std::string>{});
  }
}

TEST(OutputNames, ABlockDeviceAsPieceOrTargetNameIsNeverWritten) {
  TempDir dir;
  const std::string deviceBytes = PatternBytes(64 * 1024, 9);
  WriteFileBytes(dir / "backing.img", deviceBytes);
  std::string whyNot;
  const auto loop = LoopDevice::Over(dir / "backing.img", whyNot);
  if (!loop) {
    GTEST_SKIP() << "no loop device: " << whyNot;
  }
  if (!MakeNodeLike(loop->Path(), S_IFBLK, dir / "data.002", whyNot) ||
      !MakeNodeLike(loop->Path(), S_IFBLK, dir / "series.xxx", whyNot)) {
    GTEST_SKIP() << "no device node in " << dir.Path() << ": " << whyNot;
  }
  WriteFileBytes(dir / "data.zip", PatternBytes(3000));
  WriteFileBytes(dir / "series.001", "a piece");
  const Snapshot before = SnapshotOf(dir.Path());
  EXPECT_EQ(RunSplit(dir / "data.zip", 1),
            EndedWith("Refused", {"piece name is not a regular file, not overwritten (data.002)"}));
  EXPECT_EQ(
      RunJoin(dir / "series.001"),
      EndedWith("Refused", {"target name is not a regular file, not overwritten (series.xxx)"}));
  EXPECT_EQ(ChangedEntries(before, SnapshotOf(dir.Path())), std::set<std::string>{});
  EXPECT_TRUE(ReadFileBytes(loop->Path()).substr(0, deviceBytes.size()) == deviceBytes)
      << "the device was written";
}

}  // namespace

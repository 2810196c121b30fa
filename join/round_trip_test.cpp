// Splitting and joining again gives back the source, whatever its length
// around the piece boundaries, and whichever way the bytes are copied; the
// pieces and the rebuilt file take space only for the source's data, and on
// a file system that shares blocks they take none of their own. A power cut
// leaves only whole files under their names, and none of what was told
// complete is lost.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

#include "compare/compare_engine.h"
#include "fileio/copy_bytes.h"
#include "fileio/path_names.h"
#include "join/join_engine.h"
#include "split/piece_naming.h"
#include "split/split_engine.h"
#include "testsupport/loop_disk.h"
#include "testsupport/sparse_files.h"
#include "testsupport/system_call_filter.h"
#include "testsupport/temp_dir.h"
#include "testsupport/unprivileged.h"
#include "vocabulary/failure.h"

namespace {

constexpr std::uint32_t Modulus = 13725619;
constexpr std::int64_t MiB = 1 << 20;

// The additive checksum: the sum of the bytes, as unsigned values, modulo
// 13725619.
std::uint32_t ByteSum(const std::string& bytes) {
  const std::uint64_t sum = std::accumulate(
      bytes.begin(), bytes.end(), std::uint64_t{0},
      [](std::uint64_t total, char byte) { return total + static_cast<unsigned char>(byte); });
  return static_cast<std::uint32_t>(sum % Modulus);
}

void Split(const std::string& source, std::uint32_t sizeKiB, CopyWay way = CopyWay::Kernel) {
  SplitState split;
  split.Copying = way;
  split.SourcePath = source;
  split.SplitFileSize = sizeKiB;
  ASSERT_EQ(SplitFile(split, {[](const std::string& text) { ADD_FAILURE() << text; }, {}}),
            RunOutcome::Completed);
}

// Joins the pieces of source; returns the rebuilt file's path.
std::string Join(const std::string& source, CopyWay way = CopyWay::Kernel) {
  JoinState join;
  join.Copying = way;
  ChooseFirstPiece(join, SourcePiecePath(source, 1));
  EXPECT_EQ(JoinFiles(join, {[](const std::string& text) { ADD_FAILURE() << text; },
                             [](const std::string&) {},
                             {}}),
            RunOutcome::Completed);
  return join.TargetPath;
}

// The pieces of source, from 1 up to the first missing number.
std::vector<std::string> Pieces(const std::string& source) {
  std::vector<std::string> pieces;
  for (int number = 1; PathExists(SourcePiecePath(source, number)); ++number) {
    pieces.push_back(SourcePiecePath(source, number));
  }
  return pieces;
}

// Checks that the pieces of source have the lengths that a split into
// pieces of p bytes gives.
void ExpectPieceLengths(const std::string& source, std::int64_t length, std::int64_t p) {
  const std::vector<std::string> pieces = Pieces(source);
  ASSERT_EQ(static_cast<std::int64_t>(pieces.size()), length / p + 1);
  for (std::size_t k = 0; k < pieces.size(); ++k) {
    EXPECT_EQ(FileLength(pieces[k]), k + 1 < pieces.size() ? p : length % p) << pieces[k];
  }
}

bool CompareEqual(const std::string& one, const std::string& two) {
  CompareState compare;
  compare.File1Path = one;
  compare.File2Path = two;
  return CompareFiles(compare) == FilesEqual;
}

class RoundTrip : public testing::TestWithParam<CopyWay> {};

TEST_P(RoundTrip, JoiningThePiecesGivesBackTheSource) {
  for (const std::uint32_t sizeKiB : {1u, 3u}) {
    const std::size_t p = std::size_t{sizeKiB} * 1024;
    for (const std::size_t length :
         {std::size_t{0}, std::size_t{1}, std::size_t{1023}, std::size_t{1024}, std::size_t{1025},
          p - 1, p, p + 1, 2 * p, 3 * p + 1}) {
      SCOPED_TRACE("piece size " + std::to_string(sizeKiB) + " KiB, length " +
                   std::to_string(length));
      TempDir dir;
      const std::string source = dir / "archive.bin";
      const std::string bytes = PatternBytes(length, static_cast<unsigned>(length));
      WriteFileBytes(source, bytes);

      Split(source, sizeKiB, GetParam());
      ExpectPieceLengths(source, static_cast<std::int64_t>(length), static_cast<std::int64_t>(p));
      const std::string rebuilt = ReadFileBytes(Join(source, GetParam()));
      EXPECT_EQ(rebuilt.size(), length);
      EXPECT_TRUE(rebuilt == bytes) << "the rebuilt bytes differ";
      EXPECT_EQ(ByteSum(rebuilt), ByteSum(bytes));
    }
  }
}

TEST_P(RoundTrip, ASparseImageKeepsItsHolesInThePiecesAndTheRebuiltFile) {
  TempDir dir;
  if (const auto why = WhyNoHoles(dir.Path())) {
    GTEST_SKIP() << *why;
  }
  // A disk image in small: data at its start, across a piece boundary and in
  // the middle; a piece that is all hole; a last piece that ends in a hole.
  constexpr std::int64_t Piece = MiB, Length = 24 * MiB + 1000;
  const std::vector<Stretch> data = {
      {0, PatternBytes(64 * 1024, 1)},
      {3 * MiB - 32 * 1024, PatternBytes(64 * 1024, 2)},
      {7 * MiB + 5000, PatternBytes(300000, 3)},
      {20 * MiB, PatternBytes(1000, 4)},
  };
  std::int64_t dataBytes = 0;
  for (const auto& stretch : data) {
    dataBytes += static_cast<std::int64_t>(stretch.second.size());
  }
  const std::string source = dir / "disk.img";
  WriteSparse(source, Length, data);

  Split(source, Piece / 1024, GetParam());
  ExpectPieceLengths(source, Length, Piece);
  std::int64_t piecesTake = 0;
  for (const std::string& piece : Pieces(source)) {
    piecesTake += AllocatedBytes(piece);
  }
  EXPECT_LE(piecesTake, 2 * dataBytes) << "the pieces filled in holes";

  const std::string rebuilt = Join(source, GetParam());
  EXPECT_EQ(FileLength(rebuilt), Length);
  EXPECT_LE(AllocatedBytes(rebuilt), 2 * dataBytes) << "the rebuilt file filled in holes";
  EXPECT_TRUE(CompareEqual(source, rebuilt));
  EXPECT_EQ(ByteSum(ReadFileBytes(rebuilt)), ByteSum(SparseBytes(Length, data)));
}

INSTANTIATE_TEST_SUITE_P(CopyWays, RoundTrip, testing::Values(CopyWay::Kernel, CopyWay::Buffered),
                         [](const testing::TestParamInfo<CopyWay>& info) {
                           return info.param == CopyWay::Kernel ? "Kernel" : "Buffered";
                         });

struct FileSystemType {
  const char* type;
  std::vector<std::string> mkfsOptions;
};

class SharedBlocks : public testing::TestWithParam<FileSystemType> {};

TEST_P(SharedBlocks, PiecesAndTheRebuiltFileShareTheSourcesBlocks) {
  MOUNT_LOOP_DISK_OR_SKIP(disk, GetParam().type, 512 * MiB, GetParam().mkfsOptions);
  constexpr std::int64_t Length = 16 * MiB;
  const std::string source = *disk / "image.bin";
  const std::string bytes = PatternBytes(Length);
  WriteFileBytes(source, bytes);
  const std::uint64_t usedBefore = disk->UsedBytes();

  Split(source, 1024);
  ExpectPieceLengths(source, Length, MiB);
  const std::string rebuilt = Join(source);
  EXPECT_TRUE(ReadFileBytes(rebuilt) == bytes);

  std::vector<std::string> copies = Pieces(source);
  copies.pop_back();  // the empty last piece has no blocks
  copies.push_back(rebuilt);
  for (const std::string& copy : copies) {
    SCOPED_TRACE(copy);
    const auto extents = ExtentsOf(copy);
    ASSERT_TRUE(extents) << "no extent map";
    EXPECT_GT(extents->count, 0u);
    EXPECT_EQ(extents->shared, extents->count) << "blocks of its own";
  }
  // Two copies of the source's 16 MiB, in blocks that are the source's.
  EXPECT_LT(disk->UsedBytes() - usedBefore, static_cast<std::uint64_t>(Length / 4));
}

TEST_P(SharedBlocks, PiecesOffTheBlockSizeAreCopiedInstead) {
  MOUNT_LOOP_DISK_OR_SKIP(disk, GetParam().type, 512 * MiB, GetParam().mkfsOptions);
  // Pieces of 6 KiB start and end off the 4 KiB blocks, all but a few.
  constexpr std::int64_t Length = 2 * MiB + 1000, Piece = 6 * 1024;
  const std::string source = *disk / "image.bin";
  const std::string bytes = PatternBytes(Length);
  WriteFileBytes(source, bytes);
  Split(source, Piece / 1024);
  ExpectPieceLengths(source, Length, Piece);
  EXPECT_TRUE(ReadFileBytes(Join(source)) == bytes);
}

// The kinds of file system a power cut is tried on: one that writes the
// pieces' bytes, and two that share the source's blocks with them.
class PowerCut : public testing::TestWithParam<FileSystemType> {
 protected:
  static constexpr std::int64_t Piece = 256 * 1024, Length = 40 * MiB + 1000;

  void SetUp() override {
    auto mounted = LoopDisk::Mount(GetParam().type, 512 * MiB, GetParam().mkfsOptions, whyNot);
    if (!mounted) {
      GTEST_SKIP() << "no " << GetParam().type << " disk on a loop device: " << whyNot;
    }
    disk.emplace(std::move(*mounted));
    source = *disk / "image.bin";
    bytes = PatternBytes(Length);
    WriteFileBytes(source, bytes);
    SyncFileSystemOf(disk->Path());
  }

  // Cuts the power and starts again; skips a file system that cannot be
  // stopped so.
  void CutPowerAndRemount() {
    if (!disk->CutPower(whyNot)) {
      GTEST_SKIP() << whyNot;
    }
    ASSERT_TRUE(disk->Remount(whyNot)) << whyNot;
  }

  // The disk holds the source, pieces 1 to count of it whole, and else
  // only the names given.
  void ExpectWholePieces(std::size_t count, std::vector<std::string> others = {}) {
    std::vector<std::string> expected = {"image.bin"};
    for (std::size_t k = 1; k <= count; ++k) {
      expected.push_back(FileNameOf(SourcePiecePath(source, static_cast<int>(k))));
    }
    expected.insert(expected.end(), others.begin(), others.end());
    std::sort(expected.begin(), expected.end());
    std::vector<std::string> names = NamesIn(disk->Path());
    std::erase(names, "lost+found");  // ext4's own
    ASSERT_EQ(names, expected);
    for (std::size_t k = 1; k <= count; ++k) {
      const std::string piece = SourcePiecePath(source, static_cast<int>(k));
      const auto from = static_cast<std::size_t>(Piece) * (k - 1);
      EXPECT_TRUE(ReadFileBytes(piece) == bytes.substr(from, static_cast<std::size_t>(Piece)))
          << piece << " is not whole";
    }
  }

  std::string whyNot;
  std::optional<LoopDisk> disk;
  std::string source, bytes;
};

TEST_P(PowerCut, WhatARunToldCompleteOutlastsIt) {
  Split(source, Piece / 1024);
  CutPowerAndRemount();
  const std::size_t count = static_cast<std::size_t>(Length / Piece + 1);
  ExpectWholePieces(count);

  EXPECT_EQ(ReadFileBytes(Join(source)), bytes);
  CutPowerAndRemount();
  ExpectWholePieces(count, {"image.xxx"});
  EXPECT_EQ(ReadFileBytes(*disk / "image.xxx"), bytes);
}

// In a sandbox that refuses a sync of the whole file system, the run syncs
// the files, or the directory, as far as it needs to.
TEST_P(PowerCut, WhatARunToldCompleteOutlastsItWithoutASyncOfTheWholeFileSystem) {
  const int code = RunInChild([&] {
    if (!AnswerSystemCall(SYS_syncfs, EPERM)) {
      return CannotDropPrivileges;
    }
    SplitState split;
    split.SourcePath = source;
    split.SplitFileSize = Piece / 1024;
    return SplitFile(split, {[](const std::string&) {}, {}}) == RunOutcome::Completed ? 0 : 1;
  });
  if (code == CannotDropPrivileges) {
    GTEST_SKIP() << "the kernel takes no system-call filter here";
  }
  ASSERT_EQ(code, 0);
  CutPowerAndRemount();
  ExpectWholePieces(static_cast<std::size_t>(Length / Piece + 1));
}

TEST_P(PowerCut, ACutDuringARunLeavesOnlyWholeFilesUnderTheirNames) {
  const std::size_t count = static_cast<std::size_t>(Length / Piece + 1);
  for (const bool splitting : {true, false}) {
    SCOPED_TRACE(splitting ? "split" : "join");
    if (!splitting) {
      Split(source, Piece / 1024);
      SyncFileSystemOf(disk->Path());
    }
    // Halfway, another file is synced, which takes the file system's log
    // to the disk as far as the run has gone (as it goes there anyway, now
    // and then); the power goes when three fifths of the bytes are written.
    bool forced = false, cut = false;
    const ProgressHook cutPower = [&](std::uint64_t done, std::uint64_t) {
      if (!forced && done >= static_cast<std::uint64_t>(Length) / 2) {
        forced = true;
        WriteFileBytes(*disk / "other", "other");
        const int fd = ::open((*disk / "other").c_str(), O_RDONLY | O_CLOEXEC);
        EXPECT_EQ(::fsync(fd), 0);
        ::close(fd);
      }
      if (!cut && done >= static_cast<std::uint64_t>(Length) * 3 / 5) {
        cut = disk->CutPower(whyNot);
      }
    };
    const NoticeHook notice = [](const std::string&) {};
    RunOutcome outcome = RunOutcome::Completed;
    try {
      if (splitting) {
        SplitState split;
        split.SourcePath = source;
        split.SplitFileSize = Piece / 1024;
        outcome = SplitFile(split, {notice, cutPower});
      } else {
        JoinState join;
        ChooseFirstPiece(join, SourcePiecePath(source, 1));
        outcome = JoinFiles(join, {notice, [](const std::string&) {}, cutPower});
      }
    } catch (const Failure&) {
      outcome = RunOutcome::Refused;
    }
    if (!cut) {
      GTEST_SKIP() << whyNot;
    }
    EXPECT_NE(outcome, RunOutcome::Completed) << "told complete after the power went";
    ASSERT_TRUE(disk->Remount(whyNot)) << whyNot;
    // The split: as many pieces as it named before the cut, from the first;
    // the join: all of the pieces, and no rebuilt file.
    ExpectWholePieces(splitting ? Pieces(source).size() : count, {"other"});
    std::remove((*disk / "other").c_str());
  }
}

const auto FileSystemName = [](const testing::TestParamInfo<FileSystemType>& info) {
  return std::string(info.param.type);
};

INSTANTIATE_TEST_SUITE_P(FileSystems, SharedBlocks,
                         testing::Values(FileSystemType{"xfs", {"-m", "reflink=1"}},
                                         FileSystemType{"btrfs", {}}),
                         FileSystemName);

INSTANTIATE_TEST_SUITE_P(FileSystems, PowerCut,
                         testing::Values(FileSystemType{"ext4", {"-q"}},
                                         FileSystemType{"xfs", {"-m", "reflink=1"}},
                                         FileSystemType{"btrfs", {}}),
                         FileSystemName);

}  // namespace

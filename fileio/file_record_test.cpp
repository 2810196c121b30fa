#include "fileio/file_record.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <vector>

#include "vocabulary/failure.h"
#include "testsupport/temp_dir.h"
#include "testsupport/unprivileged.h"

namespace {

// Opens path with the given mode, restoring the process-wide mode afterwards.
void OpenWith(FileRecord& record, const std::string& path, AccessMode mode) {
  const AccessMode saved = OpenMode;
  OpenMode = mode;
  AssignPath(record, path);
  try {
    OpenExisting(record);
  } catch (...) {
    OpenMode = saved;
    throw;
  }
  OpenMode = saved;
}

int CodeOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const IoFailure& failure) {
    return failure.Code();
  }
  return 0;
}

std::vector<std::size_t> ReadCounts(const std::string& path, std::size_t request) {
  FileRecord record;
  OpenWith(record, path, AccessMode::ReadOnly);
  std::vector<std::size_t> counts;
  std::vector<char> buffer(request);
  for (;;) {
    counts.push_back(ReadBlock(record, buffer.data(), request));
    if (counts.back() == 0) {
      break;
    }
  }
  CloseFile(record);
  return counts;
}

}  // namespace

TEST(ReadBlock, CountsEndShortThenZero) {
  TempDir dir;
  const struct {
    std::size_t length;
    std::vector<std::size_t> counts;
  } rows[] = {
      {0, {0}},
      {1500, {1024, 476, 0}},
      {2048, {1024, 1024, 0}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.length);
    WriteFileBytes(dir / "f", PatternBytes(row.length));
    EXPECT_EQ(ReadCounts(dir / "f", BlockSize), row.counts);
  }
}

TEST(ReadBlock, BytesArriveInOrderAcrossTheReadAheadAndKeepTheBufferTail) {
  TempDir dir;
  // Longer than several read-ahead refills and not a multiple of anything.
  const std::string bytes = PatternBytes(3 * 256 * 1024 + 777);
  WriteFileBytes(dir / "f", bytes);
  FileRecord record;
  OpenWith(record, dir / "f", AccessMode::ReadOnly);
  std::string got;
  std::vector<char> buffer(BlockSize, 'Q');
  std::size_t count = 0;
  while ((count = ReadBlock(record, buffer.data(), BlockSize)) > 0) {
    if (count < BlockSize) {
      const std::size_t previousBlock = got.size() - BlockSize;
      EXPECT_EQ(std::string(buffer.data() + count, BlockSize - count),
                bytes.substr(previousBlock + count, BlockSize - count))
          << "bytes past the count keep the previous block";
    }
    got.append(buffer.data(), count);
  }
  EXPECT_EQ(got, bytes);
  EXPECT_EQ(ReadBlock(record, buffer.data(), 0), 0u);
}

TEST(BytesAhead, HandsOutTheBytesInPlaceFromTheSamePositionAsReadBlock) {
  TempDir dir;
  const std::string bytes = PatternBytes(600000);
  WriteFileBytes(dir / "f", bytes);
  FileRecord record;
  OpenWith(record, dir / "f", AccessMode::ReadOnly);
  char head[10];
  ASSERT_EQ(ReadBlock(record, head, sizeof head), sizeof head);
  std::string got(head, sizeof head);
  for (auto ahead = BytesAhead(record); !ahead.empty(); ahead = BytesAhead(record)) {
    // Taking fewer than it holds leaves the rest ahead, for ReadBlock too.
    const std::size_t take = std::min<std::size_t>(ahead.size(), 100000);
    got.append(reinterpret_cast<const char*>(ahead.data()), take);
    SkipAhead(record, take);
    char next = 0;
    if (ReadBlock(record, &next, 1) == 1) {
      got += next;
    }
  }
  EXPECT_TRUE(got == bytes);
  EXPECT_TRUE(BytesAhead(record).empty());
}

TEST(ReadAheadInSteps, KeepsWhatWasReadAheadAndThenHandsOutAtMostAStep) {
  TempDir dir;
  const std::string bytes = PatternBytes(3 * ReadAheadStep + 777);
  WriteFileBytes(dir / "f", bytes);
  for (const std::size_t step : {std::size_t{4099}, 4 * ReadAheadStep}) {
    SCOPED_TRACE(step);
    FileRecord record;
    OpenWith(record, dir / "f", AccessMode::ReadOnly);
    char head[10];
    ASSERT_EQ(ReadBlock(record, head, sizeof head), sizeof head);
    std::string got(head, sizeof head);
    ReadAheadInSteps(record, step);
    // The bytes read ahead before the change come first, whole.
    auto ahead = BytesAhead(record);
    EXPECT_EQ(ahead.size(), ReadAheadStep - sizeof head);
    while (!ahead.empty()) {
      got.append(reinterpret_cast<const char*>(ahead.data()), ahead.size());
      SkipAhead(record, ahead.size());
      ahead = BytesAhead(record);
      EXPECT_LE(ahead.size(), step);
    }
    EXPECT_TRUE(got == bytes);
  }
}

TEST(WriteBlock, CountZeroLeavesTheFileAsItWas) {
  TempDir dir;
  WriteFileBytes(dir / "f", "0123456789");
  FileRecord record;
  OpenWith(record, dir / "f", AccessMode::ReadWrite);
  char buffer[4] = {};
  ASSERT_EQ(ReadBlock(record, buffer, 4), 4u);
  EXPECT_EQ(WriteBlock(record, "xyz", 0), 0u);
  CloseFile(record);
  EXPECT_EQ(ReadFileBytes(dir / "f"), "0123456789");
}

TEST(WriteBlock, WritesAtTheReadPositionAfterReadAhead) {
  TempDir dir;
  WriteFileBytes(dir / "f", "0123456789");
  FileRecord record;
  OpenWith(record, dir / "f", AccessMode::ReadWrite);
  char buffer[4] = {};
  ASSERT_EQ(ReadBlock(record, buffer, 4), 4u);
  EXPECT_EQ(WriteBlock(record, "ab", 2), 2u);
  ASSERT_EQ(ReadBlock(record, buffer, 4), 4u);
  EXPECT_EQ(std::string(buffer, 4), "6789");
  CloseFile(record);
  EXPECT_EQ(ReadFileBytes(dir / "f"), "0123ab6789");
}

TEST(CreateOrTruncate, EmptiesAnExistingFileAndLeavesItOpen) {
  TempDir dir;
  WriteFileBytes(dir / "f", PatternBytes(5000));
  FileRecord record;
  AssignPath(record, dir / "f");
  OpenMode = AccessMode::ReadOnly;  // not looked at
  CreateOrTruncate(record);
  EXPECT_TRUE(record.IsOpen());
  EXPECT_EQ(FileSizeOf(record), 0);
  EXPECT_EQ(WriteBlock(record, "abc", 3), 3u);
  EXPECT_EQ(FileSizeOf(record), 3);
  CloseFile(record);
  EXPECT_FALSE(record.IsOpen());
}

TEST(CreateOrTruncate, NeverFollowsALinkToAnotherFile) {
  TempDir dir;
  WriteFileBytes(dir / "precious", "keep me");
  ASSERT_EQ(::symlink((dir / "precious").c_str(), (dir / "piece.001").c_str()), 0);
  FileRecord record;
  AssignPath(record, dir / "piece.001");
  EXPECT_EQ(CodeOf([&] { CreateOrTruncate(record); }), ELOOP);
  EXPECT_FALSE(record.IsOpen());
  EXPECT_EQ(ReadFileBytes(dir / "precious"), "keep me");
}

TEST(FileRecord, FailuresByCause) {
  TempDir dir;
  ::mkdir((dir / "sub").c_str(), 0755);
  ::mkfifo((dir / "fifo").c_str(), 0644);
  WriteFileBytes(dir / "file", "x");
  const struct {
    const char* name;
    std::string path;
    bool create;
    int code;
  } rows[] = {
      {"missing file", dir / "absent", false, 2},
      {"missing directory", dir / "none/absent", false, 3},
      {"missing directory on create", dir / "none/new", true, 3},
      {"a file as directory", dir / "file/x", false, 3},
      {"open a directory", dir / "sub", false, 5},
      {"create over a directory", dir / "sub", true, 5},
      // a pipe would block the program until a writer came
      {"open a pipe", dir / "fifo", false, ESPIPE},
      {"a name too long", dir / std::string(300, 'n'), true, ENAMETOOLONG},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    FileRecord record;
    AssignPath(record, row.path);
    OpenMode = AccessMode::ReadOnly;
    EXPECT_EQ(CodeOf([&] { row.create ? CreateOrTruncate(record) : OpenExisting(record); }),
              row.code);
    EXPECT_FALSE(record.IsOpen());
  }
}

TEST(FileRecord, OperationsOnAClosedRecordFailWith103) {
  FileRecord record;
  char buffer[8];
  EXPECT_EQ(CodeOf([&] { ReadBlock(record, buffer, 8); }), 103);
  EXPECT_EQ(CodeOf([&] { WriteBlock(record, buffer, 8); }), 103);
  EXPECT_EQ(CodeOf([&] { CloseFile(record); }), 103);
  EXPECT_EQ(CodeOf([&] { FileSizeOf(record); }), 103);
}

TEST(FileRecord, ReadWriteOnAReadOnlyFileIsRefusedReadOnlyIsNot) {
  TempDir dir;
  WriteFileBytes(dir / "f", "data");
  ::chmod((dir / "f").c_str(), 0444);
  ::chmod(dir.Path().c_str(), 0755);
  const int result = RunUnprivileged([&] {
    FileRecord record;
    if (CodeOf([&] { OpenWith(record, dir / "f", AccessMode::ReadWrite); }) != 5) {
      return 1;
    }
    if (CodeOf([&] { OpenWith(record, dir / "f", AccessMode::ReadOnly); }) != 0) {
      return 2;
    }
    AssignPath(record, dir / "f");
    return CodeOf([&] { CreateOrTruncate(record); }) == 5 ? 0 : 3;
  });
  if (result == CannotDropPrivileges) {
    GTEST_SKIP() << "cannot drop root rights here, so file modes do not apply";
  }
  EXPECT_EQ(result, 0);
  EXPECT_EQ(ReadFileBytes(dir / "f"), "data");
}

TEST(FileRecord, LongAndNonAsciiNamesRoundTrip) {
  TempDir dir;
  // Over 255 bytes in all, every component within the system's limit.
  const std::string deep = dir / (std::string(200, 'a') + "/" + std::string(200, 'b'));
  ASSERT_EQ(::mkdir((dir / std::string(200, 'a')).c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(deep.c_str(), 0755), 0);
  const std::string names[] = {deep + "/Übergröße – データ.bin", dir / "bad\xff\xfe name\n.bin"};
  for (const auto& name : names) {
    SCOPED_TRACE(name);
    FileRecord record;
    AssignPath(record, name);
    CreateOrTruncate(record);
    EXPECT_EQ(WriteBlock(record, "payload", 7), 7u);
    CloseFile(record);
    EXPECT_TRUE(FileExists(name));
    OpenWith(record, name, AccessMode::ReadOnly);
    char buffer[16] = {};
    EXPECT_EQ(ReadBlock(record, buffer, sizeof buffer), 7u);
    EXPECT_EQ(std::string(buffer, 7), "payload");
  }
}

TEST(FileRecord, DestroyingAnOpenRecordClosesItsDescriptor) {
  TempDir dir;
  WriteFileBytes(dir / "f", "x");
  const auto openDescriptors = [] {
    return std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                         std::filesystem::directory_iterator());
  };
  const auto before = openDescriptors();
  {
    FileRecord record;
    OpenWith(record, dir / "f", AccessMode::ReadOnly);
    EXPECT_EQ(openDescriptors(), before + 1);
  }
  EXPECT_EQ(openDescriptors(), before);
}

TEST(FileExists, RegularFilesOnly) {
  TempDir dir;
  WriteFileBytes(dir / "file", "x");
  WriteFileBytes(dir / "read-only", "x");
  ::chmod((dir / "read-only").c_str(), 0444);
  ::mkdir((dir / "sub").c_str(), 0755);
  ::symlink((dir / "file").c_str(), (dir / "link").c_str());
  ::symlink((dir / "absent").c_str(), (dir / "dangling").c_str());
  const struct {
    std::string path;
    bool exists;
  } rows[] = {
      {dir / "file", true},  {dir / "read-only", true}, {dir / "link", true},
      {dir / "sub", false},  {dir / "absent", false},   {dir / "dangling", false},
      {dir / "fil?", false}, {dir / "*", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.path);
    EXPECT_EQ(FileExists(row.path), row.exists);
  }
}

TEST(IsSameFile, SeesThroughLinksAndSpellings) {
  TempDir dir;
  WriteFileBytes(dir / "source", "x");
  WriteFileBytes(dir / "other", "x");
  ::link((dir / "source").c_str(), (dir / "hard").c_str());
  ::symlink((dir / "source").c_str(), (dir / "soft").c_str());
  EXPECT_TRUE(IsSameFile(dir / "source", dir.Path() + "/./source"));
  EXPECT_TRUE(IsSameFile(dir / "hard", dir / "soft"));
  EXPECT_FALSE(IsSameFile(dir / "source", dir / "other"));
  EXPECT_FALSE(IsSameFile(dir / "absent", dir / "absent"));
}

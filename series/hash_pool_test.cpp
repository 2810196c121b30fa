#include "series/hash_pool.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "testsupport/opened_record.h"
#include "testsupport/temp_dir.h"
#include "vocabulary/failure.h"

namespace {

Sha256Digest DigestOf(const std::string& bytes) {
  Sha256 hash;
  hash.Add(std::as_bytes(std::span(bytes.data(), bytes.size())));
  return hash.Finish();
}

// Lowers the soft descriptor limit to a few above those open, for a test.
class FewDescriptors {
 public:
  explicit FewDescriptors(rlim_t more) {
    EXPECT_EQ(::getrlimit(RLIMIT_NOFILE, &saved_), 0);
    const auto open = std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                                    std::filesystem::directory_iterator());
    rlimit lowered = saved_;
    lowered.rlim_cur = static_cast<rlim_t>(open) + more;
    EXPECT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
  }
  ~FewDescriptors() { ::setrlimit(RLIMIT_NOFILE, &saved_); }
  FewDescriptors(const FewDescriptors&) = delete;
  FewDescriptors& operator=(const FewDescriptors&) = delete;

 private:
  rlimit saved_{};
};

TEST(HashPool, GivesEachJobsDigestInTheOrderQueuedWithAnyNumberOfWorkers) {
  TempDir dir;
  // Larger than a worker's buffer, so that a range is read in parts.
  const std::string source = PatternBytes(700 * 1024, 3);
  WriteFileBytes(dir / "source", source);
  std::vector<std::string> expected;
  for (int i = 0; i < 20; ++i) {
    WriteFileBytes(dir / std::to_string(i), PatternBytes(i * 5000, i));
    expected.push_back(HexText(DigestOf(PatternBytes(i * 5000, i))));
    const std::size_t offset = i * 33000, length = source.size() - offset - i;
    expected.push_back(HexText(DigestOf(source.substr(offset, length))));
  }
  for (const unsigned workers : {1U, 2U, 16U}) {
    SCOPED_TRACE(workers);
    HashPool pool(workers);
    FileRecord record = OpenedForReading(dir / "source");
    const HashPool::SharedFile shared = HashPool::Share(record);
    // The pool reads through its own descriptor, so the record may go.
    CloseFile(record);
    for (int i = 0; i < 20; ++i) {
      pool.AddFile(dir / std::to_string(i));
      const std::size_t offset = i * 33000;
      pool.AddRange(shared, offset, source.size() - offset - i);
    }
    std::vector<std::string> found;
    for (const HashedBytes& hashed : pool.Results()) {
      found.push_back(HexText(hashed.Digest));
    }
    EXPECT_EQ(found, expected);
    EXPECT_TRUE(pool.Results().empty()) << "nothing queued since";
  }
}

TEST(HashPool, AFileJobTellsTheMarksTheFileWasHashedWith) {
  TempDir dir;
  WriteFileBytes(dir / "piece", "some bytes");
  HashPool pool(2);
  pool.AddFile(dir / "piece");
  const std::vector<HashedBytes> hashed = pool.Results();
  ASSERT_EQ(hashed.size(), 1u);
  EXPECT_EQ(hashed[0].Marks, MarksWhenOpened(OpenedForReading(dir / "piece")));
}

TEST(HashPool, AWorkersFailureReachesTheCallerAsItWasThrown) {
  TempDir dir;
  WriteFileBytes(dir / "short", "only twelve.");
  std::filesystem::create_directory(dir / "a directory");
  FileRecord record = OpenedForReading(dir / "short");
  const struct {
    const char* name;
    std::function<void(HashPool&)> queue;
    int code;  // of the IoFailure; 0 for FileChanged
    std::string path;
  } rows[] = {
      {"a missing file", [&](HashPool& pool) { pool.AddFile(dir / "gone"); },
       ErrorCode::FileNotFound, dir / "gone"},
      {"a directory", [&](HashPool& pool) { pool.AddFile(dir / "a directory"); },
       ErrorCode::AccessDenied, dir / "a directory"},
      {"a range beyond the end",
       [&](HashPool& pool) { pool.AddRange(HashPool::Share(record), 4, 9); }, 0, ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    HashPool pool(4);
    for (int i = 0; i < 10; ++i) {
      pool.AddFile(dir / "short");
    }
    row.queue(pool);
    pool.AddFile(dir / "short");
    if (row.code == 0) {
      EXPECT_THROW(pool.Results(), FileChanged);
      continue;
    }
    try {
      pool.Results();
      ADD_FAILURE() << "no failure";
    } catch (const IoFailure& failure) {
      EXPECT_EQ(failure.Code(), row.code);
      EXPECT_EQ(failure.Path(), row.path);
    }
  }
}

// Each worker holds the file it hashes: asked for more workers than the
// limit leaves descriptors, the pool starts fewer, and every file is read.
TEST(HashPool, FileJobsOfManyWorkersStayWithinALowDescriptorLimit) {
  TempDir dir;
  constexpr int Files = 100;
  for (int i = 0; i < Files; ++i) {
    WriteFileBytes(dir / std::to_string(i), PatternBytes(300 * 1024, i));
  }
  const FewDescriptors few(10);
  HashPool pool(64);
  for (int i = 0; i < Files; ++i) {
    pool.AddFile(dir / std::to_string(i));
  }
  std::vector<HashedBytes> hashed;
  ASSERT_NO_THROW(hashed = pool.Results());
  ASSERT_EQ(hashed.size(), static_cast<std::size_t>(Files));
  for (int i = 0; i < Files; ++i) {
    EXPECT_EQ(HexText(hashed[i].Digest), HexText(DigestOf(PatternBytes(300 * 1024, i)))) << i;
  }
}

TEST(HashPool, DroppedWithJobsQueuedAndUnderWayItLetsGoOfTheirFiles) {
  TempDir dir;
  WriteFileBytes(dir / "large", PatternBytes(8 * 1024 * 1024));
  FileRecord record = OpenedForReading(dir / "large");
  const HashPool::SharedFile shared = HashPool::Share(record);
  {
    HashPool pool(2);
    for (int i = 0; i < 1000; ++i) {
      pool.AddRange(shared, 0, 8 * 1024 * 1024);
    }
  }
  // The workers let go of the file: this holder is its last.
  EXPECT_EQ(shared.use_count(), 1);
}

TEST(HashPool, AWaitHearsTheBytesHashedSoFarAndWhatTheHookThrowsEndsIt) {
  TempDir dir;
  // A hole reads fast, and hashing a GiB on one worker takes far longer
  // than a report's interval on any processor.
  constexpr std::uint64_t Length = std::uint64_t{1} << 30;
  WriteFileBytes(dir / "large", "");
  std::filesystem::resize_file(dir / "large", Length);
  FileRecord record = OpenedForReading(dir / "large");
  HashPool pool(1);
  for (std::uint64_t at = 0; at < Length; at += Length / 8) {
    pool.AddRange(HashPool::Share(record), at, Length / 8);
  }
  std::vector<std::uint64_t> heard;
  struct Enough {};
  EXPECT_THROW(pool.Results([&](std::uint64_t hashed) {
    heard.push_back(hashed);
    if (heard.size() == 3) {
      throw Enough{};
    }
  }),
               Enough);
  ASSERT_EQ(heard.size(), 3u);
  EXPECT_TRUE(std::ranges::is_sorted(heard) && heard.back() > 0 && heard.back() < Length)
      << heard.front() << ", " << heard.back();
}

}  // namespace

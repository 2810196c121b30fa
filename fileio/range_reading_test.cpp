#include "fileio/range_reading.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "testsupport/opened_record.h"
#include "testsupport/temp_dir.h"

namespace {

// Keeps the calling thread on its first processor, as taskset -c would.
class OnOneProcessor {
 public:
  OnOneProcessor() {
    EXPECT_EQ(::sched_getaffinity(0, sizeof saved_, &saved_), 0);
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
      if (CPU_ISSET(cpu, &saved_)) {
        CPU_SET(cpu, &one);
        break;
      }
    }
    EXPECT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
  }
  ~OnOneProcessor() { ::sched_setaffinity(0, sizeof saved_, &saved_); }
  OnOneProcessor(const OnOneProcessor&) = delete;
  OnOneProcessor& operator=(const OnOneProcessor&) = delete;

 private:
  cpu_set_t saved_{};
};

TEST(ReadingThatPays, RangesOnlyForLongRegularFilesWithProcessorsToShare) {
  if (UsableProcessors() < 2) {
    GTEST_SKIP() << "this process may run on one processor only";
  }
  TempDir dir;
  // Just written, so the page cache holds it whatever the disk.
  WriteFileBytes(dir / "long", std::string(RangedLengthAtLeast, 'x'));
  WriteFileBytes(dir / "short", std::string(RangedLengthAtLeast - 1, 'x'));
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  const FileRecord longFile = OpenedForReading(dir / "long");
  const FileRecord shortFile = OpenedForReading(dir / "short");
  // As standard input may come: positioned past its start.
  FileRecord readOn = OpenedForReading(dir / "long");
  char first = 0;
  ASSERT_EQ(ReadBlock(readOn, &first, 1), 1u);
  FileRecord fifo;
  AssignPath(fifo, dir / "fifo");
  OpenMode = AccessMode::ReadOnly;
  // Its writer end, so that opening it to read does not wait.
  const int writer = ::open((dir / "fifo").c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(writer, 0);
  OpenExisting(fifo, Streams::Accepted);
  const struct {
    const char* name;
    std::function<RangeReading()> ask;
    unsigned workers;
  } rows[] = {
      {"a long cached file", [&] { return ReadingThatPays({&longFile}, RangedLengthAtLeast); },
       UsableProcessors()},
      {"two of them",
       [&] {
         return ReadingThatPays({&longFile, &longFile}, RangedLengthAtLeast);
       },
       UsableProcessors()},
      {"shorter than ranges pay for",
       [&] { return ReadingThatPays({&shortFile}, RangedLengthAtLeast - 1); }, 0},
      {"a long file read on from past its start",
       [&] { return ReadingThatPays({&readOn}, RangedLengthAtLeast); }, 0},
      {"a stream beside a long file",
       [&] {
         return ReadingThatPays({&longFile, &fifo}, RangedLengthAtLeast);
       },
       0},
      {"a long file on one processor",
       [&] {
         const OnOneProcessor one;
         return ReadingThatPays({&longFile}, RangedLengthAtLeast);
       },
       0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const RangeReading reading = row.ask();
    EXPECT_EQ(reading.Workers, row.workers);
    EXPECT_FALSE(reading.Measured) << "the page cache holds it: nothing to measure";
  }
  ::close(writer);
}

}  // namespace

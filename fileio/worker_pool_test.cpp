#include "fileio/worker_pool.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace {

TEST(WorkerPool, ResultsComeInTheOrderQueuedBatchByBatchWithAnyNumberOfWorkers) {
  for (const unsigned workers : {1U, 2U, 16U}) {
    SCOPED_TRACE(workers);
    WorkerPool<std::string> pool(workers, 4096);
    for (const int batch : {0, 1}) {
      std::vector<std::string> expected;
      for (int i = 0; i < 300; ++i) {
        const std::string text = std::to_string(batch) + ":" + std::to_string(i);
        expected.push_back(text);
        pool.Add([text](const WorkerSpace& space) {
          EXPECT_EQ(space.Buffer.size(), 4096u);
          return text;
        });
      }
      EXPECT_EQ(pool.Results(), expected);
      EXPECT_TRUE(pool.Results().empty()) << "nothing queued since";
    }
  }
}

// A job that would run until the pool stops keeps neither the failure of
// another from its caller nor the pool's end from coming.
TEST(WorkerPool, AFailureReachesTheCallerAsThrownWhileAnotherJobStillRuns) {
  struct Refused {
    int code;
  };
  for (const unsigned workers : {2U, 16U}) {
    SCOPED_TRACE(workers);
    WorkerPool<int> pool(workers, 64);
    pool.Add([](const WorkerSpace& space) {
      std::mutex mutex;
      std::condition_variable_any never;
      std::unique_lock lock(mutex);
      never.wait(lock, space.Stop, [] { return false; });
      return 1;
    });
    pool.Add([](const WorkerSpace&) -> int { throw Refused{7}; });
    pool.Add([](const WorkerSpace&) { return 3; });
    try {
      pool.Results();
      ADD_FAILURE() << "no failure";
    } catch (const Refused& refused) {
      EXPECT_EQ(refused.code, 7);
    }
  }
}

}  // namespace

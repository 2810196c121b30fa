#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "vocabulary/progress.h"

// "12.0 MiB of 1.0 GiB, 250.3 MiB/s, 0:04 left": bytes done of total, the
// mean rate since the start and the time the rest takes at that rate.
std::string ProgressText(std::uint64_t done, std::uint64_t total, double elapsedSeconds);

// A single self-updating line on standard error while a long run goes on,
// only when standard error is a terminal; cleared at the end.
class ProgressLine {
 public:
  // wanted false: never shown, as when the run's output is the terminal's.
  explicit ProgressLine(bool wanted = true);
  ~ProgressLine();
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  // The hook to hand to an engine: empty when there is no terminal, so the
  // engine does no progress work at all.
  ProgressHook Hook();

  // Removes the line, so that a text printed next starts on a clean line.
  void Clear();

 private:
  void Show(std::uint64_t done, std::uint64_t total);

  bool onTerminal_;
  bool shown_ = false;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point lastShown_;
  std::uint64_t lastDone_ = 0;
};

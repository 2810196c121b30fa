#include "cli/progress_line.h"

#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdio>

namespace {

// Fewer redraws than this apart would only flicker.
constexpr auto RedrawInterval = std::chrono::milliseconds(100);

// Erases the line the cursor is on and returns to its start.
constexpr const char* EraseLine = "\r\033[K";

std::string ByteText(double bytes) {
  static constexpr std::array<const char*, 5> units{"B", "KiB", "MiB", "GiB", "TiB"};
  std::size_t unit = 0;
  while (bytes >= 1024 && unit + 1 < units.size()) {
    bytes /= 1024;
    ++unit;
  }
  std::array<char, 32> text{};
  std::snprintf(text.data(), text.size(), unit == 0 ? "%.0f %s" : "%.1f %s", bytes, units[unit]);
  return text.data();
}

std::string DurationText(double seconds) {
  const auto whole = static_cast<long long>(std::llround(seconds));
  std::array<char, 32> text{};
  if (whole >= 3600) {
    std::snprintf(text.data(), text.size(), "%lld:%02lld:%02lld", whole / 3600, whole / 60 % 60,
                  whole % 60);
  } else {
    std::snprintf(text.data(), text.size(), "%lld:%02lld", whole / 60, whole % 60);
  }
  return text.data();
}

}  // namespace

std::string ProgressText(std::uint64_t done, std::uint64_t total, double elapsedSeconds) {
  std::string text =
      ByteText(static_cast<double>(done)) + " of " + ByteText(static_cast<double>(total));
  if (elapsedSeconds <= 0 || done == 0) {
    return text;
  }
  const double rate = static_cast<double>(done) / elapsedSeconds;
  text += ", " + ByteText(rate) + "/s";
  if (total >= done) {
    text += ", " + DurationText(static_cast<double>(total - done) / rate) + " left";
  }
  return text;
}

ProgressLine::ProgressLine(bool wanted)
    : onTerminal_(wanted && isatty(STDERR_FILENO) == 1), start_(std::chrono::steady_clock::now()) {}

ProgressLine::~ProgressLine() {
  Clear();
}

ProgressHook ProgressLine::Hook() {
  if (!onTerminal_) {
    return {};
  }
  return [this](std::uint64_t done, std::uint64_t total) { Show(done, total); };
}

void ProgressLine::Clear() {
  if (shown_) {
    std::fputs(EraseLine, stderr);
    std::fflush(stderr);
    shown_ = false;
  }
}

void ProgressLine::Show(std::uint64_t done, std::uint64_t total) {
  // A run that ends before its first step needs no line at all.
  if (!shown_ && done >= total) {
    return;
  }
  const auto now = std::chrono::steady_clock::now();
  // A second pass (a join after the check of its pieces) has a rate of its own.
  if (done < lastDone_) {
    start_ = now;
  }
  lastDone_ = done;
  if (shown_ && now - lastShown_ < RedrawInterval && done < total) {
    return;
  }
  lastShown_ = now;
  const std::chrono::duration<double> elapsed = now - start_;
  std::fprintf(stderr, "%s%s", EraseLine, ProgressText(done, total, elapsed.count()).c_str());
  std::fflush(stderr);
  shown_ = true;
}

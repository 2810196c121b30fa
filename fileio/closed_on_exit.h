#pragma once

#include <array>
#include <cstddef>

#include "fileio/file_record.h"

// Leaves the records closed however the scope ends, a failure included, so
// that no descriptor outlives a run. Closing here says nothing of a failed
// close: an orderly end closes its files through CloseFile first.
template <std::size_t Count>
class ClosedOnExit {
 public:
  template <typename... Records>
  explicit ClosedOnExit(Records&... records) : records_{&records...} {}
  ~ClosedOnExit() {
    for (FileRecord* record : records_) {
      *record = FileRecord();
    }
  }
  ClosedOnExit(const ClosedOnExit&) = delete;
  ClosedOnExit& operator=(const ClosedOnExit&) = delete;

 private:
  std::array<FileRecord*, Count> records_;
};

template <typename... Records>
ClosedOnExit(Records&...) -> ClosedOnExit<sizeof...(Records)>;

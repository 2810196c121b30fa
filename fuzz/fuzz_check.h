#pragma once

#include <cstdlib>

// A property a fuzz target holds on every input; a break ends the run as a
// finding.
inline void Check(bool holds) {
  if (!holds) {
    std::abort();
  }
}

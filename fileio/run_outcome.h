#pragma once

// How a run that writes files ended.
enum class RunOutcome {
  Completed,  // every byte is where it belongs
  DiskFull,   // the output disk took fewer bytes; the engine told so
  Refused,    // a guard stopped the run; the engine told why
};

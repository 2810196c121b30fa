#pragma once

#include <functional>
#include <string>

// How a run that writes files ended.
enum class RunOutcome {
  Completed,   // every byte is where it belongs
  DiskFull,    // the output disk took fewer bytes; the engine told so
  Refused,     // a guard stopped the run; the engine told why
  Incomplete,  // the results are written but are no whole series; the engine told why
};

// Shows a notice to the person who started the run.
using NoticeHook = std::function<void(const std::string&)>;

// A notice about one file: its text, then the file's path on the line after
// it (a carriage return starts a line of a notice), as a failure names its
// file.
inline std::string NoticeAbout(const std::string& text, const std::string& path) {
  return text + '\r' + path;
}

// Ends a run that a notice explains: closes those of the records that are
// open, so that what was written is complete before the person reads the
// notice, then shows it. A failed close is thrown as IoFailure instead.
template <typename... Records>
RunOutcome EndWithNotice(const NoticeHook& showNotice, const std::string& notice,
                         RunOutcome outcome, Records&... records) {
  ((records.IsOpen() ? CloseFile(records) : void()), ...);
  showNotice(notice);
  return outcome;
}

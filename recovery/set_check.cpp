#include "recovery/set_check.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "fileio/aligned_buffer.h"
#include "fileio/file_record.h"
#include "recovery/file_checksums.h"
#include "recovery/parallel_tasks.h"
#include "vocabulary/failure.h"
#include "vocabulary/stop_signals.h"

bool SetCheck::AllWhole() const {
  return std::ranges::all_of(
      Files, [](const FileFound& file) { return file.Found == FileFound::State::Whole; });
}

SetCheck CheckSet(const RecoverySetRead& read, const std::string& directory, unsigned workers) {
  SetCheck check;
  check.RecoverySlices = read.Recovery.size();
  check.Files.resize(read.Set.Files.size());
  RunTasks(check.Files.size(), workers, [&](std::size_t k) {
    const SetFile& expected = read.Set.Files[k];
    FileFound& found = check.Files[k];
    found.Path = directory + expected.Name;
    found.SliceIntact.assign(expected.Slices.size(), false);
    std::error_code error;
    if (!std::filesystem::is_regular_file(found.Path, error)) {
      return;
    }
    FileRecord file;
    AssignPath(file, found.Path);
    OpenRegularFile(file);
    found.Length = static_cast<std::uint64_t>(FileSizeOf(file));
    const PageAlignedBuffer buffer = NewPageAlignedBuffer(ChecksBufferSize);
    const FileChecks checks = ChecksOf(file, 0, std::min(found.Length, expected.Length),
                                       read.Set.SliceSize, {buffer.get(), ChecksBufferSize});
    RequireUnchanged(file);
    CloseFile(file);
    for (std::size_t s = 0; s < checks.Slices.size() && s < expected.Slices.size(); ++s) {
      found.SliceIntact[s] = checks.Slices[s].Md5 == expected.Slices[s].Md5 &&
                             checks.Slices[s].Crc32 == expected.Slices[s].Crc32;
    }
    const bool intact = std::ranges::all_of(found.SliceIntact, [](bool whole) { return whole; });
    found.Found = intact && found.Length == expected.Length && checks.Md5 == expected.Md5
                      ? FileFound::State::Whole
                      : FileFound::State::Damaged;
  });
  StopIfAsked();
  for (const FileFound& found : check.Files) {
    check.LostSlices += static_cast<std::uint64_t>(std::ranges::count(found.SliceIntact, false));
  }
  return check;
}

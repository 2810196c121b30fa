#include "recovery/set_check.h"

#include <algorithm>
#include <filesystem>
#include <optional>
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

namespace {

std::optional<std::uint64_t> RegularFileLength(const std::string& path) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) {
    return std::nullopt;
  }
  const std::uintmax_t length = std::filesystem::file_size(path, error);
  return error ? std::nullopt : std::optional<std::uint64_t>(length);
}

}  // namespace

SetCheck CheckSet(const RecoverySetRead& read, const std::string& directory, unsigned workers) {
  SetCheck check;
  check.RecoverySlices = read.Recovery.size();
  const std::uint64_t sliceSize = read.Set.SliceSize;
  // Every slice on its own, so that a large piece is checked by all the
  // workers: the slices' own checks say all that the file's would.
  struct SliceAt {
    std::size_t File;
    std::uint64_t Slice, Bytes;
  };
  std::vector<SliceAt> slices;
  for (const SetFile& expected : read.Set.Files) {
    FileFound& found = check.Files.emplace_back();
    found.Path = directory + expected.Name;
    found.SliceIntact.assign(expected.Slices.size(), false);
    const auto length = RegularFileLength(found.Path);
    if (!length) {
      continue;
    }
    found.Found = FileFound::State::Damaged;
    found.Length = *length;
    const std::uint64_t held = std::min(found.Length, expected.Length);
    for (std::uint64_t s = 0; s < expected.Slices.size() && s * sliceSize < held; ++s) {
      slices.push_back({check.Files.size() - 1, s, std::min(sliceSize, held - s * sliceSize)});
    }
  }
  std::vector<char> intact(slices.size());
  RunTasks(slices.size(), workers, ChecksBufferSize,
           [&](std::size_t k, std::span<std::byte> buffer) {
             const SliceAt& at = slices[k];
             FileRecord file;
             AssignPath(file, check.Files[at.File].Path);
             OpenRegularFile(file);
             const FileChecks checks = ChecksOf(file, at.Slice * sliceSize, at.Bytes, sliceSize,
                                                buffer, {}, ChecksMade::SlicesMd5);
             CloseFile(file);
             const SliceChecksum& expected = read.Set.Files[at.File].Slices[at.Slice];
             intact[k] = checks.Slices.front().Md5 == expected.Md5;
           });
  for (std::size_t k = 0; k < slices.size(); ++k) {
    check.Files[slices[k].File].SliceIntact[slices[k].Slice] = intact[k] != 0;
  }
  for (std::size_t k = 0; k < check.Files.size(); ++k) {
    FileFound& found = check.Files[k];
    check.LostSlices += static_cast<std::uint64_t>(std::ranges::count(found.SliceIntact, false));
    if (found.Found == FileFound::State::Missing) {
      continue;
    }
    // A file whose length changed meanwhile was written while it was read.
    if (RegularFileLength(found.Path) != found.Length) {
      throw FileChanged(found.Path);
    }
    if (found.Length == read.Set.Files[k].Length &&
        std::ranges::all_of(found.SliceIntact, [](bool whole) { return whole; })) {
      found.Found = FileFound::State::Whole;
    }
  }
  return check;
}

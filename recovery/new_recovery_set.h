#pragma once

// The recovery set that a split writes beside its pieces: its figures, its
// files' names, and the making and writing of it from the source's bytes.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fileio/file_record.h"
#include "fileio/worker_pool.h"
#include "publish/output_access.h"
#include "publish/result_files.h"

// How a recovery file's name ends.
inline constexpr std::string_view RecoveryEnding = ".par2";

// The index of the series at basePath: basePath + ".par2".
std::string RecoveryIndexPathOf(std::string_view basePath);

// The figures of a set: its slice size, how many slices its files have, and
// how many recovery slices it holds.
struct RecoveryFigures {
  std::uint64_t SliceSize = 0;
  std::uint64_t InputSlices = 0;
  std::uint32_t RecoverySlices = 0;
};

// The figures for pieces of these lengths, cut at pieceBytes, with
// recovery slices for percent (1 to 100) of their slices: about a thousand
// slices in all, the same whole number of them in each full piece, so that
// a missing piece is about 1 / (number of pieces) of them. Empty pieces
// have no slices.
RecoveryFigures FiguresFor(const std::vector<std::uint64_t>& lengths, std::uint64_t pieceBytes,
                           unsigned percent);

// A recovery file: its path, and the exponents of the slices it holds.
struct RecoveryFile {
  std::string Path;
  std::uint32_t First = 0;
  std::uint32_t Count = 0;
};

// The recovery files of the series at basePath for count slices, named
// BASE.volFIRST+COUNT.par2: 1, 2, 4, ... slices, the last with the rest,
// none with more than most.
std::vector<RecoveryFile> RecoveryFilesOf(std::string_view basePath, std::uint32_t count,
                                          std::uint32_t most);

// The recovery files of a set of these figures, as WriteRecoverySet names
// them: none holds more slices than one pass over the source makes.
std::vector<RecoveryFile> RecoveryFilesFor(std::string_view basePath,
                                           const RecoveryFigures& figures);

// Why a split of source may not write the set of these figures for the
// series at basePath, if it may not: a name longer than a name may be, one
// that is the source or that it may not overwrite, or the name of an index
// that holds a file that is no recovery file.
std::optional<std::string> RecoveryRefusal(const FileRecord& source, const std::string& basePath,
                                           const RecoveryFigures& figures);

// Removes the recovery files of an earlier split of the series at
// basePath, which would rebuild new pieces into the old ones: every
// BASE.par2 and BASE.volFIRST+COUNT.par2 that is a recovery file of one
// name, not the source, nor a link. Returns the names removed. Throws
// IoFailure.
std::vector<std::string> RemoveEarlierRecoveryFiles(const FileRecord& source,
                                                    const std::string& basePath);

// A file that the set covers: its name, and where its bytes lie in the
// source.
struct CoveredFile {
  std::string Name;
  std::uint64_t Offset = 0;
  std::uint64_t Length = 0;
};

// A set being made for the files from the source's bytes, read at their
// positions through a descriptor of its own: the files' checks and the
// first pass of recovery slices begin at once, on workers threads beside
// the caller's own work (the split writing its pieces).
class RecoveryMaking {
 public:
  // Throws IoFailure.
  RecoveryMaking(const FileRecord& source, std::vector<CoveredFile> files,
                 const RecoveryFigures& figures, std::string basePath, unsigned workers);
  // Stops the work not done, within one batch of slices.
  ~RecoveryMaking();
  RecoveryMaking(const RecoveryMaking&) = delete;
  RecoveryMaking& operator=(const RecoveryMaking&) = delete;

  // Waits for the first pass, then writes the set's files as results: the
  // recovery files, making those of later passes, then the index.
  // whileWorking is called now and then; what it throws ends the run. False
  // when the disk has no room. Throws IoFailure, FileChanged.
  bool Write(ResultFiles& results, const OutputAccess& access,
             const std::function<void()>& whileWorking);

 private:
  struct Work;
  std::unique_ptr<Work> work_;
  // Last, so that its worker has ended before the work goes.
  WorkerPool<bool> background_;
};

// Makes the set for the files from the source's bytes, read at their
// positions, spread over workers threads, and writes its files as results:
// the recovery files, then the index. whileWorking is called now and then;
// what it throws ends the run. False when the disk has no room. Throws
// IoFailure, FileChanged.
bool WriteRecoverySet(ResultFiles& results, const FileRecord& source,
                      const std::vector<CoveredFile>& files, const RecoveryFigures& figures,
                      const std::string& basePath, const OutputAccess& access, unsigned workers,
                      const std::function<void()>& whileWorking);

#include "recovery/new_recovery_set.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <optional>

#include "fileio/path_names.h"
#include "fileio/worker_pool.h"
#include "publish/output_file.h"
#include "recovery/crypto_library.h"
#include "recovery/encoder.h"
#include "recovery/file_checksums.h"
#include "recovery/galois_field.h"
#include "recovery/packets.h"
#include "recovery/set_reading.h"
#include "vocabulary/failure.h"

namespace {

constexpr std::uint64_t SlicesAimedAt = 1000;
// The memory of the recovery slices made in one pass over the source, and
// of the input slices read at once.
constexpr std::uint64_t RecoveryMemory = 128 * 1024 * 1024;
constexpr std::uint64_t BatchMemory = 64 * 1024 * 1024;

std::string Digits(std::uint32_t number, std::size_t width) {
  std::string text = std::to_string(number);
  return std::string(width - std::min(width, text.size()), '0') + text;
}

// The set's description: each file's checks, made on workers while the
// recovery slices are made, and the order of the files, known at once from
// their first 16 KiB.
struct Described {
  SetDescription Set;
  std::vector<std::size_t> Covered;  // the CoveredFile of Set.Files[k]
};

Described OrderedFiles(const FileRecord& source, const std::vector<CoveredFile>& files,
                       std::uint64_t sliceSize) {
  Described described;
  described.Set.SliceSize = sliceSize;
  for (const CoveredFile& file : files) {
    SetFile described_file;
    described_file.Name = file.Name;
    described_file.Length = file.Length;
    described_file.Md5First16k = First16kMd5Of(source, file.Offset, file.Length);
    described.Set.Files.push_back(std::move(described_file));
  }
  OrderFiles(described.Set);
  for (const SetFile& ordered : described.Set.Files) {
    const auto at = std::ranges::find(files, ordered.Name, &CoveredFile::Name);
    described.Covered.push_back(static_cast<std::size_t>(at - files.begin()));
  }
  return described;
}

// Adds every input slice of the set to the encoder, read from the source.
void EncodeAll(RecoveryEncoder& encoder, const FileRecord& source,
               const std::vector<CoveredFile>& files, const Described& described, unsigned workers,
               const std::function<void()>& whileWorking) {
  const std::uint64_t sliceSize = described.Set.SliceSize;
  std::vector<InputSlice> inputs;
  std::uint32_t index = 0;
  for (const std::size_t k : described.Covered) {
    const CoveredFile& file = files[k];
    for (std::uint64_t at = 0; at < file.Length; at += sliceSize, ++index) {
      const std::uint64_t bytes = std::min(sliceSize, file.Length - at);
      inputs.push_back(
          {index, [&source, offset = file.Offset + at, bytes](std::span<std::byte> slot) {
             ReadAllAt(source, slot.first(bytes), offset);
             std::ranges::fill(slot.subspan(bytes), std::byte{0});
           }});
    }
  }
  EncodeInputs(encoder, sliceSize, inputs, BatchMemory, workers, whileWorking);
}

std::uint32_t SlicesPerPass(const RecoveryFigures& figures) {
  return static_cast<std::uint32_t>(std::clamp<std::uint64_t>(
      RecoveryMemory / SliceStride(figures.SliceSize), 1, figures.RecoverySlices));
}

// True when the file at path begins as a recovery file does.
bool HoldsRecoveryFile(const std::string& path) {
  FileRecord file;
  AssignPath(file, path);
  OpenRegularFile(file);
  std::array<std::byte, 8> magic{};
  const bool recovery = ReadAt(file, magic, 0) == magic.size() &&
                        std::memcmp(magic.data(), "PAR2\0PKT", magic.size()) == 0;
  CloseFile(file);
  return recovery;
}

// Writes one file of the run from its parts; false when the disk has no
// room.
bool WriteResult(ResultFiles& results, const std::string& path,
                 const std::vector<std::span<const std::byte>>& parts, const OutputAccess& access) {
  FileRecord record;
  AssignPath(record, path);
  if (results.Begin(record, access) == OutputObstacle::NoRoom) {
    return false;
  }
  for (const std::span<const std::byte> part : parts) {
    if (WriteBlock(record, part.data(), part.size()) != part.size()) {
      return false;
    }
  }
  results.Complete(record, Naming::Replacing);
  return true;
}

}  // namespace

std::string RecoveryIndexPathOf(std::string_view basePath) {
  return std::string(basePath) + std::string(RecoveryEnding);
}

RecoveryFigures FiguresFor(const std::vector<std::uint64_t>& lengths, std::uint64_t pieceBytes,
                           unsigned percent) {
  const auto pieces = static_cast<std::uint64_t>(
      std::ranges::count_if(lengths, [](std::uint64_t length) { return length != 0; }));
  RecoveryFigures figures;
  if (pieces == 0) {
    return figures;
  }
  // The same whole number of slices in each full piece, within the most
  // input slices a set may have.
  std::uint64_t perPiece = std::max<std::uint64_t>(1, (SlicesAimedAt + pieces - 1) / pieces);
  perPiece = std::min<std::uint64_t>(perPiece, std::max<std::uint64_t>(1, MaxInputSlices / pieces));
  const std::uint64_t largest = std::ranges::max(lengths);
  const std::uint64_t full = std::max(pieceBytes, largest);
  figures.SliceSize = std::max<std::uint64_t>(4, ((full + perPiece - 1) / perPiece + 3) / 4 * 4);
  for (const std::uint64_t length : lengths) {
    figures.InputSlices += SlicesOf(length, figures.SliceSize);
  }
  figures.RecoverySlices = static_cast<std::uint32_t>(
      std::max<std::uint64_t>(1, (figures.InputSlices * percent + 99) / 100));
  return figures;
}

std::vector<RecoveryFile> RecoveryFilesOf(std::string_view basePath, std::uint32_t count,
                                          std::uint32_t most) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> spans;
  for (std::uint32_t first = 0, size = 1; first < count;) {
    const std::uint32_t taken = std::min({size, count - first, std::max(1U, most)});
    spans.emplace_back(first, taken);
    first += taken;
    // Doubled while the next one still fits; the last takes the rest.
    size = first + 2 * size <= count ? 2 * size : count - first;
  }
  std::uint32_t largest = 0;
  for (const auto& [first, taken] : spans) {
    largest = std::max(largest, taken);
  }
  const std::size_t firstWidth = std::to_string(count).size();
  const std::size_t countWidth = std::to_string(largest).size();
  std::vector<RecoveryFile> files;
  for (const auto& [first, taken] : spans) {
    files.push_back({std::string(basePath) + ".vol" + Digits(first, firstWidth) + "+" +
                         Digits(taken, countWidth) + std::string(RecoveryEnding),
                     first, taken});
  }
  return files;
}

std::vector<RecoveryFile> RecoveryFilesFor(std::string_view basePath,
                                           const RecoveryFigures& figures) {
  return RecoveryFilesOf(basePath, figures.RecoverySlices, SlicesPerPass(figures));
}

std::optional<std::string> RecoveryRefusal(const FileRecord& source, const std::string& basePath,
                                           const RecoveryFigures& figures) {
  std::vector<std::string> paths{RecoveryIndexPathOf(basePath)};
  for (const RecoveryFile& file : RecoveryFilesFor(basePath, figures)) {
    paths.push_back(file.Path);
  }
  for (const std::string& path : paths) {
    const std::string name = FileNameOf(path);
    if (name.size() > NAME_MAX) {
      return "recovery file name is too long, over " + std::to_string(NAME_MAX) + " bytes (" +
             name + ")";
    }
    const OutputObstacle obstacle = ObstacleAt(path, &source);
    if (obstacle == OutputObstacle::GuardedFile) {
      return "recovery file name is the source file, not overwritten (" + name + ")";
    }
    if (obstacle != OutputObstacle::None) {
      return NotOverwrittenText(obstacle, "recovery file name", name);
    }
    if (FileExists(path) && !HoldsRecoveryFile(path)) {
      return "recovery file name is a file that is no recovery file, not overwritten (" + name +
             ")";
    }
  }
  return std::nullopt;
}

std::vector<std::string> RemoveEarlierRecoveryFiles(const FileRecord& source,
                                                    const std::string& basePath) {
  std::vector<std::string> removed;
  for (const std::string& path : RecoveryFilesBeside(basePath)) {
    if (ObstacleAt(path, &source) == OutputObstacle::None && FileExists(path) &&
        HoldsRecoveryFile(path) && RemoveName(path)) {
      removed.push_back(FileNameOf(path));
    }
  }
  return removed;
}

// What a set in the making holds: its files' description, and the recovery
// slices of the first pass, made beside the caller's own work.
struct RecoveryMaking::Work {
  FileRecord Source;  // a descriptor of its own
  std::vector<CoveredFile> Files;
  RecoveryFigures Figures;
  std::string BasePath;
  unsigned Workers;
  GaloisField Field;
  std::vector<RecoveryFile> RecoveryFiles;
  Described Description;
  std::optional<RecoveryEncoder> FirstPass;
  std::size_t FirstPassEnd = 0;  // the recovery files the first pass makes

  // The first pass's files and the files' checks; whileWorking throws to
  // end the work early.
  void MakeFirstPass(const std::function<void()>& whileWorking) {
    Description = OrderedFiles(Source, Files, Figures.SliceSize);
    WorkerPool<FileChecks> checking(Workers, ChecksBufferSize);
    for (const std::size_t k : Description.Covered) {
      checking.Add([this, &file = Files[k]](const WorkerSpace& space) {
        return ChecksOf(Source, file.Offset, file.Length, Figures.SliceSize, space.Buffer,
                        space.Stop);
      });
    }
    EmplacePass(FirstPass, 0, FirstPassEnd);
    EncodeAll(*FirstPass, Source, Files, Description, Workers, whileWorking);
    std::vector<FileChecks> checks = checking.Results([&](std::uint64_t) { whileWorking(); });
    for (std::size_t k = 0; k < checks.size(); ++k) {
      Description.Set.Files[k].Md5 = checks[k].Md5;
      Description.Set.Files[k].Slices = std::move(checks[k].Slices);
    }
  }

  // The pass that begins at recovery file next: as many whole files as the
  // memory holds; end is where the next pass begins.
  void EmplacePass(std::optional<RecoveryEncoder>& pass, std::size_t next, std::size_t& end) {
    std::vector<std::uint32_t> exponents = PassFrom(next, end);
    const auto count = static_cast<std::uint32_t>(exponents.size());
    pass.emplace(Field, Figures.SliceSize, count, PowersOfBases(Field, std::move(exponents)));
  }

  std::vector<std::uint32_t> PassFrom(std::size_t next, std::size_t& end) const {
    const std::uint32_t most = SlicesPerPass(Figures);
    end = next;
    std::uint32_t count = 0;
    while (end < RecoveryFiles.size() &&
           (end == next || count + RecoveryFiles[end].Count <= most)) {
      count += RecoveryFiles[end++].Count;
    }
    return ExponentsFrom(RecoveryFiles[next].First, count);
  }
};

RecoveryMaking::RecoveryMaking(const FileRecord& source, std::vector<CoveredFile> files,
                               const RecoveryFigures& figures, std::string basePath,
                               unsigned workers)
    : work_(new Work{SecondRecordOf(source),
                     std::move(files),
                     figures,
                     std::move(basePath),
                     workers,
                     {},
                     {},
                     {},
                     {},
                     0}),
      background_(1, 0) {
  Crypto();  // before the worker that hashes holds the files
  work_->RecoveryFiles = RecoveryFilesFor(work_->BasePath, figures);
  background_.Add([work = work_.get()](const WorkerSpace& space) {
    work->MakeFirstPass([&space] {
      if (space.Stop.stop_requested()) {
        throw Failure("recovery data no longer wanted");
      }
    });
    return true;
  });
}

RecoveryMaking::~RecoveryMaking() = default;

bool RecoveryMaking::Write(ResultFiles& results, const OutputAccess& access,
                           const std::function<void()>& whileWorking) {
  background_.Results([&](std::uint64_t) { whileWorking(); });
  Work& work = *work_;
  const std::vector<std::byte> critical = CriticalPackets(work.Description.Set);
  const Md5Digest setId = SetIdOf(work.Description.Set);
  const std::vector<std::byte> creator = CreatorPacket(setId);
  std::optional<RecoveryEncoder> pass = std::move(work.FirstPass);
  std::size_t end = work.FirstPassEnd;
  for (std::size_t next = 0; next < work.RecoveryFiles.size();) {
    if (!pass) {
      work.EmplacePass(pass, next, end);
      EncodeAll(*pass, work.Source, work.Files, work.Description, work.Workers, whileWorking);
    }
    const std::uint32_t passFirst = work.RecoveryFiles[next].First;
    for (; next < end; ++next) {
      const RecoveryFile& file = work.RecoveryFiles[next];
      std::vector<std::vector<std::byte>> heads;
      heads.reserve(file.Count);
      std::vector<std::span<const std::byte>> parts;
      for (std::uint32_t exponent = file.First; exponent < file.First + file.Count; ++exponent) {
        const std::span<const std::byte> data = pass->Slice(exponent - passFirst);
        heads.push_back(RecoverySliceHead(setId, exponent, data));
        parts.push_back(heads.back());
        parts.push_back(data);
      }
      parts.push_back(critical);
      parts.push_back(creator);
      if (!WriteResult(results, file.Path, parts, access)) {
        return false;
      }
    }
    pass.reset();
  }
  return WriteResult(results, RecoveryIndexPathOf(work.BasePath), {critical, creator}, access);
}

bool WriteRecoverySet(ResultFiles& results, const FileRecord& source,
                      const std::vector<CoveredFile>& files, const RecoveryFigures& figures,
                      const std::string& basePath, const OutputAccess& access, unsigned workers,
                      const std::function<void()>& whileWorking) {
  RecoveryMaking making(source, files, figures, basePath, workers);
  return making.Write(results, access, whileWorking);
}

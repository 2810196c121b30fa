#include "series/new_manifest.h"

#include <climits>

#include "fileio/path_names.h"
#include "publish/output_file.h"
#include "vocabulary/failure.h"

std::optional<std::string> ManifestRefusal(const FileRecord& source, const std::string& basePath) {
  const std::string path = ManifestPathOf(basePath);
  const std::string name = FileNameOf(path);
  // Known now, so that the pieces are not made only for the manifest to fail.
  if (name.size() > NAME_MAX) {
    return "manifest name is too long, over " + std::to_string(NAME_MAX) + " bytes (" + name + ")";
  }
  const OutputObstacle obstacle = ObstacleAt(path, &source);
  if (obstacle == OutputObstacle::GuardedFile) {
    return "manifest name is the source file, not overwritten (" + name + ")";
  }
  if (obstacle != OutputObstacle::None) {
    return NotOverwrittenText(obstacle, "manifest name", name);
  }
  // Its line would be read back as a piece's, or as the manifest's own.
  if (const std::string sourceName = FileNameOf(source.Path());
      IsNameOfSeries(sourceName, basePath)) {
    return "source file name is a name of its series, so the manifest cannot list it (" +
           sourceName + ")";
  }
  if (FileExists(path) && !ManifestOfSeries(basePath)) {
    return "manifest name is a file that is no manifest of this series, not overwritten (" + name +
           ")";
  }
  return std::nullopt;
}

PieceHashes::PieceHashes(const FileRecord& source, std::uint64_t sourceBytes, bool ofSource)
    : source_(HashPool::Share(source)), ofSource_(ofSource) {
  if (ofSource_) {
    pool_.AddRange(source_, 0, sourceBytes);
  }
}

void PieceHashes::AddPiece(std::uint64_t offset, std::uint64_t length) {
  pool_.AddRange(source_, offset, length);
}

std::pair<Sha256Digest, std::vector<Sha256Digest>> PieceHashes::Digests(
    const HashPool::WaitingHook& whileWaiting) {
  std::vector<Sha256Digest> digests;
  for (const HashedBytes& hashed : pool_.Results(whileWaiting)) {
    digests.push_back(hashed.Digest);
  }
  Sha256Digest source{};
  if (ofSource_) {
    source = digests.front();
    digests.erase(digests.begin());
  }
  return {source, std::move(digests)};
}

EarlierManifest::EarlierManifest(const FileRecord& source, std::string basePath)
    : source_(source), basePath_(std::move(basePath)) {
  if (ObstacleAt(ManifestPathOf(basePath_), &source_) != OutputObstacle::GuardedFile) {
    manifest_ = ManifestOfSeries(basePath_);
  }
}

bool EarlierManifest::BorneOutBy(const std::vector<Sha256Digest>& pieces) const {
  if (!manifest_ || !manifest_->Unusable.empty() || manifest_->Pieces.size() != pieces.size()) {
    return false;
  }
  for (std::size_t k = 0; k < pieces.size(); ++k) {
    if (!manifest_->Matches(static_cast<int>(k + 1), pieces[k])) {
      return false;
    }
  }
  return true;
}

EarlierManifest::Removal EarlierManifest::Remove() {
  const std::string path = ManifestPathOf(basePath_);
  // The source's record may be closed by now: its name is asked as well.
  if (!manifest_ || IsSameFile(path, source_.Path()) || !ManifestOfSeries(basePath_)) {
    return Removal::Gone;
  }
  const bool removable = ObstacleAt(path, &source_) == OutputObstacle::None;
  return removable && RemoveName(path) ? Removal::Removed : Removal::Left;
}

bool WriteManifestFile(ResultFiles& results, const std::string& path, const std::string& text,
                       const OutputAccess& access) {
  FileRecord manifest;
  AssignPath(manifest, path);
  if (results.Begin(manifest, access) == OutputObstacle::NoRoom ||
      WriteBlock(manifest, text.data(), text.size()) != text.size()) {
    return false;
  }
  results.Complete(manifest, Naming::Replacing);
  return true;
}

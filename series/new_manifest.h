#pragma once

// The manifest side of a split run: whether it may write one, the digests
// of its pieces, an earlier manifest, and the writing. For split/ alone.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "fileio/file_record.h"
#include "publish/output_access.h"
#include "publish/result_files.h"
#include "series/hash_pool.h"
#include "series/manifest.h"

// Why a split of source may not write the manifest of the series at
// basePath, if it may not: its name is longer than a name may be, the
// source, a link, not a regular file, or a file that is no manifest of the
// series; or the source's own name is one of the series' (IsNameOfSeries),
// which its line would contradict.
std::optional<std::string> ManifestRefusal(const FileRecord& source, const std::string& basePath);

// The digests of the pieces, made from the source's bytes on a pool of
// workers while the pieces are written, and for a manifest the digest of the
// whole source: the one hash that must go front to back, queued first so
// that it starts at once and bounds the run. The pool reads the source
// through a descriptor of its own.
class PieceHashes {
 public:
  // Throws IoFailure.
  PieceHashes(const FileRecord& source, std::uint64_t sourceBytes, bool ofSource);

  // The next piece holds length bytes of the source from offset.
  void AddPiece(std::uint64_t offset, std::uint64_t length);

  // Waits for them all: the source's digest (zero unless asked for) and the
  // pieces', in order, telling whileWaiting now and then. Throws what a
  // worker or whileWaiting threw.
  std::pair<Sha256Digest, std::vector<Sha256Digest>> Digests(
      const HashPool::WaitingHook& whileWaiting);

 private:
  HashPool::SharedFile source_;
  bool ofSource_;
  HashPool pool_;
};

// An earlier manifest of the series, which would condemn new pieces that
// differ from those it lists. A source that lies at the manifest's name is
// never one.
class EarlierManifest {
 public:
  // Reads the manifest of the series at basePath, if there is one. The
  // source record is held by reference and must outlive this. Throws
  // IoFailure.
  EarlierManifest(const FileRecord& source, std::string basePath);

  // What it lists, when there is one.
  const std::optional<Manifest>& Listed() const { return manifest_; }

  // True when the new pieces are those it lists, and no others.
  bool BorneOutBy(const std::vector<Sha256Digest>& pieces) const;

  enum class Removal { Removed, Gone, Left };
  // Removes it now, if it is still a manifest of the series and a file of
  // one name: Left for a link or a second name, Gone when there is no
  // manifest of the series to remove. Throws IoFailure.
  Removal Remove();

 private:
  const FileRecord& source_;
  std::string basePath_;
  std::optional<Manifest> manifest_;
};

// Writes the manifest as one more of the run's results, so that it gets its
// name after the pieces; false when the disk has no room for it. Throws
// IoFailure.
bool WriteManifestFile(ResultFiles& results, const std::string& path, const std::string& text,
                       const OutputAccess& access);

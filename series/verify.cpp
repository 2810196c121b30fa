#include "series/verify.h"

#include "series/manifest.h"
#include "series/piece_check.h"
#include "series/piece_series.h"
#include "split/piece_naming.h"

Verification VerifySeries(const std::string& file, const ProgressHook& progress) {
  const bool manifestGiven = file.ends_with(ManifestEnding);
  if (!manifestGiven && !IsFirstPieceName(file)) {
    return {"neither a first piece (.001) nor a manifest (.sha256): " + file, {}, {}};
  }
  const std::string basePath =
      manifestGiven ? file.substr(0, file.size() - ManifestEnding.size()) : BasePathOf(file);
  const Manifest manifest = ReadManifest(basePath);
  if (!manifest.Unusable.empty()) {
    return {manifest.Unusable, {}, {}};
  }
  PieceCheck check = CheckPieces(basePath, LookUpPieceNames(basePath), manifest, progress);
  std::string summary = CheckSummary(check, basePath);
  return {{}, std::move(check.Faults), std::move(summary)};
}

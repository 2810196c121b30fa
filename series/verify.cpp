#include "series/verify.h"

#include "fileio/file_record.h"
#include "series/manifest.h"
#include "series/piece_check.h"
#include "series/piece_series.h"
#include "series/recovery_series.h"
#include "split/piece_naming.h"

namespace {

Verification FromRecovery(const std::string& basePath, const ProgressHook& progress) {
  RecoveryCheck check = CheckWithRecovery(basePath, progress);
  return {std::move(check.Refusal), std::move(check.Faults), std::move(check.Summary)};
}

}  // namespace

Verification VerifySeries(const std::string& file, const ProgressHook& progress) {
  if (const auto base = BaseOfRecoveryFile(file)) {
    return FromRecovery(*base, progress);
  }
  const bool manifestGiven = file.ends_with(ManifestEnding);
  if (!manifestGiven && !IsFirstPieceName(file)) {
    return {
        "neither a first piece (.001), a manifest (.sha256) nor a recovery file (.par2): " + file,
        {},
        {}};
  }
  const std::string basePath =
      manifestGiven ? file.substr(0, file.size() - ManifestEnding.size()) : BasePathOf(file);
  // Without a manifest, the recovery files check the pieces.
  if (!manifestGiven && !NameTaken(ManifestPathOf(basePath)) && HasRecoveryFiles(basePath)) {
    return FromRecovery(basePath, progress);
  }
  const Manifest manifest = ReadManifest(basePath);
  if (!manifest.Unusable.empty()) {
    return {manifest.Unusable, {}, {}};
  }
  PieceCheck check = CheckPieces(basePath, LookUpPieceNames(basePath), manifest, progress);
  std::string summary = CheckSummary(check, basePath);
  return {{}, std::move(check.Faults), std::move(summary)};
}

#include "join/join_engine.h"

#include <cstdint>
#include <limits>
#include <optional>

#include "fileio/closed_on_exit.h"
#include "fileio/counted_copy.h"
#include "fileio/output_access.h"
#include "fileio/output_file.h"
#include "fileio/path_names.h"
#include "split/piece_naming.h"

namespace {

// The bytes of the pieces that the run will find, for the progress total.
std::uint64_t SeriesBytes(const JoinState& state) {
  std::uint64_t total = 0;
  for (int number = 1; number <= MaxPieceNumber; ++number) {
    const auto size = FileSizeAt(BasedPiecePath(state.BasePath, number));
    if (!size) {
      break;
    }
    total += *size;
  }
  return total;
}

// The first piece of the series that the target name leads to: emptying the
// target would destroy that piece.
std::optional<std::string> PieceThatIsTheTarget(const JoinState& state) {
  if (!FileExists(state.TargetPath)) {
    return std::nullopt;  // no file there for a piece to be
  }
  for (int number = 1; number <= MaxPieceNumber; ++number) {
    std::string piecePath = BasedPiecePath(state.BasePath, number);
    if (!FileExists(piecePath)) {
      break;
    }
    if (IsSameFile(piecePath, state.TargetPath)) {
      return piecePath;
    }
  }
  return std::nullopt;
}

// Why the target name may not be written, if it may not.
std::optional<std::string> TargetRefusal(const JoinState& state) {
  const OutputObstacle obstacle = ObstacleAt(state.TargetPath, nullptr);
  const std::string name = FileNameOf(state.TargetPath);
  // Creating would fail on a link anyway; the user is told why instead.
  if (obstacle == OutputObstacle::SymbolicLink) {
    return NotOverwrittenText(obstacle, "target name", name);
  }
  if (const auto piece = PieceThatIsTheTarget(state)) {
    return "target name is one of the pieces, not overwritten (" + name + " is " +
           FileNameOf(*piece) + ")";
  }
  if (obstacle != OutputObstacle::None) {
    return NotOverwrittenText(obstacle, "target name", name);
  }
  return std::nullopt;
}

// A file that takes the place of an existing target only when the run
// completes; however else the run ends, the file is removed, while its name
// still leads to it.
class Replacement {
 public:
  explicit Replacement(FileRecord& record) : record_(record) {}
  ~Replacement() {
    if (pending_) {
      RemoveOwnName(record_);
      record_ = FileRecord();
    }
  }
  Replacement(const Replacement&) = delete;
  Replacement& operator=(const Replacement&) = delete;

  // Creates the file beside target; NoRoom when the disk takes none.
  OutputObstacle Create(const std::string& target, unsigned permissions) {
    const OutputObstacle obstacle = CreateOutputBeside(record_, target, permissions);
    pending_ = obstacle == OutputObstacle::None;
    return obstacle;
  }

  // Puts the complete file in place of target and closes it.
  void Commit(const std::string& target) {
    ReplaceWith(record_, target);
    pending_ = false;
    CloseFile(record_);
  }

 private:
  FileRecord& record_;
  bool pending_ = false;  // created and not yet in place
};

constexpr const char* NoRoomText = "Destination drive full or not ready";

}  // namespace

bool IsFirstPieceName(std::string_view path) {
  return path.ends_with(".001");
}

void ChooseFirstPiece(JoinState& state, const std::string& path) {
  state.PiecePath = path;
  state.BasePath = BasePathOf(path);
  state.TargetPath = state.BasePath + ".xxx";
  state.FileChosen = true;
}

RunOutcome JoinFiles(JoinState& state, const JoinOperations& window) {
  const ClosedOnExit closed(state.TargetFile, state.PieceFile);
  Replacement replacement(state.TargetFile);
  OpenMode = AccessMode::ReadOnly;
  int pieceNumber = 1;
  // Always from the first piece: a Start after a failure would otherwise go
  // on from the piece that failed, and the rebuilt file would lack the rest.
  state.PiecePath = BasedPiecePath(state.BasePath, pieceNumber);
  AssignPath(state.PieceFile, state.PiecePath);
  // Two tests, no third: an existing ".ZZZ" is replaced.
  if (FileExists(state.TargetPath)) {
    state.TargetPath = state.BasePath + ".YYY";
    if (FileExists(state.TargetPath)) {
      state.TargetPath = state.BasePath + ".ZZZ";
    }
  }
  if (const auto refusal = TargetRefusal(state)) {
    return EndWithNotice(window.ShowNotice, *refusal, RunOutcome::Refused);
  }
  AssignPath(state.TargetFile, state.TargetPath);
  // The piece first, so that a missing first piece leaves no target behind.
  OpenExisting(state.PieceFile);
  const unsigned permissions = OutputAccess::Of(state.PieceFile).CreationBits();
  // Only a ".ZZZ" can be there already; it stays as it is unless the run
  // completes.
  const bool replacing = FileExists(state.TargetPath);
  const OutputObstacle obstacle = replacing ? replacement.Create(state.TargetPath, permissions)
                                            : CreateNewOutput(state.TargetFile, permissions);
  // The files are closed before the notice; but a file that replaces the
  // target stays open until it is removed, for only then can its name be
  // seen to lead to it still.
  const auto endWith = [&](const std::string& notice, RunOutcome outcome) {
    return replacing ? EndWithNotice(window.ShowNotice, notice, outcome, state.PieceFile)
                     : EndWithNotice(window.ShowNotice, notice, outcome, state.PieceFile,
                                     state.TargetFile);
  };
  if (obstacle == OutputObstacle::NoRoom) {
    state.FileChosen = false;
    return endWith(NoRoomText, RunOutcome::DiskFull);
  }
  if (obstacle != OutputObstacle::None) {
    return endWith(NotOverwrittenText(obstacle, "target name", FileNameOf(state.TargetPath)),
                   RunOutcome::Refused);
  }

  ProgressTally tally(window.Progress, window.Progress ? SeriesBytes(state) : 0);
  for (;;) {
    // A piece name may lead to the target itself (a link made before the
    // target existed): copying it would feed the target its own bytes.
    if (IsSameFile(state.PieceFile, state.TargetFile)) {
      return endWith(
          "piece is the target file itself, not joined (" + FileNameOf(state.PiecePath) + ")",
          RunOutcome::Refused);
    }
    const CopyOutcome copied = CopyCounted(state.PieceFile, state.TargetFile,
                                           std::numeric_limits<std::uint64_t>::max(), tally);
    if (copied.end == CopyEnd::TargetFull) {
      state.FileChosen = false;
      return endWith(NoRoomText, RunOutcome::DiskFull);
    }
    CloseFile(state.PieceFile);
    ++pieceNumber;
    state.PiecePath = BasedPiecePath(state.BasePath, pieceNumber);
    // Past 999 every number has the one name ".max": the series ends there.
    if (pieceNumber > MaxPieceNumber || !FileExists(state.PiecePath)) {
      break;
    }
    AssignPath(state.PieceFile, state.PiecePath);
    OpenExisting(state.PieceFile);
  }
  tally.Finish();
  if (replacing) {
    replacement.Commit(state.TargetPath);
  } else {
    CloseFile(state.TargetFile);
  }
  window.SetFirstPieceText("select a new file");
  state.FileChosen = false;
  return RunOutcome::Completed;
}

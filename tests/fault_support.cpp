#include "tests/fault_support.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>

#include "checksum/checksum_engine.h"
#include "compare/compare_engine.h"
#include "fileio/path_names.h"
#include "join/join_engine.h"
#include "split/piece_naming.h"
#include "split/split_engine.h"
#include "testsupport/temp_dir.h"
#include "vocabulary/failure.h"

namespace fs = std::filesystem;

namespace {

std::string NameOf(RunOutcome outcome) {
  switch (outcome) {
    case RunOutcome::Completed:
      return "Completed";
    case RunOutcome::DiskFull:
      return "DiskFull";
    case RunOutcome::Refused:
      return "Refused";
    case RunOutcome::Incomplete:
      return "Incomplete";
  }
  return "?";
}

// Runs run, which fills in the result and the notices; a failure replaces
// the result by its code and text.
template <typename Run>
Seen Watched(Run run) {
  Seen seen;
  try {
    run(seen);
  } catch (const IoFailure& failure) {
    seen.result.clear();
    seen.failureCode = failure.Code();
    seen.failureText = failure.Text();
    seen.failedFile = FileNameOf(failure.Path());
  } catch (const Failure& failure) {
    seen.result.clear();
    seen.failureText = failure.Text();
  }
  return seen;
}

std::function<void(const std::string&)> NoticesInto(Seen& seen) {
  return [&seen](const std::string& text) { seen.notices.push_back(text); };
}

// Fields end with a NUL, which no text of the program holds.
std::string Serialized(const Seen& seen) {
  std::string bytes;
  for (const std::string& field :
       {seen.result, std::to_string(seen.failureCode), seen.failureText, seen.failedFile}) {
    bytes += field + '\0';
  }
  for (const std::string& notice : seen.notices) {
    bytes += notice + '\0';
  }
  return bytes;
}

Seen Parsed(const std::string& bytes) {
  std::vector<std::string> fields;
  for (std::size_t start = 0; start < bytes.size();) {
    const std::size_t end = bytes.find('\0', start);
    fields.push_back(bytes.substr(start, end - start));
    start = end + 1;
  }
  if (fields.size() < 4) {
    ADD_FAILURE() << "the child told too little";
    return {};
  }
  Seen seen = EndedWith(fields[0], {fields.begin() + 4, fields.end()});
  seen.failureCode = std::stoi(fields[1]);
  seen.failureText = fields[2];
  seen.failedFile = fields[3];
  return seen;
}

// The standard library's hash: made in its own, optimised build, so that
// the snapshots of large files cost little under the sanitizers too.
std::uint64_t HashOf(const std::string& bytes) {
  return std::hash<std::string>{}(bytes);
}

}  // namespace

void PrintTo(const Seen& seen, std::ostream* out) {
  *out << "{result \"" << seen.result << "\", failure " << seen.failureCode << " \""
       << seen.failureText << "\" of \"" << seen.failedFile << "\", notices";
  for (const std::string& notice : seen.notices) {
    *out << " \"" << notice << "\"";
  }
  *out << "}";
}

Seen EndedWith(std::string result, std::vector<std::string> notices) {
  Seen seen;
  seen.result = std::move(result);
  seen.notices = std::move(notices);
  return seen;
}

Seen FailedWith(int code) {
  Seen seen;
  seen.failureCode = code;
  seen.failureText = IoFailureText(code);
  return seen;
}

Seen ChangedWhileRead(const std::string& name) {
  Seen seen;
  seen.failureText = name + " changed while it was read";
  return seen;
}

Seen RunSplit(const std::string& source, std::uint32_t sizeKiB, const ProgressHook& progress) {
  return Watched([&](Seen& seen) {
    SplitState state;
    state.FileChosen = true;
    state.SourcePath = source;
    state.SplitFileSize = sizeKiB;
    seen.result = NameOf(SplitFile(state, {NoticesInto(seen), progress}));
  });
}

Seen RunJoin(const std::string& firstPiece, const ProgressHook& progress) {
  return Watched([&](Seen& seen) {
    JoinState state;
    state.PiecePath = firstPiece;
    state.BasePath = BasePathOf(firstPiece);
    state.TargetPath = state.BasePath + ".xxx";
    state.FileChosen = true;
    seen.result =
        NameOf(JoinFiles(state, {NoticesInto(seen), [](const std::string&) {}, progress}));
  });
}

Seen RunCompare(const std::string& file1, const std::string& file2) {
  return Watched([&](Seen& seen) {
    CompareState state;
    state.File1Path = file1;
    state.File2Path = file2;
    state.File1Chosen = state.File2Chosen = true;
    seen.result = CompareOutcomeText(CompareFiles(state));
  });
}

Seen RunChecksum(const std::string& file) {
  return Watched([&](Seen& seen) {
    ChecksumState state;
    state.FileChosen = true;
    state.FilePath = file;
    seen.result = std::to_string(ComputeChecksum(state));
  });
}

std::optional<Seen> SeenInChild(const std::function<Seen()>& run, bool unprivileged) {
  return RunningChild(run, unprivileged ? std::optional(Nobody) : std::nullopt).Wait();
}

std::optional<Seen> SeenInChild(const std::function<Seen()>& run, const Identity& identity) {
  return RunningChild(run, identity).Wait();
}

RunningChild::RunningChild(const std::function<Seen()>& run,
                           const std::optional<Identity>& identity) {
  int pipeEnds[2];
  if (::pipe(pipeEnds) != 0) {
    ADD_FAILURE() << "pipe failed";
    return;
  }
  child_ = ::fork();
  if (child_ == 0) {
    ::alarm(WatchdogSeconds);
    ::close(pipeEnds[0]);
    if (identity && !BecomeUser(*identity)) {
      ::_exit(CannotDropPrivileges);
    }
    ::_exit(WriteAll(pipeEnds[1], Serialized(run())) ? 0 : 1);
  }
  ::close(pipeEnds[1]);
  fromChild_ = pipeEnds[0];
  if (child_ < 0) {
    ADD_FAILURE() << "fork failed";
  }
}

RunningChild::~RunningChild() {
  if (child_ > 0) {
    (void)Wait();
  }
  if (fromChild_ >= 0) {
    ::close(fromChild_);
  }
}

std::optional<Seen> RunningChild::Wait() {
  if (child_ <= 0) {
    return Seen{};
  }
  // Read to the end first: a child whose answer fills the pipe waits for it.
  std::string bytes;
  char chunk[4096];
  for (ssize_t got; (got = ::read(fromChild_, chunk, sizeof chunk)) > 0;) {
    bytes.append(chunk, static_cast<std::size_t>(got));
  }
  int status = 0;
  while (::waitpid(child_, &status, 0) < 0 && errno == EINTR) {
  }
  child_ = -1;
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  if (code == CannotDropPrivileges) {
    return std::nullopt;
  }
  if (code != 0) {
    ADD_FAILURE() << "the run did not end within " << WatchdogSeconds
                  << " s or its process died (status " << code << ")";
    return Seen{};
  }
  return Parsed(bytes);
}

Snapshot SnapshotOf(const std::string& dir) {
  Snapshot snapshot;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    EntryMark mark;
    const fs::file_status status = entry.symlink_status();
    std::string bytes;
    if (fs::is_symlink(status)) {
      mark.kind = 'l';
      bytes = fs::read_symlink(entry.path()).string();
    } else if (fs::is_directory(status)) {
      mark.kind = 'd';
    } else if (fs::is_regular_file(status)) {
      bytes = ReadFileBytes(entry.path().string());
    } else {
      mark.kind = 'o';
    }
    mark.size = static_cast<std::int64_t>(bytes.size());
    mark.hash = HashOf(bytes);
    // Lexically: a link that loops has no canonical path.
    snapshot[entry.path().lexically_relative(dir).string()] = mark;
  }
  return snapshot;
}

std::set<std::string> ChangedEntries(const Snapshot& before, const Snapshot& after) {
  std::set<std::string> changed;
  for (const auto& [name, mark] : before) {
    const auto now = after.find(name);
    if (now == after.end() || now->second != mark) {
      changed.insert(name);
    }
  }
  for (const auto& [name, mark] : after) {
    if (!before.contains(name)) {
      changed.insert(name);
    }
  }
  return changed;
}

bool MakeNodeLike(const std::string& device, unsigned kind, const std::string& path,
                  std::string& whyNot) {
  struct stat info {};
  if (::stat(device.c_str(), &info) != 0 || ::mknod(path.c_str(), kind | 0600, info.st_rdev) != 0) {
    whyNot = std::strerror(errno);
    return false;
  }
  const int descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
  if (descriptor < 0) {
    whyNot = std::string("the node cannot be opened here: ") + std::strerror(errno);
    return false;
  }
  ::close(descriptor);
  return true;
}

std::optional<ReadOnlyView> ReadOnlyView::Of(const std::string& dir, std::string& whyNot) {
  auto point = MountPoint::Make(whyNot);
  if (!point) {
    return std::nullopt;
  }
  if (::mount(dir.c_str(), point->Path().c_str(), nullptr, MS_BIND, nullptr) != 0) {
    whyNot = std::string("bind mount: ") + std::strerror(errno);
    return std::nullopt;
  }
  ReadOnlyView view(std::move(*point));
  if (::mount(nullptr, view.point_.Path().c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY,
              nullptr) != 0) {
    whyNot = std::string("remount read-only: ") + std::strerror(errno);
    return std::nullopt;
  }
  return view;
}

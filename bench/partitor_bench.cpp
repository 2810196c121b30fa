// Runs one operation of the program on given files, for the bench scripts to
// time against the system's own tools.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "checksum_engine.h"
#include "compare_engine.h"
#include "copy_bytes.h"
#include "failure.h"
#include "file_record.h"
#include "split_engine.h"

namespace {

using Arguments = std::vector<std::string>;

void Read(const Arguments& paths) {
  FileRecord source;
  AssignPath(source, paths[0]);
  OpenMode = AccessMode::ReadOnly;
  OpenExisting(source);
  unsigned char buffer[BlockSize];
  while (ReadBlock(source, buffer, BlockSize) == BlockSize) {
  }
  CloseFile(source);
}

void Copy(const Arguments& paths) {
  FileRecord source, target;
  AssignPath(source, paths[0]);
  AssignPath(target, paths[1]);
  OpenMode = AccessMode::ReadOnly;
  OpenExisting(source);
  CreateOrTruncate(target);
  CopyBytes(source, target, std::numeric_limits<std::uint64_t>::max());
  CloseFile(source);
  CloseFile(target);
}

void Compare(const Arguments& paths) {
  CompareState state;
  state.File1Path = paths[0];
  state.File2Path = paths[1];
  std::puts(CompareOutcomeText(CompareFiles(state)).c_str());
}

void Checksum(const Arguments& paths) {
  ChecksumState state;
  state.FilePath = paths[0];
  std::printf("%u\n", ComputeChecksum(state));
}

// Pieces of 1400 KiB beside the source; a run that does not complete fails.
void Split(const Arguments& paths) {
  SplitState state;
  state.SourcePath = paths[0];
  const SplitOperations window{
      [](const std::string& notice) { std::fprintf(stderr, "%s\n", notice.c_str()); }, {}};
  if (SplitFile(state, window) != RunOutcome::Completed) {
    std::exit(1);
  }
}

struct Operation {
  std::string_view name;
  std::size_t pathCount;
  std::function<void(const Arguments&)> run;
};

const Operation Operations[] = {
    {"read", 1, Read},         {"copy", 2, Copy},   {"compare", 2, Compare},
    {"checksum", 1, Checksum}, {"split", 1, Split},
};

}  // namespace

int main(int argc, char** argv) {
  const Arguments arguments(argv + 1, argv + argc);
  for (const Operation& operation : Operations) {
    if (!arguments.empty() && arguments[0] == operation.name &&
        arguments.size() == operation.pathCount + 1) {
      try {
        operation.run(Arguments(arguments.begin() + 1, arguments.end()));
        return 0;
      } catch (const Failure& failure) {
        std::fprintf(stderr, "partitor_bench: %s.\n", failure.Text().c_str());
        return 1;
      }
    }
  }
  std::fputs(
      "usage: partitor_bench read FILE | copy FILE COPY | compare FILE1 FILE2 | checksum FILE | "
      "split FILE\n",
      stderr);
  return 2;
}

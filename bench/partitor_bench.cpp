// Runs one operation of the file layer on given files, for the bench script to
// time against cat. The engines are timed through partitor-cli (bench/run).

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "fileio/copy_bytes.h"
#include "vocabulary/failure.h"
#include "fileio/file_record.h"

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

struct Operation {
  std::string_view name;
  std::size_t pathCount;
  std::function<void(const Arguments&)> run;
};

const Operation Operations[] = {
    {"read", 1, Read},
    {"copy", 2, Copy},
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
  std::fputs("usage: partitor_bench read FILE | copy FILE COPY\n", stderr);
  return 2;
}

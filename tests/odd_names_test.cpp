// Names a user may have: every byte but "/" and NUL can be in a file name,
// and a path can be far longer than one name.

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <set>
#include <string>

#include "fileio/path_names.h"
#include "split/piece_naming.h"
#include "tests/fault_support.h"
#include "testsupport/temp_dir.h"
#include "vocabulary/progress.h"

namespace {

TEST(OddNames, SplitJoinCompareAndChecksumRoundTrip) {
  const std::string deep = std::string(200, 'a') + "/" + std::string(200, 'b') + "/";
  const struct {
    const char* name;
    std::string source;  // relative to a fresh directory
  } rows[] = {
      {"spaces", "my holiday  photos .tar"},
      {"quotes", "it's a \"quoted\" name.dat"},
      {"newlines", "first line\nsecond line\n.dat"},
      {"bytes that are no UTF-8", "bad \xff\xfe\xc3 bytes.\x80\x81"},
      {"backslashes and a drive letter", "C:\\DATA\\REPORT.DOC"},
      {"a leading dash and no extension", "-rf"},
      {"a path of over 255 bytes", deep + "file.bin"},
      // The piece and target names are then exactly 255 bytes long.
      {"a name of 255 bytes", std::string(251, 'n') + ".bin"},
      // Nothing is ever cut: a cut at 255 bytes would end inside it.
      {"a four-byte UTF-8 character up to the 255th byte of the names",
       std::string(247, 'n') + "\xF0\x9F\x98\x80.bin"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    const std::string source = dir / row.source;
    std::filesystem::create_directories(std::filesystem::path(source).parent_path());
    const std::string bytes = PatternBytes(2500);
    WriteFileBytes(source, bytes);
    WriteFileBytes(dir / "notes.txt", "an unrelated file");
    const Snapshot before = SnapshotOf(dir.Path());

    EXPECT_EQ(RunSplit(source, 1), EndedWith("Completed"));
    const std::string firstPiece = SourcePiecePath(source, 1);
    EXPECT_EQ(RunJoin(firstPiece), EndedWith("Completed"));
    const std::string target = BasePathOf(firstPiece) + ".xxx";
    EXPECT_EQ(ReadFileBytes(target), bytes);
    EXPECT_EQ(RunCompare(source, target), EndedWith("files are equal"));
    EXPECT_EQ(RunChecksum(target), RunChecksum(source));

    std::set<std::string> outputs;
    for (const std::string& path :
         {firstPiece, SourcePiecePath(source, 2), SourcePiecePath(source, 3), target}) {
      outputs.insert(path.substr(dir.Path().size() + 1));
    }
    EXPECT_EQ(ChangedEntries(before, SnapshotOf(dir.Path())), outputs);
  }
}

TEST(OddNames, APieceNameOverTheSystemsLimitFailsBeforeAnyByteIsCopied) {
  // The sources' names fit in 255 bytes; their pieces' would take 257,
  // never cut to fit, not even between the bytes of one character.
  for (const std::string& name :
       {std::string(253, 'n') + ".b", std::string(249, 'n') + "\xF0\x9F\x98\x80.b"}) {
    SCOPED_TRACE(name.size());
    TempDir dir;
    const std::string source = dir / name;
    WriteFileBytes(source, PatternBytes(ProgressStep + 2500));
    const Snapshot before = SnapshotOf(dir.Path());
    const Seen seen = RunSplit(source, 4096, [](std::uint64_t done, std::uint64_t) {
      if (done != 0) {
        ADD_FAILURE() << "copied";
      }
    });
    EXPECT_EQ(seen.failureText, "Invalid filename");
    EXPECT_EQ(FileNameOf(seen.failedFile), FileNameOf(SourcePiecePath(source, 1)));
    EXPECT_EQ(ChangedEntries(before, SnapshotOf(dir.Path())), std::set<std::string>{});
  }
}

}  // namespace

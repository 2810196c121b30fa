#include "app/help_text.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "testsupport/temp_dir.h"
#include "testsupport/unprivileged.h"

namespace {

TEST(WithPairedLineEnds, MakesEveryLineEndAPairAndStopsAtNul) {
  struct Row {
    const char* name;
    std::string bytes;
    std::string expected;
  };
  const Row rows[] = {
      {"pairs stay", "a\r\nb\r\n", "a\r\nb\r\n"},
      {"lone CR", "a\rb\r", "a\r\nb\r\n"},
      {"lone LF", "a\nb\n", "a\r\nb\r\n"},
      {"mixed", "a\r\nb\rc\nd", "a\r\nb\r\nc\r\nd"},
      {"LF then CR is two ends", "a\n\rb", "a\r\n\r\nb"},
      {"blank lines", "\n\n\r\r", "\r\n\r\n\r\n\r\n"},
      {"NUL in the middle", std::string("ab\0cd\nef", 8), "ab"},
      {"NUL first", std::string("\0abc", 4), ""},
      {"empty", "", ""},
      {"other bytes unchanged", "\t\x7f\xc3\xa9\xff", "\t\x7f\xc3\xa9\xff"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(WithPairedLineEnds(row.bytes), row.expected);
  }
}

TEST(ReadHelpText, LoadsFilesUpToTheLimitAndRefusesLarger) {
  struct Row {
    const char* name;
    std::string bytes;
    std::string expected;  // empty: too large
  };
  const std::string limit(MaxHelpBytes, 'x');
  const Row rows[] = {
      {"empty file", "", ""},
      {"line feeds", "one\ntwo\n", "one\r\ntwo\r\n"},
      {"exactly the limit", limit, limit},
      {"one byte over", limit + "x", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    WriteFileBytes(dir / HelpFileName, row.bytes);
    if (row.bytes.size() > MaxHelpBytes) {
      try {
        ReadHelpText(dir / HelpFileName);
        ADD_FAILURE() << "no failure";
      } catch (const HelpTextTooLarge& failure) {
        EXPECT_EQ(failure.Text(), "Text greater than 32K");
      }
    } else {
      EXPECT_EQ(ReadHelpText(dir / HelpFileName), row.expected);
    }
  }
}

TEST(ReadHelpText, NoRegularFileGivesTheMissingText) {
  TempDir dir;
  EXPECT_EQ(ReadHelpText(dir / HelpFileName), MissingHelpText);
  ASSERT_EQ(::mkdir((dir / HelpFileName).c_str(), 0755), 0);
  EXPECT_EQ(ReadHelpText(dir / HelpFileName), MissingHelpText);
  EXPECT_EQ(std::string(MissingHelpText),
            "The required helpfile \"help.txt\" does not exist\rtherefore no help for this "
            "program will be available");
}

TEST(FindHelpFile, TakesTheInstalledOneThenTheOneBesideTheProgramThenTheCurrentDirectorys) {
  enum Place { Installed, Beside, Current };
  struct Row {
    const char* name;
    bool installed, beside, installedIsDirectory;
    Place expected;
  };
  const Row rows[] = {
      {"both", true, true, false, Installed},
      {"installed only", true, false, false, Installed},
      {"beside only (the build tree)", false, true, false, Beside},
      {"neither", false, false, false, Current},
      {"a directory where the installed one would be", false, true, true, Beside},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir prefix;
    const std::string places[] = {prefix / "bin/" PARTITOR_HELP_FROM_PROGRAM "/help.txt",
                                  prefix / "bin/help.txt", HelpFileName};
    std::filesystem::create_directories(prefix / "bin/" PARTITOR_HELP_FROM_PROGRAM);
    if (row.installed) {
      WriteFileBytes(places[Installed], "help");
    }
    if (row.installedIsDirectory) {
      ASSERT_EQ(::mkdir(places[Installed].c_str(), 0755), 0);
    }
    if (row.beside) {
      WriteFileBytes(places[Beside], "help");
    }
    EXPECT_EQ(FindHelpFile(prefix / "bin"), places[row.expected]);
  }
  // No program directory: the current directory's alone.
  EXPECT_EQ(FindHelpFile(""), HelpFileName);
}

TEST(ReadHelpText, AFileThatCannotBeOpenedFailsWithItsName) {
  TempDir dir;
  ASSERT_EQ(::chmod(dir.Path().c_str(), 0755), 0);
  WriteFileBytes(dir / HelpFileName, "secret");
  ASSERT_EQ(::chmod((dir / HelpFileName).c_str(), 0), 0);
  const int outcome = RunUnprivileged([&] {
    if (::chdir(dir.Path().c_str()) != 0) {
      return 2;
    }
    try {
      ReadHelpText(HelpFileName);
    } catch (const HelpFileNotReadable& failure) {
      return failure.Text() == "Cannot open file help.txt" ? 0 : 3;
    }
    return 4;
  });
  if (outcome == CannotDropPrivileges) {
    GTEST_SKIP() << "cannot run a child without root rights";
  }
  EXPECT_EQ(outcome, 0);
}

}  // namespace

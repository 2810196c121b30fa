#include "app/command_line.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <sstream>

namespace {

TEST(ReadCommandLine, TakesTheFilesMadeAbsoluteOrEndsWithAStatus) {
  char* here = ::getcwd(nullptr, 0);
  const std::string cwd = here;
  std::free(here);
  const std::string tryHelp = "\nTry 'partitor --help' for more information.\n";
  struct Row {
    const char* name;
    std::vector<const char*> args;
    std::vector<std::string> files;
    std::optional<int> status;
    std::string err;
    std::string out = "";  // how standard output begins
  };
  const Row rows[] = {
      {"nothing", {}, {}, std::nullopt, ""},
      {"one relative name", {"a.bin"}, {cwd + "/a.bin"}, std::nullopt, ""},
      {"an absolute name stays", {"/x/y.001"}, {"/x/y.001"}, std::nullopt, ""},
      {"two names", {"a", "../b"}, {cwd + "/a", cwd + "/../b"}, std::nullopt, ""},
      {"a lone dash is a name", {"-"}, {cwd + "/-"}, std::nullopt, ""},
      {"-- before a name with a dash",
       {"--", "-a", "--help"},
       {cwd + "/-a", cwd + "/--help"},
       std::nullopt,
       ""},
      // As a file manager hands them over: the main window tells.
      {"three names", {"a", "b", "c"}, {cwd + "/a", cwd + "/b", cwd + "/c"}, std::nullopt, ""},
      {"an unknown option",
       {"a", "--size"},
       {},
       2,
       "partitor: unrecognized option '--size'" + tryHelp},
      {"a Qt option",
       {"-platform", "xcb"},
       {},
       2,
       "partitor: unrecognized option '-platform'" + tryHelp},
      {"help", {"a", "--help"}, {}, 0, "", "Usage: partitor [FILE | FIRST.001 | FILE1 FILE2]\n"},
      {"version", {"--version"}, {}, 0, "", "partitor 1.2\nCopyright (C) 2026 The Partitor"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<const char*> argv{"partitor"};
    argv.insert(argv.end(), row.args.begin(), row.args.end());
    std::ostringstream out, err;
    const CommandLine given = ReadCommandLine(static_cast<int>(argv.size()), argv.data(), out, err);
    EXPECT_EQ(given.ExitStatus, row.status);
    EXPECT_EQ(err.str(), row.err);
    if (row.status) {
      EXPECT_TRUE(given.Files.empty());
    } else {
      EXPECT_EQ(given.Files, row.files);
    }
    EXPECT_TRUE(out.str().starts_with(row.out)) << out.str();
    if (row.out.empty()) {
      EXPECT_EQ(out.str(), "");
    }
  }
}

}  // namespace

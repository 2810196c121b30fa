#include "fileio/path_names.h"

#include <gtest/gtest.h>

TEST(ChangeExtension, Examples) {
  const struct {
    const char* path;
    const char* extension;
    const char* expected;
  } rows[] = {
      {"/data/report.doc", ".001", "/data/report.001"},
      {"/data.old/report", ".001", "/data.old/report.001"},
      {"REPORT.", ".001", "REPORT.001"},
      {"REPORT", ".001", "REPORT.001"},
      {"/data/archive.gz", ".001", "/data/archive.001"},
      {"/data/archive.html", ".001", "/data/archive.001"},
      // ":" and "\\" are characters of a name, not separators.
      {"/data/backup 12:30.tar", ".001", "/data/backup 12:30.001"},
      {"/data/v1.2:final", ".001", "/data/v1.001"},
      {"A:REPORT.DOC", ".002", "A:REPORT.002"},
      {"C:\\DATA.OLD\\REPORT", ".001", "C:\\DATA.001"},
      {"/data/a\\b", ".001", "/data/a\\b.001"},
      {"/home/user/archive.tar.gz", ".001", "/home/user/archive.tar.001"},
      {"/home/user.d/archive", ".001", "/home/user.d/archive.001"},
      // A name whose only dot leads it is all extension.
      {"/home/user/.profile", ".001", "/home/user/.001"},
      {"", ".001", ".001"},
      {"name.ext", "", "name"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.path);
    EXPECT_EQ(ChangeExtension(row.path, row.extension), row.expected);
  }
}

TEST(ChangeExtension, NeverCutsALongPath) {
  const std::string directory = "/" + std::string(300, 'd');
  EXPECT_EQ(ChangeExtension(directory + "/file.bin", ".001"), directory + "/file.001");
}

TEST(FileNameOf, Examples) {
  const struct {
    const char* path;
    const char* expected;
  } rows[] = {
      {"/home/user/report.doc", "report.doc"},
      {"report.doc", "report.doc"},
      {"/data/backup 12:30.tar", "backup 12:30.tar"},
      {"/data/C:\\DATA\\REPORT.DOC", "C:\\DATA\\REPORT.DOC"},
      {"/home/user/.bashrc", ".bashrc"},
      {"/home/user/", ""},
      {"", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.path);
    EXPECT_EQ(FileNameOf(row.path), row.expected);
  }
}

#include "path_names.h"

#include <gtest/gtest.h>

TEST(ChangeExtension, Examples) {
  const struct {
    const char* path;
    const char* extension;
    const char* expected;
  } rows[] = {
      {"C:\\DATA\\REPORT.DOC", ".001", "C:\\DATA\\REPORT.001"},
      {"C:\\DATA.OLD\\REPORT", ".001", "C:\\DATA.OLD\\REPORT.001"},
      {"REPORT.", ".001", "REPORT.001"},
      {"REPORT", ".001", "REPORT.001"},
      {"A:REPORT.DOC", ".002", "A:REPORT.002"},
      {"C:\\DATA\\ARCHIVE.GZ", ".001", "C:\\DATA\\ARCHIVE.001"},
      {"C:\\DATA\\ARCHIVE.HTML", ".001", "C:\\DATA\\ARCHIVE.001"},
      {"/home/user/archive.tar.gz", ".001", "/home/user/archive.tar.001"},
      {"/home/user.d/archive", ".001", "/home/user.d/archive.001"},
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
      {"C:\\DATA\\REPORT.DOC", "REPORT.DOC"}, {"A:REPORT.DOC", "REPORT.DOC"},
      {"REPORT.DOC", "REPORT.DOC"},           {"/home/user/report.doc", "report.doc"},
      {"/home/user/", ""},                    {"", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.path);
    EXPECT_EQ(FileNameOf(row.path), row.expected);
  }
}

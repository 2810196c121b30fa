#include "vocabulary/failure.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "testsupport/temp_dir.h"

TEST(IoFailure, TextsByCode) {
  const struct {
    int code;
    const char* text;
  } rows[] = {
      {2, "File not found"},     {3, "Invalid filename"},        {4, "Too many open files"},
      {5, "File access denied"}, {15, "Invalid drive"},          {100, "Read beyond end of file"},
      {101, "Disk full"},        {106, "Invalid numeric input"}, {32, "I/O error 32"},
      {103, "I/O error 103"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.code);
    IoFailure failure(row.code);
    EXPECT_EQ(failure.Code(), row.code);
    EXPECT_EQ(failure.Text(), row.text);
    EXPECT_EQ(HasOwnText(row.code), !failure.Text().starts_with("I/O error"));
    EXPECT_EQ(failure.Path(), "");
    EXPECT_EQ(failure.SystemError(), 0);
  }
}

TEST(IoFailure, SystemErrorsKeepTheirMeaning) {
  TempDir dir;
  const struct {
    const char* name;
    int errnoValue;
    std::string path;
    int code;
    std::string text;
  } rows[] = {
      {"missing file", ENOENT, dir / "absent", 2, "File not found"},
      {"missing directory", ENOENT, dir / "no-dir/absent", 3, "Invalid filename"},
      {"file used as directory", ENOTDIR, dir / "f/x", 3, "Invalid filename"},
      {"no free handle", EMFILE, "", 4, "Too many open files"},
      {"system table full", ENFILE, "", 4, "Too many open files"},
      {"refused", EACCES, "", 5, "File access denied"},
      {"read-only file system", EROFS, "", 5, "File access denied"},
      {"a directory", EISDIR, "", 5, "File access denied"},
      // errno numbers that collide with table codes must not take their texts
      {"device failure", EIO, "", EIO, "I/O error 5"},
      {"not a block device", ENOTBLK, "", ENOTBLK, "I/O error 15"},
      {"network down", ENETDOWN, "", ENETDOWN, "I/O error 100"},
      {"name too long", ENAMETOOLONG, "", ENAMETOOLONG, "I/O error 36"},
      {"longer than its file system holds", EFBIG, "", EFBIG,
       "The file system takes no file this large"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const auto failure = IoFailure::FromErrno(row.errnoValue, row.path);
    EXPECT_EQ(failure.Code(), row.code);
    EXPECT_EQ(failure.Text(), row.text);
    // The command line names the file and the system's words; the text
    // stays the table's.
    EXPECT_EQ(failure.Path(), row.path);
    EXPECT_EQ(failure.SystemError(), row.errnoValue);
  }
}

// FAT answers a forbidden character with EPERM, exFAT with ENOENT: told as
// any invalid name, the system's own words kept for the command line.
TEST(IoFailure, ANameTheFileSystemRefusesIsAnInvalidFilename) {
  for (const int errnoValue : {EPERM, ENOENT, EINVAL, EILSEQ}) {
    const auto failure = IoFailure::NameRefused(errnoValue, "stick/a:b");
    EXPECT_EQ(failure.Code(), 3);
    EXPECT_EQ(failure.Text(), "Invalid filename");
    EXPECT_EQ(failure.Path(), "stick/a:b");
    EXPECT_EQ(failure.SystemError(), errnoValue);
  }
}

TEST(Failure, TextsAreCutAt255CharactersNeverInsideACharacter) {
  EXPECT_EQ(Failure(std::string(300, 'x')).Text(), std::string(255, 'x'));
  EXPECT_EQ(Failure(std::string(255, 'y')).Text().size(), 255u);
  // "é" is two bytes; one starting at byte 254 would be split by a plain cut.
  const std::string text = std::string(254, 'a') + "\xC3\xA9" + "tail";
  EXPECT_EQ(Failure(text).Text(), std::string(254, 'a'));
  // Bytes that are no UTF-8 at all are cut where they are, not dropped.
  const std::string garbage = "'" + std::string(300, '\xB0');
  EXPECT_EQ(Failure(garbage).Text(), garbage.substr(0, 255));
}

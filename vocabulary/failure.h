#pragma once

#include <stdexcept>
#include <string>

// Every failure the program can raise. Failures travel as exceptions to the
// one top-level handler, which shows Text() followed by a full stop.
class Failure : public std::exception {
 public:
  // The text is cut to its first 255 characters (never inside a UTF-8
  // sequence).
  explicit Failure(std::string text);
  const std::string& Text() const noexcept { return text_; }
  const char* what() const noexcept override { return text_.c_str(); }

 private:
  std::string text_;
};

// Error codes with a meaning of their own; any other code is a system error
// number passed on unchanged.
namespace ErrorCode {
inline constexpr int FileNotFound = 2;
inline constexpr int PathNotFound = 3;
inline constexpr int TooManyOpenFiles = 4;
inline constexpr int AccessDenied = 5;
inline constexpr int NotOpen = 103;
}  // namespace ErrorCode

// A failed file call.
class IoFailure : public Failure {
 public:
  // A failure with one of the codes above (or of the classic table: 15, 100,
  // 101, 106); the text is the table's.
  explicit IoFailure(int code);

  // A failure from the system's errno on the file at path, mapped to the
  // codes above where the meaning is the same; any other errno keeps its
  // number and reads "I/O error N", never the text of a table code that
  // shares its number. The text never holds the path.
  static IoFailure FromErrno(int errnoValue, const std::string& path);
  // A name that the file system of path refuses (characters it forbids, a
  // length it cannot hold), which errnoValue told: code 3, as for any
  // invalid name.
  static IoFailure NameRefused(int errnoValue, const std::string& path);

  int Code() const noexcept { return code_; }
  // The file of the failed call; empty when the program raised the code
  // itself.
  const std::string& Path() const noexcept { return path_; }
  // The errno behind the failure; 0 when the program raised the code itself.
  int SystemError() const noexcept { return systemError_; }

 private:
  IoFailure(int code, std::string text);
  int code_;
  std::string path_;
  int systemError_ = 0;
};

// A file that was written to while a run read it: what the run made of it
// holds neither its old bytes nor its new ones for sure.
class FileChanged : public Failure {
 public:
  explicit FileChanged(const std::string& path);
};

// The table text for a code: "File not found", ..., "I/O error N".
std::string IoFailureText(int code);

// True when the table has words of its own for the code, not "I/O error N".
bool HasOwnText(int code);

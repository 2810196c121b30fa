#include "vocabulary/failure.h"

#include <sys/stat.h>

#include <cerrno>

namespace {

constexpr std::size_t MaxTextLength = 255;

std::string CutText(std::string text) {
  if (text.size() <= MaxTextLength) {
    return text;
  }
  // Step back over the continuation bytes of the one character the cut would
  // split: at most three, since bytes that are no UTF-8 are cut where they are.
  const auto isContinuation = [&](std::size_t at) {
    return (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80;
  };
  std::size_t end = MaxTextLength;
  while (end > MaxTextLength - 3 && isContinuation(end)) {
    --end;
  }
  text.resize(isContinuation(end) ? MaxTextLength : end);
  return text;
}

std::string Generic(int code) {
  return "I/O error " + std::to_string(code);
}

bool ParentDirectoryExists(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) {
    return true;  // the current directory
  }
  const std::string parent = slash == 0 ? "/" : path.substr(0, slash);
  struct stat info {};
  return ::stat(parent.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The table code with the errno's meaning, or 0 when the table has none.
int TableCodeFor(int errnoValue, const std::string& path) {
  switch (errnoValue) {
    case ENOENT:
      return ParentDirectoryExists(path) ? ErrorCode::FileNotFound : ErrorCode::PathNotFound;
    case ENOTDIR:
      return ErrorCode::PathNotFound;
    case EMFILE:
    case ENFILE:
      return ErrorCode::TooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
      return ErrorCode::AccessDenied;
    default:
      return 0;
  }
}

}  // namespace

Failure::Failure(std::string text) : text_(CutText(std::move(text))) {}

std::string IoFailureText(int code) {
  switch (code) {
    case 2:
      return "File not found";
    case 3:
      return "Invalid filename";
    case 4:
      return "Too many open files";
    case 5:
      return "File access denied";
    case 15:
      return "Invalid drive";
    case 100:
      return "Read beyond end of file";
    case 101:
      return "Disk full";
    case 106:
      return "Invalid numeric input";
    default:
      return Generic(code);
  }
}

FileChanged::FileChanged(const std::string& path)
    : Failure(path.substr(path.find_last_of('/') + 1) + " changed while it was read") {}

IoFailure::IoFailure(int code) : IoFailure(code, IoFailureText(code)) {}

IoFailure::IoFailure(int code, std::string text) : Failure(std::move(text)), code_(code) {}

// A file that reached the largest length its file system holds (FAT's 4 GiB)
// is no I/O fault of the device: the person is told what it is.
constexpr const char* TooLargeText = "The file system takes no file this large";

bool HasOwnText(int code) {
  return IoFailureText(code) != Generic(code);
}

IoFailure IoFailure::FromErrno(int errnoValue, const std::string& path) {
  const int code = TableCodeFor(errnoValue, path);
  IoFailure failure = code != 0             ? IoFailure(code)
                      : errnoValue == EFBIG ? IoFailure(errnoValue, TooLargeText)
                                            : IoFailure(errnoValue, Generic(errnoValue));
  failure.path_ = path;
  failure.systemError_ = errnoValue;
  return failure;
}

IoFailure IoFailure::NameRefused(int errnoValue, const std::string& path) {
  IoFailure failure(ErrorCode::PathNotFound);
  failure.path_ = path;
  failure.systemError_ = errnoValue;
  return failure;
}

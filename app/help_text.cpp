#include "app/help_text.h"

#include <cerrno>
#include <filesystem>
#include <fstream>

#include "fileio/file_record.h"

HelpFileNotReadable::HelpFileNotReadable(std::string_view name)
    : Failure("Cannot open file " + std::string(name)) {}

HelpTextTooLarge::HelpTextTooLarge() : Failure("Text greater than 32K") {}

std::string WithPairedLineEnds(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  for (std::size_t at = 0; at < bytes.size() && bytes[at] != '\0'; ++at) {
    const char byte = bytes[at];
    if (byte == '\r' || byte == '\n') {
      text += "\r\n";
      if (byte == '\r' && at + 1 < bytes.size() && bytes[at + 1] == '\n') {
        ++at;
      }
    } else {
      text += byte;
    }
  }
  return text;
}

std::string RunningProgramDirectory() {
  std::error_code error;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::string() : program.parent_path().string();
}

std::string FindHelpFile(const std::string& programDirectory) {
  if (!programDirectory.empty()) {
    // PARTITOR_HELP_FROM_PROGRAM: the install's help directory, relative to
    // its programs' directory.
    for (const std::string& place :
         {programDirectory + "/" PARTITOR_HELP_FROM_PROGRAM "/", programDirectory + "/"}) {
      if (FileExists(place + HelpFileName)) {
        return place + HelpFileName;
      }
    }
  }
  return HelpFileName;
}

std::string ReadHelpText(const std::string& path) {
  if (!FileExists(path)) {
    return MissingHelpText;
  }
  // The stream reports a refused open as a state, not a throw, so the help's
  // own failure can be raised without catching the file layer's.
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    throw HelpFileNotReadable(path);
  }
  file.seekg(0, std::ios::end);
  const std::streamoff size = file.tellg();
  if (size < 0) {
    throw IoFailure::FromErrno(errno, path);
  }
  if (static_cast<std::size_t>(size) > MaxHelpBytes) {
    throw HelpTextTooLarge();
  }
  file.seekg(0);
  std::string bytes(static_cast<std::size_t>(size), '\0');
  file.read(bytes.data(), size);
  if (file.bad()) {
    throw IoFailure::FromErrno(errno, path);
  }
  bytes.resize(static_cast<std::size_t>(file.gcount()));
  return WithPairedLineEnds(bytes);
}

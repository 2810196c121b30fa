#include "fileio/path_names.h"

std::string ChangeExtension(std::string_view path, std::string_view extension) {
  const auto stop = path.find_last_of("./");
  std::string result(path);
  if (stop != std::string_view::npos && path[stop] == '.') {
    result.resize(stop);
  }
  result += extension;
  return result;
}

std::string FileNameOf(std::string_view path) {
  const auto stop = path.rfind('/');
  return std::string(stop == std::string_view::npos ? path : path.substr(stop + 1));
}

std::string DirectoryOf(std::string_view path) {
  const std::string_view directory = path.substr(0, path.size() - FileNameOf(path).size());
  return directory.empty() ? "." : std::string(directory);
}

std::string LastNameOf(std::string_view path) {
  const auto last = path.find_last_not_of('/');
  if (last == std::string_view::npos) {
    return std::string(path.substr(0, 1));
  }
  return FileNameOf(path.substr(0, last + 1));
}

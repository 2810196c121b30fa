#include "split/piece_naming.h"

#include <filesystem>
#include <system_error>

#include "fileio/path_names.h"
#include "fileio/system_calls.h"

std::string PieceNumberText(int number) {
  if (number < 0) {
    return "min";
  }
  if (number > MaxPieceNumber) {
    return "max";
  }
  const std::string digits = std::to_string(number);
  return std::string(3 - digits.size(), '0') + digits;
}

std::string SourcePiecePath(std::string_view sourcePath, int number) {
  return ChangeExtension(sourcePath, "." + PieceNumberText(number));
}

std::string BasePathOf(std::string_view firstPiecePath) {
  return std::string(firstPiecePath.substr(
      0, firstPiecePath.size() - std::min<std::size_t>(4, firstPiecePath.size())));
}

std::string BasedPiecePath(std::string_view basePath, int number) {
  return std::string(basePath) + "." + PieceNumberText(number);
}

bool IsFirstPieceName(std::string_view path) {
  return path.ends_with(".001");
}

std::optional<PieceNumbers> PieceNumbersListedBeside(std::string_view path) {
  std::error_code problem;
  std::filesystem::directory_iterator entry(DirectoryOf(SystemName(path)), problem);
  PieceNumbers numbers;
  for (; !problem && entry != std::filesystem::directory_iterator(); entry.increment(problem)) {
    std::string name = entry->path().filename().string();
    // FAT drops the dots and spaces that end a name from a lookup.
    name.erase(name.find_last_not_of(". ") + 1);
    const std::size_t dot = name.size() < 4 ? std::string::npos : name.size() - 4;
    if (dot == std::string::npos || name[dot] != '.' ||
        !std::all_of(name.begin() + dot + 1, name.end(),
                     [](char c) { return c >= '0' && c <= '9'; })) {
      continue;
    }
    numbers.set(std::stoul(name.substr(dot + 1)));
  }
  if (problem) {
    return std::nullopt;
  }
  return numbers;
}

bool MayHoldPiece(const std::optional<PieceNumbers>& listed, int number) {
  return !listed || listed->test(static_cast<std::size_t>(number));
}

#include "split/piece_naming.h"

#include "fileio/path_names.h"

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

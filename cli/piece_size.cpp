#include "cli/piece_size.h"

#include <algorithm>

namespace {

// A fraction of G with more decimals than this cannot come to whole KiB.
constexpr std::size_t MostFractionDigits = 20;

std::optional<std::uint64_t> KiBPerUnit(char suffix) {
  switch (suffix) {
    case 'K':
      return 1;
    case 'M':
      return 1024;
    case 'G':
      return 1024 * 1024;
    default:
      return std::nullopt;
  }
}

bool AllDigits(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::optional<std::uint32_t> PieceSizeKiB(std::string_view text) {
  std::uint64_t unit = 1;
  if (!text.empty() && !(text.back() >= '0' && text.back() <= '9')) {
    const auto suffixUnit = KiBPerUnit(text.back());
    if (!suffixUnit) {
      return std::nullopt;
    }
    unit = *suffixUnit;
    text.remove_suffix(1);
  }
  const std::size_t point = text.find('.');
  std::string_view whole = text.substr(0, point);
  std::string_view fraction = point == std::string_view::npos ? "" : text.substr(point + 1);
  if (whole.empty() || !AllDigits(whole) || !AllDigits(fraction) ||
      (point != std::string_view::npos && fraction.empty())) {
    return std::nullopt;
  }
  while (!fraction.empty() && fraction.back() == '0') {
    fraction.remove_suffix(1);
  }
  if (fraction.size() > MostFractionDigits) {
    return std::nullopt;
  }

  std::uint64_t wholeValue = 0;
  for (const char digit : whole) {
    wholeValue = wholeValue * 10 + static_cast<std::uint64_t>(digit - '0');
    if (wholeValue > LargestPieceKiB) {
      return std::nullopt;
    }
  }
  unsigned __int128 fractionValue = 0, scale = 1;
  for (const char digit : fraction) {
    fractionValue = fractionValue * 10 + static_cast<unsigned>(digit - '0');
    scale *= 10;
  }
  const unsigned __int128 fractionKiB = fractionValue * unit;
  if (fractionKiB % scale != 0) {
    return std::nullopt;
  }
  const unsigned __int128 kiB = wholeValue * unit + fractionKiB / scale;
  if (kiB < 1 || kiB > LargestPieceKiB) {
    return std::nullopt;
  }
  return static_cast<std::uint32_t>(kiB);
}

std::string PieceSizeRefusal(std::string_view text) {
  return "invalid piece size '" + std::string(text) + "': give a whole number of KiB from 1 to " +
         std::to_string(LargestPieceKiB) + ", or a size with K, M or G that comes to one";
}

#include "cli/piece_size.h"

#include <algorithm>
#include <utility>

namespace {

using Wide = unsigned __int128;

// More digits than these cannot make a piece size that is taken.
constexpr std::size_t MostWholeDigits = 15, MostFractionDigits = 20;

constexpr std::uint64_t KiB = 1024;

// The bytes of each unit a size may end in, as GNU split reads them: a
// letter, k, m or g in either case, alone or with "iB" for its power of
// 1024, or with "B" for its power of 1000; no unit is KiB.
std::optional<std::uint64_t> BytesPerUnit(std::string_view unit) {
  if (unit.empty()) {
    return KiB;
  }
  constexpr std::string_view Letters = "kmg";
  const char letter = unit.front() >= 'A' && unit.front() <= 'Z'
                          ? static_cast<char>(unit.front() - 'A' + 'a')
                          : unit.front();
  const auto power = Letters.find(letter);
  const std::string_view rest = unit.substr(1);
  if (power == std::string_view::npos || (!rest.empty() && rest != "B" && rest != "iB")) {
    return std::nullopt;
  }
  const std::uint64_t base = rest == "B" ? 1000 : KiB;
  std::uint64_t bytes = base;
  for (std::size_t i = 0; i < power; ++i) {
    bytes *= base;
  }
  return bytes;
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

std::string Quoted(std::string_view text) {
  return "invalid piece size '" + std::string(text) + "': ";
}

std::string Kib(std::uint64_t kiB) {
  return std::to_string(kiB) + "K";
}

std::string ToText(Wide value) {
  std::string digits;
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(value % 10)));
    value /= 10;
  } while (value != 0);
  return digits;
}

}  // namespace

PieceSize ReadPieceSize(std::string_view text) {
  const auto digitsEnd = [&](std::size_t from) {
    return std::find_if_not(text.begin() + static_cast<std::ptrdiff_t>(from), text.end(), IsDigit) -
           text.begin();
  };
  const auto wholeEnd = static_cast<std::size_t>(digitsEnd(0));
  std::size_t numberEnd = wholeEnd;
  std::string_view fraction;
  if (wholeEnd < text.size() && text[wholeEnd] == '.') {
    numberEnd = static_cast<std::size_t>(digitsEnd(wholeEnd + 1));
    fraction = text.substr(wholeEnd + 1, numberEnd - wholeEnd - 1);
  }
  const std::string_view whole = text.substr(0, wholeEnd);
  const auto unitBytes = BytesPerUnit(text.substr(numberEnd));
  const bool dotWithoutDigits = numberEnd > wholeEnd && fraction.empty();
  if (whole.empty() || dotWithoutDigits || !unitBytes) {
    return {std::nullopt, Quoted(text) +
                              "give a number of KiB, or a number with K, KB, KiB, M, MB, MiB, G, "
                              "GB or GiB (k, m, g and kB, mB, gB too), such as 1400, 700K, 64MB "
                              "or 1.5GiB"};
  }
  while (!fraction.empty() && fraction.back() == '0') {
    fraction.remove_suffix(1);
  }
  const std::string tooLarge =
      Quoted(text) + "the largest piece is " + Kib(LargestPieceKiB) + " (4 GiB less 1 KiB)";
  const auto firstDigit = whole.find_first_not_of('0');
  if (firstDigit != std::string_view::npos && whole.size() - firstDigit > MostWholeDigits) {
    return {std::nullopt, tooLarge};
  }
  if (fraction.size() > MostFractionDigits) {
    return {std::nullopt, Quoted(text) + "too many decimals"};
  }
  // The size as an exact fraction of KiB: numerator / denominator.
  Wide numerator = 0, denominator = KiB;
  for (const char digit : whole) {
    numerator = numerator * 10 + static_cast<unsigned>(digit - '0');
  }
  for (const char digit : fraction) {
    numerator = numerator * 10 + static_cast<unsigned>(digit - '0');
    denominator *= 10;
  }
  numerator *= *unitBytes;
  const Wide below = numerator / denominator;
  const bool exact = numerator % denominator == 0;
  if (below > LargestPieceKiB || (below == LargestPieceKiB && !exact)) {
    return {std::nullopt, tooLarge};
  }
  if (below == 0) {
    return {std::nullopt, Quoted(text) + "the smallest piece is 1K"};
  }
  if (!exact) {
    const bool wholeBytes = (numerator * KiB) % denominator == 0;
    const std::string size = wholeBytes ? ToText(numerator * KiB / denominator) + " bytes" : "that";
    return {std::nullopt, Quoted(text) + size +
                              " is no whole number of KiB; the nearest sizes are " +
                              Kib(static_cast<std::uint64_t>(below)) + " and " +
                              Kib(static_cast<std::uint64_t>(below) + 1)};
  }
  return {static_cast<std::uint32_t>(below), {}};
}

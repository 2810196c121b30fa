#include "recovery/set_reading.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <functional>
#include <regex>
#include <span>
#include <string_view>
#include <system_error>

#include "fileio/file_record.h"
#include "fileio/path_names.h"
#include "fileio/worker_pool.h"
#include "recovery/crypto_library.h"
#include "recovery/galois_field.h"
#include "recovery/new_recovery_set.h"
#include "recovery/parallel_tasks.h"
#include "vocabulary/failure.h"

namespace {

constexpr std::string_view Magic{"PAR2\0PKT", 8};
constexpr std::string_view MainType{"PAR 2.0\0Main\0\0\0\0", 16};
constexpr std::string_view FileDescriptionType{"PAR 2.0\0FileDesc", 16};
constexpr std::string_view SliceChecksumType{"PAR 2.0\0IFSC\0\0\0\0", 16};
constexpr std::string_view RecoverySliceType{"PAR 2.0\0RecvSlic", 16};
// No packet but a recovery slice is larger: the checksums of the most
// slices a set may have are 640 KiB.
constexpr std::uint64_t LargestOtherPacket = 4 * 1024 * 1024;
constexpr std::size_t Window = 1024 * 1024;
// Exponents past the field's order would repeat earlier ones.
constexpr std::uint32_t ExponentsInField = 65535;

// Bytes to read packets from, at any position.
struct PacketSource {
  std::uint64_t Size = 0;
  std::function<std::size_t(std::span<std::byte>, std::uint64_t)> ReadAt;
  std::string Path;
};

std::size_t ReadFully(const PacketSource& source, std::span<std::byte> buffer,
                      std::uint64_t offset) {
  std::size_t done = 0;
  while (done < buffer.size()) {
    const std::size_t got = source.ReadAt(buffer.subspan(done), offset + done);
    if (got == 0) {
      break;
    }
    done += got;
  }
  return done;
}

template <typename Number>
Number NumberAt(const std::byte* bytes) {
  Number number = 0;
  for (std::size_t k = 0; k < sizeof(Number); ++k) {
    number |= static_cast<Number>(std::to_integer<unsigned>(bytes[k])) << (8 * k);
  }
  return number;
}

Md5Digest DigestAt(const std::byte* bytes) {
  Md5Digest digest{};
  std::memcpy(digest.data(), bytes, digest.size());
  return digest;
}

bool Is(const std::byte* bytes, std::string_view text) {
  return std::memcmp(bytes, text.data(), text.size()) == 0;
}

// The position of the next magic at or after offset, if any.
std::optional<std::uint64_t> NextMagic(const PacketSource& source, std::uint64_t offset,
                                       std::vector<std::byte>& window) {
  window.resize(Window);
  while (offset + Magic.size() <= source.Size) {
    const std::size_t got = ReadFully(source, window, offset);
    if (got < Magic.size()) {
      return std::nullopt;
    }
    const auto* first = reinterpret_cast<const char*>(window.data());
    const std::string_view seen(first, got);
    if (const auto at = seen.find(Magic); at != std::string_view::npos) {
      return offset + at;
    }
    offset += got - Magic.size() + 1;
  }
  return std::nullopt;
}

// What the packets of every set found hold.
struct Packets {
  struct Of {
    std::vector<std::byte> Main;
    std::map<Md5Digest, std::vector<std::byte>> Descriptions, Checksums;
    std::map<std::uint32_t, std::pair<RecoverySliceAt, std::uint64_t>> Recovery;  // and its bytes
  };
  std::map<Md5Digest, Of> Sets;
  std::optional<Md5Digest> FirstMain;
  // Bytes of packets held, by the readers of every file, and of them by
  // this one.
  std::atomic<std::uint64_t>* Kept = nullptr;
  std::uint64_t KeptHere = 0;
  // Recovery slices passed over, their hashes not yet checked, in the order
  // found.
  struct Unchecked {
    std::uint64_t At, Length;
    Md5Digest Claimed, SetId;
    std::uint32_t Exponent;
  };
  std::vector<Unchecked> Recovery;
  bool Checked = true;  // every packet taken was checked

  // Takes what later's file holds that this one's earlier files do not.
  void Merge(Packets&& later) {
    if (!FirstMain) {
      FirstMain = later.FirstMain;
    }
    for (auto& [id, of] : later.Sets) {
      Of& mine = Sets[id];
      if (mine.Main.empty()) {
        mine.Main = std::move(of.Main);
      }
      mine.Descriptions.merge(of.Descriptions);
      mine.Checksums.merge(of.Checksums);
      mine.Recovery.merge(of.Recovery);
    }
  }
};

// Hostile files full of valid packets hold no more memory than this.
constexpr std::uint64_t MostKept = 64 * 1024 * 1024;

// The MD5 of a packet from its set's id on, header included, as read from
// the source; nothing when the source ends first.
std::optional<Md5Digest> PacketHash(const PacketSource& source, std::uint64_t at,
                                    std::uint64_t length, std::span<const std::byte> header,
                                    std::vector<std::byte>& window, std::vector<std::byte>* kept) {
  Md5 hash;
  hash.Add(header.subspan(32));
  for (std::uint64_t done = PacketHeaderBytes; done < length;) {
    window.resize(std::min<std::uint64_t>(Window, length - done));
    if (ReadFully(source, window, at + done) < window.size()) {
      return std::nullopt;
    }
    hash.Add(window);
    if (kept != nullptr) {
      kept->insert(kept->end(), window.begin(), window.end());
    }
    done += window.size();
  }
  return hash.Finish();
}

// How TakePackets takes a recovery slice: checked as it is read, or passed
// over as if whole, to be checked later (CheckRecovery), which is much the
// most of the work and can be spread over workers.
enum class RecoveryTaking { Checked, Later };

// Takes every whole packet of the source; a damaged one is passed over by
// looking for the next magic from its second byte on.
void TakePackets(const PacketSource& source, Packets& packets, RecoveryTaking taking) {
  std::vector<std::byte> window, packet;
  std::array<std::byte, PacketHeaderBytes> header{};
  for (std::uint64_t offset = 0;;) {
    const auto at = NextMagic(source, offset, window);
    if (!at || ReadFully(source, header, *at) < header.size()) {
      return;
    }
    offset = *at + 1;
    const auto length = NumberAt<std::uint64_t>(header.data() + 8);
    if (length < PacketHeaderBytes || length % 4 != 0 || length > source.Size - *at) {
      continue;
    }
    const Md5Digest claimed = DigestAt(header.data() + 16);
    const Md5Digest setId = DigestAt(header.data() + 32);
    const std::byte* type = header.data() + 48;
    const bool recovery = Is(type, RecoverySliceType);
    if (!recovery && (length > LargestOtherPacket || *packets.Kept + length > MostKept)) {
      continue;
    }
    std::array<std::byte, 4> exponent{};
    if (recovery && (length < PacketHeaderBytes + exponent.size() ||
                     ReadFully(source, exponent, *at + PacketHeaderBytes) < exponent.size())) {
      continue;
    }
    if (recovery && taking == RecoveryTaking::Later) {
      packets.Recovery.push_back(
          {*at, length, claimed, setId, NumberAt<std::uint32_t>(exponent.data())});
      offset = *at + length;
      continue;
    }
    // Only where a recovery slice's data lie is kept.
    packet.clear();
    if (PacketHash(source, *at, length, header, window, recovery ? nullptr : &packet) != claimed) {
      continue;
    }
    offset = *at + length;
    *packets.Kept += packet.size();
    packets.KeptHere += packet.size();
    Packets::Of& of = packets.Sets[setId];
    if (Is(type, MainType)) {
      if (!packets.FirstMain) {
        packets.FirstMain = setId;
      }
      of.Main = packet;
    } else if (Is(type, FileDescriptionType) && packet.size() >= 16) {
      of.Descriptions[DigestAt(packet.data())] = packet;
    } else if (Is(type, SliceChecksumType) && packet.size() >= 16) {
      of.Checksums[DigestAt(packet.data())] = packet;
    } else if (recovery) {
      of.Recovery[NumberAt<std::uint32_t>(exponent.data())] = {
          {source.Path, *at + PacketHeaderBytes + 4}, length - PacketHeaderBytes - 4};
    }
  }
}

// Takes every whole packet of each source, the recovery slices checked on
// workers threads; a source with a recovery slice that is not whole is
// read once more, each packet checked as it is read, as the packets in
// that slice's bytes are then the ones to take.
std::vector<Packets> TakeAllPackets(const std::vector<PacketSource>& sources,
                                    std::atomic<std::uint64_t>& kept, unsigned workers) {
  Crypto();  // before the workers that hash hold the files
  std::vector<Packets> found(sources.size());
  for (Packets& packets : found) {
    packets.Kept = &kept;
  }
  RunTasks(sources.size(), workers,
           [&](std::size_t k) { TakePackets(sources[k], found[k], RecoveryTaking::Later); });
  std::vector<std::pair<std::size_t, std::size_t>> unchecked;  // source, slice
  for (std::size_t k = 0; k < found.size(); ++k) {
    for (std::size_t r = 0; r < found[k].Recovery.size(); ++r) {
      unchecked.emplace_back(k, r);
    }
  }
  std::vector<char> whole(unchecked.size());
  RunTasks(unchecked.size(), workers, [&](std::size_t u) {
    const auto [k, r] = unchecked[u];
    const Packets::Unchecked& slice = found[k].Recovery[r];
    std::array<std::byte, PacketHeaderBytes> header{};
    std::vector<std::byte> window;
    whole[u] =
        ReadFully(sources[k], header, slice.At) == header.size() &&
        PacketHash(sources[k], slice.At, slice.Length, header, window, nullptr) == slice.Claimed;
  });
  for (std::size_t u = 0; u < unchecked.size(); ++u) {
    found[unchecked[u].first].Checked = found[unchecked[u].first].Checked && whole[u] != 0;
  }
  std::vector<std::size_t> again;
  for (std::size_t k = 0; k < found.size(); ++k) {
    Packets& packets = found[k];
    if (!packets.Checked) {
      kept -= packets.KeptHere;
      packets = Packets{};
      packets.Kept = &kept;
      again.push_back(k);
      continue;
    }
    for (const Packets::Unchecked& slice : packets.Recovery) {
      packets.Sets[slice.SetId].Recovery[slice.Exponent] = {
          {sources[k].Path, slice.At + PacketHeaderBytes + 4},
          slice.Length - PacketHeaderBytes - 4};
    }
  }
  RunTasks(again.size(), workers, [&](std::size_t a) {
    TakePackets(sources[again[a]], found[again[a]], RecoveryTaking::Checked);
  });
  return found;
}

bool IsPlainName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\0", 2)) == std::string::npos;
}

// The set of the first main packet, or why there is none to use.
RecoverySetRead SetOf(const Packets& packets) {
  RecoverySetRead read;
  if (!packets.FirstMain) {
    read.Refusal = "no recovery file holds a whole main packet";
    return read;
  }
  read.SetId = *packets.FirstMain;
  const Packets::Of& of = packets.Sets.at(read.SetId);
  const std::vector<std::byte>& main = of.Main;
  if (main.size() < 12) {
    read.Refusal = "the main packet is too short";
    return read;
  }
  read.Set.SliceSize = NumberAt<std::uint64_t>(main.data());
  const auto count = NumberAt<std::uint32_t>(main.data() + 8);
  if (read.Set.SliceSize == 0 || read.Set.SliceSize % 4 != 0) {
    read.Refusal =
        "the slice size, " + std::to_string(read.Set.SliceSize) + ", is no positive multiple of 4";
    return read;
  }
  if (count == 0 || count > (main.size() - 12) / 16) {
    read.Refusal = "the main packet lists " + std::to_string(count) + " files but holds " +
                   std::to_string((main.size() - 12) / 16);
    return read;
  }
  std::uint64_t slices = 0;
  for (std::uint32_t k = 0; k < count; ++k) {
    const Md5Digest id = DigestAt(main.data() + 12 + 16 * k);
    const auto description = of.Descriptions.find(id);
    const auto checksums = of.Checksums.find(id);
    if (description == of.Descriptions.end() || description->second.size() < 56) {
      read.Refusal = "file " + std::to_string(k + 1) + " of the set has no whole description";
      return read;
    }
    const std::vector<std::byte>& body = description->second;
    SetFile file;
    file.Id = id;
    file.Md5 = DigestAt(body.data() + 16);
    file.Md5First16k = DigestAt(body.data() + 32);
    file.Length = NumberAt<std::uint64_t>(body.data() + 48);
    file.Name.assign(reinterpret_cast<const char*>(body.data() + 56), body.size() - 56);
    file.Name.erase(file.Name.find_last_not_of('\0') + 1);
    if (!IsPlainName(file.Name)) {
      read.Refusal =
          "file " + std::to_string(k + 1) + " of the set has a name that is no plain name";
      return read;
    }
    const std::uint64_t fileSlices = SlicesOf(file.Length, read.Set.SliceSize);
    slices += fileSlices;
    if (slices > MaxInputSlices) {
      read.Refusal = "the set has more than " + std::to_string(MaxInputSlices) + " slices";
      return read;
    }
    if (checksums == of.Checksums.end() || checksums->second.size() != 16 + 20 * fileSlices) {
      read.Refusal =
          "the slice checksums of " + file.Name + " are missing or do not fit its length";
      return read;
    }
    for (std::uint64_t s = 0; s < fileSlices; ++s) {
      const std::byte* at = checksums->second.data() + 16 + 20 * s;
      file.Slices.push_back({DigestAt(at), NumberAt<std::uint32_t>(at + 16)});
    }
    read.Set.Files.push_back(std::move(file));
  }
  for (const auto& [exponent, slice] : of.Recovery) {
    if (exponent < ExponentsInField && slice.second == read.Set.SliceSize) {
      read.Recovery[exponent] = slice.first;
    }
  }
  return read;
}

}  // namespace

RecoverySetRead ReadRecoverySet(const std::vector<std::string>& paths) {
  // Every file is opened at once; what they hold is taken in their order.
  std::vector<std::optional<FileRecord>> files(paths.size());
  std::vector<PacketSource> sources;
  for (std::size_t k = 0; k < paths.size(); ++k) {
    FileRecord& file = files[k].emplace();
    AssignPath(file, paths[k]);
    try {
      OpenRegularFile(file);
    } catch (const IoFailure&) {
      files[k].reset();
      continue;  // gone, or no regular file: one recovery file fewer
    }
    sources.push_back({static_cast<std::uint64_t>(FileSizeOf(file)),
                       [&file](std::span<std::byte> buffer, std::uint64_t offset) {
                         return ::ReadAt(file, buffer, offset);
                       },
                       paths[k]});
  }
  std::atomic<std::uint64_t> kept{0};
  std::vector<Packets> found = TakeAllPackets(sources, kept, UsableProcessors());
  for (std::optional<FileRecord>& file : files) {
    if (file) {
      CloseFile(*file);
    }
  }
  Packets packets;
  for (Packets& each : found) {
    packets.Merge(std::move(each));
  }
  return SetOf(packets);
}

RecoverySetRead ReadRecoveryBytes(const std::string& bytes) {
  const PacketSource source{bytes.size(),
                            [&](std::span<std::byte> buffer, std::uint64_t offset) -> std::size_t {
                              if (offset >= bytes.size()) {
                                return 0;
                              }
                              const std::size_t count =
                                  std::min<std::uint64_t>(buffer.size(), bytes.size() - offset);
                              std::memcpy(buffer.data(), bytes.data() + offset, count);
                              return count;
                            },
                            ""};
  std::atomic<std::uint64_t> kept{0};
  std::vector<Packets> found = TakeAllPackets({source}, kept, 1);
  return SetOf(found.front());
}

std::optional<std::string> BaseOfRecoveryFile(const std::string& path) {
  if (!path.ends_with(RecoveryEnding)) {
    return std::nullopt;
  }
  const std::string stem = path.substr(0, path.size() - RecoveryEnding.size());
  static const std::regex volume(R"(\.vol[0-9]+\+[0-9]+$)");
  std::smatch match;
  if (std::regex_search(stem, match, volume)) {
    return stem.substr(0, static_cast<std::size_t>(match.position(0)));
  }
  return stem;
}

std::vector<std::string> RecoveryFilesBeside(const std::string& basePath) {
  const std::string index = RecoveryIndexPathOf(basePath);
  const std::string directory = basePath.substr(0, basePath.rfind('/') + 1);
  std::vector<std::string> others;
  std::error_code error;
  for (std::filesystem::directory_iterator entry(DirectoryOf(basePath), error), end;
       !error && entry != end; entry.increment(error)) {
    const std::string name = entry->path().filename().string();
    if (name != FileNameOf(index) && BaseOfRecoveryFile(name) == FileNameOf(basePath)) {
      others.push_back(directory + name);
    }
  }
  std::ranges::sort(others);
  others.insert(others.begin(), index);
  return others;
}

#include "recovery/packets.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace {

constexpr std::string_view Magic{"PAR2\0PKT", 8};

PacketType TypeOf(std::string_view name) {
  PacketType type{};
  std::memcpy(type.data(), name.data(), std::min(name.size(), type.size()));
  return type;
}

const PacketType MainType = TypeOf({"PAR 2.0\0Main", 12});
const PacketType FileDescriptionType = TypeOf({"PAR 2.0\0FileDesc", 16});
const PacketType SliceChecksumType = TypeOf({"PAR 2.0\0IFSC", 12});
const PacketType RecoverySliceType = TypeOf({"PAR 2.0\0RecvSlic", 16});
const PacketType CreatorType = TypeOf({"PAR 2.0\0Creator", 15});

constexpr std::string_view CreatorText = "Partitor";

class Bytes {
 public:
  void Add(std::span<const std::uint8_t> bytes) {
    const auto* first = reinterpret_cast<const std::byte*>(bytes.data());
    bytes_.insert(bytes_.end(), first, first + bytes.size());
  }
  void Add(std::string_view text) {
    Add({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
  }
  template <typename Number>
  void AddNumber(Number number) {
    for (std::size_t k = 0; k < sizeof number; ++k) {
      bytes_.push_back(static_cast<std::byte>((number >> (8 * k)) & 0xFF));
    }
  }
  // Zeros up to the next multiple of 4.
  void Pad() { bytes_.resize((bytes_.size() + 3) / 4 * 4); }
  std::vector<std::byte>& Held() { return bytes_; }

 private:
  std::vector<std::byte> bytes_;
};

// A packet's header for a body of bodyBytes whose hashed part (set id,
// type, body) hash already holds.
void AddHeader(Bytes& out, std::uint64_t bodyBytes, Md5& hash) {
  out.Add(Magic);
  out.AddNumber<std::uint64_t>(PacketHeaderBytes + bodyBytes);
  out.Add(hash.Finish());
}

void AddPacket(Bytes& out, const Md5Digest& setId, const PacketType& type,
               std::span<const std::byte> body) {
  Md5 hash;
  hash.Add(std::as_bytes(std::span(setId)));
  hash.Add(std::as_bytes(std::span(type)));
  hash.Add(body);
  AddHeader(out, body.size(), hash);
  out.Add(setId);
  out.Add(type);
  out.Held().insert(out.Held().end(), body.begin(), body.end());
}

std::vector<std::byte> MainBody(const SetDescription& set) {
  Bytes body;
  body.AddNumber<std::uint64_t>(set.SliceSize);
  body.AddNumber<std::uint32_t>(static_cast<std::uint32_t>(set.Files.size()));
  for (const SetFile& file : set.Files) {
    body.Add(file.Id);
  }
  return std::move(body.Held());
}

}  // namespace

std::uint64_t SlicesOf(std::uint64_t length, std::uint64_t sliceSize) {
  return length / sliceSize + (length % sliceSize != 0 ? 1 : 0);
}

void OrderFiles(SetDescription& set) {
  for (SetFile& file : set.Files) {
    Bytes named;
    named.Add(file.Md5First16k);
    named.AddNumber<std::uint64_t>(file.Length);
    named.Add(file.Name);
    file.Id = Md5Of(named.Held());
  }
  std::ranges::sort(set.Files, {}, &SetFile::Id);
}

Md5Digest SetIdOf(const SetDescription& set) {
  return Md5Of(MainBody(set));
}

std::vector<std::byte> CriticalPackets(const SetDescription& set) {
  const Md5Digest setId = SetIdOf(set);
  Bytes out;
  AddPacket(out, setId, MainType, MainBody(set));
  for (const SetFile& file : set.Files) {
    Bytes body;
    body.Add(file.Id);
    body.Add(file.Md5);
    body.Add(file.Md5First16k);
    body.AddNumber<std::uint64_t>(file.Length);
    body.Add(file.Name);
    body.Pad();
    AddPacket(out, setId, FileDescriptionType, body.Held());
  }
  for (const SetFile& file : set.Files) {
    Bytes body;
    body.Add(file.Id);
    for (const SliceChecksum& slice : file.Slices) {
      body.Add(slice.Md5);
      body.AddNumber<std::uint32_t>(slice.Crc32);
    }
    AddPacket(out, setId, SliceChecksumType, body.Held());
  }
  return std::move(out.Held());
}

std::vector<std::byte> CreatorPacket(const Md5Digest& setId) {
  Bytes body;
  body.Add(CreatorText);
  body.Pad();
  Bytes out;
  AddPacket(out, setId, CreatorType, body.Held());
  return std::move(out.Held());
}

std::vector<std::byte> RecoverySliceHead(const Md5Digest& setId, std::uint32_t exponent,
                                         std::span<const std::byte> data) {
  Bytes exponentBytes;
  exponentBytes.AddNumber<std::uint32_t>(exponent);
  Md5 hash;
  hash.Add(std::as_bytes(std::span(setId)));
  hash.Add(std::as_bytes(std::span(RecoverySliceType)));
  hash.Add(exponentBytes.Held());
  hash.Add(data);
  Bytes out;
  AddHeader(out, exponentBytes.Held().size() + data.size(), hash);
  out.Add(setId);
  out.Add(RecoverySliceType);
  out.Add({reinterpret_cast<const std::uint8_t*>(exponentBytes.Held().data()), 4});
  return std::move(out.Held());
}

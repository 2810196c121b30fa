#include "recovery/set_reading.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "recovery/packets.h"

namespace {

std::string Text(const std::vector<std::byte>& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

std::string Number(std::uint64_t number, std::size_t bytes) {
  std::string text;
  for (std::size_t k = 0; k < bytes; ++k) {
    text += static_cast<char>((number >> (8 * k)) & 0xFF);
  }
  return text;
}

std::string Digest(const Md5Digest& digest) {
  return {reinterpret_cast<const char*>(digest.data()), digest.size()};
}

// A packet as a hostile writer would make it: any body, under a right hash.
std::string Packet(const Md5Digest& setId, std::string_view type, const std::string& body,
                   std::uint64_t length = 0) {
  const std::string hashed = Digest(setId) + std::string(type) + body;
  const Md5Digest hash = Md5Of(std::as_bytes(std::span(hashed.data(), hashed.size())));
  return std::string("PAR2\0PKT", 8) + Number(length != 0 ? length : 32 + hashed.size(), 8) +
         Digest(hash) + hashed;
}

constexpr std::string_view Main{"PAR 2.0\0Main\0\0\0\0", 16};
constexpr std::string_view Description{"PAR 2.0\0FileDesc", 16};
constexpr std::string_view RecoverySlice{"PAR 2.0\0RecvSlic", 16};

// Two files, a.bin of 10 bytes and b.bin of 3, in slices of 4 bytes.
SetDescription TwoFiles() {
  SetDescription set;
  set.SliceSize = 4;
  set.Files = {{"a.bin", 10, {1}, {2}, {{{3}, 4}, {{5}, 6}, {{7}, 8}}, {}},
               {"b.bin", 3, {9}, {10}, {{{11}, 12}}, {}}};
  OrderFiles(set);
  return set;
}

std::string WholeSet() {
  const SetDescription set = TwoFiles();
  const std::string data = "WXYZ";
  const auto bytes = std::as_bytes(std::span(data.data(), data.size()));
  return Text(CriticalPackets(set)) + Text(CreatorPacket(SetIdOf(set))) +
         Text(RecoverySliceHead(SetIdOf(set), 5, bytes)) + data;
}

TEST(RecoverySetReading, ReadsTheSetAmidNoiseAndLeavesOutWhatLies) {
  const SetDescription set = TwoFiles();
  const Md5Digest id = SetIdOf(set);
  const std::string whole = WholeSet();
  const std::string main = Text(CriticalPackets(set)).substr(0, 64 + 12 + 32);
  struct Row {
    const char* name;
    std::string bytes;
    std::string refusal;
    std::size_t recovery = 1;
  };
  const std::vector<Row> rows{
      {"the whole set", whole, ""},
      {"noise before, between and after the packets",
       "noise" + whole.substr(0, main.size()) + std::string("PAR2\0PKT", 8) + "xx" +
           whole.substr(main.size()) + "PAR2",
       ""},
      {"nothing", "", "no recovery file holds a whole main packet", 0},
      {"the main packet's hash wrong",
       [&] {
         std::string bytes = whole;
         bytes[70] ^= 1;
         return bytes;
       }(),
       "no recovery file holds a whole main packet", 0},
      {"a length past the end of the file",
       Packet(id, Main, main.substr(64), std::uint64_t{1} << 62),
       "no recovery file holds a whole main packet", 0},
      {"a length that is no multiple of 4", Packet(id, Main, main.substr(64), 6 + 64),
       "no recovery file holds a whole main packet", 0},
      {"the set cut short in its checksums", whole.substr(0, main.size() + 2 * 128 + 40),
       "the slice checksums of ", 0},
      {"a slice size that is no multiple of 4", Packet(id, Main, Number(6, 8) + Number(0, 4)),
       "the slice size, 6, is no positive multiple of 4", 0},
      {"more files than the main packet holds",
       Packet(id, Main, Number(4, 8) + Number(1000000, 4) + Digest(set.Files[0].Id)),
       "the main packet lists 1000000 files but holds 1", 0},
      {"a file with no description", Packet(id, Main, Number(4, 8) + Number(1, 4) + Digest({7})),
       "file 1 of the set has no whole description", 0},
      {"a name that leads out of the directory",
       Packet(id, Main, Number(4, 8) + Number(1, 4) + Digest({7})) +
           Packet(id, Description,
                  Digest({7}) + Digest({}) + Digest({}) + Number(1, 8) + "../x.bin"),
       "file 1 of the set has a name that is no plain name", 0},
      {"a length of more slices than a set may have",
       Packet(id, Main, Number(4, 8) + Number(1, 4) + Digest({7})) +
           Packet(id, Description,
                  Digest({7}) + Digest({}) + Digest({}) + Number(std::uint64_t{1} << 62, 8) +
                      "abcd.bin"),
       "the set has more than 32768 slices", 0},
      {"a recovery slice of another size",
       whole.substr(0, whole.size() - 4 - 68) +
           [&] {
             const std::string data = "WXYZWXYZ";
             return Text(RecoverySliceHead(id, 5, std::as_bytes(std::span(data.data(), 8)))) + data;
           }(),
       "", 0},
      {"a recovery slice's data damaged",
       [&] {
         std::string bytes = whole;
         bytes.back() ^= 1;
         return bytes;
       }(),
       "", 0},
      {"a damaged recovery slice whose length takes in a whole one",
       [&] {
         const std::string inner = whole.substr(whole.size() - 4 - 68);
         return whole.substr(0, whole.size() - inner.size()) + std::string("PAR2\0PKT", 8) +
                Number(64 + 4 + inner.size(), 8) + Digest({}) + Digest(id) +
                std::string(RecoverySlice) + Number(9, 4) + inner;
       }(),
       "", 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const RecoverySetRead read = ReadRecoveryBytes(row.bytes);
    EXPECT_TRUE(read.Refusal.starts_with(row.refusal)) << read.Refusal;
    EXPECT_EQ(read.Refusal.empty(), row.refusal.empty()) << read.Refusal;
    if (row.refusal.empty()) {
      ASSERT_EQ(read.Set.Files.size(), 2U);
      EXPECT_EQ(read.SetId, id);
      EXPECT_EQ(read.Set.Files[0].Name, set.Files[0].Name);
      EXPECT_EQ(read.Set.Files[1].Slices.size(), set.Files[1].Slices.size());
      EXPECT_EQ(read.Recovery.size(), row.recovery);
    }
  }
}

}  // namespace

#include "series/sha256.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <span>
#include <string>

namespace {

std::span<const std::byte> BytesOf(const std::string& text) {
  return std::as_bytes(std::span(text.data(), text.size()));
}

TEST(Sha256, GivesTheStandardDigestsInAnyParts) {
  const struct {
    const char* name;
    std::string bytes;
    const char* hex;
  } rows[] = {
      {"nothing", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"two blocks", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"a million a", std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Sha256 whole;
    whole.Add(BytesOf(row.bytes));
    EXPECT_EQ(HexText(whole.Finish()), row.hex);
    // Parts of every size around the 64-byte block, and the hash starts over.
    for (const std::size_t part : {1, 63, 64, 65, 4096}) {
      Sha256 parts;
      for (std::size_t at = 0; at < row.bytes.size(); at += part) {
        parts.Add(BytesOf(row.bytes).subspan(at, std::min(part, row.bytes.size() - at)));
      }
      EXPECT_EQ(HexText(parts.Finish()), row.hex) << part;
      parts.Add(BytesOf(row.bytes));
      EXPECT_EQ(HexText(parts.Finish()), row.hex) << "once more, " << part;
    }
  }
}

TEST(Sha256, ReadsHexDigitsOfEitherCaseAndNothingElse) {
  const std::string hex = "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015ad";
  const auto digest = DigestOfHex(hex);
  ASSERT_TRUE(digest);
  EXPECT_EQ(HexText(*digest), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  for (const std::string& bad :
       {hex.substr(1), hex + "0", hex.substr(1) + "g", hex.substr(1) + " ", std::string()}) {
    EXPECT_FALSE(DigestOfHex(bad)) << bad;
  }
}

}  // namespace

#include "app/toolkit/text_to_integer.h"

#include <gtest/gtest.h>

#include <optional>

TEST(TextToInteger, AcceptsAndRefuses) {
  const struct {
    const char* text;
    std::optional<std::int32_t> value;  // nothing: ConversionFailure
  } rows[] = {
      {"1400", 1400},
      {" 1400", 1400},
      {"   1400", 1400},
      {"+1400", 1400},
      {"0001400", 1400},
      {"$578", 1400},
      {"$0578", 1400},
      {"-$578", -1400},
      {"$FFFFFFFF", -1},
      {"$ffffffff", -1},
      {"$00000000FFFFFFFF", -1},
      {"$80000000", INT32_MIN},
      {"$7FFFFFFF", INT32_MAX},
      {"-$1", -1},
      {"2147483647", INT32_MAX},
      {"-2147483648", INT32_MIN},
      {"0", 0},
      {"-0", 0},
      {"-5", -5},
      {"1400 ", std::nullopt},
      {"14 00", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"-", std::nullopt},
      {"+", std::nullopt},
      {"$", std::nullopt},
      {"-$", std::nullopt},
      {"abc", std::nullopt},
      {"2147483648", std::nullopt},
      {"-2147483649", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"$100000000", std::nullopt},
      {"$G", std::nullopt},
      {"12a", std::nullopt},
      {"\t1400", std::nullopt},
      {"+-1", std::nullopt},
      {"--1", std::nullopt},
      {"$-1", std::nullopt},
      {"1e3", std::nullopt},
      {"0x10", std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string("'") + row.text + "'");
    if (row.value) {
      EXPECT_EQ(TextToInteger(row.text), *row.value);
    } else {
      EXPECT_THROW(TextToInteger(row.text), ConversionFailure);
    }
  }
}

TEST(TextToInteger, TheFailureQuotesTheWholeText) {
  const char* texts[] = {"abc", "  12 ", ""};
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    try {
      TextToInteger(text);
      FAIL() << "no failure";
    } catch (const ConversionFailure& failure) {
      EXPECT_EQ(failure.Text(), std::string("'") + text + "' is not a valid integer value");
    }
  }
}

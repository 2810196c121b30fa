#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "vocabulary/failure.h"

// Text that is not an integer: "'%s' is not a valid integer value".
class ConversionFailure : public Failure {
 public:
  explicit ConversionFailure(std::string_view text);
};

// Converts text to a signed 32-bit integer: leading blanks (code 32 only), an
// optional sign, then decimal digits or "$" and hexadecimal digits (a 32-bit
// pattern), and nothing after. Throws ConversionFailure quoting the whole
// text otherwise, and for decimal values outside the 32-bit range.
std::int32_t TextToInteger(std::string_view text);

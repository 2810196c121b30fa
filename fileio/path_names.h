#pragma once

#include <string>
#include <string_view>

// The path with its extension replaced: the part after the last "." is
// dropped when no "/", "\" or ":" follows that dot, and extension (given with
// its leading ".") is appended. Never throws; the path is never cut.
std::string ChangeExtension(std::string_view path, std::string_view extension);

// The text after the last "/", "\" or ":", or the whole path.
std::string FileNameOf(std::string_view path);

#pragma once

#include <string>
#include <string_view>

// Only "/" separates directories; ":" and "\" are characters of a name.

// The path with its extension replaced: the part from the name's last "."
// on is dropped, and extension (given with its leading ".") is appended. A
// name without a "." keeps all of it. Never throws; the path is never cut.
std::string ChangeExtension(std::string_view path, std::string_view extension);

// The text after the last "/", or the whole path.
std::string FileNameOf(std::string_view path);

// The directory that holds the file at path: the path up to the file's
// name, "." where it has none. Never throws.
std::string DirectoryOf(std::string_view path);

// The last name in the path, trailing "/"s left out: "od" for "sub/od/", "/"
// for the root. Never throws.
std::string LastNameOf(std::string_view path);

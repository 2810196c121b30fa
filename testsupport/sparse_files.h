#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Bytes written at an offset of a sparse file.
using Stretch = std::pair<std::int64_t, std::string>;

// A file of the given length that holds the stretches and, between them,
// holes (zeros that take no space where the file system keeps holes).
void WriteSparse(const std::string& path, std::int64_t length, const std::vector<Stretch>& data);

// The file's bytes as WriteSparse would write them.
std::string SparseBytes(std::int64_t length, const std::vector<Stretch>& data);

// The space the file takes on its disk, in bytes; -1 when it cannot be told.
std::int64_t AllocatedBytes(const std::string& path);

// Why the file system holding directory keeps no holes, if it keeps none.
std::optional<std::string> WhyNoHoles(const std::string& directory);

// The file's extents as the file system maps them (FIEMAP, after a flush).
struct Extents {
  std::size_t count = 0;
  std::size_t shared = 0;  // of them, those that share blocks with another file
};
std::optional<Extents> ExtentsOf(const std::string& path);

#pragma once

#include <cstddef>
#include <memory>

// Bytes on a page boundary: the kernel copies from the page cache into a
// buffer that is not cache-line aligned at a quarter of its speed on some
// processors, and a page is safe.
struct PageAlignedDelete {
  void operator()(std::byte* bytes) const noexcept;
};
using PageAlignedBuffer = std::unique_ptr<std::byte[], PageAlignedDelete>;

// A buffer of size bytes. Throws std::bad_alloc.
PageAlignedBuffer NewPageAlignedBuffer(std::size_t size);

/*
 * Allocates and frees byte arrays with one shared alignment, since aligned new and delete must
 * agree.
 */
#include "fileio/aligned_buffer.h"

#include <new>

namespace {

constexpr std::align_val_t PageAlignment{4096};

}  // namespace

void PageAlignedDelete::operator()(std::byte* bytes) const noexcept {
  ::operator delete[](bytes, PageAlignment);
}

PageAlignedBuffer NewPageAlignedBuffer(std::size_t size) {
  // The bytes start uninitialized.
  return PageAlignedBuffer(new (PageAlignment) std::byte[size]);
}

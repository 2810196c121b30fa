#include "recovery/file_checksums.h"

#include <algorithm>
#include <vector>

#include "vocabulary/failure.h"

void ReadAllAt(const FileRecord& file, std::span<std::byte> buffer, std::uint64_t offset) {
  while (!buffer.empty()) {
    const std::size_t got = ReadAt(file, buffer, offset);
    if (got == 0) {
      throw FileChanged(file.Path());
    }
    buffer = buffer.subspan(got);
    offset += got;
  }
}

FileChecks ChecksOf(const FileRecord& file, std::uint64_t offset, std::uint64_t length,
                    std::uint64_t sliceSize, std::span<std::byte> buffer,
                    const std::stop_token& stop, ChecksMade made, const BytesHeard& heard) {
  const bool all = made == ChecksMade::All;
  FileChecks checks;
  Md5 whole, slice;
  std::uint32_t crc = 0;
  std::uint64_t inSlice = 0;
  const auto endSlice = [&] {
    checks.Slices.push_back({slice.Finish(), crc});
    crc = 0;
    inSlice = 0;
  };
  for (std::uint64_t done = 0; done < length && !stop.stop_requested();) {
    const std::uint64_t wanted =
        std::min({std::uint64_t{buffer.size()}, length - done, sliceSize - inSlice});
    const std::span<std::byte> bytes = buffer.first(wanted);
    ReadAllAt(file, bytes, offset + done);
    if (done == 0 && all) {
      checks.Md5First16k = wanted >= std::min(length, First16k)
                               ? Md5Of(bytes.first(std::min(wanted, First16k)))
                               : First16kMd5Of(file, offset, length);
    }
    if (all) {
      whole.Add(bytes);
    }
    slice.Add(bytes);
    if (heard) {
      heard(bytes, inSlice);
    }
    crc = all ? Crc32Of(bytes, crc) : 0;
    done += wanted;
    inSlice += wanted;
    if (inSlice == sliceSize) {
      endSlice();
    }
  }
  if (inSlice != 0) {
    // The last slice counts as if zeros filled it.
    std::ranges::fill(buffer, std::byte{0});
    for (std::uint64_t left = sliceSize - inSlice; left > 0;) {
      const std::span<const std::byte> zeros =
          buffer.first(std::min<std::uint64_t>(left, buffer.size()));
      slice.Add(zeros);
      crc = all ? Crc32Of(zeros, crc) : 0;
      left -= zeros.size();
    }
    endSlice();
  }
  checks.Md5 = whole.Finish();
  return checks;
}

Md5Digest First16kMd5Of(const FileRecord& file, std::uint64_t offset, std::uint64_t length) {
  std::vector<std::byte> bytes(std::min(length, First16k));
  ReadAllAt(file, bytes, offset);
  return Md5Of(bytes);
}

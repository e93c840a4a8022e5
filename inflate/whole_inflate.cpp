// libdeflate's inflation of raw deflate blocks into a whole buffer, and its checksum.
#include "inflate/whole_inflate.h"

#include <libdeflate.h>

#include <memory>

namespace crx {

namespace {

struct DecompressorDeleter {
  void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

}  // namespace

std::optional<DeflateExtent> inflate_blocks_whole(std::span<std::uint8_t> out,
                                                  std::span<const std::uint8_t> blocks) {
  // About 10 KB of tables; its allocation is nothing beside a stream worth the fast path.
  const std::unique_ptr<libdeflate_decompressor, DecompressorDeleter> decompressor(
      libdeflate_alloc_decompressor());
  if (!decompressor) return std::nullopt;
  std::size_t used = 0;
  std::size_t produced = 0;
  if (libdeflate_deflate_decompress_ex(decompressor.get(), blocks.data(), blocks.size(), out.data(),
                                       out.size(), &used, &produced) != LIBDEFLATE_SUCCESS)
    return std::nullopt;
  return DeflateExtent{used, produced, 0, 0};  // the bit positions are not followed here
}

std::uint32_t adler32_of(std::uint32_t adler, std::span<const std::uint8_t> bytes) {
  return libdeflate_adler32(adler, bytes.data(), bytes.size());
}

}  // namespace crx

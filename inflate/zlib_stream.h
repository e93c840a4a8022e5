// The zlib stream's header and trailer around the deflate blocks, as zlib's inflate checks them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace crx {

// zlib stream layout:
//   offset 0   u8      CMF: bits 0-3 CM (8 = deflate), bits 4-7 CINFO (window log2 - 8, at most 7)
//   offset 1   u8      FLG: bits 0-4 FCHECK (CMF * 256 + FLG is a multiple of 31),
//                      bit 5 FDICT (a preset dictionary is needed), bits 6-7 FLEVEL (unused)
//   offset 2   ...     raw deflate blocks, up to and including the one with BFINAL set
//   then       u32 BE  ADLER32 of the inflated bytes; zlib compares it only when all four bytes
//                      are there, so a stream cut at or inside the trailer still inflates fully
inline constexpr std::size_t kZlibHeaderSize = 2;
inline constexpr std::size_t kAdler32Size = 4;

// Whether zlib's inflate takes these two header bytes and goes on to the first block.
[[nodiscard]] inline bool zlib_header_ok(std::span<const std::uint8_t> in) {
  constexpr unsigned kCmDeflate = 8;
  constexpr unsigned kMaxCinfo = 7;
  constexpr unsigned kFdict = 1u << 5;
  if (in.size() < kZlibHeaderSize) return false;
  const unsigned cmf = in[0];
  const unsigned flg = in[1];
  if ((cmf & 0x0F) != kCmDeflate) return false;   // CM
  if ((cmf >> 4) > kMaxCinfo) return false;       // CINFO
  if ((cmf * 256 + flg) % 31 != 0) return false;  // FCHECK
  return (flg & kFdict) == 0;                     // FDICT: zlib stops, asking for it
}

// The ADLER32 trailer after `blocks_size` bytes of deflate data, when all of it is there.
[[nodiscard]] inline bool stored_adler32(std::span<const std::uint8_t> blocks,
                                         std::size_t blocks_size, std::uint32_t& adler) {
  if (blocks.size() - blocks_size < kAdler32Size) return false;
  const std::span<const std::uint8_t> b = blocks.subspan(blocks_size, kAdler32Size);
  adler = (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) | (std::uint32_t{b[2]} << 8) |
          std::uint32_t{b[3]};
  return true;
}

}  // namespace crx

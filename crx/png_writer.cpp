// Encodes bottom-up pixel buffers as PNG files: 8-bit RGB or RGBA, rows filtered, deflated.
#include "crx/png_writer.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "crx/png_row_filters.h"
#include "crx/strip_pool.h"
#include "inflate/deflate_validator.h"

namespace crx {

namespace {

constexpr std::array<std::uint8_t, 8> kSignature{137, 80, 78, 71, 13, 10, 26, 10};
constexpr std::size_t kIhdrSize = 13;
constexpr std::size_t kChunkHead = 8;    // length, type
constexpr std::size_t kChunkFrame = 12;  // length, type, CRC
constexpr std::array<std::uint8_t, 2> kZlibHeader{0x78, 0x9C};
// No strip holds more filtered rows than this: its IDAT chunk, at most libdeflate's bound
// for them and a few bytes more, then stays below the 2^31 a chunk's length may count.
constexpr std::uint64_t kMostStripInput = std::uint64_t{1} << 30;

// The filter is chosen on the first row of each run of this many and kept for the rest:
// neighbouring rows draw the same filter nearly always, and over the sample pictures the
// files are 0.1 % larger than with a choice on every row, for an eighth of the choosing.
constexpr std::uint64_t kRowsPerFilterChoice = 8;

void put_be32(std::uint8_t* at, std::uint32_t value) {
  at[0] = static_cast<std::uint8_t>(value >> 24);
  at[1] = static_cast<std::uint8_t>(value >> 16);
  at[2] = static_cast<std::uint8_t>(value >> 8);
  at[3] = static_cast<std::uint8_t>(value);
}

// Writes one chunk at `at`; returns the bytes after it.
std::uint8_t* put_chunk(std::uint8_t* at, const char (&type)[5], const std::uint8_t* data,
                        std::size_t size) {
  put_be32(at, static_cast<std::uint32_t>(size));
  std::memcpy(at + 4, type, 4);
  if (size != 0) std::memcpy(at + 8, data, size);
  put_be32(at + 8 + size, libdeflate_crc32(0, at + 4, size + 4));
  return at + kChunkFrame + size;
}

struct CompressorDeleter {
  void operator()(libdeflate_compressor* compressor) const {
    libdeflate_free_compressor(compressor);
  }
};

}  // namespace

struct PngEncoder::Strip {
  // The strip's IDAT chunk: its data the strip's deflate stream (after the zlib header for
  // the first of several strips), or for a lone strip its zlib stream.
  Buffer chunk;
  std::size_t length = 0;   // of the chunk, once made
  std::uint32_t adler = 1;  // the Adler-32 of the strip's filtered rows, when joined
  bool failed = false;      // out of memory
};

namespace {

// What a thread filters and deflates strips with: one per thread, whichever encoder the
// strip is of, so that a helper taking strips of every worker's pictures in turn goes on
// in the same warm blocks (kept per encoder and strip slot, 15 workers' encoders with 16
// slots each took 240 sets of them, most touched fresh by whichever thread came).
struct StripThread {
  std::unique_ptr<libdeflate_compressor, CompressorDeleter> compressor;
  int level = 0;        // the compressor's
  Buffer rows;          // the row above and the current row in file order, each after bpp zeros,
                        // and the current row under three filters
  ByteCounts counts{};  // the candidates' byte counts for the row being filtered
  Buffer filtered;      // the strip's rows: a filter byte and the filtered bytes each
};

// This thread's strip state with a compressor of `level`; null when there is no memory for
// the compressor.
StripThread* this_strip_thread(int level) {
  thread_local StripThread thread;
  if (!thread.compressor || thread.level != level) {
    thread.compressor.reset(libdeflate_alloc_compressor(level));
    thread.level = level;
  }
  return thread.compressor ? &thread : nullptr;
}

// Filters rows [first, end) of `picture` (top row 0) into the thread's `filtered`.
bool filter_rows(const PixelBuffer& picture, std::uint64_t first, std::uint64_t end,
                 StripThread& thread) {
  const std::uint32_t bpp = picture.bpp;
  const std::uint64_t row_bytes = std::uint64_t{picture.width} * bpp;
  if (!reuse_zeroed(thread.rows, 2 * (bpp + row_bytes) + 3 * row_bytes) ||
      !reuse_uninitialized(thread.filtered, (end - first) * (row_bytes + 1)))
    return false;
  std::uint8_t* above = thread.rows.data() + bpp;
  std::uint8_t* row = above + bpp + row_bytes;
  std::uint8_t* const scratch = row + row_bytes;
  const auto size = static_cast<std::size_t>(row_bytes);
  // The buffer's last row is the picture's top one.
  const auto source_row = [&picture](std::uint64_t y) {
    return picture.pixels.data() + (picture.height - 1 - y) * picture.stride;
  };
  if (first > 0) to_file_order(source_row(first - 1), above, picture.width, bpp);
  std::uint8_t* out = thread.filtered.data();
  PngFilter filter = kFilterNone;
  for (std::uint64_t y = first; y < end; ++y) {
    to_file_order(source_row(y), row, picture.width, bpp);
    if ((y - first) % kRowsPerFilterChoice == 0)
      filter = choose_filter(row, above, size, bpp, scratch, thread.counts, out);
    else
      apply_filter(filter, row, above, size, bpp, out);
    out += size + 1;
    std::swap(row, above);
  }
  return true;
}

// Deflates `bytes` into the strip's chunk after `lead` bytes; returns the stream's length, 0
// when there is no memory for it. A zlib stream whole, or raw deflate to be joined.
std::size_t deflate_strip(std::span<const std::uint8_t> bytes, bool zlib, std::size_t lead,
                          libdeflate_compressor* compressor, PngEncoder::Strip& strip) {
  // Room for the empty stored block that joins the strip to the next (deflate_joinable), and
  // for the CRC.
  const std::size_t bound = (zlib ? libdeflate_zlib_compress_bound(compressor, bytes.size())
                                  : libdeflate_deflate_compress_bound(compressor, bytes.size())) +
                            8;
  if (!reuse_uninitialized(strip.chunk, lead + bound + 4)) return 0;
  std::uint8_t* const out = strip.chunk.data() + lead;
  return zlib ? libdeflate_zlib_compress(compressor, bytes.data(), bytes.size(), out, bound)
              : libdeflate_deflate_compress(compressor, bytes.data(), bytes.size(), out, bound);
}

// Makes the raw deflate stream of `length` bytes at `bytes` go on into the next strip's: its
// final block is marked not final, and an empty stored block after it ends the strip on a
// byte boundary (as a zlib sync flush does). Returns the new length, 0 when the stream
// cannot be walked (never for libdeflate's).
std::size_t deflate_joinable(std::uint8_t* bytes, std::size_t length, std::uint64_t inflated_size) {
  const std::optional<DeflateExtent> extent =
      validate_deflate(std::span<const std::uint8_t>(bytes, length), inflated_size);
  if (!extent || extent->output_bytes != inflated_size) return 0;
  bytes[extent->final_flag_bit / 8] &=
      static_cast<std::uint8_t>(~(1u << (extent->final_flag_bit % 8)));
  // The stored block's header, BFINAL 0 and BTYPE 00, takes the 3 bits after the end; the
  // rest of its byte is padding. Every one of those bits is zero.
  const std::uint64_t end_bit = extent->end_bit;
  if (end_bit % 8 != 0) bytes[end_bit / 8] &= static_cast<std::uint8_t>((1u << (end_bit % 8)) - 1);
  const auto joined = static_cast<std::size_t>((end_bit + 3 + 7) / 8);
  if (joined > end_bit / 8 + (end_bit % 8 != 0 ? 1 : 0)) bytes[joined - 1] = 0;
  const std::array<std::uint8_t, 4> empty_stored{0x00, 0x00, 0xFF, 0xFF};  // LEN 0, NLEN
  std::memcpy(bytes + joined, empty_stored.data(), empty_stored.size());
  return joined + empty_stored.size();
}

// Frames the strip's chunk around its `data_size` bytes of data: length, type and CRC.
void frame_idat(PngEncoder::Strip& strip, std::size_t data_size) {
  std::uint8_t* const chunk = strip.chunk.data();
  put_be32(chunk, static_cast<std::uint32_t>(data_size));
  std::memcpy(chunk + 4, "IDAT", 4);
  put_be32(chunk + kChunkHead + data_size, libdeflate_crc32(0, chunk + 4, data_size + 4));
  strip.length = kChunkFrame + data_size;
}

// Filters rows [first, end) of `picture` into the thread's block and makes the strip's IDAT
// chunk of them: the strip `index` of `count`. False when memory ran out.
bool make_strip(const PixelBuffer& picture, std::uint64_t first, std::uint64_t end,
                std::size_t index, std::size_t count, StripThread& thread,
                PngEncoder::Strip& strip) {
  if (!filter_rows(picture, first, end, thread)) return false;
  const std::span<const std::uint8_t> rows = thread.filtered.span().first(
      static_cast<std::size_t>((end - first) * (std::uint64_t{picture.width} * picture.bpp + 1)));
  const bool zlib_header = count > 1 && index == 0;
  const std::size_t lead = kChunkHead + (zlib_header ? kZlibHeader.size() : 0);
  std::size_t length = deflate_strip(rows, count == 1, lead, thread.compressor.get(), strip);
  if (length != 0 && index + 1 < count)
    length = deflate_joinable(strip.chunk.data() + lead, length, rows.size());
  if (length == 0) return false;
  if (zlib_header) std::memcpy(strip.chunk.data() + kChunkHead, kZlibHeader.data(), 2);
  // Joined strips share one checksum: each strip sums its own rows while they are in the
  // thread's caches, and the sums are combined once all are done.
  if (count > 1) strip.adler = libdeflate_adler32(1, rows.data(), rows.size());
  frame_idat(strip, lead - kChunkHead + length);
  return true;
}

}  // namespace

PngEncoder::PngEncoder(int level, std::uint64_t most_strip_bytes)
    : level_(level), most_strip_bytes_(std::max<std::uint64_t>(most_strip_bytes, 1)) {}
PngEncoder::~PngEncoder() = default;
PngEncoder::PngEncoder(PngEncoder&&) noexcept = default;
PngEncoder& PngEncoder::operator=(PngEncoder&&) noexcept = default;

Result<PngPieces> PngEncoder::encode_pieces(std::string_view name, const PixelBuffer& picture) {
  const std::uint32_t bpp = picture.bpp;
  const std::uint64_t row_bytes = std::uint64_t{picture.width} * bpp;
  if (picture.width == 0 || picture.height == 0 || (bpp != 3 && bpp != 4))
    return Error{ErrorKind::kNoPixels, std::string(name)};
  const std::uint64_t filtered_size = (row_bytes + 1) * picture.height;

  // Strips of whole rows, about equal, on as many threads as there are strips (at most
  // kMostPngStrips); a lone strip is deflated as one zlib stream.
  const std::uint64_t strips_for_threads = std::min<std::uint64_t>(
      kMostPngStrips, filtered_size / std::min(kPngStripBytes, most_strip_bytes_));
  const std::uint64_t strips_for_size = (filtered_size + most_strip_bytes_ - 1) / most_strip_bytes_;
  const auto count = static_cast<std::size_t>(
      std::clamp<std::uint64_t>(std::max(strips_for_threads, strips_for_size), 1, picture.height));
  const std::uint64_t most_rows = (picture.height + count - 1) / count;
  if (most_rows * (row_bytes + 1) > kMostStripInput)
    return out_of_memory(std::string(name), filtered_size);
  const std::size_t threads = std::min<std::size_t>(count, kMostPngStrips);
  while (strips_.size() < count) strips_.push_back(std::make_unique<Strip>());
  const auto first_row = [&](std::size_t i) { return picture.height * i / count; };
  run_strips_shared(count, threads, [&](std::size_t i, std::size_t) {
    Strip& strip = *strips_[i];
    StripThread* const thread = this_strip_thread(level_);
    strip.failed = thread == nullptr ||
                   !make_strip(picture, first_row(i), first_row(i + 1), i, count, *thread, strip);
  });
  for (std::size_t i = 0; i < count; ++i)
    if (strips_[i]->failed) return out_of_memory(std::string(name), filtered_size);

  std::array<std::uint8_t, kIhdrSize> header{};
  put_be32(header.data(), picture.width);
  put_be32(header.data() + 4, picture.height);
  header[8] = 8;                 // bits per channel
  header[9] = bpp == 4 ? 6 : 2;  // RGBA or RGB
  // Compression, filter method and interlace stay 0: deflate, adaptive filters, none.
  std::memcpy(head_.data(), kSignature.data(), kSignature.size());
  put_chunk(head_.data() + kSignature.size(), "IHDR", header.data(), header.size());

  // After joined strips, the zlib stream's checksum in a chunk of its own.
  std::uint8_t* tail_end = tail_.data();
  if (count > 1) {
    uLong adler = strips_[0]->adler;
    for (std::size_t i = 1; i < count; ++i) {
      const std::uint64_t rows = first_row(i + 1) - first_row(i);
      adler = adler32_combine64(adler, strips_[i]->adler,
                                static_cast<z_off64_t>(rows * (row_bytes + 1)));
    }
    std::array<std::uint8_t, 4> checksum{};
    put_be32(checksum.data(), static_cast<std::uint32_t>(adler));
    tail_end = put_chunk(tail_end, "IDAT", checksum.data(), checksum.size());
  }
  tail_end = put_chunk(tail_end, "IEND", nullptr, 0);

  PngPieces png;
  png.pieces.reserve(count + 2);
  png.pieces.emplace_back(head_);
  for (std::size_t i = 0; i < count; ++i)
    png.pieces.push_back(strips_[i]->chunk.span().first(strips_[i]->length));
  png.pieces.emplace_back(tail_.data(), tail_end);
  for (const std::span<const std::uint8_t> piece : png.pieces) png.size += piece.size();
  return png;
}

Result<Buffer> PngEncoder::encode(std::string_view name, const PixelBuffer& picture) {
  Result<PngPieces> png = encode_pieces(name, picture);
  if (!png) return png.take_error();
  return whole_png_file(name, *png);
}

Result<Buffer> whole_png_file(std::string_view name, const PngPieces& png) {
  Buffer file;
  if (!allocate_uninitialized(file, png.size)) return out_of_memory(std::string(name), png.size);
  std::uint8_t* at = file.data();
  for (const std::span<const std::uint8_t> piece : png.pieces) {
    std::memcpy(at, piece.data(), piece.size());
    at += piece.size();
  }
  return file;
}

}  // namespace crx

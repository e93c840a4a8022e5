// Encodes bottom-up pixel buffers as PNG files: 8-bit RGB or RGBA, rows filtered, deflated.
#include "crx/png_writer.h"

#include <libdeflate.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

namespace crx {

namespace {

constexpr std::array<std::uint8_t, 8> kSignature{137, 80, 78, 71, 13, 10, 26, 10};
constexpr std::size_t kIhdrSize = 13;
constexpr std::size_t kChunkFrame = 12;  // length, type, CRC
// IDAT chunks are cut at 1 GiB: a chunk's length field holds at most 2^31 - 1.
constexpr std::uint64_t kMostIdatBytes = std::uint64_t{1} << 30;

enum RowFilter : std::uint8_t { kNone = 0, kSub = 1, kUp = 2, kPaeth = 4 };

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

// Source pixels (blue, green, red, alpha) in file order (red, green, blue, alpha).
void to_file_order(const std::uint8_t* source, std::uint8_t* row, std::size_t width,
                   std::uint32_t bpp) {
  if (bpp == 4 && std::endian::native == std::endian::little) {
    // Bytes 0 and 2 of each pixel swapped as one word: the loop runs on vector registers.
    for (std::size_t x = 0; x < width; ++x) {
      std::uint32_t pixel = 0;
      std::memcpy(&pixel, source + 4 * x, 4);
      pixel = (pixel & 0xFF00FF00u) | ((pixel >> 16) & 0xFFu) | ((pixel & 0xFFu) << 16);
      std::memcpy(row + 4 * x, &pixel, 4);
    }
    return;
  }
  for (std::size_t x = 0; x < width; ++x, source += bpp, row += bpp) {
    row[0] = source[2];
    row[1] = source[1];
    row[2] = source[0];
    if (bpp == 4) row[3] = source[3];
  }
}

// A filtered byte's distance from zero, the byte read as signed.
inline std::uint8_t magnitude(std::uint8_t value) {
  return std::min(value, static_cast<std::uint8_t>(-value));
}

// Without branches, so that the loops below run on vector registers.
inline std::uint8_t paeth(std::uint8_t a, std::uint8_t b, std::uint8_t c) {
  const int pa = std::abs(int{b} - int{c});
  const int pb = std::abs(int{a} - int{c});
  const int pc = std::abs(int{a} + int{b} - 2 * int{c});
  const std::uint8_t b_or_c = pb <= pc ? b : c;
  return pa <= pb && pa <= pc ? a : b_or_c;
}

std::uint64_t sum_of_magnitudes(const std::uint8_t* bytes, std::size_t size) {
  std::uint64_t total = 0;
  // Sums of 2^20 magnitudes of at most 128 fit 32 bits.
  for (std::size_t start = 0; start < size; start += std::size_t{1} << 20) {
    const std::size_t end = std::min(size, start + (std::size_t{1} << 20));
    std::uint32_t part = 0;
    for (std::size_t i = start; i < end; ++i) part += magnitude(bytes[i]);
    total += part;
  }
  return total;
}

// `row` and `above` (zeros for the top row) are preceded by bpp zero bytes.
void filter_sub(const std::uint8_t* row, std::size_t size, std::uint32_t bpp, std::uint8_t* out) {
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<std::uint8_t>(row[i] - row[i - bpp]);
}

void filter_up(const std::uint8_t* row, const std::uint8_t* above, std::size_t size,
               std::uint8_t* out) {
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<std::uint8_t>(row[i] - above[i]);
}

void filter_paeth(const std::uint8_t* row, const std::uint8_t* above, std::size_t size,
                  std::uint32_t bpp, std::uint8_t* out) {
  for (std::size_t i = 0; i < size; ++i)
    out[i] = static_cast<std::uint8_t>(row[i] - paeth(row[i - bpp], above[i], above[i - bpp]));
}

// Writes the filter byte and the row filtered by the candidate whose bytes have the least sum
// of magnitudes (the first of equal ones) at `out`. The average filter is no candidate: its
// rows measure small by that sum yet deflate worse than the others' (about a tenth more over
// the sample pictures). `scratch` holds 3 x size bytes.
void filter_row(const std::uint8_t* row, const std::uint8_t* above, std::size_t size,
                std::uint32_t bpp, std::uint8_t* scratch, std::uint8_t* out) {
  std::uint8_t* const sub = scratch;
  std::uint8_t* const up = scratch + size;
  std::uint8_t* const paeth_row = scratch + 2 * size;
  filter_sub(row, size, bpp, sub);
  filter_up(row, above, size, up);
  filter_paeth(row, above, size, bpp, paeth_row);
  const std::array<std::pair<RowFilter, const std::uint8_t*>, 4> candidates{
      {{kNone, row}, {kSub, sub}, {kUp, up}, {kPaeth, paeth_row}}};
  std::size_t best = 0;
  std::uint64_t best_sum = UINT64_MAX;
  for (std::size_t k = 0; k < candidates.size(); ++k) {
    const std::uint64_t sum = sum_of_magnitudes(candidates[k].second, size);
    if (sum < best_sum) {
      best = k;
      best_sum = sum;
    }
  }
  out[0] = candidates[best].first;
  std::memcpy(out + 1, candidates[best].second, size);
}

}  // namespace

void PngEncoder::CompressorDeleter::operator()(libdeflate_compressor* compressor) const {
  libdeflate_free_compressor(compressor);
}

PngEncoder::PngEncoder(int level) : compressor_(libdeflate_alloc_compressor(level)) {}
PngEncoder::~PngEncoder() = default;
PngEncoder::PngEncoder(PngEncoder&&) noexcept = default;
PngEncoder& PngEncoder::operator=(PngEncoder&&) noexcept = default;

Result<Buffer> PngEncoder::encode(std::string_view name, const PixelBuffer& picture) {
  const std::uint32_t bpp = picture.bpp;
  const std::uint64_t row_bytes = std::uint64_t{picture.width} * bpp;
  if (picture.width == 0 || picture.height == 0 || (bpp != 3 && bpp != 4))
    return Error{ErrorKind::kNoPixels, std::string(name)};
  const std::uint64_t filtered_size = (row_bytes + 1) * picture.height;
  if (compressor_ == nullptr || !reuse_uninitialized(filtered_, filtered_size) ||
      !reuse_zeroed(rows_, 2 * (bpp + row_bytes) + 3 * row_bytes))
    return out_of_memory(std::string(name), filtered_size);

  // Rows top first: the buffer's last row is the picture's top one.
  std::uint8_t* above = rows_.data() + bpp;
  std::uint8_t* row = above + bpp + row_bytes;
  std::uint8_t* const scratch = row + row_bytes;
  std::uint8_t* out = filtered_.data();
  const auto size = static_cast<std::size_t>(row_bytes);
  for (std::uint64_t y = 0; y < picture.height; ++y) {
    const std::uint8_t* source = picture.pixels.data() + (picture.height - 1 - y) * picture.stride;
    to_file_order(source, row, picture.width, bpp);
    filter_row(row, above, size, bpp, scratch, out);
    out += size + 1;
    std::swap(row, above);
  }

  const std::size_t bound =
      libdeflate_zlib_compress_bound(compressor_.get(), static_cast<std::size_t>(filtered_size));
  if (!reuse_uninitialized(deflated_, bound)) return out_of_memory(std::string(name), bound);
  const std::size_t deflated_size =
      libdeflate_zlib_compress(compressor_.get(), filtered_.data(),
                               static_cast<std::size_t>(filtered_size), deflated_.data(), bound);
  if (deflated_size == 0) return out_of_memory(std::string(name), bound);  // beyond the bound

  const std::uint64_t idat_count = (deflated_size + kMostIdatBytes - 1) / kMostIdatBytes;
  const std::uint64_t file_size = kSignature.size() + (kChunkFrame + kIhdrSize) +
                                  idat_count * kChunkFrame + deflated_size + kChunkFrame;
  Buffer file;
  if (!allocate_uninitialized(file, file_size)) return out_of_memory(std::string(name), file_size);

  std::array<std::uint8_t, kIhdrSize> header{};
  put_be32(header.data(), picture.width);
  put_be32(header.data() + 4, picture.height);
  header[8] = 8;                 // bits per channel
  header[9] = bpp == 4 ? 6 : 2;  // RGBA or RGB
  // Compression, filter method and interlace stay 0: deflate, adaptive filters, none.
  std::uint8_t* at = file.data();
  std::memcpy(at, kSignature.data(), kSignature.size());
  at = put_chunk(at + kSignature.size(), "IHDR", header.data(), header.size());
  for (std::size_t done = 0; done < deflated_size;) {
    const auto part =
        static_cast<std::size_t>(std::min<std::uint64_t>(kMostIdatBytes, deflated_size - done));
    at = put_chunk(at, "IDAT", deflated_.data() + done, part);
    done += part;
  }
  put_chunk(at, "IEND", nullptr, 0);
  return file;
}

}  // namespace crx

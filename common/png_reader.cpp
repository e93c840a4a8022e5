// Reads PNG files of 8-bit RGB or RGBA pixels, not interlaced, into bottom-up pixel buffers.
#include "common/png_reader.h"

#include <spng.h>

#include <cstring>
#include <memory>
#include <string>

namespace crx {

namespace {

// Ancillary chunks are not used; their memory is bounded all the same.
constexpr std::size_t kMostChunkBytes = std::size_t{16} << 20;

struct ContextDeleter {
  void operator()(spng_ctx* context) const { spng_ctx_free(context); }
};
using Context = std::unique_ptr<spng_ctx, ContextDeleter>;

Error unreadable(std::string_view name, std::string detail) {
  return Error{.kind = ErrorKind::kUnreadablePng, .path = std::string(name), .detail = detail};
}

Error damaged(std::string_view name, int code) {
  return unreadable(name, std::string("damaged PNG file (") + spng_strerror(code) + ")");
}

// A decoder over `file` whose header has been read, or the error of reading it.
Result<Context> open_png(std::string_view name, std::span<const std::uint8_t> file,
                         spng_ihdr& header) {
  // The size is tested first so that memcmp never reads past the end of a short or empty file.
  constexpr std::uint8_t kSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
  if (file.size() < sizeof kSignature || std::memcmp(file.data(), kSignature, 8) != 0)
    return unreadable(name, "not a PNG file");
  Context context(spng_ctx_new(0));
  if (!context) return out_of_memory(std::string(name), sizeof(spng_ihdr));
  spng_set_chunk_limits(context.get(), kMostChunkBytes, kMostChunkBytes);
  // The decoder reads straight from the caller's bytes, so `file` must stay valid as long as the
  // context is used.
  if (const int code = spng_set_png_buffer(context.get(), file.data(), file.size()))
    return damaged(name, code);
  if (const int code = spng_get_ihdr(context.get(), &header)) return damaged(name, code);
  return context;
}

// An empty status means the header is accepted. The copy loop of decode_png relies on these
// checks: one byte per channel, three or four channels, and rows that come once each from top to
// bottom.
Status check_header(std::string_view name, const spng_ihdr& header) {
  if (header.bit_depth != 8)
    return unreadable(
        name, std::to_string(header.bit_depth) + " bits per channel; only 8-bit pictures are read");
  if (header.color_type != SPNG_COLOR_TYPE_TRUECOLOR &&
      header.color_type != SPNG_COLOR_TYPE_TRUECOLOR_ALPHA)
    return unreadable(name, "colour type " + std::to_string(header.color_type) +
                                "; only RGB and RGBA pictures are read");
  if (header.interlace_method != SPNG_INTERLACE_NONE)
    return unreadable(name, "interlaced; only pictures without interlacing are read");
  return std::nullopt;
}

}  // namespace

// Stops after the header, so a file whose pixel data is damaged still yields a geometry here and
// fails only in decode_png.
Result<PngGeometry> parse_png_geometry(std::string_view name, std::span<const std::uint8_t> file) {
  spng_ihdr header{};
  Result<Context> context = open_png(name, file, header);
  if (!context) return context.take_error();
  if (Status refused = check_header(name, header)) return std::move(*refused);
  return PngGeometry{header.width, header.height,
                     header.color_type == SPNG_COLOR_TYPE_TRUECOLOR_ALPHA ? 4u : 3u};
}

Status decode_png(std::string_view name, std::span<const std::uint8_t> file, PixelBuffer& picture) {
  spng_ihdr header{};
  Result<Context> opened = open_png(name, file, header);
  if (!opened) return opened.take_error();
  if (Status refused = check_header(name, header)) return refused;
  spng_ctx* context = opened->get();
  const std::uint32_t bpp = header.color_type == SPNG_COLOR_TYPE_TRUECOLOR_ALPHA ? 4 : 3;
  // Widened before multiplying, since a width near 2^31 times 4 does not fit in 32 bits.
  const std::uint64_t row_bytes = std::uint64_t{header.width} * bpp;
  const std::uint64_t stride = row_stride(header.width, bpp);
  // Width and height are below 2^31: the stride is below 2^34, the size may pass 2^64.
  if (header.height != 0 && stride > UINT64_MAX / header.height)
    return out_of_memory(std::string(name), UINT64_MAX);
  const std::uint64_t size = stride * header.height;
  Buffer row;
  // The row buffer may start uninitialized because each decoded row fills it before it is read.
  // The picture must start zeroed because the copy below skips the padding: at width 5 with 3
  // bytes per pixel, 15 bytes of each 16-byte row are written.
  if (!allocate_uninitialized(row, row_bytes) || !reuse_zeroed(picture.pixels, size))
    return out_of_memory(std::string(name), size);
  // Set before any pixel is decoded, so after a damaged file `picture` has the new geometry but
  // incomplete rows and must not be used.
  picture.width = header.width;
  picture.height = header.height;
  picture.bpp = bpp;
  picture.stride = stride;

  // With the progressive flag and no output buffer this only prepares decoding; the rows are
  // fetched one by one below, in the file's own channel layout.
  if (const int code =
          spng_decode_image(context, nullptr, 0, SPNG_FMT_PNG, SPNG_DECODE_PROGRESSIVE))
    return damaged(name, code);
  const std::uint8_t* in = row.data();
  for (std::uint32_t y = 0; y < header.height; ++y) {
    const int code = spng_decode_row(context, row.data(), row.size);
    // SPNG_EOI accompanies the last row, whose pixels are valid and still have to be copied.
    if (code != 0 && code != SPNG_EOI) return damaged(name, code);
    // PNG rows arrive top first and are stored bottom first: with height 3, row 0 lands at 2 *
    // stride and row 2 at offset 0.
    std::uint8_t* out = picture.pixels.data() + (header.height - 1 - y) * stride;
    // Swaps red and blue: the bytes 10, 20, 30 are stored as 30, 20, 10, and alpha keeps its
    // place.
    for (std::size_t at = 0; at < row.size; at += bpp, out += bpp) {
      out[0] = in[at + 2];
      out[1] = in[at + 1];
      out[2] = in[at];
      if (bpp == 4) out[3] = in[at + 3];
    }
  }
  return std::nullopt;
}

}  // namespace crx

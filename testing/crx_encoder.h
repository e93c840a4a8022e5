// The CRX image encoder: row streams, byte-run planes and CRXG blobs, the exact inverse
// of the decoder's rules, plus the BMP-side views of a picture that tests compare with.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "common/pixel_buffer.h"

namespace crx::test {

// A picture as it must appear on the decoded canvas: top-down rows, packed
// (width * bpp bytes per row, no padding), each pixel blue, green, red (, alpha).
struct Picture {
  std::uint32_t width = 0, height = 0, bpp = 3;
  std::vector<std::uint8_t> pixels{};
};

// A zero-filled picture of the given geometry.
[[nodiscard]] Picture blank_picture(std::uint32_t width, std::uint32_t height, std::uint32_t bpp);

// The byte-run code of one plane: a run of n + 1 equal bytes (n = 1..255) is coded
// (v, v, n), longer runs are split into runs of at most 256, and a byte that differs
// from both neighbours is a literal. So 07 07 07 09 05 codes as 07 07 02 09 05.
[[nodiscard]] std::vector<std::uint8_t> encode_rle_plane(std::span<const std::uint8_t> plane);

// The row stream of `picture`: per row its row-type byte, then the stored pixels
// (types other than 4) or the byte-run coded planes (type 4), chosen so that the
// decoder's reconstruction gives back the picture exactly. `row_types` gives one type
// per row; a shorter list repeats from its start (one element: that type for every
// row), an empty one means type 0 everywhere. Types 5..255 are stored without a
// neighbour, as the decoder places them. `color_type` matters only with bpp 4: 2
// predicts alpha like a colour, any other value codes inverted alpha.
[[nodiscard]] std::vector<std::uint8_t> encode_row_stream(const Picture& picture,
                                                          std::span<const std::uint8_t> row_types,
                                                          std::uint16_t color_type);

// The fields of the 20-byte CRXG header after the magic.
struct CrxgFields {
  std::uint16_t x_offset = 0, y_offset = 0, width = 0, height = 0, payload_mode = 2,
                delta_variant = 0, alpha = 0, color_type = 0;
};

// The delta sub-header of payload mode 3 (24 bytes; 20 with delta_variant 1, which has
// no stream_length).
struct DeltaFields {
  std::uint32_t delta_count = 1, reserved = 0;
  std::uint16_t base_width = 0, base_height = 0, x_offset = 0, y_offset = 0, image_width = 0,
                image_height = 0;
  std::optional<std::uint32_t> stream_length{};  // default: the real length of the payload
};

// A CRXG blob: the header, in payload mode 3 the delta sub-header (`delta`, or when it
// is empty one for an unplaced picture: base and image size = width x height, offsets
// 0), then `payload` verbatim. Outside mode 3 `delta` is not written.
[[nodiscard]] std::vector<std::uint8_t> build_crxg(const CrxgFields& fields,
                                                   const std::optional<DeltaFields>& delta,
                                                   std::span<const std::uint8_t> payload);

// A mode 3 blob whose canvas is 131070 x 131070 pixels of 4 bytes (64 GiB, too large for
// a BMP file): offsets and size at 0xffff, an image of 1 x 1, and a payload never inflated.
[[nodiscard]] std::vector<std::uint8_t> huge_canvas_crxg();

struct EncodeOptions {
  std::vector<std::uint8_t> row_types{0};
  std::uint16_t payload_mode = 2, delta_variant = 0, color_type = 0;
  std::optional<std::uint16_t> alpha{};  // default 0 for bpp 3, 1 for bpp 4
  std::uint16_t header_x_offset = 0, header_y_offset = 0;
  std::optional<DeltaFields> delta{};  // mode 3 only; default: base = picture size, offsets 0
  int zlib_level = 6;
};

// A complete CRXG blob of `picture`: the row stream, zlib-compressed in payload modes 2
// and 3 and stored verbatim in any other mode. In mode 3 with delta_variant 1 the zlib
// stream runs to the end of the blob, so its 4-byte Adler-32 trailer is the part the
// decoder leaves out (it inflates blob size - 44 bytes from offset 40); the inflated
// rows are complete without it. Width and height must fit in 16 bits, and the row
// stream must fit row_stream_capacity (else std::invalid_argument: such a blob cannot
// decode to the picture; build it with encode_row_stream and build_crxg if a test wants
// exactly that).
[[nodiscard]] std::vector<std::uint8_t> encode_crxg(const Picture& picture,
                                                    const EncodeOptions& options = {});

// The size of the decoder's buffer for the row stream: (width * bpp + 1) * height, one
// plain-form record per row. A longer stream (byte-run planes can code longer than the
// plain form, a run of two taking three bytes) is cut to this size when decoded.
[[nodiscard]] std::size_t row_stream_capacity(const Picture& picture);

// One-shot zlib compression (compress2) at `level`.
[[nodiscard]] std::vector<std::uint8_t> zlib_compress(std::span<const std::uint8_t> data,
                                                      int level = 6);

// The picture whose canvas, composed over `base`, gives `changed`: colours
// changed - base, alpha base - changed (mod 256). Both must have the same geometry.
[[nodiscard]] Picture difference(const Picture& base, const Picture& changed);

// The rectangle of `picture` at (x, y), width x height pixels; it must lie inside.
[[nodiscard]] Picture crop(const Picture& picture, std::uint32_t x, std::uint32_t y,
                           std::uint32_t width, std::uint32_t height);

// `picture` placed at (x_offset, y_offset) on a zero canvas of canvas_width x
// canvas_height, which must hold it: the canvas a placed (mode 3) image decodes to.
[[nodiscard]] Picture place_on_canvas(const Picture& picture, std::uint32_t canvas_width,
                                      std::uint32_t canvas_height, std::uint32_t x_offset,
                                      std::uint32_t y_offset);

// The pixel rows as a BMP writer receives them: bottom row first, each row padded with
// zero bytes to a multiple of 4.
[[nodiscard]] std::vector<std::uint8_t> bottom_up_rows(const Picture& picture);

// The same rows as the decoder's canvas holds them (what the picture writers take).
[[nodiscard]] PixelBuffer bottom_up_canvas(const Picture& picture);

// The fields of a BMP file that tests look at, read independently of the tools' reader.
struct BmpFile {
  std::int32_t width = 0, height = 0;
  std::uint16_t bit_count = 0;
  std::uint32_t file_size_field = 0, pixel_offset = 0;
  std::vector<std::uint8_t> pixel_bytes{};  // everything from pixel_offset to the end
};

// Empty unless `file` starts with "BM", holds both headers (54 bytes) and a pixel
// offset within it.
[[nodiscard]] std::optional<BmpFile> parse_bmp(std::span<const std::uint8_t> file);

}  // namespace crx::test

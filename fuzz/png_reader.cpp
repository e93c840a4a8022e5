// Fuzz target: the PNG reader on any file, as bases that users edited reach it. What it
// accepts must decode to a canvas of the geometry its header gave, rows padded with zeros,
// that the PNG writer encodes and the reader reads back to the same bytes.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "common/pixel_buffer.h"
#include "common/png_reader.h"
#include "crx/png_writer.h"
#include "fuzz/harness.h"

namespace {

using crx::fuzz::require;

bool padding_is_zero(const crx::PixelBuffer& picture) {
  const std::uint64_t row_bytes = std::uint64_t{picture.width} * picture.bpp;
  for (std::uint64_t row = 0; row < picture.height; ++row) {
    const std::span<const std::uint8_t> padding =
        picture.pixels.span().subspan(row * picture.stride + row_bytes, picture.stride - row_bytes);
    if (!crx::fuzz::all_bytes_are(padding, 0)) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> file(data, size);
  constexpr std::string_view kName = "in.png";
  const crx::Result<crx::PngGeometry> geometry = crx::parse_png_geometry(kName, file);
  static crx::PixelBuffer picture;  // kept, as a run keeps its base block
  if (!geometry) {
    require(geometry.error().kind == crx::ErrorKind::kUnreadablePng);
    require(geometry.error().path == kName && !geometry.error().detail.empty());
    const crx::Status decoded = crx::decode_png(kName, file, picture);
    require(decoded && decoded->detail == geometry.error().detail);
    return 0;
  }
  require(geometry->bpp == 3 || geometry->bpp == 4);
  // Width and height below 2^31: the stride below 2^34; the product is checked before it is
  // made.
  const std::uint64_t stride = crx::row_stride(geometry->width, geometry->bpp);
  if (geometry->height != 0 && stride > crx::fuzz::bytes_allowed(size) / geometry->height)
    return -1;
  const std::uint64_t canvas_size = stride * geometry->height;

  if (const crx::Status decoded = crx::decode_png(kName, file, picture)) {
    require(decoded->kind == crx::ErrorKind::kUnreadablePng && decoded->path == kName);
    return 0;
  }
  require(picture.width == geometry->width && picture.height == geometry->height);
  require(picture.bpp == geometry->bpp);
  require(picture.stride == crx::row_stride(picture.width, picture.bpp));
  require(picture.pixels.size == canvas_size);
  require(padding_is_zero(picture));

  static crx::PngEncoder encoder;
  static crx::PixelBuffer again;
  crx::Result<crx::Buffer> encoded = encoder.encode(kName, picture);
  require(static_cast<bool>(encoded));
  require(!crx::decode_png(kName, encoded->span(), again));
  require(again.width == picture.width && again.height == picture.height &&
          again.bpp == picture.bpp);
  require(crx::fuzz::same_bytes(again.pixels.span(), picture.pixels.span()));
  return 0;
}

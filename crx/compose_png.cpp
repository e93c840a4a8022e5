// Adds a decoded difference canvas onto a base picture held in a PNG file.
#include "crx/compose_png.h"

#include <string>

#include "common/bmp_reader.h"
#include "common/png_reader.h"
#include "crx/compose.h"

namespace crx {

namespace {

// A PNG base is brought into the form the BMP path takes: its header becomes a BmpGeometry, its
// pixels are decoded into a reusable buffer, and compose_over_base_rows does the sum. The header
// is compared with the canvas before decoding, so a mismatch costs no inflating.
void warn_unusable(Diagnostics& diagnostics, std::string_view name, std::string_view base_path,
                   const Error& error) {
  const std::string what =
      error.kind == ErrorKind::kUnreadablePng ? error.detail : error_message(error);
  warn(diagnostics, "%.*s: base picture %.*s cannot be used (%s), written without it",
       static_cast<int>(name.size()), name.data(), static_cast<int>(base_path.size()),
       base_path.data(), what.c_str());
}

}  // namespace

void compose_over_png_file(std::string_view name, std::string_view base_path,
                           std::span<const std::uint8_t> file, PixelBuffer& canvas,
                           PixelBuffer& decoded, Diagnostics& diagnostics) {
  const Result<PngGeometry> header = parse_png_geometry(base_path, file);
  if (!header) return warn_unusable(diagnostics, name, base_path, header.error());
  BmpGeometry geometry;
  geometry.width = header->width;
  geometry.height = header->height;
  geometry.bpp = header->bpp;
  // Needed for the mismatch warning, which prints the base's depth from this field: 3 bytes per
  // pixel give 24-bit.
  geometry.bit_count = header->bpp * 8;
  geometry.stride = row_stride(header->width, header->bpp);
  geometry.size = geometry.stride * header->height;
  // compose_over_base_rows tests these same conditions, so a mismatch found here makes it warn and
  // return before it reads the empty rows passed to it.
  const bool matches = geometry.width == canvas.width && geometry.height == canvas.height &&
                       geometry.bpp == canvas.bpp && geometry.size == canvas.pixels.size;
  // Another geometry is warned of as a BMP base's is; its rows are never decoded.
  if (!matches) return compose_over_base_rows(name, base_path, geometry, {}, canvas, diagnostics);
  // A Status that tests true carries an error; the canvas has not been touched yet.
  if (const Status failed = decode_png(base_path, file, decoded))
    return warn_unusable(diagnostics, name, base_path, *failed);
  compose_over_base_rows(name, base_path, geometry, decoded.pixels.span(), canvas, diagnostics);
}

}  // namespace crx

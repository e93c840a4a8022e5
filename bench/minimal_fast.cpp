// The minimal converter with the decoder's inflater (the fast one, zlib's results).
#include "bench/minimal_converter.h"
#include "inflate/inflate.h"

int main(int argc, char** argv) {
  return crx::bench::run_minimal_converter(
      argc, argv, [](std::span<std::uint8_t> out, std::span<const std::uint8_t> in) {
        return crx::inflate_zlib(out, in).length;
      });
}

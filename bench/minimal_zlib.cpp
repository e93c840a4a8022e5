// The minimal converter with zlib's one-shot uncompress.
#include "bench/minimal_converter.h"
#include "inflate/uncompress.h"

namespace {

std::size_t inflate_with_uncompress(std::span<std::uint8_t> out, std::span<const std::uint8_t> in) {
  return crx::zlib_uncompress(out, in).length;
}

}  // namespace

int main(int argc, char** argv) {
  return crx::bench::run_minimal_converter(argc, argv, inflate_with_uncompress);
}

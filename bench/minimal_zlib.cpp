// The minimal converter with zlib's one-shot uncompress.
#include <zlib.h>

#include "bench/minimal_converter.h"

namespace {

std::size_t inflate_with_uncompress(std::span<std::uint8_t> out, std::span<const std::uint8_t> in) {
  uLongf produced = out.size();
  (void)uncompress(out.data(), &produced, in.data(), in.size());
  return produced;
}

}  // namespace

int main(int argc, char** argv) {
  return crx::bench::run_minimal_converter(argc, argv, inflate_with_uncompress);
}

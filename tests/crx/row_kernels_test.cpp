// The vector row kernels and byte-run decoder held against their portable twins.
#include "crx/row_kernels.h"
#include "crx/compose.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <span>
#include <vector>

namespace crx {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kMaxWidth = 70;
// Canvas bytes past the row, which no kernel may write.
constexpr std::size_t kGuardBytes = 32;
constexpr std::uint8_t kGuard = 0xA5;

Bytes random_bytes(std::mt19937& rng, std::size_t count) {
  Bytes bytes(count);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(rng());
  return bytes;
}

struct Format {
  std::uint32_t bpp;
  bool invert_alpha;
};
constexpr Format kFormats[] = {{3, false}, {4, false}, {4, true}};

enum class Kernel { kLeft, kUp, kUpLeft, kUpRight, kAlone, kPlanes };
constexpr Kernel kKernels[] = {Kernel::kLeft,    Kernel::kUp,    Kernel::kUpLeft,
                               Kernel::kUpRight, Kernel::kAlone, Kernel::kPlanes};
const char* kernel_name(Kernel kernel) {
  constexpr const char* kNames[] = {"left", "up", "up_left", "up_right", "alone", "planes"};
  return kNames[static_cast<int>(kernel)];
}

// One row's inputs, each in a block of exactly its size, so that the sanitizer sees a read
// past the end.
struct RowInputs {
  Bytes stored;
  Bytes above;
  Bytes planes[4];  // alpha, blue, green, red
};

// The canvas row `kernel` of `set` makes from `inputs`, followed by its guard bytes.
Bytes run_kernel(KernelSet set, Format format, Kernel kernel, const RowInputs& inputs,
                 std::size_t width, const Bytes& canvas_before) {
  const RowKernels& k = row_kernels(set, format.bpp, format.invert_alpha);
  Bytes out = canvas_before;
  const std::uint8_t* const in = inputs.stored.data();
  const std::uint8_t* const above = inputs.above.data();
  switch (kernel) {
    case Kernel::kLeft:
      k.left(out.data(), in, width);
      break;
    case Kernel::kUp:
      k.up(out.data(), in, above, width);
      break;
    case Kernel::kUpLeft:
      k.up_left(out.data(), in, above, width);
      break;
    case Kernel::kUpRight:
      k.up_right(out.data(), in, above, width);
      break;
    case Kernel::kAlone:
      k.alone(out.data(), in, width);
      break;
    case Kernel::kPlanes:
      k.planes(out.data(), inputs.planes[0].data(), inputs.planes[1].data(),
               inputs.planes[2].data(), inputs.planes[3].data(), width);
      break;
  }
  return out;
}

TEST(RowKernels, VectorRowsEqualPortableRowsOfEveryTypeFormatAndWidth) {
  if (!vector_kernels_built()) GTEST_SKIP() << "no vector kernels in this build";
  std::mt19937 rng(7031);
  for (const Format format : kFormats) {
    for (const Kernel kernel : kKernels) {
      for (std::size_t width = 0; width <= kMaxWidth; ++width) {
        SCOPED_TRACE(testing::Message()
                     << kernel_name(kernel) << ", bpp " << format.bpp
                     << (format.invert_alpha ? " inverted" : "") << ", width " << width);
        const std::size_t row_nbytes = width * format.bpp;
        for (int trial = 0; trial < 4; ++trial) {
          RowInputs inputs{random_bytes(rng, row_nbytes), random_bytes(rng, row_nbytes), {}};
          for (Bytes& plane : inputs.planes) plane = random_bytes(rng, width);
          // What the row held before: random, so that a byte left unwritten shows.
          Bytes canvas = random_bytes(rng, row_nbytes);
          canvas.resize(row_nbytes + kGuardBytes, kGuard);
          const Bytes portable =
              run_kernel(KernelSet::kPortable, format, kernel, inputs, width, canvas);
          const Bytes vector =
              run_kernel(KernelSet::kVector, format, kernel, inputs, width, canvas);
          EXPECT_EQ(vector, portable);
          EXPECT_EQ(
              Bytes(portable.begin() + static_cast<std::ptrdiff_t>(row_nbytes), portable.end()),
              Bytes(kGuardBytes, kGuard));
        }
      }
    }
  }
}

// A plane of `width` bytes coded as literals and runs: few values, so that equal neighbours
// are common; counts of every size, some past the room left.
Bytes code_random_plane(std::mt19937& rng, std::size_t width) {
  Bytes coded;
  std::size_t decoded = 0;
  int last_literal = -1;  // a literal followed by its own value would start a run
  while (decoded < width) {
    auto v = static_cast<std::uint8_t>(rng() % 3);
    if (v == last_literal) v = static_cast<std::uint8_t>(v + 1);
    if (width - decoded >= 2 && rng() % 3 == 0) {
      const auto n = static_cast<std::uint8_t>(rng() % 4 == 0 ? rng() : rng() % 20);
      coded.insert(coded.end(), {v, v, n});
      decoded += n + 1u;
      last_literal = -1;
    } else {
      coded.push_back(v);
      ++decoded;
      last_literal = v;
    }
  }
  return coded;
}

struct Decoded {
  bool complete;
  std::size_t position;
  Bytes plane;  // with its guard bytes; only compared when complete
  bool operator==(const Decoded&) const = default;
};

Decoded run_unrle(KernelSet set, const Bytes& input, std::size_t start, std::size_t width) {
  Bytes buffer(width + kGuardBytes, kGuard);
  std::size_t position = start;
  const bool complete =
      row_kernels(set, 4, false)
          .unrle_plane(input, position, std::span<std::uint8_t>(buffer).first(width));
  if (!complete) buffer.clear();
  return {complete, position, buffer};
}

// The portable difference sum, which every build has: colour bytes added, alpha subtracted,
// each modulo 256, and not a byte written past the last pixel.
TEST(RowKernels, PortableDifferenceSumAddsColourAndSubtractsAlpha) {
  std::mt19937 rng(7);
  for (std::size_t count = 0; count <= kMaxWidth; ++count) {
    const Bytes base = random_bytes(rng, count * 4);
    const Bytes difference = random_bytes(rng, count * 4);
    Bytes sum(count * 4 + kGuardBytes, kGuard);
    add_difference_pixels4(KernelSet::kPortable, base.data(), difference.data(), sum.data(), count);
    for (std::size_t i = 0; i < count * 4; ++i) {
      const auto rule =
          static_cast<std::uint8_t>(i % 4 == 3 ? base[i] - difference[i] : base[i] + difference[i]);
      ASSERT_EQ(sum[i], rule) << "pixels " << count << " byte " << i;
    }
    ASSERT_EQ(Bytes(sum.begin() + static_cast<std::ptrdiff_t>(count * 4), sum.end()),
              Bytes(kGuardBytes, kGuard))
        << "pixels " << count;
  }
}

TEST(RowKernels, VectorDifferenceSumEqualsPortableOneAlsoInPlace) {
  if (!vector_kernels_built()) GTEST_SKIP() << "no vector kernels in this build";
  std::mt19937 rng(7);
  for (std::size_t count = 0; count <= kMaxWidth; ++count) {
    const Bytes base = random_bytes(rng, count * 4);
    const Bytes difference = random_bytes(rng, count * 4);
    Bytes want(count * 4 + kGuardBytes, kGuard);
    Bytes got = want;
    add_difference_pixels4(KernelSet::kPortable, base.data(), difference.data(), want.data(),
                           count);
    add_difference_pixels4(KernelSet::kVector, base.data(), difference.data(), got.data(), count);
    ASSERT_EQ(got, want) << "pixels " << count;
    Bytes in_place = base;
    add_difference_pixels4(KernelSet::kVector, in_place.data(), difference.data(), in_place.data(),
                           count);
    ASSERT_TRUE(std::equal(in_place.begin(), in_place.end(), want.begin())) << count;
  }
}

// Whole coded planes with more bytes after them, the same cut short at every byte, and
// random bytes: the same verdict, the same position, and the same plane whenever complete;
// no byte past the plane written.
TEST(RowKernels, VectorByteRunDecoderEqualsPortableOne) {
  if (!vector_kernels_built()) GTEST_SKIP() << "no vector kernels in this build";
  std::mt19937 rng(4099);
  for (std::size_t width = 0; width <= kMaxWidth; ++width) {
    SCOPED_TRACE(testing::Message() << "width " << width);
    for (int trial = 0; trial < 8; ++trial) {
      Bytes coded = code_random_plane(rng, width);
      const std::size_t coded_nbytes = coded.size();
      const Bytes after = random_bytes(rng, rng() % 24);
      coded.insert(coded.end(), after.begin(), after.end());
      const Decoded whole = run_unrle(KernelSet::kPortable, coded, 0, width);
      ASSERT_TRUE(whole.complete);
      EXPECT_EQ(whole.position, coded_nbytes);
      EXPECT_EQ(Bytes(whole.plane.begin() + static_cast<std::ptrdiff_t>(width), whole.plane.end()),
                Bytes(kGuardBytes, kGuard));
      EXPECT_EQ(run_unrle(KernelSet::kVector, coded, 0, width), whole);
      for (std::size_t cut = 0; cut < coded_nbytes; ++cut) {
        const Bytes part(coded.begin(), coded.begin() + static_cast<std::ptrdiff_t>(cut));
        EXPECT_EQ(run_unrle(KernelSet::kVector, part, 0, width),
                  run_unrle(KernelSet::kPortable, part, 0, width))
            << "cut at " << cut;
      }
      const Bytes noise = random_bytes(rng, rng() % (3 * width + 8));
      const std::size_t start = noise.empty() ? 0 : rng() % noise.size();
      EXPECT_EQ(run_unrle(KernelSet::kVector, noise, start, width),
                run_unrle(KernelSet::kPortable, noise, start, width));
    }
  }
}

}  // namespace
}  // namespace crx

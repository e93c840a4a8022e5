// Benchmark inputs made by testing/: artwork pictures, row types, row streams.
#include "bench/bench_inputs.h"

#include <map>
#include <memory>
#include <tuple>

#include "testing/sample_pictures.h"

namespace crx::bench {

const test::Picture& artwork(std::uint32_t width, std::uint32_t height, std::uint32_t bpp,
                             std::uint32_t seed) {
  using Key = std::tuple<std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t>;
  static std::map<Key, std::unique_ptr<test::Picture>> made;
  // The slot is null only the first time a key is asked for. Each picture has its own allocation
  // and is never erased, so references returned earlier stay valid as the map grows.
  std::unique_ptr<test::Picture>& slot = made[Key{width, height, bpp, seed}];
  if (!slot) slot = std::make_unique<test::Picture>(test::sample_artwork(width, height, bpp, seed));
  return *slot;
}

std::vector<std::uint8_t> predicted_row_types(const test::Picture& picture) {
  const std::size_t bpp = picture.bpp;
  const std::size_t row_nbytes = std::size_t{picture.width} * bpp;
  // Stands in for the row above the first one, so types 1 to 3 predict zeros there.
  const std::vector<std::uint8_t> zero_row(row_nbytes, 0);
  // The size of a stored difference: small either side of zero.
  const auto cost = [](std::uint8_t p, std::uint8_t n) {
    // The subtraction wraps modulo 256, and the cost is the distance to zero either way round: p =
    // 2, n = 250 gives 8, and p = 250, n = 2 gives 248, which also costs 8.
    const auto d = static_cast<std::uint8_t>(p - n);
    return d < 128 ? d : 256 - d;
  };
  std::vector<std::uint8_t> types(picture.height);
  for (std::size_t i = 0; i < picture.height; ++i) {
    const std::uint8_t* row = picture.pixels.data() + i * row_nbytes;
    const std::uint8_t* above = i == 0 ? zero_row.data() : row - row_nbytes;
    std::uint64_t best_cost = UINT64_MAX;
    for (std::uint8_t type = 0; type < 4; ++type) {
      std::uint64_t total = 0;
      for (std::size_t j = 0; j < picture.width; ++j) {
        // Stays null where the neighbour would lie outside the row, at the left edge for types 0
        // and 2 and the right edge for type 3; zeros are then predicted.
        const std::uint8_t* neighbour = nullptr;
        if (type == 0 && j > 0) neighbour = row + (j - 1) * bpp;
        if (type == 1) neighbour = above + j * bpp;
        if (type == 2 && j > 0) neighbour = above + (j - 1) * bpp;
        if (type == 3 && j + 1 < picture.width) neighbour = above + (j + 1) * bpp;
        for (std::size_t c = 0; c < bpp; ++c)
          total += cost(row[j * bpp + c], neighbour ? neighbour[c] : 0);
      }
      // The strict comparison gives ties to the lowest type: a first row of zeros costs 0 under
      // all four and gets type 0.
      if (total < best_cost) {
        best_cost = total;
        types[i] = type;
      }
    }
  }
  return types;
}

std::vector<std::uint8_t> row_types_for(const test::Picture& picture, const RowCoding& coding) {
  if (coding.row_type < 0) return predicted_row_types(picture);
  // A fixed coding gives one element whatever the height, where the predicted one gives an element
  // per row.
  return {static_cast<std::uint8_t>(coding.row_type)};
}

std::string geometry_label(std::uint32_t width, std::uint32_t height, std::uint32_t bpp) {
  return std::to_string(width) + "x" + std::to_string(height) + "x" + std::to_string(bpp);
}

std::int64_t pixel_bytes(const test::Picture& picture) {
  return static_cast<std::int64_t>(picture.pixels.size());
}

}  // namespace crx::bench

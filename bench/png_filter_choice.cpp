// Row-filter choices and deflate compressors weighed on a folder of BMP files (a BMP
// extraction's outputs), one core: per choice the rows are filtered once, then each
// compressor deflates every picture's filtered rows as one zlib stream. Prints the total
// deflated size (MiB), the filtering's and the compressor's MB/s of pixels. The choices:
//   minsum     least sum of magnitudes, none/sub/up/paeth, every row
//   minsum5    the same with the average filter
//   entropy    fewest bits by one byte-frequency count per row
//   channels   fewest bits by a byte-frequency count per channel, every row
//   channels8  the same, chosen on the first of every 8 rows and kept (the PNG writer's)
//   channels5, channels58  channels and channels8 with the average filter among the candidates
//   paeth      paeth for every row
// Compressors: libdeflate levels (ld1..ld12), ISA-L levels (isal0..isal3, isal3x with the
// extra-large level buffer), zlib levels (zlib1..zlib9).
//
//   png_filter_choice DIR [CHOICE,...] [COMPRESSOR,...]
#include <dirent.h>
#include <isa-l/igzip_lib.h>
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common/bmp_reader.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// The rows are packed with no padding, so row y starts at y * width * bpp. filter_picture relies
// on this when it finds the row above by stepping back one row length.
struct Picture {
  std::uint32_t width = 0, height = 0, bpp = 0;
  Bytes rows;  // top row first, file order (red, green, blue, alpha)
};

// Names are gathered first and sorted because readdir promises no order; the sort keeps the
// picture order the same from run to run. A folder that can't be opened gives an empty list, and a
// file that doesn't read as a BMP is left out rather than ending the run.
std::vector<Picture> read_pictures(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(folder.c_str())) {
    while (const dirent* entry = readdir(dir))
      if (std::string name = entry->d_name; name.ends_with(".bmp")) names.push_back(name);
    closedir(dir);
  }
  std::sort(names.begin(), names.end());
  std::vector<Picture> pictures;
  for (const std::string& name : names) {
    crx::Result<crx::PixelBuffer> bmp = crx::read_bmp(folder + "/" + name, crx::kRejectDepth8);
    // The copy below reads bytes x to x + 2 of each pixel, and x + 3 at depth 4, so other depths
    // must not get past here.
    if (!bmp || (bmp->bpp != 3 && bmp->bpp != 4)) continue;
    Picture picture{bmp->width, bmp->height, bmp->bpp, {}};
    const std::size_t row_bytes = std::size_t{picture.width} * picture.bpp;
    picture.rows.resize(row_bytes * picture.height);
    for (std::uint32_t y = 0; y < picture.height; ++y) {
      // The source holds its bottom row first: with height 3, y = 0 reads source row 2 and y = 2
      // reads row 0. The source advances by its own stride, the destination by the packed row
      // length.
      const std::uint8_t* from = bmp->pixels.data() + (picture.height - 1 - y) * bmp->stride;
      std::uint8_t* to = picture.rows.data() + y * row_bytes;
      for (std::size_t x = 0; x < row_bytes; x += picture.bpp) {
        to[x] = from[x + 2];
        to[x + 1] = from[x + 1];
        to[x + 2] = from[x];
        if (picture.bpp == 4) to[x + 3] = from[x + 3];
      }
    }
    pictures.push_back(std::move(picture));
  }
  return pictures;
}

// a is the left byte, b the one above, c the one above left. With the prediction p = a + b - c,
// the distances |p - a| and |p - b| reduce to |b - c| and |a - c|. For a = 10, b = 20, c = 12 they
// are 8, 2 and 6, so b is returned. Ties must go to a, then b, as PNG decoders resolve them the
// same way.
std::uint8_t paeth(std::uint8_t a, std::uint8_t b, std::uint8_t c) {
  const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
  return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// A candidate row's cost under a choice: smaller is better.
using Cost = std::function<double(const std::uint8_t*, std::size_t, std::uint32_t)>;

// A residual byte counts as a signed difference, so 255 stands for -1 and costs 1, while 128 costs
// the most, 128.
double sum_of_magnitudes(const std::uint8_t* bytes, std::size_t size, std::uint32_t) {
  double sum = 0;
  for (std::size_t i = 0; i < size; ++i) sum += std::min<int>(bytes[i], 256 - bytes[i]);
  return sum;
}

// -sum count x log2(count) over `channels` interleaved frequency counts.
double frequency_bits(const std::uint8_t* bytes, std::size_t size, std::uint32_t channels) {
  std::vector<std::array<std::uint32_t, 256>> counts(channels, std::array<std::uint32_t, 256>{});
  // Byte i belongs to channel i % channels, which holds because a row starts on a pixel boundary.
  // With channels = 1 all bytes share one histogram.
  for (std::size_t i = 0; i < size; ++i) ++counts[i % channels][bytes[i]];
  double bits = 0;
  for (const auto& histogram : counts)
    for (const std::uint32_t count : histogram)
      if (count != 0) bits -= count * std::log2(static_cast<double>(count));
  // The result is zero or negative and is not a full bit count: the size x log2(size) term is left
  // out, being equal for all candidates of a row. Four equal bytes give -8 and four different ones
  // 0, so the more repetitive row wins.
  return bits;
}

// Entries of `filters` also index the candidate rows in filter_picture, so they must stay within 0
// to 4. Their order matters too, since the earlier one wins a tie.
struct Choice {
  const char* name;
  std::vector<int> filters;  // PNG filter types tried
  Cost cost;                 // empty: the only filter
  bool per_channel = false;
  std::uint32_t rows_per_choice = 1;
};

// Each output row is one filter type byte followed by the filtered bytes, hence size + 1 per row.
// All five candidates are built for every row whatever the choice tries, so the measured filter
// time includes that work even for a single fixed filter.
Bytes filter_picture(const Picture& picture, const Choice& choice) {
  const std::uint32_t bpp = picture.bpp;
  const std::size_t size = std::size_t{picture.width} * bpp;
  Bytes out((size + 1) * picture.height);
  const Bytes zeros(size, 0);
  std::vector<Bytes> candidates(5, Bytes(size));
  int kept = 0;
  for (std::uint32_t y = 0; y < picture.height; ++y) {
    const std::uint8_t* row = picture.rows.data() + y * size;
    // The first row has nothing above it, and PNG takes the missing row as zeros.
    const std::uint8_t* above = y > 0 ? row - size : zeros.data();
    for (std::size_t i = 0; i < size; ++i) {
      const std::uint8_t left = i >= bpp ? row[i - bpp] : 0;
      const std::uint8_t above_left = i >= bpp ? above[i - bpp] : 0;
      candidates[0][i] = row[i];
      // The differences wrap modulo 256, which a decoder undoes by adding modulo 256: 5 - 10 is
      // stored as 251.
      candidates[1][i] = static_cast<std::uint8_t>(row[i] - left);
      candidates[2][i] = static_cast<std::uint8_t>(row[i] - above[i]);
      // The sum is formed as int, so it doesn't wrap before halving: left 200 and above 100
      // predict 150.
      candidates[3][i] = static_cast<std::uint8_t>(row[i] - (left + above[i]) / 2);
      candidates[4][i] = static_cast<std::uint8_t>(row[i] - paeth(left, above[i], above_left));
    }
    int best = choice.filters.front();
    // Row 0 always passes this test, so `kept` is set before any row reuses it. With
    // rows_per_choice = 8, rows 0, 8, 16 and so on choose, and the rows between repeat that filter
    // on their own bytes.
    if (choice.cost && y % choice.rows_per_choice == 0) {
      double best_cost = INFINITY;
      for (const int filter : choice.filters) {
        const double cost =
            choice.cost(candidates[filter].data(), size, choice.per_channel ? bpp : 1);
        if (cost < best_cost) {
          best = filter;
          best_cost = cost;
        }
      }
      kept = best;
    } else if (choice.cost) {
      best = kept;
    }
    out[y * (size + 1)] = static_cast<std::uint8_t>(best);
    std::memcpy(&out[y * (size + 1) + 1], candidates[best].data(), size);
  }
  return out;
}

// Deflates `rows` as one zlib stream; returns its size, 0 on failure.
using Compressor = std::function<std::size_t(const Bytes& rows, Bytes& out)>;

Compressor libdeflate_at(int level) {
  // std::function needs a callable that can be copied, so the compressor is held by a shared_ptr;
  // the last copy frees it.
  std::shared_ptr<libdeflate_compressor> compressor(libdeflate_alloc_compressor(level),
                                                    libdeflate_free_compressor);
  return [compressor](const Bytes& rows, Bytes& out) {
    out.resize(libdeflate_zlib_compress_bound(compressor.get(), rows.size()));
    return libdeflate_zlib_compress(compressor.get(), rows.data(), rows.size(), out.data(),
                                    out.size());
  };
}

Compressor zlib_at(int level) {
  return [level](const Bytes& rows, Bytes& out) -> std::size_t {
    // `size` goes in as the room available and comes back as the bytes written.
    uLongf size = compressBound(rows.size());
    out.resize(size);
    return compress2(out.data(), &size, rows.data(), rows.size(), level) == Z_OK ? size : 0;
  };
}

Compressor isal_at(int level, std::uint32_t level_buffer) {
  auto buffer = std::make_shared<Bytes>(level_buffer);
  return [level, buffer](const Bytes& rows, Bytes& out) -> std::size_t {
    isal_zstream stream{};
    isal_deflate_init(&stream);
    // The level and its buffer are set after isal_deflate_init, which resets those fields. The
    // buffer outlives the call and is shared by copies of the callable; level 0 passes none.
    stream.level = static_cast<std::uint32_t>(level);
    stream.level_buf = buffer->empty() ? nullptr : buffer->data();
    stream.level_buf_size = static_cast<std::uint32_t>(buffer->size());
    stream.gzip_flag = IGZIP_ZLIB;
    stream.end_of_stream = 1;
    out.resize(rows.size() + rows.size() / 8 + 1024);
    stream.next_in = const_cast<std::uint8_t*>(rows.data());
    stream.avail_in = static_cast<std::uint32_t>(rows.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<std::uint32_t>(out.size());
    // COMP_OK alone is not enough: it is also returned when the output space runs out. Only
    // ZSTATE_END shows that the stream was finished, trailer included.
    if (isal_deflate(&stream) != COMP_OK || stream.internal_state.state != ZSTATE_END) return 0;
    return stream.total_out;
  };
}

// An unknown name yields an empty function, which main tests before calling it.
Compressor compressor_named(const std::string& name) {
  const auto level = [&name](std::size_t prefix) { return std::atoi(name.c_str() + prefix); };
  if (name.starts_with("ld")) return libdeflate_at(level(2));
  if (name.starts_with("zlib")) return zlib_at(level(4));
  if (name == "isal0") return isal_at(0, 0);
  if (name == "isal1") return isal_at(1, ISAL_DEF_LVL1_DEFAULT);
  if (name == "isal2") return isal_at(2, ISAL_DEF_LVL2_DEFAULT);
  if (name == "isal3") return isal_at(3, ISAL_DEF_LVL3_DEFAULT);
  if (name == "isal3x") return isal_at(3, ISAL_DEF_LVL3_EXTRA_LARGE);
  return {};
}

// Trailing fields left out keep their defaults: one histogram and a fresh choice on every row.
// Results come out in this table's order, not in that of the command line.
std::vector<Choice> all_choices() {
  const std::vector<int> four{0, 1, 2, 4};
  return {{"minsum", four, sum_of_magnitudes},
          {"minsum5", {0, 1, 2, 3, 4}, sum_of_magnitudes},
          {"entropy", four, frequency_bits},
          {"channels", four, frequency_bits, true},
          {"channels8", four, frequency_bits, true, 8},
          {"channels5", {0, 1, 2, 3, 4}, frequency_bits, true},
          {"channels58", {0, 1, 2, 3, 4}, frequency_bits, true, 8},
          {"paeth", {4}, {}}};
}

// Empty text gives no parts and a trailing comma adds none, but "ld1,,ld3" gives an empty middle
// part, which main then rejects as an unknown compressor.
std::vector<std::string> split(const char* text) {
  std::vector<std::string> parts;
  std::stringstream stream(text);
  for (std::string part; std::getline(stream, part, ',');) parts.push_back(part);
  return parts;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: png_filter_choice DIR [CHOICE,...] [COMPRESSOR,...]\n");
    return 2;
  }
  const std::vector<Picture> pictures = read_pictures(argv[1]);
  const std::vector<std::string> choices =
      split(argc > 2 ? argv[2] : "minsum,minsum5,entropy,channels,channels8,paeth");
  const std::vector<std::string> compressors =
      split(argc > 3 ? argv[3] : "ld1,ld2,ld3,ld4,ld6,isal1,isal2,isal3,isal3x");
  double pixel_bytes = 0;
  for (const Picture& picture : pictures) pixel_bytes += static_cast<double>(picture.rows.size());
  std::printf("%zu pictures, %.1f MB of pixels\n", pictures.size(), pixel_bytes / 1e6);
  Bytes out;
  for (const Choice& choice : all_choices()) {
    if (std::find(choices.begin(), choices.end(), choice.name) == choices.end()) continue;
    const auto start = std::chrono::steady_clock::now();
    // Filtering runs once per choice and every compressor reuses the result, so the lines of one
    // choice repeat the same filter speed.
    std::vector<Bytes> filtered;
    for (const Picture& picture : pictures) filtered.push_back(filter_picture(picture, choice));
    const double filter_seconds = seconds_since(start);
    for (const std::string& name : compressors) {
      // Made before the clock starts, so setting up the compressor is not counted in its speed.
      const Compressor compress = compressor_named(name);
      if (!compress) return std::fprintf(stderr, "unknown compressor %s\n", name.c_str()), 2;
      double total = 0;
      const auto deflate_start = std::chrono::steady_clock::now();
      for (const Bytes& rows : filtered) total += static_cast<double>(compress(rows, out));
      const double deflate_seconds = seconds_since(deflate_start);
      // Sizes are in MiB (2^20 bytes) but speeds in MB (10^6 bytes). Both speeds divide the
      // unfiltered pixel bytes, which keeps them comparable between choices and compressors.
      std::printf("%-10s %-7s %9.3f MiB  filter %6.1f MB/s  deflate %6.1f MB/s\n", choice.name,
                  name.c_str(), total / 1048576.0, pixel_bytes / filter_seconds / 1e6,
                  pixel_bytes / deflate_seconds / 1e6);
      std::fflush(stdout);
    }
  }
  return 0;
}

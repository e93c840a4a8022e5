// The PNG writer over a folder of BMP files (a BMP extraction's outputs): per compression
// level the files' total size and the CPU seconds and MB/s of pixels the encoding took,
// medians of several passes. Strips run on threads as in extraction; the CPU time counts
// them all, so `taskset -c N` gives one core's figure.
//
//   png_set_bench DIR [LEVEL...]     (levels default: 3 and 6; passes: PNG_SET_PASSES, 5)
#include <dirent.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/bmp_reader.h"
#include "crx/png_writer.h"

namespace {

double cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

std::vector<crx::PixelBuffer> read_pictures(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(folder.c_str())) {
    while (const dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (name.ends_with(".bmp")) names.push_back(name);
    }
    closedir(dir);
  }
  std::sort(names.begin(), names.end());
  std::vector<crx::PixelBuffer> pictures;
  for (const std::string& name : names) {
    crx::Result<crx::PixelBuffer> picture = crx::read_bmp(folder + "/" + name, crx::kRejectDepth8);
    if (picture && (picture->bpp == 3 || picture->bpp == 4))
      pictures.push_back(std::move(*picture));
  }
  return pictures;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: png_set_bench DIR [LEVEL...]\n");
    return 2;
  }
  const std::vector<crx::PixelBuffer> pictures = read_pictures(argv[1]);
  std::uint64_t pixel_bytes = 0;
  for (const crx::PixelBuffer& picture : pictures)
    pixel_bytes += std::uint64_t{picture.width} * picture.bpp * picture.height;
  std::vector<int> levels;
  for (int i = 2; i < argc; ++i) levels.push_back(std::atoi(argv[i]));
  if (levels.empty()) levels = {3, 6};
  const char* passes_text = std::getenv("PNG_SET_PASSES");
  const int passes = std::max(1, passes_text != nullptr ? std::atoi(passes_text) : 5);
  std::printf("%zu pictures, %.1f MB of pixels, medians of %d passes\n", pictures.size(),
              pixel_bytes / 1e6, passes);
  for (const int level : levels) {
    crx::PngEncoder encoder(level);
    std::vector<double> times;
    std::uint64_t total = 0;
    for (int pass = 0; pass < passes; ++pass) {
      total = 0;
      const double start = cpu_seconds();
      for (const crx::PixelBuffer& picture : pictures) {
        crx::Result<crx::Buffer> file = encoder.encode("picture", picture);
        if (!file) return 1;
        total += file->size;
      }
      times.push_back(cpu_seconds() - start);
    }
    std::sort(times.begin(), times.end());
    const double median = times[times.size() / 2];
    std::printf("level %2d  %8.3f MiB  %6.3f s CPU  %6.1f MB/s of pixels\n", level,
                total / 1048576.0, median, pixel_bytes / median / 1e6);
  }
  return 0;
}

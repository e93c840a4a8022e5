// What the CRXB targets share: the input limit on the images an archive holds, and the run's
// directory holding the archive and the two base pictures difference entries compose over.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <iterator>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "common/bmp_writer.h"
#include "common/file_io.h"
#include "crx/crxg_header.h"
#include "crx/decode_crxg.h"
#include "fuzz/harness.h"
#include "testing/crx_encoder.h"
#include "testing/sample_pictures.h"

namespace crx::fuzz {

// Every image that the walk could decode begins with "CRXG" somewhere in the archive, and
// its layout depends only on its headers, so checking each such place with the rest of
// the archive as its blob covers them all. The limit is the harness's own, on the stream and
// the canvas of each image (the walk decodes them one after another).
CRX_FUZZ_UNINSTRUMENTED inline bool images_within_limit(std::span<const std::uint8_t> archive) {
  const std::uint64_t allowed = bytes_allowed(archive.size());
  constexpr std::uint8_t kMagic[] = {'C', 'R', 'X', 'G'};
  auto at = archive.begin();
  while ((at = std::search(at, archive.end(), std::begin(kMagic), std::end(kMagic))) !=
         archive.end()) {
    const auto blob = archive.subspan(static_cast<std::size_t>(at - archive.begin()));
    const std::optional<CrxgLayout> layout = parse_crxg(blob);
    if (layout && layout->canvas_size <= kMaxCanvasBytes &&
        layout->stream_size + layout->canvas_size > allowed)
      return false;
    ++at;
  }
  return true;
}

// The name of the archive in the run's directory, and what is there before anything runs.
inline constexpr const char* kCrxbArchiveName = "p.crm";
inline const std::set<std::string> kCrxbFilesFirst = {"p.crm", "p+base.bmp", "p+base32.bmp"};

// Writes the bases into `dir`, as an earlier run of the walk would have left them, then
// `archive`; returns the archive's path.
inline std::string write_crxb_run(const std::filesystem::path& dir,
                                  std::span<const std::uint8_t> archive) {
  static const std::vector<std::vector<std::uint8_t>> base_rows = [] {
    std::vector<std::vector<std::uint8_t>> rows;
    for (const CrxbBase& base : kCrxbBases)
      rows.push_back(
          test::bottom_up_rows(test::sample_artwork(kBaseWidth, kBaseHeight, base.bpp, kBaseSeed)));
    return rows;
  }();
  for (std::size_t i = 0; i < std::size(kCrxbBases); ++i) {
    const CrxbBase& base = kCrxbBases[i];
    require(!write_bmp((dir / ("p+" + std::string(base.entry_name) + ".bmp")).string(),
                       base_rows[i], kBaseWidth, kBaseHeight, base.bpp, 0));
  }
  const std::string archive_path = (dir / kCrxbArchiveName).string();
  require(!write_file(archive_path, archive));
  return archive_path;
}

}  // namespace crx::fuzz

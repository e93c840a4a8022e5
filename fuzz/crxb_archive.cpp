// Fuzz target: a whole CRXB archive listed by crxtools and extracted by vessilk's walk, in a
// directory of its own.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "archive/input_kind.h"
#include "batch/extract_crxb.h"
#include "common/bmp_writer.h"
#include "common/file_io.h"
#include "crx/crxg_header.h"
#include "crx/decode_crxg.h"
#include "fuzz/harness.h"
#include "fuzz/list_check.h"
#include "testing/crx_encoder.h"
#include "testing/sample_pictures.h"

namespace {

using crx::fuzz::require;

// Every image that the walk could decode begins with "CRXG" somewhere in the archive, and
// its layout depends only on its headers, so checking each such place with the rest of
// the archive as its blob covers them all. The limit is the harness's own, on the stream and
// the canvas of each image (the walk decodes them one after another).
CRX_FUZZ_UNINSTRUMENTED bool images_within_limit(std::span<const std::uint8_t> archive) {
  const std::uint64_t allowed = crx::fuzz::bytes_allowed(archive.size());
  constexpr std::uint8_t kMagic[] = {'C', 'R', 'X', 'G'};
  auto at = archive.begin();
  while ((at = std::search(at, archive.end(), std::begin(kMagic), std::end(kMagic))) !=
         archive.end()) {
    const auto blob = archive.subspan(static_cast<std::size_t>(at - archive.begin()));
    const std::optional<crx::CrxgLayout> layout = crx::parse_crxg(blob);
    if (layout && layout->canvas_size <= crx::kMaxCanvasBytes &&
        layout->stream_size + layout->canvas_size > allowed)
      return false;
    ++at;
  }
  return true;
}

}  // namespace

// Input: the archive, whole.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> archive(data, size);
  if (!images_within_limit(archive)) return -1;

  static crx::fuzz::Sandbox sandbox;
  static const std::vector<std::vector<std::uint8_t>> base_rows = [] {
    std::vector<std::vector<std::uint8_t>> rows;
    for (const crx::fuzz::CrxbBase& base : crx::fuzz::kCrxbBases)
      rows.push_back(crx::test::bottom_up_rows(crx::test::sample_artwork(
          crx::fuzz::kBaseWidth, crx::fuzz::kBaseHeight, base.bpp, crx::fuzz::kBaseSeed)));
    return rows;
  }();

  // The bases first, as an earlier run of the walk would have left them.
  const std::filesystem::path dir = sandbox.begin_run();
  for (std::size_t i = 0; i < std::size(crx::fuzz::kCrxbBases); ++i) {
    const crx::fuzz::CrxbBase& base = crx::fuzz::kCrxbBases[i];
    require(!crx::write_bmp((dir / ("p+" + std::string(base.entry_name) + ".bmp")).string(),
                            base_rows[i], crx::fuzz::kBaseWidth, crx::fuzz::kBaseHeight, base.bpp,
                            0));
  }
  const std::string archive_path = (dir / "p.crm").string();
  require(!crx::write_file(archive_path, archive));
  static const std::set<std::string> written_first = {"p.crm", "p+base.bmp", "p+base32.bmp"};
  const std::set<std::string> listed =
      crx::fuzz::listed_outputs(dir, "p.crm", archive, written_first);
  crx::Diagnostics diagnostics;
  const crx::Status extracted = crx::extract_crxb(archive_path, diagnostics);
  // A base that is missing, or an output that cannot be created (a name into a missing
  // directory, or onto a directory), ends the run.
  if (extracted) crx::fuzz::require_one_of(*extracted, {crx::ErrorKind::kOpen});
  std::set<std::string> written = crx::fuzz::files_in(dir);
  require(crx::fuzz::only_outputs_of(written, "p.crm", "p+"));
  if (!extracted && crx::input_kind(archive) == crx::InputKind::kCrxbArchive) {
    // A whole run wrote exactly what crxtools list said, besides the bases put there first.
    written.erase("p.crm");
    for (const std::string& output : listed) require(written.erase(output) == 1);
    for (const std::string& left : written) require(left == "p+base.bmp" || left == "p+base32.bmp");
  }
  sandbox.end_run();
  return 0;
}

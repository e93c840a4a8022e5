// Fuzz target: a whole CRXB archive extracted by vessilk's walk, in a directory of its own,
// against the files its plan names.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <set>
#include <span>
#include <string>

#include "archive/input_kind.h"
#include "batch/extract_crxb.h"
#include "fuzz/crxb_run.h"
#include "fuzz/harness.h"
#include "fuzz/plan_check.h"

using crx::fuzz::require;

// Input: the archive, whole.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> archive(data, size);
  if (!crx::fuzz::images_within_limit(archive)) return -1;

  static crx::fuzz::Sandbox sandbox;
  const std::filesystem::path dir = sandbox.begin_run();
  const std::string archive_path = crx::fuzz::write_crxb_run(dir, archive);
  const std::set<std::string> listed =
      crx::fuzz::outputs_of(crx::fuzz::planned(dir, crx::fuzz::kCrxbArchiveName, archive));
  crx::Diagnostics diagnostics;
  const crx::Status extracted = crx::extract_crxb(archive_path, diagnostics);
  // A base that is missing, or an output that cannot be created (a name into a missing
  // directory, or onto a directory), ends the run.
  if (extracted) crx::fuzz::require_one_of(*extracted, {crx::ErrorKind::kOpen});
  std::set<std::string> written = crx::fuzz::files_in(dir);
  require(crx::fuzz::only_outputs_of(written, "p.crm", "p+"));
  if (!extracted && crx::input_kind(archive) == crx::InputKind::kCrxbArchive) {
    // A whole run wrote exactly the plan's outputs, besides the bases put there first.
    written.erase("p.crm");
    for (const std::string& output : listed) require(written.erase(output) == 1);
    for (const std::string& left : written) require(left == "p+base.bmp" || left == "p+base32.bmp");
  }
  sandbox.end_run();
  return 0;
}

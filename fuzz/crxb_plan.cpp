// Fuzz target: the plan of a whole CRXB archive, listed from its bytes beside the bases its
// differences compose over, and the plan's two forms.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <set>
#include <span>
#include <string>

#include "archive/listing.h"
#include "fuzz/crxb_run.h"
#include "fuzz/harness.h"
#include "fuzz/plan_check.h"
#include "fuzz/render_check.h"

// Input: the archive, whole.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> archive(data, size);
  if (!crx::fuzz::images_within_limit(archive)) return -1;

  static crx::fuzz::Sandbox sandbox;
  const std::filesystem::path dir = sandbox.begin_run();
  (void)crx::fuzz::write_crxb_run(dir, archive);
  const crx::ListedFile listed = crx::fuzz::planned(dir, crx::fuzz::kCrxbArchiveName, archive);
  // Listing writes nothing.
  crx::fuzz::require(crx::fuzz::files_in(dir) == crx::fuzz::kCrxbFilesFirst);
  (void)crx::fuzz::outputs_of(listed);
  crx::fuzz::require_renders_safely(crx::fuzz::kCrxbArchiveName, listed);
  sandbox.end_run();
  return 0;
}

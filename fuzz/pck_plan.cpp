// Fuzz target: the plan of a whole PCK archive, listed from its bytes, and the plan's two
// forms.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <set>
#include <span>
#include <string>

#include "archive/listing.h"
#include "common/file_io.h"
#include "fuzz/harness.h"
#include "fuzz/plan_check.h"
#include "fuzz/render_check.h"

// Input: the archive, whole.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> archive(data, size);
  static crx::fuzz::Sandbox sandbox;
  const std::filesystem::path dir = sandbox.begin_run();
  crx::fuzz::require(!crx::write_file((dir / "p.pck").string(), archive));
  const crx::ListedFile listed = crx::fuzz::planned(dir, "p.pck", archive);
  // Listing writes nothing.
  static const std::set<std::string> written_first = {"p.pck"};
  crx::fuzz::require(crx::fuzz::files_in(dir) == written_first);
  (void)crx::fuzz::outputs_of(listed);
  crx::fuzz::require_renders_safely("p.pck", listed);
  sandbox.end_run();
  return 0;
}

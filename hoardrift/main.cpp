// hoardrift: extracts a PCK archive byte for byte.
#include "batch/extract_pck.h"
#include "cli/report.h"
#include "cli/tool_main.h"
#include "cli/versions.h"

int main(int argc, char** argv) {
  return crx::run_tool_main("hoardrift", crx::kExitFailure, [&] {
    if (argc != 2) {
      crx::report("%s\n", crx::kHoardriftBanner);
      crx::report("\n");
      crx::report("usage: %s <input.pck>\n", argv[0] != nullptr ? argv[0] : "hoardrift");
      return crx::kExitFailure;
    }
    // One entry at a time, on this thread; nothing is printed until the walk has ended.
    crx::Diagnostics diagnostics;
    const crx::Status extracted = crx::extract_pck(argv[1], diagnostics);
    crx::print_diagnostics(diagnostics);
    if (extracted) crx::exit_with(*extracted);
    return 0;
  });
}

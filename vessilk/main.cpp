// vessilk: extracts a CRXB image archive.
#include "batch/extract_crxb.h"
#include "cli/report.h"
#include "cli/tool_main.h"
#include "cli/versions.h"

int main(int argc, char** argv) {
  return crx::run_tool_main("vessilk", crx::kExitFailure, [&] {
    if (argc != 2) {
      crx::report("%s\n", crx::kVessilkBanner);
      crx::report("\n");
      crx::report("usage: %s <input.crm>\n", argv[0] != nullptr ? argv[0] : "vessilk");
      return crx::kExitFailure;
    }
    // Every core decodes; the messages come out entry by entry, in order.
    const crx::Status extracted = crx::extract_crxb(
        argv[1], 0, [](crx::Diagnostics& messages) { crx::print_diagnostics(messages); });
    if (extracted) crx::exit_with(*extracted);
    return 0;
  });
}

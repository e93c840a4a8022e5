// hoardrift: extracts a PCK archive byte for byte.
#include "cli/report.h"
#include "cli/standard_output.h"
#include "hoardrift/pck_archive.h"

int main(int argc, char** argv) {
  crx::prepare_standard_streams();
  if (argc != 2) {
    crx::report("hoardrift 1.0\n");
    crx::report("\n");
    crx::report("usage: %s <input.pck>\n", argv[0] != nullptr ? argv[0] : "hoardrift");
    return crx::kExitFailure;
  }
  crx::Diagnostics diagnostics;
  const crx::Status extracted = crx::extract_pck(argv[1], diagnostics);
  crx::print_diagnostics(diagnostics);
  if (extracted) crx::exit_with(*extracted);
  return crx::close_standard_output(0, crx::kExitFailure);
}

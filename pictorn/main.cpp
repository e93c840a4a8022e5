// pictorn: converts one CRX image into a BMP file.
#include <string>

#include "batch/convert_crx.h"
#include "cli/report.h"
#include "cli/tool_main.h"
#include "cli/versions.h"
#include "common/path.h"

int main(int argc, char** argv) {
  return crx::run_tool_main("pictorn", crx::kExitFailure, [&] {
    if (argc < 2) {
      crx::report("%s\n", crx::kPictornBanner);
      crx::report("\n");
      crx::report("usage: %s <input.crx> [output.bmp]\n", argv[0] != nullptr ? argv[0] : "pictorn");
      return crx::kExitFailure;
    }
    const std::string input_path = argv[1];
    const bool output_typed = argc >= 3;
    // A typed path is the user's choice (/dev/stdout, a link they made); a CRX image or
    // archive is never replaced by a picture, be it the input itself or the next file of a
    // mistyped wildcard.
    std::string output_path =
        output_typed ? std::string(argv[2]) : crx::path_stem(input_path, false) + ".bmp";
    const crx::Status converted =
        crx::convert_crx(input_path, std::move(output_path), output_typed,
                         [](crx::Diagnostics& messages) { crx::print_diagnostics(messages); });
    if (converted) crx::exit_with(*converted);
    return 0;
  });
}

// pictorn: converts one CRX image into a BMP file.
#include <string>

#include "cli/report.h"
#include "cli/tool_main.h"
#include "cli/versions.h"
#include "common/file_io.h"
#include "common/path.h"
#include "crx/decode_crxg.h"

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
    const std::string output_path =
        output_typed ? std::string(argv[2]) : crx::path_stem(input_path, false) + ".bmp";
    // A typed path is the user's choice (/dev/stdout, a link they made); a CRX image or
    // archive is never replaced by a picture, be it the input itself or the next file of a
    // mistyped wildcard.
    const crx::OutputRules rules{.follow_links = output_typed, .keep_crx_files = true};

    const crx::Result<crx::Buffer> input = crx::read_whole_file(input_path);
    if (!input) crx::exit_with(input.error());
    crx::Diagnostics diagnostics;
    const crx::Result<crx::Claim> decoded =
        crx::decode_crxg(input_path, output_path, input->span(), "", diagnostics, rules);
    crx::print_diagnostics(diagnostics);
    if (!decoded) crx::exit_with(decoded.error());
    if (*decoded == crx::Claim::kDeclined) {
      crx::warn(diagnostics, "%s: unsupported format?", input_path.c_str());
      crx::print_diagnostics(diagnostics);
    }
    return 0;
  });
}

// vessilk: extracts a CRXB image archive.
#include <string>

#include "common/messages.h"
#include "vessilk/extract_crxb.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    crx::report("vessilk 1.02\n");
    crx::report("\n");
    crx::report("usage: %s <input.crm>\n", argv[0] != nullptr ? argv[0] : "vessilk");
    return crx::kExitFailure;
  }
  return crx::extract_crxb(argv[1]);
}

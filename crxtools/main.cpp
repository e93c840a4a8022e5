// crxtools: extracts and tests many CRX images, CRXB and PCK archives at once.
#include <cstdio>
#include <string>
#include <string_view>

#include "common/diagnostics.h"
#include "crxtools/batch_run.h"

// A stand-in front end: "extract [-C DIR] [-j N] [-v] FILE..." and "test [-j N] FILE...".
int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("usage: crxtools extract|test [-C DIR] [-j N] [-v] [--] FILE...\n", stderr);
    return 2;
  }
  const std::string_view command = argv[1];
  crx::BatchOptions options;
  options.write_files = command != "test";
  bool options_done = false;
  for (int i = 2; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (!options_done && arg == "--") {
      options_done = true;
    } else if (!options_done && (arg == "-C" || arg == "-j") && i + 1 < argc) {
      if (arg == "-C")
        options.directory = argv[++i];
      else
        options.jobs = static_cast<unsigned>(std::stoul(argv[++i]));
    } else if (!options_done && arg == "-v") {
      options.verbose = true;
    } else {
      options.files.emplace_back(arg);
    }
  }
  if ((command != "extract" && command != "test") || options.files.empty()) {
    std::fputs("usage: crxtools extract|test [-C DIR] [-j N] [-v] [--] FILE...\n", stderr);
    return 2;
  }
  crx::BatchCallbacks callbacks;
  callbacks.message = [](const crx::Message& message) {
    std::FILE* stream = message.channel == crx::Channel::kStandardOutput ? stdout : stderr;
    std::fprintf(stream, "%s\n", crx::escape_controls(message.text).c_str());
  };
  const crx::BatchSummary summary = crx::run_batch(options, callbacks);
  if (!options.write_files) {
    std::fprintf(stderr, "%llu files, %llu entries, %llu problems\n",
                 static_cast<unsigned long long>(summary.files),
                 static_cast<unsigned long long>(summary.entries),
                 static_cast<unsigned long long>(summary.problems));
  }
  if (summary.failed) return 2;
  return summary.problems > 0 ? 1 : 0;
}

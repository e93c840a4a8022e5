// Whole runs held to a small address space (RLIMIT_AS, as prlimit --as sets it): too little
// room for the threads' stacks or the pictures is a run on fewer threads or an
// out-of-memory message with the tool's failure status, never an abort.
#include <gtest/gtest.h>

#include <cstdint>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "testing/crx_encoder.h"
#include "testing/crxb_builder.h"
#include "testing/sample_pictures.h"
#include "testing/temp_dir.h"
#include "tests/helpers/run_tool.h"

namespace crx {
namespace {

using test::ChildLimits;
using test::CrxbItem;
using test::TempDir;
using test::ToolRun;

using Bytes = std::vector<std::uint8_t>;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;  // its shadow memory needs terabytes of address space
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

// From too little for one thread's stack beside the pictures to room for most of them.
constexpr std::uint64_t kLimits[] = {40'000'000, 60'000'000, 100'000'000, 250'000'000};
constexpr int kRunsPerLimit = 3;  // where the memory runs out depends on timing

Bytes picture_crx(std::uint32_t width, std::uint32_t height, std::uint32_t seed) {
  return test::encode_crxg(test::sample_artwork(width, height, 3, seed), {.row_types = {1}});
}

// Every line of standard error is a memory message or crxtools test's summary.
void expect_only_memory_messages(const std::string& err, const char* tool) {
  const std::regex allowed(std::string("(.*: not enough memory for [0-9]+ bytes|") + tool +
                           ": out of memory|[0-9]+ files, [0-9]+ entries tested; .*)");
  std::istringstream lines(err);
  for (std::string line; std::getline(lines, line);)
    EXPECT_TRUE(std::regex_match(line, allowed)) << line;
}

struct LimitedRunCase {
  const char* name;  // as its out-of-memory message begins
  const char* tool;
  std::vector<std::string> args;
  int failure_status;
};

TEST(MemoryLimits, ARunEndsWithItsOutputsOrAnOutOfMemoryMessageNeverAnAbort) {
  if (kAddressSanitizer) GTEST_SKIP() << "AddressSanitizer cannot run in a small address space";
  TempDir inputs;
  std::vector<CrxbItem> scenes;
  for (std::uint32_t i = 0; i < 7; ++i)
    scenes.push_back({"scene" + std::to_string(i), picture_crx(640, 480, 20 + i)});
  const Bytes archive = test::build_crxb(scenes).bytes;
  const Bytes first = picture_crx(1024, 768, 1), second = picture_crx(1024, 768, 2);
  const std::vector<LimitedRunCase> cases = {
      {"vessilk", VESSILK_PATH, {"x.crm"}, 255},
      {"crxtools", CRXTOOLS_PATH, {"test", "a.crx", "b.crx"}, 2},
  };
  for (const LimitedRunCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir whole;
    test::write_bytes(whole.file("x.crm"), archive);
    test::write_bytes(whole.file("a.crx"), first);
    test::write_bytes(whole.file("b.crx"), second);
    const ToolRun unlimited = test::run_tool(c.tool, c.args, whole.path.string());
    ASSERT_EQ(unlimited.exit_status, 0) << unlimited.err;
    const std::vector<std::string> outputs = test::list_files(whole.path);
    for (const std::uint64_t limit : kLimits) {
      for (int run_number = 0; run_number < kRunsPerLimit; ++run_number) {
        SCOPED_TRACE(testing::Message() << "limit " << limit << ", run " << run_number);
        TempDir limited;
        test::write_bytes(limited.file("x.crm"), archive);
        test::write_bytes(limited.file("a.crx"), first);
        test::write_bytes(limited.file("b.crx"), second);
        const ToolRun run = test::run_tool_with_limits(
            ChildLimits{.max_file_bytes = {}, .max_address_space = limit, .max_open_files = {}},
            c.tool, c.args, limited.path.string());
        ASSERT_FALSE(run.timed_out);
        if (run.exit_status == 0) {
          EXPECT_EQ(run.err, unlimited.err);
          EXPECT_EQ(run.out, unlimited.out);
          ASSERT_EQ(test::list_files(limited.path), outputs);
          for (const std::string& name : outputs)
            EXPECT_EQ(test::read_bytes(limited.file(name)), test::read_bytes(whole.file(name)))
                << name;
        } else {
          EXPECT_EQ(run.exit_status, c.failure_status) << run.err;
          expect_only_memory_messages(run.err, c.name);
        }
      }
    }
  }
}

}  // namespace
}  // namespace crx

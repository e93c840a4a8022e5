// Runs ended by a signal part-way: every output there is whole (the earlier file or the
// complete new one), no stray file is left where none was, and SIGINT and SIGTERM leave no
// hidden name either. Both ways of writing aside: unnamed files, and hidden names.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "batch/batch_run.h"
#include "batch/extract_crxb.h"
#include "common/error.h"
#include "common/placed_output.h"
#include "common/signal_cleanup.h"
#include "testing/crxb_builder.h"
#include "testing/sample_pictures.h"
#include "testing/temp_dir.h"
#include "tests/helpers/aside_ways.h"
#include "tests/helpers/tool_fixtures.h"

namespace crx {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Files = std::map<std::string, Bytes>;
using test::TempDir;

// What a directory holds, file by file (the input among them).
Files files_of(const TempDir& dir) {
  Files files;
  for (const std::string& name : test::list_files(dir.path))
    files[name] = test::read_bytes(dir.file(name));
  return files;
}

bool is_hidden_name(const std::string& name) {
  const std::size_t slash = name.rfind('/');
  return name.compare(slash == std::string::npos ? 0 : slash + 1, 5, ".crx-") == 0;
}

// The extraction of what `make_inputs` put in a directory, in a child process, as a tool
// runs it (the one signal handler installed).
struct Extraction {
  const char* label;
  std::function<void(const TempDir&)> make_inputs;
  std::function<void(const TempDir&)> run;
};

std::vector<Extraction> extractions() {
  auto archive = [] {
    std::vector<test::CrxbItem> items;
    for (std::uint32_t i = 0; i < 24; ++i) {
      const std::string name = "b" + std::to_string(i);
      items.push_back({name, test::crxg_of(test::sample_artwork(160, 120, 4, 50 + i))});
      if (i % 4 == 0)
        items.push_back(
            {"d" + std::to_string(i),
             test::make_crxd(name, test::crxg_of(test::sample_artwork(160, 120, 4, 90 + i)))});
      if (i % 5 == 0)
        items.push_back({"raw" + std::to_string(i), Bytes(30000, static_cast<std::uint8_t>(i))});
    }
    return test::build_crxb(items).bytes;
  }();
  return {
      {"a CRXB archive",
       [archive](const TempDir& dir) { test::write_bytes(dir.file("p.crm"), archive); },
       [](const TempDir& dir) { (void)extract_crxb(dir.file("p.crm"), 0, [](Diagnostics&) {}); }},
      {"a folder of pictures",
       [](const TempDir& dir) {
         for (std::uint32_t i = 0; i < 24; ++i)
           test::write_bytes(dir.file("p" + std::to_string(i) + ".crx"),
                             test::crxg_of(test::sample_artwork(200, 150, 4, 20 + i)));
       },
       [](const TempDir& dir) {
         BatchOptions options;
         for (std::uint32_t i = 0; i < 24; ++i)
           options.files.push_back(dir.file("p" + std::to_string(i) + ".crx"));
         options.directory = dir.file("out");
         (void)run_batch(
             options, BatchCallbacks{.message = [](const Message&) {}, .progress = {}, .stop = {}});
       }},
  };
}

// The extraction in a child, `signal_number` sent after `delay` (none for a zero delay):
// how long it ran.
std::chrono::microseconds run_in_child(const Extraction& extraction, const TempDir& dir,
                                       test::AsideWay way, int signal_number,
                                       std::chrono::microseconds delay) {
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = ::fork();
  if (child == 0) {
    test::use_aside_way(way);
    (void)catch_ending_signals();
    extraction.run(dir);
    ::_exit(0);
  }
  if (delay.count() > 0) {
    std::this_thread::sleep_for(delay);
    ::kill(child, signal_number);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() -
                                                               start);
}

class EndedRuns : public test::EveryAsideWay {};

// SIGKILL, SIGTERM and SIGINT at moments spread over a whole run, into an empty directory
// and over the outputs of an earlier run. An output present is the complete new one or the
// earlier file; SIGKILL may leave a hidden name (one written aside, or between the two
// steps of a replacement), the handled signals never do.
TEST_P(EndedRuns, LeaveEveryOutputWhole) {
  const test::AsideWay way = GetParam();
  std::mt19937 random(16);
  for (const Extraction& extraction : extractions()) {
    SCOPED_TRACE(extraction.label);
    TempDir whole_dir;
    extraction.make_inputs(whole_dir);
    const Files inputs = files_of(whole_dir);
    const auto duration = run_in_child(extraction, whole_dir, way, 0, {});
    const Files whole = files_of(whole_dir);
    ASSERT_GT(whole.size(), inputs.size() + 10);
    for (const bool over_earlier : {false, true}) {
      for (const int signal_number :
           {SIGKILL, SIGKILL, SIGKILL, SIGKILL, SIGTERM, SIGTERM, SIGINT}) {
        std::uniform_int_distribution<std::int64_t> moment(
            1, std::max<std::int64_t>(2, duration.count()));
        const std::chrono::microseconds delay(moment(random));
        SCOPED_TRACE("signal " + std::to_string(signal_number) + " after " +
                     std::to_string(delay.count()) + " us" +
                     (over_earlier ? ", over earlier files" : ""));
        TempDir dir;
        extraction.make_inputs(dir);
        Files earlier;
        if (over_earlier) {
          for (const auto& [name, bytes] : whole) {
            if (inputs.contains(name)) continue;
            earlier[name] = Bytes{'o', 'l', 'd'};
            std::filesystem::create_directories(
                std::filesystem::path(dir.file(name)).parent_path());
            test::write_bytes(dir.file(name), earlier[name]);
          }
        }
        (void)run_in_child(extraction, dir, way, signal_number, delay);
        for (const auto& [name, bytes] : files_of(dir)) {
          if (is_hidden_name(name)) {
            EXPECT_EQ(signal_number, SIGKILL) << name << " left";
            continue;
          }
          ASSERT_TRUE(whole.contains(name)) << name << ": a stray file";
          const auto before = earlier.find(name);
          if (before == earlier.end() || bytes != before->second) {
            EXPECT_EQ(bytes, whole.at(name)) << name;
          }
        }
      }
    }
  }
}

// A write that fails part-way (past a file size limit) in the middle of an archive, into an
// empty directory and over earlier files: the outputs before it are the whole run's, the
// one that failed and those after it are the earlier files or absent, and no file written
// aside is left, named or hidden.
TEST_P(EndedRuns, AFailedWriteLeavesTheEarlierFiles) {
  const std::vector<test::CrxbItem> items = {
      {"a", Bytes(1000, 1)},
      {"b", test::crxg_of(test::sample_artwork(40, 30, 4, 3))},
      {"large", Bytes(90000, 2)},
      {"c", Bytes(1000, 3)},
      {"d", test::crxg_of(test::sample_artwork(40, 30, 4, 4))}};
  const Bytes archive = test::build_crxb(items).bytes;
  for (const bool over_earlier : {false, true}) {
    SCOPED_TRACE(over_earlier ? "over earlier files" : "into an empty directory");
    TempDir dir;
    test::write_bytes(dir.file("p.crm"), archive);
    const std::vector<std::string> outputs = {"p+a", "p+b.bmp", "p+large", "p+c", "p+d.bmp"};
    if (over_earlier) {
      for (const std::string& name : outputs)
        test::write_bytes(dir.file(name), Bytes{'o', 'l', 'd'});
    }
    const pid_t child = ::fork();
    if (child == 0) {
      test::use_aside_way(GetParam());
      (void)::signal(SIGXFSZ, SIG_IGN);
      const rlimit limit{50000, 50000};
      (void)::setrlimit(RLIMIT_FSIZE, &limit);
      const Status extracted = extract_crxb(dir.file("p.crm"), 8, [](Diagnostics&) {});
      ::_exit(extracted && extracted->kind == ErrorKind::kWrite ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    std::vector<std::string> expected = {"p.crm", "p+a", "p+b.bmp"};
    if (over_earlier) expected.insert(expected.end(), {"p+large", "p+c", "p+d.bmp"});
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(test::list_files(dir.path), expected);
    EXPECT_EQ(test::read_bytes(dir.file("p+a")), items[0].data);
    for (const char* later : {"p+large", "p+c", "p+d.bmp"}) {
      if (over_earlier) {
        EXPECT_EQ(test::read_bytes(dir.file(later)), (Bytes{'o', 'l', 'd'})) << later;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Ways, EndedRuns, test::every_aside_way(), test::aside_way_name);

}  // namespace
}  // namespace crx

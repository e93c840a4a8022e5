// Whole extractions with a symbolic link planted on the way to an output (a directory of
// the entry's path, below the directory the outputs belong to): hoardrift, vessilk and
// crxtools extract refuse such an output as they refuse a link at the output itself, by
// openat2 and by the walk one component at a time alike.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "batch/batch_run.h"
#include "batch/extract_crxb.h"
#include "batch/extract_pck.h"
#include "common/diagnostics.h"
#include "common/error.h"
#include "testing/crxb_builder.h"
#include "testing/pck_builder.h"
#include "testing/temp_dir.h"
#include "tests/helpers/open_ways.h"
#include "tests/helpers/run_tool.h"

namespace crx {
namespace {

using test::build_crxb;
using test::build_pck;
using test::bytes_of;
using test::CrxbItem;
using test::PckItem;
using test::read_bytes;
using test::run_tool;
using test::TempDir;
using test::write_bytes;

enum class Tool : std::uint8_t { kHoardrift, kVessilk, kCrxtoolsPck, kCrxtoolsCrxb, kCrxtoolsInto };

// What is planted, all in the directory the outputs belong to ("in", or "dest" for
// crxtools -C dest), before the archive "in/q.pck" or "in/q.crm" is extracted. The
// archive holds the entry `entry`, then the entry "after".
struct Layout {
  const char* label;
  const char* entry;
  std::vector<const char*> directories{};                    // made first
  std::vector<std::pair<const char*, const char*>> links{};  // {where, target}
  const char* refused;                                       // the output refused, as named
};

const Layout kLayouts[] = {
    {"a link as a middle component", "d/e", {}, {{"q+d", "../out"}}, "q+d/e"},
    {"a link that points inside the tree", "d/e", {"inside"}, {{"q+d", "inside"}}, "q+d/e"},
    {"a link two directories down", "d/f/e", {"q+d"}, {{"q+d/f", "../../out"}}, "q+d/f/e"},
    {"a link as the last component", "e", {}, {{"q+e", "../out/e"}}, "q+e"},
};

struct ToolCase {
  const char* label;
  Tool tool;
};

const ToolCase kTools[] = {
    {"hoardrift", Tool::kHoardrift},
    {"vessilk", Tool::kVessilk},
    {"crxtools extract, a PCK archive", Tool::kCrxtoolsPck},
    {"crxtools extract, a CRXB archive", Tool::kCrxtoolsCrxb},
    {"crxtools extract -C", Tool::kCrxtoolsInto},
};

bool is_pck(Tool tool) {
  return tool == Tool::kHoardrift || tool == Tool::kCrxtoolsPck || tool == Tool::kCrxtoolsInto;
}
bool is_crxtools(Tool tool) {
  return tool != Tool::kHoardrift && tool != Tool::kVessilk;
}
const char* outputs_in(Tool tool) {
  return tool == Tool::kCrxtoolsInto ? "dest/" : "in/";
}
const char* archive_of(Tool tool) {
  return is_pck(tool) ? "in/q.pck" : "in/q.crm";
}

// The scratch tree of one run: the archive, what the layout plants, and "out/e", which
// no run may change.
void prepare(const TempDir& dir, Tool tool, const Layout& layout) {
  for (const char* made : {"in", "dest", "out"})
    std::filesystem::create_directories(dir.path / made);
  write_bytes(dir.file("out/e"), bytes_of("keep me"));
  if (is_pck(tool)) {
    const std::vector<PckItem> items = {{.name = layout.entry, .bytes = bytes_of("entry")},
                                        {.name = "after", .bytes = bytes_of("later")}};
    write_bytes(dir.file(archive_of(tool)), build_pck(items));
  } else {
    const std::vector<CrxbItem> items = {{layout.entry, bytes_of("entry")},
                                         {"after", bytes_of("later")}};
    write_bytes(dir.file(archive_of(tool)), build_crxb(items).bytes);
  }
  const std::string place = outputs_in(tool);
  for (const char* made : layout.directories)
    std::filesystem::create_directories(dir.path / (place + made));
  for (const auto& [where, target] : layout.links)
    ASSERT_EQ(::symlink(target, dir.file(place + where).c_str()), 0) << where;
}

// What every way of running must leave: nothing written through the link, and of the
// entry after it only what the tool's rule for an output that cannot be created allows
// (the three tools end the run there; crxtools goes on).
void check_tree(const TempDir& dir, Tool tool, const Layout& layout) {
  EXPECT_EQ(read_bytes(dir.file("out/e")), bytes_of("keep me"));
  EXPECT_FALSE(std::filesystem::exists(dir.file("in/inside/e")));
  const std::string place = outputs_in(tool);
  for (const auto& [where, target] : layout.links)
    EXPECT_TRUE(std::filesystem::is_symlink(dir.file(place + where))) << where;
  EXPECT_EQ(std::filesystem::exists(dir.file(place + "q+after")), is_crxtools(tool));
}

std::string refusal(const std::string& shown_place, const Layout& layout) {
  return "Could not open " + shown_place + layout.refused + " (Too many levels of symbolic links)";
}

std::vector<std::string> arguments_of(Tool tool) {
  if (tool == Tool::kCrxtoolsInto) return {"extract", "-C", "dest", archive_of(tool)};
  if (is_crxtools(tool)) return {"extract", archive_of(tool)};
  return {archive_of(tool)};
}

// Runs `check` in a fresh scratch tree for every tool and layout, with both prepared.
void for_each_case(const std::function<void(const TempDir&, Tool, const Layout&)>& check,
                   bool crxtools_only = false) {
  for (const ToolCase& t : kTools) {
    if (crxtools_only && !is_crxtools(t.tool)) continue;
    for (const Layout& layout : kLayouts) {
      SCOPED_TRACE(std::string(t.label) + ", " + layout.label);
      TempDir dir;
      prepare(dir, t.tool, layout);
      check(dir, t.tool, layout);
    }
  }
}

// The tools as programs, in the scratch directory, with whichever way this kernel gives.
TEST(LinksOnTheWay, RefusedByTheToolsAsALinkAtTheOutputIs) {
  for_each_case([](const TempDir& dir, Tool tool, const Layout& layout) {
    const std::string program = tool == Tool::kHoardrift ? HOARDRIFT_PATH
                                : tool == Tool::kVessilk ? VESSILK_PATH
                                                         : CRXTOOLS_PATH;
    const test::ToolRun run = run_tool(program, arguments_of(tool), dir.path.string());
    EXPECT_EQ(run.exit_status, is_crxtools(tool) ? 2 : 255);
    EXPECT_EQ(run.err, refusal(outputs_in(tool), layout) + "\n");
    check_tree(dir, tool, layout);
  });
}

bool has_line(const std::string& text, const std::string& line) {
  return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
}

// crxtools list and test, which write nothing, report each such output as a problem: list
// in its row (and names no output), test with the refusal extract gives.
TEST(LinksOnTheWay, ReportedByCrxtoolsListAndTest) {
  const auto check = [](const TempDir& dir, Tool tool, const Layout& layout) {
    std::vector<std::string> args = arguments_of(tool);
    args[0] = "list";
    args.insert(args.begin() + 1, "--json");
    const test::ToolRun listed = run_tool(CRXTOOLS_PATH, args, dir.path.string());
    EXPECT_EQ(listed.exit_status, 1);
    const std::string place = outputs_in(tool);
    const std::string problem =
        place + layout.refused + " is reached through a symbolic link; not written";
    EXPECT_NE(listed.out.find("\"output\":null,\"problems\":[\"" + problem + "\"]"),
              std::string::npos)
        << listed.out;
    EXPECT_NE(listed.out.find("\"problems\":[]"), std::string::npos);  // "after" has none

    if (tool == Tool::kCrxtoolsInto) return;  // test takes no -C
    args = arguments_of(tool);
    args[0] = "test";
    const test::ToolRun tested = run_tool(CRXTOOLS_PATH, args, dir.path.string());
    EXPECT_EQ(tested.exit_status, 2);
    EXPECT_TRUE(has_line(tested.err, refusal(place, layout))) << tested.err;
    EXPECT_TRUE(has_line(tested.err, "1 file, 2 entries tested; 1 problem")) << tested.err;
    EXPECT_FALSE(std::filesystem::exists(dir.file(place + "q+after")));
  };
  for_each_case(check, true);
}

// The error and the messages of one extraction run in this process, one per line.
std::string extract_here(const TempDir& dir, Tool tool) {
  const std::string archive = dir.file(archive_of(tool));
  std::string err;
  auto take = [&err](const Message& message) { err += message.text + "\n"; };
  if (is_crxtools(tool)) {
    BatchOptions options;
    options.files = {archive};
    options.jobs = 2;
    if (tool == Tool::kCrxtoolsInto) options.directory = dir.file("dest");
    BatchCallbacks callbacks;
    callbacks.message = take;
    const BatchSummary summary = run_batch(options, callbacks);
    EXPECT_TRUE(summary.failed);
    return err;
  }
  Diagnostics diagnostics;
  const Status failed = tool == Tool::kHoardrift ? extract_pck(archive, diagnostics)
                                                 : extract_crxb(archive, diagnostics);
  for (const Message& message : diagnostics.messages) take(message);
  EXPECT_TRUE(failed);
  if (failed) err += error_message(*failed) + "\n";
  return err;
}

class LinksOnTheWayBothWays : public test::BothOpenWays {};

// The same extractions through openat2 and through the walk one component at a time: the
// same refusal, word for word, and the same files.
TEST_P(LinksOnTheWayBothWays, GiveTheSameRefusal) {
  for_each_case([](const TempDir& dir, Tool tool, const Layout& layout) {
    EXPECT_EQ(extract_here(dir, tool), refusal(dir.file(outputs_in(tool)), layout) + "\n");
    check_tree(dir, tool, layout);
  });
}

INSTANTIATE_TEST_SUITE_P(Ways, LinksOnTheWayBothWays, testing::Bool(), test::open_way_name);

}  // namespace
}  // namespace crx

// Whole runs of crxtools extract and test: the same files as the three tools write, the same
// files, messages and status for every number of jobs, and what a run refuses or reports.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "testing/crx_encoder.h"
#include "testing/crxb_builder.h"
#include "testing/pck_builder.h"
#include "testing/sample_pictures.h"
#include "testing/temp_dir.h"
#include "tests/helpers/run_tool.h"
#include "tests/helpers/tool_fixtures.h"

namespace crx {
namespace {

using test::build_crxb;
using test::build_pck;
using test::bytes_of;
using test::crxb_data_offset;
using test::CrxbItem;
using test::encode_crxg;
using test::list_files;
using test::make_crxd;
using test::make_crxj;
using test::PckItem;
using test::Picture;
using test::read_bytes;
using test::run_tool;
using test::run_tool_with_file_size_limit;
using test::sample_artwork;
using test::TempDir;
using test::ToolRun;
using test::write_bytes;

using Bytes = std::vector<std::uint8_t>;
using Tree = std::map<std::string, Bytes>;  // relative path -> content

using test::crxg_of;

// Input files by relative path, and the tool that extracts each one on its own.
struct InputFile {
  std::string path;
  Bytes bytes;
  const char* tool;
};

// A CRXB archive with pictures, a raw entry and difference entries over a base of the same
// archive, inline and through a reference.
Bytes scenes_archive(std::uint32_t size, std::uint32_t seed) {
  const Picture base = sample_artwork(size, size * 2 / 3, 3, seed);
  const Picture changed = sample_artwork(size, size * 2 / 3, 3, seed + 7);
  const Picture later = sample_artwork(size, size * 2 / 3, 3, seed + 9);
  const Bytes delta = crxg_of(test::difference(base, changed), 2);
  const Bytes delta_stored = crxg_of(test::difference(base, later), 4);
  // Item 4 holds the stored difference that item 3 refers to.
  const std::vector<std::size_t> sizes = {0, 0, 0, test::kCrxdHeaderSize + test::kCrxjSize,
                                          delta_stored.size()};
  std::vector<CrxbItem> items = {{"bg", crxg_of(base)},
                                 {"bg2", make_crxd("bg", delta)},
                                 {"notes.txt", bytes_of("scene notes\n")},
                                 {"bg3", {}},
                                 {"bg3_delta", delta_stored},
                                 {"sprite.crx", crxg_of(sample_artwork(13, 7, 4, seed + 3), 3)}};
  std::vector<std::size_t> item_sizes;
  for (const CrxbItem& item : items) item_sizes.push_back(item.data.size());
  item_sizes[3] = sizes[3];
  items[3].data = make_crxd("bg.crx", make_crxj(crxb_data_offset(items.size(), item_sizes, 4)));
  return build_crxb(items).bytes;
}

Bytes system_pck() {
  const std::vector<PckItem> items = {
      {"readme.txt", bytes_of("read me\n")},
      {"title.crx", crxg_of(sample_artwork(9, 9, 4, 11))},  // copied, never decoded
      {"tables.bin", Bytes(3000, 0x5a)},
  };
  return build_pck(items);
}

// Pictures, both archive kinds, differences over bases from the same archive, names with
// bytes above 127, and a file in a subdirectory.
std::vector<InputFile> mixed_folder() {
  return {
      {"title.crx", crxg_of(sample_artwork(64, 40, 4, 1)), PICTORN_PATH},
      {"caf\xc3\xa9.crx", crxg_of(sample_artwork(21, 11, 3, 2), 0), PICTORN_PATH},
      {"scenes.crm", scenes_archive(48, 3), VESSILK_PATH},
      {"sub/more.crm", scenes_archive(30, 5), VESSILK_PATH},
      {"system.pck", system_pck(), HOARDRIFT_PATH},
  };
}

std::vector<std::string> paths_of(const std::vector<InputFile>& inputs) {
  std::vector<std::string> paths;
  for (const InputFile& input : inputs) paths.push_back(input.path);
  return paths;
}

void place(const TempDir& dir, const std::vector<InputFile>& inputs) {
  for (const InputFile& input : inputs) {
    std::filesystem::create_directories(std::filesystem::path(dir.file(input.path)).parent_path());
    write_bytes(dir.file(input.path), input.bytes);
  }
}

// Every file below `dir` (links as "-> target") but the inputs.
Tree tree_of(const std::filesystem::path& dir, const std::vector<InputFile>& inputs = {}) {
  Tree tree;
  for (const std::string& name : list_files(dir)) {
    if (std::any_of(inputs.begin(), inputs.end(),
                    [&](const InputFile& input) { return input.path == name; }))
      continue;
    const std::filesystem::path path = dir / name;
    tree[name] = std::filesystem::is_symlink(path)
                     ? bytes_of("-> " + std::filesystem::read_symlink(path).string())
                     : read_bytes(path.string());
  }
  return tree;
}

std::vector<std::string> names_of(const Tree& tree) {
  std::vector<std::string> names;
  for (const auto& [name, bytes] : tree) names.push_back(name);
  return names;
}

ToolRun crxtools(const TempDir& dir, std::vector<std::string> args) {
  return run_tool(CRXTOOLS_PATH, args, dir.path.string());
}

// The file name of `path` without its directory.
std::string base_name(const std::string& path) {
  return std::filesystem::path(path).filename().string();
}

TEST(CrxtoolsExtract, WritesWhatTheThreeToolsWrite) {
  const std::vector<InputFile> inputs = mixed_folder();
  TempDir by_tools;
  place(by_tools, inputs);
  for (const InputFile& input : inputs) {
    const ToolRun run = run_tool(input.tool, {input.path}, by_tools.path.string());
    ASSERT_EQ(run.exit_status, 0) << input.path << ": " << run.err;
    ASSERT_EQ(run.err, "") << input.path;
  }
  const Tree expected = tree_of(by_tools.path, inputs);
  ASSERT_EQ(expected.size(), 17u);

  {  // Beside each file.
    TempDir dir;
    place(dir, inputs);
    std::vector<std::string> args = {"extract"};
    for (const std::string& path : paths_of(inputs)) args.push_back(path);
    const ToolRun run = crxtools(dir, args);
    EXPECT_EQ(run.exit_status, 0) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(tree_of(dir.path, inputs), expected);
  }
  {  // In one directory, created for the run, named from the files' names alone.
    TempDir dir;
    place(dir, inputs);
    std::vector<std::string> args = {"extract", "-C", "out/new"};
    for (const std::string& path : paths_of(inputs)) args.push_back(path);
    const ToolRun run = crxtools(dir, args);
    EXPECT_EQ(run.exit_status, 0) << run.err;
    Tree flat;
    for (const auto& [name, bytes] : expected) flat["out/new/" + base_name(name)] = bytes;
    EXPECT_EQ(tree_of(dir.path, inputs), flat);
  }
}

// A folder to run on and what to do to it first, for the comparisons of job counts.
struct RunCase {
  const char* label;
  std::vector<InputFile> inputs;
  std::vector<std::string> args;                  // after "extract"
  std::function<void(const TempDir&)> prepare{};  // before the run
  int exit_status = 0;
  std::vector<std::string> err_lines_present{};  // each a whole line of standard error
  std::function<void(const TempDir&, const ToolRun&)> check{};
  std::uint64_t size_limit = 0;  // bytes a written file may hold; 0 for no limit
};

// Runs `program` in `dir`, under a limit on the size of the files it writes when
// `size_limit` is not 0.
ToolRun run_limited(std::uint64_t size_limit, const TempDir& dir, const char* program,
                    const std::vector<std::string>& args) {
  if (size_limit == 0) return run_tool(program, args, dir.path.string());
  return run_tool_with_file_size_limit(size_limit, program, args, dir.path.string());
}

bool has_line(const std::string& text, const std::string& line) {
  return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
}

std::vector<RunCase> run_cases() {
  std::vector<RunCase> cases;
  cases.push_back({.label = "a mixed folder, each path written shown",
                   .inputs = mixed_folder(),
                   .args = {"-v", "-C", "out"},
                   .check = [](const TempDir&, const ToolRun& run) {
                     EXPECT_TRUE(has_line(run.out, "out/scenes+bg2.bmp")) << run.out;
                     EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 17);
                   }});
  // A link planted among the outputs is not followed; the run goes on after its message.
  cases.push_back({.label = "a symlink among the outputs",
                   .inputs = mixed_folder(),
                   .args = {},
                   .prepare =
                       [](const TempDir& dir) {
                         write_bytes(dir.file("target"), bytes_of("keep"));
                         ASSERT_EQ(::symlink("target", dir.file("scenes+notes.txt").c_str()), 0);
                       },
                   .exit_status = 2,
                   .err_lines_present = {"Could not open scenes+notes.txt (Too many levels of "
                                         "symbolic links)"},
                   .check =
                       [](const TempDir& dir, const ToolRun&) {
                         EXPECT_EQ(read_bytes(dir.file("target")), bytes_of("keep"));
                         EXPECT_TRUE(std::filesystem::exists(dir.file("scenes+sprite.bmp")));
                         EXPECT_TRUE(std::filesystem::exists(dir.file("system+tables.bin")));
                       }});
  {
    // The base of bg2 lies later in the archive: bg2 is not written, the rest is.
    const Picture base = sample_artwork(40, 30, 4, 21);
    const Bytes delta = crxg_of(test::difference(base, sample_artwork(40, 30, 4, 22)));
    const Bytes archive = build_crxb(std::vector<CrxbItem>{{"a", crxg_of(base)},
                                                           {"bg2", make_crxd("zz", delta)},
                                                           {"c", crxg_of(base, 2)},
                                                           {"zz", crxg_of(base, 3)}})
                              .bytes;
    std::vector<InputFile> inputs = mixed_folder();
    inputs.insert(inputs.begin() + 3, {"late.crm", archive, VESSILK_PATH});
    cases.push_back({.label = "a missing base",
                     .inputs = inputs,
                     .args = {"-C", "out"},
                     .exit_status = 2,
                     .err_lines_present = {"out/late+bg2.bmp: not written: its base "
                                           "out/late+zz.bmp could not be opened (No such file or "
                                           "directory)"},
                     .check = [](const TempDir& dir, const ToolRun&) {
                       EXPECT_FALSE(std::filesystem::exists(dir.file("out/late+bg2.bmp")));
                       EXPECT_TRUE(std::filesystem::exists(dir.file("out/late+zz.bmp")));
                       EXPECT_TRUE(std::filesystem::exists(dir.file("out/system+tables.bin")));
                     }});
  }
  {
    // Differences whose bases the run writes twice, refuses at a symlink, or keeps (-k):
    // each sees what one thread would, at its turn, in BMP and PNG runs alike.
    const Picture first = sample_artwork(160, 120, 4, 51);
    const Picture second = sample_artwork(160, 120, 4, 52);
    const Bytes delta = crxg_of(test::difference(first, sample_artwork(160, 120, 4, 53)));
    std::vector<CrxbItem> items = {{"b", crxg_of(first)},         {"f", crxg_of(first, 1)},
                                   {"k", crxg_of(second, 2)},     {"b", crxg_of(second, 3)},
                                   {"d1", make_crxd("b", delta)}, {"d2", make_crxd("f", delta)},
                                   {"d3", make_crxd("k", delta)}};
    for (int i = 0; i < 6; ++i)
      items.push_back({"p" + std::to_string(i), crxg_of(sample_artwork(160, 120, 4, 60 + i))});
    items.push_back({"d4", make_crxd("b", delta)});
    items.push_back({"k", crxg_of(first, 4)});  // kept again: the run did not write it
    std::vector<InputFile> inputs = mixed_folder();
    inputs.insert(inputs.begin() + 1, {"bases.crm", build_crxb(items).bytes, VESSILK_PATH});
    const auto plant = [](const char* extension) {
      return [extension](const TempDir& dir) {  // a link at bases+f, a file at bases+k
        std::filesystem::create_directory(dir.file("out"));
        write_bytes(dir.file("target"), bytes_of("not a picture"));
        ASSERT_EQ(::symlink("../target", dir.file(std::string("out/bases+f") + extension).c_str()),
                  0);
        write_bytes(dir.file(std::string("out/bases+k") + extension), bytes_of("kept"));
      };
    };
    // Without -k the link at bases+f is refused; with it, it is kept, as is bases+k.
    cases.push_back({.label = "bases written twice and refused at a link, BMP",
                     .inputs = inputs,
                     .args = {"-C", "out"},
                     .prepare = plant(".bmp"),
                     .exit_status = 2,
                     .err_lines_present = {"Could not open out/bases+f.bmp (Too many levels of "
                                           "symbolic links)"},
                     .check = [](const TempDir& dir, const ToolRun&) {
                       EXPECT_TRUE(std::filesystem::exists(dir.file("out/bases+d4.bmp")));
                     }});
    // -k with the workers: a path no earlier job has is kept by its worker; one written
    // before (b) or kept before (k) waits for its turn.
    cases.push_back({.label = "bases written twice and kept, BMP",
                     .inputs = inputs,
                     .args = {"-k", "-C", "out"},
                     .prepare = plant(".bmp"),
                     .exit_status = 1,
                     .err_lines_present = {"out/bases+b.bmp: written again; the earlier output "
                                           "is replaced",
                                           "out/bases+k.bmp: kept, not replaced",
                                           "out/bases+f.bmp: kept, not replaced"},
                     .check = [](const TempDir& dir, const ToolRun& run) {
                       EXPECT_EQ(read_bytes(dir.file("out/bases+k.bmp")), bytes_of("kept"));
                       EXPECT_TRUE(std::filesystem::is_symlink(dir.file("out/bases+f.bmp")));
                       EXPECT_TRUE(std::filesystem::exists(dir.file("out/bases+d4.bmp")));
                       EXPECT_EQ(run.err.find("bases+k.bmp: written again"), std::string::npos);
                     }});
    cases.push_back({.label = "bases written twice and kept, PNG",
                     .inputs = inputs,
                     .args = {"-k", "-C", "out", "--format", "png"},
                     .prepare = plant(".png"),
                     .exit_status = 1,
                     .err_lines_present = {"out/bases+b.png: written again; the earlier output "
                                           "is replaced",
                                           "out/bases+k.png: kept, not replaced"},
                     .check = [](const TempDir& dir, const ToolRun&) {
                       EXPECT_EQ(read_bytes(dir.file("out/bases+k.png")), bytes_of("kept"));
                       EXPECT_TRUE(std::filesystem::exists(dir.file("out/bases+d4.png")));
                     }});
  }
  {
    // 100 pictures of 120 KB, the 60th of 400 KB: its write fails under the limit, and
    // nothing after it is written, however far the workers had decoded.
    std::vector<InputFile> inputs;
    for (int i = 0; i < 100; ++i) {
      const std::uint32_t size = i == 59 ? 320 : 200;
      char name[16];
      std::snprintf(name, sizeof name, "p%03d.crx", i);
      inputs.push_back({name, crxg_of(sample_artwork(size, size, 3, 40 + i % 3), 1), nullptr});
    }
    cases.push_back({.label = "a write that fails part-way",
                     .inputs = inputs,
                     .args = {"-C", "out"},
                     .exit_status = 2,
                     .err_lines_present = {"Could not write out/p059.bmp (File too large)"},
                     .check =
                         [](const TempDir& dir, const ToolRun&) {
                           EXPECT_TRUE(std::filesystem::exists(dir.file("out/p058.bmp")));
                           // Never a cut file: none was there before, none is now.
                           EXPECT_FALSE(std::filesystem::exists(dir.file("out/p059.bmp")));
                           EXPECT_FALSE(std::filesystem::exists(dir.file("out/p060.bmp")));
                         },
                     .size_limit = 200000});
  }
  {
    // A file that cannot be opened, and one that is nothing crxtools knows, between others.
    std::vector<InputFile> inputs = mixed_folder();
    inputs.insert(inputs.begin() + 1, {"odd.bin", bytes_of("\xff\xff\xff\xff!"), nullptr});
    cases.push_back({.label = "files that cannot be used",
                     .inputs = inputs,
                     .args = {"missing.crx"},
                     .exit_status = 2,
                     .err_lines_present = {"Could not open missing.crx (No such file or "
                                           "directory)"},
                     .check = [](const TempDir& dir, const ToolRun& run) {
                       EXPECT_NE(run.err.find("odd.bin: "), std::string::npos) << run.err;
                       EXPECT_TRUE(std::filesystem::exists(dir.file("system+tables.bin")));
                     }});
  }
  return cases;
}

TEST(CrxtoolsExtract, SameFilesMessagesAndStatusForEveryJobCount) {
  for (const RunCase& c : run_cases()) {
    SCOPED_TRACE(c.label);
    std::vector<ToolRun> runs;
    std::vector<Tree> trees;
    for (const char* jobs : {"1", "8"}) {
      TempDir dir;
      place(dir, c.inputs);
      if (c.prepare) c.prepare(dir);
      std::vector<std::string> args = {"extract", "-j", jobs};
      args.insert(args.end(), c.args.begin(), c.args.end());
      for (const std::string& path : paths_of(c.inputs)) args.push_back(path);
      runs.push_back(run_limited(c.size_limit, dir, CRXTOOLS_PATH, args));
      trees.push_back(tree_of(dir.path));
      EXPECT_EQ(runs.back().exit_status, c.exit_status) << runs.back().err;
      for (const std::string& line : c.err_lines_present)
        EXPECT_TRUE(has_line(runs.back().err, line)) << runs.back().err;
      if (c.check) c.check(dir, runs.back());
    }
    EXPECT_EQ(runs[0].err, runs[1].err);
    EXPECT_EQ(runs[0].out, runs[1].out);
    EXPECT_EQ(runs[0].exit_status, runs[1].exit_status);
    EXPECT_EQ(names_of(trees[0]), names_of(trees[1]));
    EXPECT_TRUE(trees[0] == trees[1]);
  }
}

// A folder of more files than the process may hold open: the files beyond the descriptors
// are looked at, closed and opened again at their turn, archives among them, and every
// command does what it does without the limit.
TEST(CrxtoolsRun, MoreFilesThanOpenDescriptors) {
  TempDir dir;
  std::vector<InputFile> inputs;
  for (int i = 0; i < 240; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "game/p%03d.crx", i);
    inputs.push_back({name, crxg_of(sample_artwork(5, 3, 4, static_cast<std::uint32_t>(i))), ""});
  }
  for (const InputFile& input : mixed_folder())
    inputs.push_back({"game/z/" + input.path, input.bytes, input.tool});
  place(dir, inputs);
  test::ChildLimits few_descriptors;
  few_descriptors.max_open_files = 170;  // 128 + 3 x 4 items in flight kept aside: 30 left
  const std::vector<std::vector<std::string>> commands = {
      {"extract", "-j", "2", "-C", "out", "game"},
      {"list", "game"},
      {"test", "-j", "2", "game"},
  };
  for (const std::vector<std::string>& args : commands) {
    SCOPED_TRACE(args[0]);
    const auto outputs = [&] {
      return std::filesystem::exists(dir.path / "out") ? tree_of(dir.path / "out") : Tree{};
    };
    const ToolRun plain = crxtools(dir, args);
    const Tree plain_tree = outputs();
    std::filesystem::remove_all(dir.path / "out");
    const ToolRun limited =
        test::run_tool_with_limits(few_descriptors, CRXTOOLS_PATH, args, dir.path.string());
    EXPECT_EQ(limited.exit_status, 0) << limited.err;
    EXPECT_EQ(limited.exit_status, plain.exit_status);
    EXPECT_EQ(limited.out, plain.out);
    EXPECT_EQ(limited.err, plain.err);
    EXPECT_TRUE(outputs() == plain_tree);
    if (args[0] == "extract") {
      EXPECT_GT(plain_tree.size(), 240u);
    }
    std::filesystem::remove_all(dir.path / "out");
  }
}

// vessilk decodes on every core it may use; on one core it is a plain loop. The two give
// the same files, messages and status, also when the run ends early.
TEST(VessilkOnEveryCore, SameAsOnOneCore) {
  const Picture base = sample_artwork(150, 100, 4, 31);
  const Bytes delta = crxg_of(test::difference(base, sample_artwork(150, 100, 4, 32)));
  std::vector<CrxbItem> items;
  for (int i = 0; i < 24; ++i) {
    // p7 is the largest picture: a limit on file sizes stops the run there.
    const Picture picture = i == 7 ? sample_artwork(200, 150, 4, 33) : base;
    items.push_back({"p" + std::to_string(i), crxg_of(picture, static_cast<std::uint8_t>(i % 4))});
  }
  items.insert(items.begin() + 5, {"d1", make_crxd("p2", delta)});
  items.insert(items.begin() + 9, {"d2", make_crxd("p20", delta)});  // base later: ends the run
  // Over p7 (of another size): its worker waits for p7, whose failed write ends the run.
  items.insert(items.begin() + 9, {"d3", make_crxd("p7", delta)});
  items.insert(items.begin() + 3, {"link", bytes_of("raw")});
  const Bytes archive = build_crxb(items).bytes;
  struct Case {
    const char* label;
    std::function<void(const TempDir&)> prepare;
    std::uint64_t size_limit;  // 0 for no limit
    const char* last_line;     // of standard error
  };
  const std::vector<Case> cases = {
      {"a missing base", nullptr, 0, "Could not open p+p20.bmp (No such file or directory)"},
      {"a symlink at an output",
       [](const TempDir& dir) { ASSERT_EQ(::symlink("target", dir.file("p+link").c_str()), 0); }, 0,
       "Could not open p+link (Too many levels of symbolic links)"},
      {"a write that fails part-way", nullptr, 100000, "Could not write p+p7.bmp (File too large)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<ToolRun> runs;
    std::vector<Tree> trees;
    for (const bool one_core : {true, false}) {
      TempDir dir;
      write_bytes(dir.file("p.crm"), archive);
      if (c.prepare) c.prepare(dir);
      runs.push_back(
          one_core ? run_limited(c.size_limit, dir, "taskset", {"-c", "0", VESSILK_PATH, "p.crm"})
                   : run_limited(c.size_limit, dir, VESSILK_PATH, {"p.crm"}));
      trees.push_back(tree_of(dir.path));
      EXPECT_EQ(runs.back().exit_status, 255);
      EXPECT_TRUE(runs.back().err.ends_with(std::string(c.last_line) + "\n")) << runs.back().err;
    }
    EXPECT_EQ(runs[0].err, runs[1].err);
    EXPECT_EQ(names_of(trees[0]), names_of(trees[1]));
    EXPECT_TRUE(trees[0] == trees[1]);
  }
}

TEST(CrxtoolsExtract, RefusesFilesWhoseOutputsWouldShareAPrefixBeforeWritingAnything) {
  const Bytes archive = scenes_archive(20, 1);
  const Bytes picture = crxg_of(sample_artwork(8, 8, 3, 1));
  struct Case {
    const char* label;
    std::vector<std::string> args;
    const char* shared;  // the output both would write, as the message names it
  };
  const std::vector<Case> cases = {
      {"two archives of one name into one directory",
       {"extract", "-C", "out", "a/x.crm", "b/x.crm"},
       "out/x+"},
      {"one archive given twice", {"extract", "a/x.crm", "c/../a/x.crm"}, "a/x+"},
      {"a CRXB and a PCK archive of one stem", {"extract", "b/x.crm", "b/x.pck"}, "b/x+"},
      {"two pictures of one name", {"extract", "-C", "out", "a/t.crx", "b/t.crx"}, "out/t.bmp"},
      {"in a test run as well", {"test", "a/x.crm", "./a/x.crm"}, "a/x+"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    for (const char* path : {"a/x.crm", "b/x.crm"}) {
      std::filesystem::create_directories(dir.file(path).substr(0, dir.file(path).rfind('/')));
      write_bytes(dir.file(path), archive);
    }
    std::filesystem::create_directories(dir.file("c"));
    write_bytes(dir.file("b/x.pck"), system_pck());
    write_bytes(dir.file("a/t.crx"), picture);
    write_bytes(dir.file("b/t.crx"), picture);
    const std::vector<std::string> before = list_files(dir.path);
    const ToolRun run = crxtools(dir, c.args);
    EXPECT_EQ(run.exit_status, 2);
    EXPECT_NE(run.err.find(c.shared), std::string::npos) << run.err;
    EXPECT_EQ(list_files(dir.path), before);
    EXPECT_FALSE(std::filesystem::exists(dir.file("out")));
  }
}

TEST(CrxtoolsTest, DecodesAndComposesEverythingAndWritesNothing) {
  struct Case {
    const char* label;
    std::vector<InputFile> inputs;
    int exit_status;
    const char* err_part;  // found in standard error, or nullptr
  };
  const Bytes whole = crxg_of(sample_artwork(50, 40, 4, 5));
  const Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(whole.size() / 2));
  const Picture base = sample_artwork(20, 10, 3, 6);
  const Bytes late_base =
      build_crxb(std::vector<CrxbItem>{{"d", make_crxd("b", crxg_of(test::difference(base, base)))},
                                       {"b", crxg_of(base)}})
          .bytes;
  const std::vector<Case> cases = {
      // Bases come from the pictures the run would have written: none is on disk.
      {"differences over bases of the same archive", mixed_folder(), 0, nullptr},
      // Reported as extract reports it, and the run goes on to the next picture.
      {"a cut picture",
       {{"cut.crx", cut, nullptr}, {"title.crx", whole, nullptr}},
       1,
       "cut.crx: picture incomplete: "},
      {"a base the run would write only later",
       {{"late.crm", late_base, nullptr}},
       2,
       "late+d.bmp: not written: its base late+b.bmp could not be opened"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    place(dir, c.inputs);
    std::vector<std::string> args = {"test"};
    for (const std::string& path : paths_of(c.inputs)) args.push_back(path);
    const ToolRun run = crxtools(dir, args);
    EXPECT_EQ(run.exit_status, c.exit_status) << run.err;
    if (c.err_part != nullptr) {
      EXPECT_NE(run.err.find(c.err_part), std::string::npos) << run.err;
    }
    EXPECT_EQ(tree_of(dir.path, c.inputs), Tree{});
    // Every file was gone through, the bad one included.
    EXPECT_NE(run.err.find(std::to_string(c.inputs.size()) + " file"), std::string::npos)
        << run.err;
  }
}

// test says what extract says: composing over a base the run holds in memory gives the
// messages that composing over the file extract wrote gives, mismatches and repeats included.
TEST(CrxtoolsTest, SaysWhatExtractSays) {
  const Picture base = sample_artwork(40, 30, 4, 7);
  const Picture small = sample_artwork(20, 10, 4, 8);
  const std::vector<CrxbItem> items = {
      {"bg", crxg_of(base)},
      {"d1", make_crxd("bg", crxg_of(test::difference(base, sample_artwork(40, 30, 4, 9))))},
      {"d2", make_crxd("bg", crxg_of(small))},                // does not match its base
      {"bg.bmp", bytes_of("raw bytes where a picture was")},  // written again
      {"d3", make_crxd("bg", crxg_of(small))},  // over those bytes, no BMP file at all
  };
  const Bytes archive = build_crxb(items).bytes;
  std::vector<std::string> runs_err;
  for (const char* command : {"extract", "test"}) {
    TempDir dir;
    write_bytes(dir.file("s.crm"), archive);
    const ToolRun run = crxtools(dir, {command, "-j", "4", "s.crm"});
    EXPECT_EQ(run.exit_status, 1) << command << ": " << run.err;
    runs_err.push_back(run.err);
  }
  EXPECT_NE(runs_err[0].find("s+d2: base picture s+bg.bmp does not match"), std::string::npos)
      << runs_err[0];
  EXPECT_NE(runs_err[0].find("s+bg.bmp: written again"), std::string::npos) << runs_err[0];
  // test's own last line is its summary.
  ASSERT_TRUE(runs_err[1].starts_with(runs_err[0])) << runs_err[0] << "---\n" << runs_err[1];
  EXPECT_EQ(std::count(runs_err[1].begin() + static_cast<std::ptrdiff_t>(runs_err[0].size()),
                       runs_err[1].end(), '\n'),
            1);
}

}  // namespace
}  // namespace crx

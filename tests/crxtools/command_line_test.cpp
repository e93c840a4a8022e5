// The command line of crxtools: every way of giving an option, and every usage error.
#include "crxtools/command_line.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "cli/versions.h"
#include "tests/helpers/case_name.h"
#include "tests/helpers/run_tool.h"

namespace crx {
namespace {

// Words come by value so that the program name can go in front as argv[0], as a shell would pass
// it: {"list", "a"} becomes three arguments. The pointers in argv point into the strings of words,
// so the insertion has to come before they are collected, since it moves the strings. They stay
// good until the return, after parse_command_line is done with them.
ParsedCommandLine parse(std::vector<std::string> words) {
  words.insert(words.begin(), "crxtools");
  std::vector<const char*> argv;
  for (const std::string& word : words) argv.push_back(word.c_str());
  return parse_command_line(static_cast<int>(argv.size()), argv.data());
}

// Test logs show a case as the command line it parses.
void print_words(const std::vector<std::string>& words, std::ostream* os) {
  *os << "crxtools";
  // Words are not quoted, so an empty word shows only as two spaces in a row: -C with an empty DIR
  // prints as "extract -C  a.crm".
  for (const std::string& word : words) *os << ' ' << word;
}

// A case is named by its place in the table and its words: "4_extract_directory_out_a_crm".
template <typename Case>
std::string words_name(const ::testing::TestParamInfo<Case>& info) {
  std::string words;
  // Each word is followed by a space, so that neighbouring words do not run together before
  // gtest_name turns the line into a test name.
  for (const std::string& word : info.param.words) words += word + ' ';
  const std::string name = test::gtest_name(words);
  // GoogleTest needs every name in a suite to be different. The index ensures that, even where two
  // spellings come down to the same text. A row that leaves no text gets "no_words" in its place.
  return std::to_string(info.index) + '_' + (name.empty() ? "no_words" : name);
}

// The rows of the table fill these fields by position. The last three are all bool, so two of them
// given in the wrong order still compile and only show up as a failing test.
struct AcceptedCase {
  std::vector<std::string> words;
  Subcommand subcommand;
  std::vector<std::string> files;
  // Empty when the row gives no -C. An empty DIR on the command line is refused, so the two cannot
  // be mixed up.
  std::string directory;
  // 0 when the row gives no -j. It cannot come from the user, because -j 0 is a usage error.
  unsigned jobs;
  bool verbose, quiet, json;
};

// GoogleTest finds this overload through the namespace of its argument, so it has to stay in the
// namespace of AcceptedCase. Without it a failure would show the case as raw bytes.
void PrintTo(const AcceptedCase& c, std::ostream* os) {
  print_words(c.words, os);
}

class AcceptedCommandLineTest : public ::testing::TestWithParam<AcceptedCase> {};

// Each row is parsed once and every field is compared, the ones it does not set included, so an
// option that also changes another field fails here. An accepted command line leaves both output
// texts empty.
TEST_P(AcceptedCommandLineTest, GivesTheCommandItSpells) {
  const AcceptedCase& c = GetParam();
  const ParsedCommandLine parsed = parse(c.words);
  // This has to be an ASSERT: parsed.command is dereferenced below, which is undefined when it is
  // empty. The parser's message is printed to say why the row was refused.
  ASSERT_TRUE(parsed.command.has_value()) << parsed.standard_error;
  EXPECT_EQ(parsed.exit_status, 0);
  EXPECT_EQ(parsed.standard_output, "");
  EXPECT_EQ(parsed.standard_error, "");
  const CommandLine& command = *parsed.command;
  EXPECT_EQ(command.subcommand, c.subcommand);
  EXPECT_EQ(command.files, c.files);
  EXPECT_EQ(command.directory, c.directory);
  EXPECT_EQ(command.jobs, c.jobs);
  EXPECT_EQ(command.verbose, c.verbose);
  EXPECT_EQ(command.quiet, c.quiet);
  EXPECT_EQ(command.json, c.json);
}

constexpr Subcommand kExtract = Subcommand::kExtract;
constexpr Subcommand kList = Subcommand::kList;
constexpr Subcommand kTest = Subcommand::kTest;

// The index is part of each test name, so a row put in the middle renames all rows after it; a
// filter that names a case by number then picks another. In the row with -q before -- and -v, -Cx,
// --json after it, quiet is true while verbose and json stay false and the directory stays empty:
// the three words end up in files instead. In the row with two --, the first ends the options and
// the second is itself a FILE.
INSTANTIATE_TEST_SUITE_P(
    Options, AcceptedCommandLineTest,
    ::testing::Values(
        AcceptedCase{{"extract", "a.crm"}, kExtract, {"a.crm"}, "", 0, false, false, false},
        AcceptedCase{
            {"extract", "-C", "out", "a.crm"}, kExtract, {"a.crm"}, "out", 0, false, false, false},
        AcceptedCase{
            {"extract", "-Cout", "a.crm"}, kExtract, {"a.crm"}, "out", 0, false, false, false},
        AcceptedCase{{"extract", "--directory=out", "a.crm"},
                     kExtract,
                     {"a.crm"},
                     "out",
                     0,
                     false,
                     false,
                     false},
        AcceptedCase{{"extract", "--directory", "out", "a.crm"},
                     kExtract,
                     {"a.crm"},
                     "out",
                     0,
                     false,
                     false,
                     false},
        // The last of several -C counts, as in other GNU tools.
        AcceptedCase{{"extract", "-C", "one", "-C", "two", "a"},
                     kExtract,
                     {"a"},
                     "two",
                     0,
                     false,
                     false,
                     false},
        AcceptedCase{
            {"extract", "-j", "8", "a", "b"}, kExtract, {"a", "b"}, "", 8, false, false, false},
        AcceptedCase{{"extract", "-j3", "a"}, kExtract, {"a"}, "", 3, false, false, false},
        AcceptedCase{{"extract", "--jobs=1", "a"}, kExtract, {"a"}, "", 1, false, false, false},
        // Options may stand between the FILEs; -- ends them, so later words are FILEs.
        AcceptedCase{{"extract", "a", "-v", "b", "-C", "d", "c"},
                     kExtract,
                     {"a", "b", "c"},
                     "d",
                     0,
                     true,
                     false,
                     false},
        AcceptedCase{{"extract", "-q", "--", "-v", "-Cx", "--json"},
                     kExtract,
                     {"-v", "-Cx", "--json"},
                     "",
                     0,
                     false,
                     true,
                     false},
        // FILEs on both sides of --, and options before it.
        AcceptedCase{{"extract", "a", "-v", "--", "b", "-q"},
                     kExtract,
                     {"a", "b", "-q"},
                     "",
                     0,
                     true,
                     false,
                     false},
        AcceptedCase{
            {"test", "a", "--", "--", "-"}, kTest, {"a", "--", "-"}, "", 0, false, false, false},
        AcceptedCase{{"list", "--json", "x.crm"}, kList, {"x.crm"}, "", 0, false, false, true},
        AcceptedCase{{"list", "-C", "out", "--", "--json"},
                     kList,
                     {"--json"},
                     "out",
                     0,
                     false,
                     false,
                     false},
        AcceptedCase{{"test", "-q", "-j", "2", "data/a.pck", "data/b.crx"},
                     kTest,
                     {"data/a.pck", "data/b.crx"},
                     "",
                     2,
                     false,
                     true,
                     false}),
    words_name<AcceptedCase>);

// complaint may be as short as one word, which leaves the rest of the message free to change.
// help_for is plain "crxtools" while no valid subcommand has been read, and names the subcommand
// once there is one.
struct RefusedCase {
  std::vector<std::string> words;
  std::string complaint;  // part of the message
  std::string help_for;   // the command whose --help the hint names
};

void PrintTo(const RefusedCase& c, std::ostream* os) {
  print_words(c.words, os);
}

class RefusedCommandLineTest : public ::testing::TestWithParam<RefusedCase> {};

// A refusal gives no command, status 2 and nothing on standard output. The message has to start
// with the program's name, hold the complaint and point to the right --help.
TEST_P(RefusedCommandLineTest, SaysWhatIsWrongAndWhereHelpIsWithExitStatus2) {
  const RefusedCase& c = GetParam();
  const ParsedCommandLine parsed = parse(c.words);
  EXPECT_FALSE(parsed.command.has_value());
  EXPECT_EQ(parsed.exit_status, 2);
  EXPECT_EQ(parsed.standard_output, "");
  EXPECT_NE(parsed.standard_error.find(c.complaint), std::string::npos) << parsed.standard_error;
  // The quotes and " --help" are part of the search, so "crxtools" does not match a hint for
  // "crxtools extract".
  EXPECT_NE(parsed.standard_error.find("Try '" + c.help_for + " --help'"), std::string::npos)
      << parsed.standard_error;
  // rfind with position 0 can only match at the very start, so this is a test for a prefix.
  EXPECT_EQ(parsed.standard_error.rfind("crxtools: ", 0), 0u) << parsed.standard_error;
}

// The rows with a missing or bad value look for the option's long name or for the value itself:
// "directory" for a -C with nothing after it, "many" for --jobs=many.
INSTANTIATE_TEST_SUITE_P(
    Errors, RefusedCommandLineTest,
    ::testing::Values(RefusedCase{{}, "subcommand", "crxtools"},
                      RefusedCase{{"unpack", "a.crm"}, "unknown subcommand 'unpack'", "crxtools"},
                      RefusedCase{{"a.crm"}, "unknown subcommand 'a.crm'", "crxtools"},
                      RefusedCase{{"extract"}, "FILE", "crxtools extract"},
                      RefusedCase{{"extract", "-C", "out"}, "FILE", "crxtools extract"},
                      RefusedCase{{"list", "--json"}, "FILE", "crxtools list"},
                      RefusedCase{{"extract", "--bogus", "a.crm"}, "--bogus", "crxtools extract"},
                      RefusedCase{{"extract", "-x", "a.crm"}, "-x", "crxtools extract"},
                      RefusedCase{{"extract", "a.crm", "-C"}, "directory", "crxtools extract"},
                      RefusedCase{{"extract", "--"}, "FILE is required", "crxtools extract"},
                      // An empty DIR is not "beside each FILE", in any spelling.
                      RefusedCase{{"extract", "-C", "", "a.crm"},
                                  "--directory: the directory name is empty",
                                  "crxtools extract"},
                      RefusedCase{{"list", "--directory=", "a.crm"},
                                  "--directory: the directory name is empty",
                                  "crxtools list"},
                      // Options come after the subcommand, whichever it is.
                      RefusedCase{{"-C", "out", "extract", "a.crm"},
                                  "crxtools: -C: options follow the subcommand",
                                  "crxtools"},
                      RefusedCase{{"--jobs=2", "test", "a.crm"},
                                  "crxtools: --jobs=2: options follow the subcommand",
                                  "crxtools"},
                      RefusedCase{{"extract", "-v", "-q", "a.crm"}, "quiet", "crxtools extract"},
                      RefusedCase{{"extract", "-j", "0", "a.crm"}, "jobs", "crxtools extract"},
                      RefusedCase{{"extract", "--jobs=many", "a.crm"}, "many", "crxtools extract"},
                      // Each subcommand has only its own options.
                      RefusedCase{{"list", "-j", "2", "a.crm"}, "-j", "crxtools list"},
                      RefusedCase{{"list", "-v", "a.crm"}, "-v", "crxtools list"},
                      RefusedCase{{"test", "-C", "out", "a.crm"}, "-C", "crxtools test"},
                      RefusedCase{{"test", "--json", "a.crm"}, "--json", "crxtools test"}),
    words_name<RefusedCase>);

// --format is each subcommand's, bmp by default, the last one given counting; other values
// are refused with the ones there are.
TEST(CommandLineFormatTest, PngOrBmpForEverySubcommand) {
  const struct {
    std::vector<std::string> words;
    PictureFormat format;
  } accepted[] = {
      {{"extract", "a.crm"}, PictureFormat::kBmp},
      {{"extract", "--format", "png", "a.crm"}, PictureFormat::kPng},
      {{"extract", "a.crm", "--format=bmp"}, PictureFormat::kBmp},
      {{"list", "--format", "png", "a.crm"}, PictureFormat::kPng},
      {{"test", "--format=png", "a.crm"}, PictureFormat::kPng},
      {{"extract", "--format", "png", "--format", "bmp", "a.crm"}, PictureFormat::kBmp},
  };
  for (const auto& c : accepted) {
    const ParsedCommandLine parsed = parse(c.words);
    ASSERT_TRUE(parsed.command.has_value()) << parsed.standard_error;
    // The number of words is printed as a hint to the failing row: 2 or 6 points to one row, 3 or
    // 4 to two.
    EXPECT_EQ(parsed.command->format, c.format) << c.words.size();
    // The value of --format must not be taken for a FILE, whether it is a word of its own or
    // follows the equals sign.
    EXPECT_EQ(parsed.command->files, std::vector<std::string>{"a.crm"});
  }
  // An unknown format, a known one in capitals, and no value at all. Values are compared with
  // case, so PNG is refused although png is accepted. The vector type is spelled out because a
  // range-for cannot deduce it from nested braces.
  for (const std::vector<std::string>& words :
       {std::vector<std::string>{"extract", "--format", "gif", "a.crm"},
        std::vector<std::string>{"test", "--format", "PNG", "a.crm"},
        std::vector<std::string>{"list", "--format"}}) {
    const ParsedCommandLine parsed = parse(words);
    EXPECT_FALSE(parsed.command.has_value());
    EXPECT_EQ(parsed.exit_status, 2);
    EXPECT_NE(parsed.standard_error.find("--format"), std::string::npos) << parsed.standard_error;
  }
}

// Help and version also leave command empty, as an error does. Only exit_status tells them apart:
// 0 here, 2 for a refusal.
TEST(CommandLineHelpTest, HelpAndVersionGoToStandardOutputWithExitStatus0) {
  const ParsedCommandLine help = parse({"--help"});
  EXPECT_FALSE(help.command.has_value());
  EXPECT_EQ(help.exit_status, 0);
  EXPECT_EQ(help.standard_error, "");
  for (const char* line :
       {"crxtools extract [-C DIR] [-j N] [--format png|bmp] [-v | -q] [--] FILE...",
        "crxtools list    [-C DIR] [--format png|bmp] [--json] [--] FILE...",
        "crxtools test    [-j N] [--format png|bmp] [-q] [--] FILE..."})
    EXPECT_NE(help.standard_output.find(line), std::string::npos) << help.standard_output;

  // --help after a subcommand wins over the FILE that follows it, and describes that subcommand
  // alone: --json is there, --jobs is not.
  const ParsedCommandLine list_help = parse({"list", "--help", "a.crm"});
  EXPECT_FALSE(list_help.command.has_value());
  EXPECT_EQ(list_help.exit_status, 0);
  EXPECT_NE(list_help.standard_output.find(
                "usage: crxtools list [-C DIR] [--format png|bmp] [--json] [--] FILE..."),
            std::string::npos);
  EXPECT_NE(list_help.standard_output.find("--json"), std::string::npos);
  EXPECT_EQ(list_help.standard_output.find("--jobs"), std::string::npos);
  // list writes nothing, and its -C says what it does there.
  EXPECT_NE(list_help.standard_output.find("the outputs as extract -C DIR would write them"),
            std::string::npos)
      << list_help.standard_output;
  EXPECT_EQ(list_help.standard_output.find("write the outputs"), std::string::npos);

  const ParsedCommandLine version = parse({"--version"});
  EXPECT_FALSE(version.command.has_value());
  EXPECT_EQ(version.exit_status, 0);
  // The order is fixed, crxtools first and then the three tools, each banner on a line of its own.
  // The sum starts from a std::string so that each + joins strings.
  EXPECT_EQ(version.standard_output, std::string(kCrxtoolsBanner) + "\n" + kPictornBanner + "\n" +
                                         kVessilkBanner + "\n" + kHoardriftBanner + "\n");
}

// The banners come from one place: crxtools --version prints the ones the three tools
// print above their usage line, and crxtools' own.
TEST(CommandLineTest, EveryBannerComesFromTheOneVersionSource) {
  // Here the built programs are run, while the tests above call the parser directly.
  const test::ToolRun version = test::run_tool(CRXTOOLS_PATH, {"--version"});
  EXPECT_EQ(version.exit_status, 0);
  EXPECT_EQ(version.err, "");
  EXPECT_EQ(version.out.substr(0, version.out.find('\n')), kCrxtoolsBanner);
  for (const auto& [tool, banner] :
       {std::pair{PICTORN_PATH, kPictornBanner}, std::pair{VESSILK_PATH, kVessilkBanner},
        std::pair{HOARDRIFT_PATH, kHoardriftBanner}}) {
    // Run without arguments, each of the three tools prints its banner and usage on standard error
    // and ends with 255.
    const test::ToolRun usage = test::run_tool(tool, {});
    EXPECT_EQ(usage.exit_status, 255) << tool;
    EXPECT_EQ(usage.err.substr(0, usage.err.find('\n')), banner) << tool;
    // The line breaks on both sides make this match a whole line, and one that is not the first,
    // which is crxtools' own.
    EXPECT_NE(version.out.find(std::string("\n") + banner + "\n"), std::string::npos) << banner;
  }
}

}  // namespace
}  // namespace crx

namespace crx {
namespace {

// Each --include takes just the next word, so a.crm after "bg*" is a FILE and not a second
// pattern. Patterns and FILEs keep the order in which they were given.
TEST(CommandLineSelectionTest, PatternsRepeatAndTakeOneWordEach) {
  const ParsedCommandLine parsed =
      parse({"extract", "--include", "bg*", "a.crm", "--include=ev*", "--exclude", "bg2", "-k",
             "--ignore-case", "--files-from", "list", "--null", "b.pck"});
  ASSERT_TRUE(parsed.command.has_value()) << parsed.standard_error;
  const CommandLine& command = *parsed.command;
  // The extra parentheses keep the comma inside the braces from splitting the macro's argument; a
  // list of one word does without them.
  EXPECT_EQ(command.include, (std::vector<std::string>{"bg*", "ev*"}));
  EXPECT_EQ(command.exclude, std::vector<std::string>{"bg2"});
  EXPECT_EQ(command.files, (std::vector<std::string>{"a.crm", "b.pck"}));
  EXPECT_TRUE(command.keep_old_files);
  EXPECT_TRUE(command.ignore_case);
  // "list" is the value of --files-from here, not the subcommand, and is accepted together with
  // FILEs on the command line.
  EXPECT_EQ(command.files_from, "list");
  EXPECT_TRUE(command.null_separated);

  // A list stands in for the FILEs; -k is extract's alone.
  EXPECT_TRUE(parse({"list", "--files-from", "-"}).command.has_value());
  for (const char* subcommand : {"list", "test"})
    EXPECT_EQ(parse({subcommand, "-k", "a.crm"}).exit_status, 2) << subcommand;
}

}  // namespace
}  // namespace crx

// The command line of crxtools: subcommands, options and FILEs.
#include "crxtools/command_line.h"

#include <CLI/CLI.hpp>
#include <memory>
#include <string>
#include <string_view>

#include "cli/exit_status.h"
#include "cli/versions.h"
#include "common/escape.h"

namespace crx {

namespace {

// The usage lines, in the form a manual's synopsis has them.
std::string synopsis_of(const std::string& subcommand) {
  if (subcommand == "extract")
    return "usage: crxtools extract [-C DIR] [-j N] [--format png|bmp] [-v | -q] [--] FILE...\n";
  if (subcommand == "list")
    return "usage: crxtools list [-C DIR] [--format png|bmp] [--json] [--] FILE...\n";
  if (subcommand == "test")
    return "usage: crxtools test [-j N] [--format png|bmp] [-q] [--] FILE...\n";
  return "usage: crxtools extract [-C DIR] [-j N] [--format png|bmp] [-v | -q] [--] FILE...\n"
         "       crxtools list    [-C DIR] [--format png|bmp] [--json] [--] FILE...\n"
         "       crxtools test    [-j N] [--format png|bmp] [-q] [--] FILE...\n"
         "       crxtools --help | --version | SUBCOMMAND --help\n";
}

class UsageFormatter : public CLI::Formatter {
 public:
  std::string make_usage(const CLI::App* app, std::string /*name*/) const override {
    return synopsis_of(app->get_parent() != nullptr ? app->get_name() : "");
  }
  // Only the value's name ("-C,--directory DIR"), without types, ranges or exclusions.
  std::string make_option_opts(const CLI::Option* option) const override {
    return option->get_option_text();
  }
};

// An empty DIR would quietly mean "beside each FILE", which is what leaving -C out says.
CLI::Validator named_directory() {
  return CLI::Validator(
      [](const std::string& directory) {
        return directory.empty() ? std::string("the directory name is empty") : std::string();
      },
      "DIR");
}

void add_directory_option(CLI::App& subcommand, CommandLine& command, const char* description) {
  subcommand.add_option("-C,--directory", command.directory, description)
      ->option_text(" DIR")
      ->check(named_directory())
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
}

void add_jobs_option(CLI::App& subcommand, CommandLine& command) {
  subcommand
      .add_option("-j,--jobs", command.jobs,
                  "decode on N threads (default: every core this process may use)")
      ->option_text(" N")
      ->check(CLI::Range(1u, 4096u))
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
}

// --format png|bmp: what pictures are written as (the last one given counts).
void add_format_option(CLI::App& subcommand, CommandLine& command, const char* description) {
  const CLI::Validator known(
      [](const std::string& format) {
        return format == "png" || format == "bmp"
                   ? std::string()
                   : "'" + format + "' is not a picture format (png or bmp)";
      },
      "png|bmp");
  subcommand
      .add_option_function<std::string>(
          "--format",
          [&command](const std::string& format) {
            command.format = format == "png" ? PictureFormat::kPng : PictureFormat::kBmp;
          },
          description)
      ->option_text(" png|bmp")
      ->check(known)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
}

// The FILEs before `--`; those after it are taken apart from the parser, which refuses
// them once a FILE came before (and the check that there is one is made after both).
void add_files(CLI::App& subcommand, CommandLine& command) {
  subcommand.add_option("FILE", command.files,
                        "CRX images, CRXB and PCK archives, and directories of them");
}

// --include, --exclude and --ignore-case: which entries of each FILE the run takes.
void add_selection_options(CLI::App& subcommand, CommandLine& command) {
  subcommand
      .add_option("--include", command.include,
                  "only entries whose names match PATTERN (repeatable; * matches / too)")
      ->option_text(" PATTERN")
      ->allow_extra_args(false);
  subcommand
      .add_option("--exclude", command.exclude,
                  "no entry whose name matches PATTERN (repeatable; wins over --include)")
      ->option_text(" PATTERN")
      ->allow_extra_args(false);
  subcommand.add_flag("--ignore-case", command.ignore_case,
                      "PATTERNs match letters of either case");
}

// --files-from and --null: FILEs named in a list rather than on the command line.
void add_files_from_options(CLI::App& subcommand, CommandLine& command) {
  subcommand
      .add_option("--files-from", command.files_from,
                  "more FILEs, one a line, from LIST ('-': standard input)")
      ->option_text(" LIST")
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  subcommand.add_flag("--null", command.null_separated,
                      "the names of LIST end with a NUL byte, not a newline");
}

bool is_top_level_option(std::string_view word) {
  return word == "-h" || word == "--help" || word == "--version";
}

// "crxtools" and the subcommand given, for the hint that names its --help.
std::string help_command(const CLI::App& app) {
  std::string command = "crxtools";
  for (const CLI::App* subcommand : app.get_subcommands()) command += " " + subcommand->get_name();
  return command;
}

// `what` may quote a word of the command line, which can hold any byte: it is escaped as
// every message is.
std::string refusal(const std::string& what, const std::string& help_for) {
  return "crxtools: " + escape_controls(what) + "\nTry '" + help_for +
         " --help' for more information.\n";
}

}  // namespace

std::string version_text() {
  std::string text;
  for (const char* banner : {kCrxtoolsBanner, kPictornBanner, kVessilkBanner, kHoardriftBanner})
    text += std::string(banner) + "\n";
  return text;
}

ParsedCommandLine parse_command_line(int argc, const char* const* argv) {
  CommandLine command;
  CLI::App app("Lists, tests and extracts CRX images, CRXB and PCK archives, many at once.",
               "crxtools");
  app.formatter(std::make_shared<UsageFormatter>());
  app.set_help_flag("-h,--help", "print this help and exit");
  app.set_version_flag("--version", version_text(), "print the version and exit");
  app.require_subcommand(1);
  app.footer("Run 'crxtools SUBCOMMAND --help' for the options of each; see crxtools(1).");

  CLI::App* extract = app.add_subcommand("extract", "write every entry of every FILE");
  add_directory_option(*extract, command, "write the outputs into DIR instead of beside each FILE");
  add_jobs_option(*extract, command);
  CLI::Option* verbose =
      extract->add_flag("-v,--verbose", command.verbose, "print each path written");
  CLI::Option* quiet =
      extract->add_flag("-q,--quiet", command.quiet, "no progress line on a terminal");
  verbose->excludes(quiet);
  extract->add_flag("-k,--keep-old-files", command.keep_old_files,
                    "never replace a file that existed before the run");
  add_selection_options(*extract, command);
  add_files_from_options(*extract, command);
  add_format_option(*extract, command, "write pictures as PNG or BMP files (default: bmp)");
  add_files(*extract, command);

  CLI::App* list = app.add_subcommand("list", "show what extract would write, writing nothing");
  add_directory_option(*list, command, "the outputs as extract -C DIR would write them");
  add_format_option(*list, command, "the names extract --format would write (default: bmp)");
  list->add_flag("--json", command.json, "one JSON array of objects, one per entry");
  add_selection_options(*list, command);
  add_files_from_options(*list, command);
  add_files(*list, command);

  CLI::App* test = app.add_subcommand("test", "decode everything as extract would, write nothing");
  add_jobs_option(*test, command);
  add_format_option(*test, command, "find names and bases as extract --format would");
  test->add_flag("-q,--quiet", command.quiet, "no progress line and no summary");
  add_selection_options(*test, command);
  add_files_from_options(*test, command);
  add_files(*test, command);

  for (CLI::App* subcommand : {extract, list, test}) {
    subcommand->set_help_flag("-h,--help", "print this help and exit");
    subcommand->footer(
        "Exit status: 0 all well; 1 some data had problems; 2 a FILE could not be read or\n"
        "written, a base picture was missing, or the command line was wrong.");
  }

  ParsedCommandLine parsed;
  // CLI11 would only say that a subcommand is required.
  const auto is_subcommand = [&app](const std::string& word) {
    for (const CLI::App* subcommand : app.get_subcommands({}))
      if (subcommand->get_name() == word) return true;
    return false;
  };
  if (argc >= 2 && argv[1][0] != '-' && !is_subcommand(argv[1])) {
    parsed.exit_status = kUsageExitStatus;
    parsed.standard_error = refusal(
        "unknown subcommand '" + std::string(argv[1]) + "' (extract, list or test)", "crxtools");
    return parsed;
  }
  // CLI11 would take them for the program's own and complain about their values.
  if (argc >= 2 && argv[1][0] == '-' && !is_top_level_option(argv[1])) {
    parsed.exit_status = kUsageExitStatus;
    parsed.standard_error = refusal(
        std::string(argv[1]) +
            ": options follow the subcommand (crxtools extract|list|test [OPTION]... FILE...)",
        "crxtools");
    return parsed;
  }
  // Every word after the first `--` that follows the subcommand is a FILE.
  int parsed_words = argc;
  for (int i = 2; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--") {
      parsed_words = i;
      break;
    }
    // CLI11 would take the next word for the value; test has no -C, and CLI11 says so.
    if (std::string_view(argv[i]) == "--directory=" && std::string_view(argv[1]) != "test") {
      parsed.exit_status = kUsageExitStatus;
      parsed.standard_error =
          refusal("--directory: the directory name is empty", "crxtools " + std::string(argv[1]));
      return parsed;
    }
  }
  try {
    app.parse(parsed_words, argv);
  } catch (const CLI::CallForHelp&) {
    parsed.standard_output = app.help();
    return parsed;
  } catch (const CLI::CallForAllHelp&) {
    parsed.standard_output = app.help("", CLI::AppFormatMode::All);
    return parsed;
  } catch (const CLI::CallForVersion&) {
    parsed.standard_output = version_text();
    return parsed;
  } catch (const CLI::ParseError& error) {
    parsed.exit_status = kUsageExitStatus;
    parsed.standard_error = refusal(error.what(), help_command(app));
    return parsed;
  }
  for (int i = parsed_words + 1; i < argc; ++i) command.files.emplace_back(argv[i]);
  if (command.files.empty() && command.files_from.empty()) {
    parsed.exit_status = kUsageExitStatus;
    parsed.standard_error = refusal("FILE is required", help_command(app));
    return parsed;
  }

  if (extract->parsed()) command.subcommand = Subcommand::kExtract;
  if (list->parsed()) command.subcommand = Subcommand::kList;
  if (test->parsed()) command.subcommand = Subcommand::kTest;
  parsed.command = std::move(command);
  return parsed;
}

}  // namespace crx

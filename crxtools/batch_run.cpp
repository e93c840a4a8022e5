// crxtools' extract and test: many files, every core, the one-thread order kept.
#include "crxtools/batch_run.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>

#include "common/file_io.h"
#include "crx/decode_crxg.h"
#include "crxtools/input_kind.h"
#include "crxtools/output_names.h"
#include "hoardrift/pck_archive.h"
#include "vessilk/extract_crxb.h"

namespace crx {

namespace {

// What the outputs of one file are named from: an archive's prefix, an image's BMP path.
// Two files with one key in one directory would write over each other's outputs.
std::string output_key(const std::string& file, const std::string& directory, InputKind kind) {
  const std::string path = kind == InputKind::kCrxgImage ? image_output_path(file, directory)
                                                         : output_prefix(file, directory);
  // The directory part compared as the file system sees it, so that "a/x" and "./a/x",
  // or a directory reached through a link, count as one.
  const std::filesystem::path as_path(path);
  std::error_code ignored;
  const std::filesystem::path parent = std::filesystem::weakly_canonical(
      as_path.has_parent_path() ? as_path.parent_path() : ".", ignored);
  return (parent / as_path.filename()).string();
}

struct FileStart {
  bool opened = false;
  int system_error = 0;
  std::uint64_t size = 0;
  std::array<std::uint8_t, 16> bytes{};
  std::size_t length = 0;
};

FileStart read_file_start(const std::string& path) {
  FileStart start;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    start.system_error = errno;
    return start;
  }
  const FileDescriptor file(fd);
  struct stat status {};
  if (::fstat(fd, &status) != 0) {
    start.system_error = errno;
    return start;
  }
  start.opened = true;
  start.size = status.st_size > 0 ? static_cast<std::uint64_t>(status.st_size) : 0;
  const ssize_t got = ::pread(fd, start.bytes.data(), start.bytes.size(), 0);
  start.length = got > 0 ? static_cast<std::size_t>(got) : 0;
  return start;
}

void send(const BatchCallbacks& callbacks, Channel channel, std::string text) {
  if (callbacks.message) callbacks.message(Message{channel, std::move(text)});
}

// The messages one file gathered, then the error that stopped it, if any.
void send_outcome(const BatchCallbacks& callbacks, Diagnostics& diagnostics, const Status& status,
                  BatchSummary& summary) {
  for (Message& message : diagnostics.messages) send(callbacks, message.channel, message.text);
  diagnostics.messages.clear();
  if (status) {
    send(callbacks, Channel::kStandardError, error_message(*status));
    summary.failed = true;
  }
}

}  // namespace

BatchSummary run_batch(const BatchOptions& options, const BatchCallbacks& callbacks) {
  BatchSummary summary;
  std::vector<FileStart> starts;
  std::vector<InputKind> kinds;
  starts.reserve(options.files.size());
  std::map<std::string, std::size_t> owners;
  for (std::size_t i = 0; i < options.files.size(); ++i) {
    starts.push_back(read_file_start(options.files[i]));
    const FileStart& start = starts.back();
    kinds.push_back(start.opened
                        ? input_kind(std::span(start.bytes).first(start.length), start.size)
                        : InputKind::kUnrecognised);
    const std::string key = output_key(options.files[i], options.directory, kinds.back());
    const auto [owner, fresh] = owners.emplace(key, i);
    if (!fresh) {
      send(callbacks, Channel::kStandardError,
           options.files[i] + ": its outputs would share " + key + " with those of " +
               options.files[owner->second] + "; nothing is written");
      summary.failed = true;
    }
  }
  if (summary.failed) return summary;

  // A first, one-thread run through the tools' own extraction.
  for (std::size_t i = 0; i < options.files.size(); ++i) {
    const std::string& file = options.files[i];
    ++summary.files;
    if (!starts[i].opened) {
      send(callbacks, Channel::kStandardError,
           "Could not open " + file + " (" + std::strerror(starts[i].system_error) + ")");
      summary.failed = true;
      continue;
    }
    if (!options.directory.empty()) std::filesystem::create_directories(options.directory);
    Diagnostics diagnostics;
    switch (kinds[i]) {
      case InputKind::kCrxbArchive:
        send_outcome(callbacks, diagnostics,
                     extract_crxb(file, output_prefix(file, options.directory), diagnostics),
                     summary);
        break;
      case InputKind::kPckArchive:
        send_outcome(callbacks, diagnostics,
                     extract_pck(file, output_prefix(file, options.directory), diagnostics),
                     summary);
        break;
      case InputKind::kCrxgImage: {
        const Result<Buffer> input = read_whole_file(file);
        Status status;
        if (!input) {
          status = input.error();
        } else {
          const Result<Claim> decoded = decode_crxg(
              file, image_output_path(file, options.directory), input->span(), "", diagnostics);
          if (!decoded) status = decoded.error();
        }
        send_outcome(callbacks, diagnostics, status, summary);
        break;
      }
      case InputKind::kUnrecognised:
        send(callbacks, Channel::kStandardError, file + ": not a CRX image, CRXB or PCK archive");
        ++summary.problems;
        break;
    }
  }
  return summary;
}

}  // namespace crx

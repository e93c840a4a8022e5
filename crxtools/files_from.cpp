// FILEs named in a list (--files-from) rather than on the command line.
#include "crxtools/files_from.h"

#include <unistd.h>

#include <string_view>
#include <utility>

#include "common/file_io.h"

namespace crx {

namespace {

constexpr std::size_t kChunk = 1 << 16;

// The whole of `list`, which may be a pipe: read to its end, however long it is.
Result<std::string> read_list(const FileDescriptor& list, const std::string& name) {
  std::string text;
  Buffer chunk;
  if (!allocate_uninitialized(chunk, kChunk)) return out_of_memory(name, kChunk);
  while (true) {
    const Result<std::size_t> got = read_into(list, name, chunk.span());
    if (!got) return got.error();
    if (*got == 0) return text;
    text.append(reinterpret_cast<const char*>(chunk.data()), *got);
  }
}

}  // namespace

std::optional<std::string> add_files_from(CommandLine& command) {
  const bool standard_input = command.files_from == "-";
  Result<FileDescriptor> opened = standard_input
                                      ? Result<FileDescriptor>(FileDescriptor(::dup(STDIN_FILENO)))
                                      : open_file(command.files_from, kReadFlags, 0);
  if (!opened) return error_message(opened.error());
  const Result<std::string> list = read_list(*opened, command.files_from);
  if (!list) return error_message(list.error());
  const std::string_view text = *list;
  const char end = command.null_separated ? '\0' : '\n';
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t stop = text.find(end, start);
    if (stop == std::string_view::npos) stop = text.size();
    if (stop > start) command.files.emplace_back(text.substr(start, stop - start));
    start = stop + 1;
  }
  return std::nullopt;
}

}  // namespace crx

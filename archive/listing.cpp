// What extraction would make of every entry of a FILE, read from directories and headers.
#include "archive/listing.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <span>

#include "archive/crxb_directory.h"
#include "archive/crxd.h"
#include "archive/input_file.h"
#include "archive/input_kind.h"
#include "archive/output_names.h"
#include "archive/pck_table.h"
#include "common/byte_reader.h"
#include "common/file_io.h"
#include "common/output_directory.h"
#include "common/path.h"
#include "crx/crxg_header.h"
#include "crx/decode_crxg.h"

namespace crx {

namespace {

std::string file_name_of(const std::string& path) {
  const std::size_t separator = path.find_last_of("/\\");
  return separator == std::string::npos ? path : path.substr(separator + 1);
}

bool exists_on_disk(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0;
}

// True when `path` is a regular file that begins as a CRX image or archive does: such a
// file is not replaced by a picture, as pictorn keeps it.
bool is_crx_file(const std::string& path) {
  const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  struct stat status {};
  if (file.fd < 0 || ::fstat(file.fd, &status) != 0 || !S_ISREG(status.st_mode)) return false;
  std::array<std::uint8_t, 4> start{};
  if (::pread(file.fd, start.data(), start.size(), 0) != 4) return false;
  return is_crx_file_start(start);
}

[[gnu::format(printf, 2, 3)]] void add_problem(ListedEntry& row, const char* format, ...) {
  va_list args;
  va_start(args, format);
  row.problems.push_back(format_line(format, args));
  va_end(args);
}

ListedGeometry geometry_of(const CrxgLayout& layout) {
  return {layout.header.width, layout.header.height, layout.bpp, layout.canvas_width,
          layout.canvas_height};
}

// An image as the decoder would take it, written to `output_path`. Returns false when
// `blob` is no CRX image after all (too short for its headers), and sets nothing.
bool describe_image(std::span<const std::uint8_t> blob, const std::string& output_path,
                    ListedEntry& row) {
  const std::optional<CrxgLayout> layout = parse_crxg(blob);
  if (!layout) return false;
  row.geometry = geometry_of(*layout);
  if (layout->canvas_size > kMaxCanvasBytes) {
    add_problem(row, "too large for a BMP file (%" PRIu64 " bytes of pixels); not written",
                layout->canvas_size);
    row.output.reset();
  } else {
    row.output = output_path;
  }
  return true;
}

// Paths as the run compares them: "a//b" and "a/./b" are one file.
std::string normal_path(const std::string& path) {
  return std::filesystem::path(path).lexically_normal().string();
}

bool written_before(const ListedOutputs& outputs, const std::string& path) {
  return outputs.paths.contains(normal_path(path));
}

// The row's output joins those of the run; a path written before is a problem, and so is
// one that extraction refuses for a symbolic link at it or on its way below `directory`.
void record_output(ListedEntry& row, ListedOutputs& outputs, const OutputDirectory& directory) {
  if (!row.output) return;
  const auto [earlier, fresh] = outputs.paths.emplace(normal_path(*row.output), row.archive);
  if (!fresh && earlier->second == row.archive)
    add_problem(row, "written again; the earlier output is replaced");
  if (reached_through_link(directory, *row.output)) {
    add_problem(row, "%s is reached through a symbolic link; not written", row.output->c_str());
    row.output.reset();
  }
}

// A difference entry as the walk resolves it: composed over its base when the chain ends
// in a picture, else its body raw under its own name.
void list_difference(const CrxdResolution& resolution, const Diagnostics& resolving,
                     const std::string& output_name, const std::string& bmp_path,
                     const ListedOutputs& outputs, ListedEntry& row) {
  // The walk's own warnings (an unsafe base name) name the entry first; the row says the rest.
  for (const Message& message : resolving.messages) {
    const std::string_view text = message.text;
    row.problems.emplace_back(
        text.starts_with(output_name + ": ") ? text.substr(output_name.size() + 2) : text);
  }
  if (resolution.picture.empty()) {
    if (has_magic(resolution.raw_body, "CRXG"))
      add_problem(row, "not an image after all; written raw");
    row.kind = ListedKind::kRaw;
    row.output = output_name;
    return;
  }
  (void)describe_image(resolution.picture, bmp_path, row);
  row.kind = ListedKind::kDifference;
  row.base = resolution.base_bmp_path;
  if (row.output && !written_before(outputs, *row.base) && !exists_on_disk(*row.base)) {
    add_problem(row, "base missing: %s; not written", row.base->c_str());
    row.output.reset();
  }
}

void list_crxb(const std::string& file, std::span<const std::uint8_t> archive,
               const std::string& prefix, ListedOutputs& outputs, ListedFile& listed) {
  const OutputDirectory beside = open_output_directory(prefix);
  if (archive.size() < kCrxbHeaderSize) {
    warn(listed.diagnostics, "%s: not a CRXB archive (try hoardrift)", file.c_str());
    ++listed.problems;
    return;
  }
  const CrxbReadResult read = read_crxb_directory(archive);
  if (read.records_read < read.entry_count) {
    warn(listed.diagnostics, "%s: directory cut short (%u of %u records are in the file)",
         file.c_str(), read.records_read, read.entry_count);
    ++listed.problems;
  }
  const CrxbDirectory& directory = read.directory;
  CrxjChainEnds chain_ends;  // each chain of references is followed once per archive
  for (auto position = directory.begin(); position != directory.end(); ++position) {
    ListedEntry& row = listed.entries.emplace_back();
    row.archive = file;
    row.name = crxb_entry_name(position->second);
    row.offset = position->first;
    const std::uint32_t length = crxb_entry_length(directory, archive.size(), position);
    const auto data = crxb_entry_data(archive, position->first, length);
    row.length = data.size();
    if (has_parent_component(row.name)) {
      add_problem(row, "unsafe name; skipped");
      continue;
    }
    if (position->first >= archive.size() && length > 0) {
      add_problem(row, "past the end of the archive (%zu bytes); written empty", archive.size());
    } else if (data.size() < length) {
      add_problem(row, "cut short (%zu of %u bytes are in the archive)", data.size(), length);
    }

    const std::string output_name = prefix + row.name;
    const std::string bmp_path = entry_bmp_path(prefix, row.name);
    const CrxdContext context{directory, archive, prefix, output_name, chain_ends};
    Diagnostics resolving;
    if (const auto resolution = resolve_crxd(context, position->first, data, resolving)) {
      list_difference(*resolution, resolving, output_name, bmp_path, outputs, row);
    } else if (describe_image(data, bmp_path, row)) {
      row.kind = ListedKind::kImage;
    } else {
      if (has_magic(data, "CRXG")) add_problem(row, "not an image after all; written raw");
      row.kind = ListedKind::kRaw;
      row.output = output_name;
    }
    record_output(row, outputs, beside);
  }
}

void list_pck(const std::string& file, const PckTable& table, std::uint64_t archive_size,
              const std::string& prefix, ListedOutputs& outputs, ListedFile& listed) {
  const OutputDirectory beside = open_output_directory(prefix);
  for (std::uint32_t index = 0; index < table.entry_count; ++index) {
    const PckEntry entry = pck_entry(table, index);
    ListedEntry& row = listed.entries.emplace_back();
    row.archive = file;
    row.name = entry.name;
    row.offset = entry.offset;
    row.kind = ListedKind::kRaw;
    const std::uint64_t held = bytes_held(entry.offset, entry.size, archive_size);
    row.length = held;
    if (has_parent_component(entry.name)) {
      add_problem(row, "unsafe name; skipped");
      continue;
    }
    row.output = prefix + entry.name;
    if (held < entry.size)
      add_problem(row, "cut short (%" PRIu64 " of %u bytes are in the archive)", held, entry.size);
    record_output(row, outputs, beside);
  }
}

void list_image(const std::string& file, std::span<const std::uint8_t> image,
                std::string_view directory, ListedOutputs& outputs, ListedFile& listed) {
  ListedEntry& row = listed.entries.emplace_back();
  row.archive = file;
  row.name = file_name_of(file);
  row.length = image.size();
  row.kind = ListedKind::kImage;
  const std::string output = image_output_path(file, directory);
  const OutputDirectory beside = open_output_directory(output);
  if (!describe_image(image, output, row)) {
    add_problem(row, "not an image after all (too short for its headers); not written");
  } else if (row.output && !written_before(outputs, output) && is_crx_file(output)) {
    add_problem(row, "%s is a CRX file; not replaced by the picture", output.c_str());
    row.output.reset();
  }
  record_output(row, outputs, beside);
}

}  // namespace

const char* kind_name(ListedKind kind) {
  switch (kind) {
    case ListedKind::kImage:
      return "image";
    case ListedKind::kDifference:
      return "difference";
    case ListedKind::kRaw:
      return "raw";
  }
  return "raw";
}

namespace {

void warn_unrecognised(const std::string& file, ListedFile& listed) {
  warn(listed.diagnostics, "%s: not a CRX image, CRXB archive or PCK archive", file.c_str());
  ++listed.problems;
}

// The listing of a FILE whose kind and bytes are known: `bytes` the whole of a CRXB archive
// or CRX image, `table` that of a PCK archive.
ListedFile list_content(const std::string& file, InputKind kind,
                        std::span<const std::uint8_t> bytes, const PckTable& table,
                        std::uint64_t file_size, std::string_view directory,
                        ListedOutputs& outputs) {
  ListedFile listed;
  switch (kind) {
    case InputKind::kCrxbArchive:
      list_crxb(file, bytes, output_prefix(file, directory), outputs, listed);
      break;
    case InputKind::kPckArchive:
      list_pck(file, table, file_size, output_prefix(file, directory), outputs, listed);
      break;
    case InputKind::kCrxgImage:
      list_image(file, bytes, directory, outputs, listed);
      break;
    case InputKind::kUnrecognised:
      warn_unrecognised(file, listed);
      break;
  }
  for (const ListedEntry& row : listed.entries) listed.problems += row.problems.size();
  return listed;
}

ListedFile failed_listing(const Error& error) {
  ListedFile listed;
  warn(listed.diagnostics, "%s", error_message(error).c_str());
  listed.failed = true;
  return listed;
}

}  // namespace

ListedFile list_file(const std::string& file, std::string_view directory, ListedOutputs& outputs) {
  const Result<InputFile> input = open_input_file(file);
  if (!input) return failed_listing(input.error());
  return list_input(file, *input, directory, outputs);
}

ListedFile list_input(const std::string& file, const InputFile& input, std::string_view directory,
                      ListedOutputs& outputs) {
  if (input.kind == InputKind::kPckArchive)
    return list_content(file, input.kind, {}, input.table,
                        static_cast<std::uint64_t>(input.status.st_size), directory, outputs);
  if (input.kind == InputKind::kUnrecognised)
    return list_content(file, input.kind, {}, {}, 0, directory, outputs);
  // The kind is told again from the bytes that are listed: the file may have changed since
  // its first bytes were read.
  const Result<Buffer> whole = read_whole_input(input, file);
  if (!whole) return failed_listing(whole.error());
  const InputKind kind = magic_kind(whole->span());
  return list_content(file, kind == input.kind ? kind : InputKind::kUnrecognised, whole->span(), {},
                      whole->size, directory, outputs);
}

ListedFile list_bytes(const std::string& file, std::span<const std::uint8_t> bytes,
                      std::string_view directory, ListedOutputs& outputs) {
  const InputKind kind = input_kind(bytes);
  PckTable table;
  if (kind == InputKind::kPckArchive) {
    table.entry_count = get_le32_unchecked(bytes, 0);
    const PckTablePlace place = *pck_table_place(table.entry_count, bytes.size());
    const auto records = bytes.subspan(place.offset, place.size);
    if (!allocate_uninitialized(table.records, records.size())) {
      return failed_listing(out_of_memory(file, records.size()));
    }
    std::copy(records.begin(), records.end(), table.records.data());
  }
  return list_content(file, kind, bytes, table, bytes.size(), directory, outputs);
}

}  // namespace crx

// What extraction would make of every entry of a FILE, read from directories and headers.
#include "archive/listing.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <span>

#include "archive/archive_messages.h"
#include "archive/crxb_directory.h"
#include "archive/entry_plan.h"
#include "archive/entry_selection.h"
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
    row.problems.push_back(listed_too_large(layout->canvas_size));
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
  if (!fresh && earlier->second == row.archive) row.problems.push_back(listed_written_again());
  if (reached_through_link(directory, *row.output)) {
    row.problems.push_back(listed_through_link(*row.output));
    row.output.reset();
  }
}

// Whether the base is there to compose over: written before, or on disk; a PNG base is
// looked for as its BMP name too, and `base` becomes the name found.
bool base_is_there(const ListedOutputs& outputs, std::string& base) {
  const auto is_there = [&outputs](const std::string& path) {
    return written_before(outputs, path) || exists_on_disk(path);
  };
  if (is_there(base)) return true;
  const std::optional<std::string> fallback = fallback_base_path(base, outputs.format);
  if (!fallback || !is_there(*fallback)) return false;
  base = *fallback;
  return true;
}

// The row of a planned entry, with what only a listing asks: the picture's geometry, and
// whether its base is there to compose over.
ListedEntry listed_row(const std::string& file, PlanRow& planned, std::uint64_t archive_size,
                       const ListedOutputs& outputs) {
  ListedEntry row;
  row.archive = file;
  row.name = std::move(planned.name);
  row.offset = planned.offset;
  row.length = planned.held;
  row.problems = listed_problems(planned, archive_size);
  switch (planned.kind) {
    case PlannedKind::kSkipped:
      break;
    case PlannedKind::kBytes:
    case PlannedKind::kRange:
      row.kind = ListedKind::kRaw;
      row.output = std::move(planned.output);
      break;
    case PlannedKind::kPicture:
      row.kind = ListedKind::kImage;
      (void)describe_image(planned.bytes, planned.output, row);
      break;
    case PlannedKind::kDifference:
      row.kind = ListedKind::kDifference;
      (void)describe_image(planned.bytes, planned.output, row);
      row.base = std::move(planned.base);
      if (row.output && !base_is_there(outputs, *row.base)) {
        row.problems.push_back(listed_base_missing(*row.base));
        row.output.reset();
      }
      break;
  }
  return row;
}

void list_crxb(const std::string& file, std::span<const std::uint8_t> archive,
               const std::string& prefix, ListedOutputs& outputs, ListedFile& listed) {
  const OutputDirectory beside = open_output_directory(prefix);
  if (archive.size() < kCrxbHeaderSize) {
    warn_not_a_crxb_archive(listed.diagnostics, file);
    ++listed.problems;
    return;
  }
  CrxbPlan plan = plan_crxb(archive, prefix, outputs.format);
  if (plan.records_read < plan.entry_count) {
    warn_directory_cut_short(listed.diagnostics, file, plan.records_read, plan.entry_count);
    ++listed.problems;
  }
  for (PlanRow& planned : plan.rows) {
    ListedEntry& row =
        listed.entries.emplace_back(listed_row(file, planned, archive.size(), outputs));
    if (!planned.problems.unsafe_name) record_output(row, outputs, beside);
  }
}

void list_pck(const std::string& file, const PckTable& table, std::uint64_t archive_size,
              const std::string& prefix, ListedOutputs& outputs, ListedFile& listed) {
  const OutputDirectory beside = open_output_directory(prefix);
  for (std::uint32_t index = 0; index < table.entry_count; ++index) {
    PlanRow planned = plan_pck_entry(table, index, prefix, archive_size);
    ListedEntry& row =
        listed.entries.emplace_back(listed_row(file, planned, archive_size, outputs));
    if (!planned.problems.unsafe_name) record_output(row, outputs, beside);
  }
}

void list_image(const std::string& file, std::span<const std::uint8_t> image,
                std::string_view directory, ListedOutputs& outputs, ListedFile& listed) {
  ListedEntry& row = listed.entries.emplace_back();
  row.archive = file;
  row.name = image_entry_name(file);
  row.length = image.size();
  row.kind = ListedKind::kImage;
  const std::string output = image_output_path(file, directory, outputs.format);
  const OutputDirectory beside = open_output_directory(output);
  if (!describe_image(image, output, row)) {
    row.problems.push_back(listed_too_short_for_headers());
  } else if (row.output && !written_before(outputs, output) && is_crx_file(output)) {
    row.problems.push_back(listed_crx_file_kept(output));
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

void list_unrecognised(const std::string& file, ListedFile& listed) {
  warn_unrecognised(listed.diagnostics, file);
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
      list_unrecognised(file, listed);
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

std::vector<std::string> planned_output_paths(const std::string& file, const InputFile& input,
                                              std::string_view directory, ListedOutputs& outputs) {
  if (input.kind == InputKind::kCrxgImage)
    return {image_output_path(file, directory, outputs.format)};
  std::vector<std::string> paths;
  for (ListedEntry& entry : list_input(file, input, directory, outputs).entries)
    if (entry.output) paths.push_back(std::move(*entry.output));
  return paths;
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

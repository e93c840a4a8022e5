// What extraction makes of each entry of an archive: one plan row per entry, made once,
// that the extraction turns into work and the listing into its rows.
#include "archive/entry_plan.h"

#include <utility>

#include "archive/crxb_directory.h"
#include "archive/crxd.h"
#include "common/byte_reader.h"
#include "common/path.h"
#include "crx/crxg_header.h"

namespace crx {

namespace {

// The row written as bytes: noted when they begin as a CRX image that is no picture.
void plan_bytes(PlanRow& row, std::span<const std::uint8_t> bytes) {
  row.kind = PlannedKind::kBytes;
  row.output = row.entry_output;
  row.bytes = bytes;
  row.problems.not_an_image = has_magic(bytes, "CRXG");
}

// Offered first as a difference entry, then as a CRX image, and written raw otherwise.
void plan_crxb_content(const CrxdContext& context, std::span<const std::uint8_t> data,
                       PictureFormat format, PlanRow& row) {
  const std::string picture =
      picture_path(entry_bmp_path(context.archive_prefix, row.name), format);
  const auto data_offset = static_cast<std::uint32_t>(row.offset);
  if (std::optional<CrxdResolution> difference =
          resolve_crxd(context, data_offset, data, row.problems.resolving)) {
    if (difference->picture.empty()) return plan_bytes(row, difference->raw_body);
    row.kind = PlannedKind::kDifference;
    row.output = picture;
    row.base = picture_path(std::move(difference->base_bmp_path), format);
    row.bytes = difference->picture;
  } else if (parse_crxg(data)) {
    row.kind = PlannedKind::kPicture;
    row.output = picture;
    row.bytes = data;
  } else {
    plan_bytes(row, data);
  }
}

}  // namespace

CrxbPlan plan_crxb(std::span<const std::uint8_t> archive, std::string_view prefix,
                   PictureFormat format) {
  const CrxbReadResult read = read_crxb_directory(archive);
  CrxbPlan plan{read.entry_count, read.records_read, {}};
  const CrxbDirectory& directory = read.directory;
  plan.rows.reserve(directory.size());
  CrxjChainEnds chain_ends;  // each chain of references is followed once per archive
  for (auto position = directory.begin(); position != directory.end(); ++position) {
    PlanRow& row = plan.rows.emplace_back();
    row.name = crxb_entry_name(position->second);
    row.offset = position->first;
    row.length = crxb_entry_length(directory, archive.size(), position);
    const auto data =
        crxb_entry_data(archive, position->first, static_cast<std::uint32_t>(row.length));
    row.held = data.size();
    if (has_parent_component(row.name)) {
      row.problems.unsafe_name = true;
      continue;
    }
    // The length of an entry past the end is a difference to or from an offset past it.
    row.problems.past_end = row.offset >= archive.size() && row.length > 0;
    row.problems.cut_short = !row.problems.past_end && row.held < row.length;
    row.entry_output = std::string(prefix) + row.name;
    const CrxdContext context{directory, archive, prefix, row.entry_output, chain_ends};
    plan_crxb_content(context, data, format, row);
  }
  return plan;
}

PlanRow plan_pck_entry(const PckTable& table, std::uint32_t index, std::string_view prefix,
                       std::uint64_t file_size) {
  PckEntry entry = pck_entry(table, index);
  PlanRow row;
  row.name = std::move(entry.name);
  row.offset = entry.offset;
  row.length = entry.size;
  row.held = bytes_held(entry.offset, entry.size, file_size);
  if (has_parent_component(row.name)) {
    row.problems.unsafe_name = true;
    return row;
  }
  row.kind = PlannedKind::kRange;
  row.entry_output = std::string(prefix) + row.name;
  row.output = row.entry_output;
  row.problems.cut_short = row.held < row.length;
  return row;
}

}  // namespace crx

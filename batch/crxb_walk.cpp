// The entries of a CRXB archive as output jobs, in the order a one-thread extraction
// handles them: ascending data offset.
#include "batch/crxb_walk.h"

#include <utility>

#include "archive/crxd.h"
#include "common/path.h"
#include "crx/crxg_header.h"

namespace crx {

CrxbWalk start_crxb_walk(std::string archive_path, std::string archive_prefix,
                         std::shared_ptr<const Buffer> archive) {
  CrxbWalk walk;
  walk.archive_path = std::move(archive_path);
  walk.archive_prefix = std::move(archive_prefix);
  walk.output_directory =
      std::make_shared<const OutputDirectory>(open_output_directory(walk.archive_prefix));
  walk.archive = std::move(archive);
  walk.read = read_crxb_directory(walk.archive->span());
  return walk;
}

std::vector<std::string> crxb_base_paths(CrxbWalk& walk) {
  std::vector<std::string> paths;
  const CrxbDirectory& directory = walk.read.directory;
  const std::span<const std::uint8_t> archive = walk.archive->span();
  for (auto position = directory.begin(); position != directory.end(); ++position) {
    const std::string_view name = crxb_entry_name(position->second);
    if (has_parent_component(name)) continue;
    const std::string output_name = walk.archive_prefix + std::string(name);
    const auto data = crxb_entry_data(archive, position->first,
                                      crxb_entry_length(directory, archive.size(), position));
    const CrxdContext context{directory, archive, walk.archive_prefix, output_name,
                              walk.chain_ends};
    Diagnostics ignored;
    const std::optional<CrxdResolution> resolution =
        resolve_crxd(context, position->first, data, ignored);
    if (resolution && !resolution->picture.empty()) paths.push_back(resolution->base_bmp_path);
  }
  return paths;
}

bool next_crxb_job(CrxbWalk& walk, OutputJob& job) {
  const CrxbDirectory& directory = walk.read.directory;
  const std::span<const std::uint8_t> archive = walk.archive->span();
  if (!walk.started) {
    walk.started = true;
    // Taken here, not when the walk is made: the walk may have been moved since, and the
    // end of an empty directory belongs to the map object itself.
    walk.position = directory.begin();
    if (walk.give_base_paths) job.base_paths = crxb_base_paths(walk);
    if (walk.read.records_read < walk.read.entry_count) {
      warn(job.messages, "%s: directory cut short (%u of %u records are in the file)",
           walk.archive_path.c_str(), walk.read.records_read, walk.read.entry_count);
    }
    // With no entry to carry them, the archive's messages go in a job of their own.
    if (walk.position == directory.end()) return !job.messages.messages.empty();
  }
  if (walk.position == directory.end()) return false;
  const auto position = walk.position++;
  job.holder = walk.archive;
  job.directory = walk.output_directory;
  job.entries = 1;

  const std::string_view name = crxb_entry_name(position->second);
  if (has_parent_component(name)) {
    warn_unsafe_entry(job.messages, walk.archive_path, name);
    return true;
  }
  const std::string output_name = walk.archive_prefix + std::string(name);
  const std::uint32_t data_offset = position->first;
  const std::uint32_t length = crxb_entry_length(directory, archive.size(), position);
  const auto data = crxb_entry_data(archive, data_offset, length);
  if (data_offset >= archive.size() && length > 0) {
    // The length of such an entry is a difference to or from an offset past the end.
    warn(job.messages,
         "%s: entry at offset %u lies past the end of the archive (%zu bytes); written empty",
         output_name.c_str(), data_offset, archive.size());
  } else if (data.size() < length) {
    warn(job.messages, "%s: entry data cut short (%zu of %u bytes are in the archive)",
         output_name.c_str(), data.size(), length);
  }

  // Offered first as a difference entry, then as a CRX image, and written raw otherwise.
  const std::string bmp_path = entry_bmp_path(walk.archive_prefix, name);
  const CrxdContext context{directory, archive, walk.archive_prefix, output_name, walk.chain_ends};
  if (std::optional<CrxdResolution> difference =
          resolve_crxd(context, data_offset, data, job.messages)) {
    if (difference->picture.empty()) {
      job.action = JobAction::kWriteBytes;
      job.path = output_name;
      job.bytes = difference->raw_body;
    } else {
      job.action = JobAction::kDecode;
      job.name = output_name;
      job.path = bmp_path;
      job.base_path = std::move(difference->base_bmp_path);
      job.bytes = difference->picture;
    }
  } else if (parse_crxg(data)) {
    job.action = JobAction::kDecode;
    job.name = output_name;
    job.path = bmp_path;
    job.bytes = data;
  } else {
    job.action = JobAction::kWriteBytes;
    job.path = output_name;
    job.bytes = data;
  }
  return true;
}

}  // namespace crx

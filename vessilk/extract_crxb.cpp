// Extracting every entry of a CRXB archive.
#include "vessilk/extract_crxb.h"

#include <set>
#include <string>

#include "common/byte_reader.h"
#include "common/file_io.h"
#include "common/path.h"
#include "crx/decode_crxg.h"
#include "vessilk/crxb_directory.h"
#include "vessilk/decode_crxd.h"

namespace crx {

namespace {

// One entry: offered to the difference decoder, then to the image decoder, and written
// raw when neither takes it.
Status extract_entry(const CrxdContext& context, std::uint32_t data_offset,
                     std::span<const std::uint8_t> data, Diagnostics& diagnostics) {
  // The order matters: the image decoder sees only data that the difference decoder declined. An
  // error ends the attempt at once, whereas a declined claim moves on to the next step.
  const Result<Claim> difference = decode_crxd(context, data_offset, data, diagnostics);
  if (!difference) return difference.error();
  if (*difference == Claim::kTaken) return std::nullopt;
  // The base path is empty because an entry that is not a difference has no base picture.
  const Result<Claim> picture =
      decode_crxg(context.output_name, context.bmp_path, data, "", diagnostics, context.rules);
  if (!picture) return picture.error();
  if (*picture == Claim::kTaken) return std::nullopt;
  return write_file(context.output_name, data, context.rules);
}

}  // namespace

Status extract_crxb(std::string_view archive_path, Diagnostics& diagnostics) {
  return extract_crxb(archive_path, path_stem(archive_path, false) + "+", diagnostics);
}

Status extract_crxb(std::string_view archive_path, std::string_view archive_prefix,
                    Diagnostics& diagnostics) {
  // This buffer owns the bytes that the archive and entry spans view, so it must outlive the loop.
  const Result<Buffer> archive_buffer = read_whole_file(archive_path);
  if (!archive_buffer) return archive_buffer.error();
  const std::span<const std::uint8_t> archive = archive_buffer->span();
  // A string_view need not end in NUL, so the messages print it by length, which the format takes
  // as an int.
  const int path_length = static_cast<int>(archive_path.size());
  // A file of another kind gets a warning but no error status, and nothing is extracted.
  if (archive.size() < kCrxbHeaderSize || !has_magic(archive, "CRXB")) {
    warn(diagnostics, "%.*s: not a CRXB archive (try hoardrift)", path_length, archive_path.data());
    return std::nullopt;
  }

  const CrxbReadResult read = read_crxb_directory(archive);
  // A short directory is not fatal: the records that were read are still extracted.
  if (read.records_read < read.entry_count) {
    warn(diagnostics, "%.*s: directory cut short (%u of %u records are in the file)", path_length,
         archive_path.data(), read.records_read, read.entry_count);
  }
  const CrxbDirectory& directory = read.directory;
  // Declared outside the loop, as is chain_ends, so that all entries of the run share one set
  // through the rules.
  std::set<std::string> written;
  const OutputRules rules{.written = &written, .diagnostics = &diagnostics};
  CrxjChainEnds chain_ends;

  for (auto position = directory.begin(); position != directory.end(); ++position) {
    const std::string_view name = crxb_entry_name(position->second);
    // Only this entry is skipped; the ones after it are still extracted.
    if (has_parent_component(name)) {
      warn_unsafe_entry(diagnostics, archive_path, name);
      continue;
    }
    const std::string output_name = std::string(archive_prefix).append(name);
    const std::uint32_t data_offset = position->first;
    const std::uint32_t length = crxb_entry_length(directory, archive.size(), position);
    const auto data = crxb_entry_data(archive, data_offset, length);
    // Tested before the cut-short case, which such an entry would also meet. A zero length gives
    // no warning.
    if (data_offset >= archive.size() && length > 0) {
      // The length of such an entry is a difference to or from an offset past the end.
      warn(diagnostics,
           "%s: entry at offset %u lies past the end of the archive (%zu bytes); written empty",
           output_name.c_str(), data_offset, archive.size());
    } else if (data.size() < length) {
      // The bytes that are present still go to extraction: with 100 of 300 in the archive, the
      // decoders are offered those 100.
      warn(diagnostics, "%s: entry data cut short (%zu of %u bytes are in the archive)",
           output_name.c_str(), data.size(), length);
    }

    const std::string bmp_path = entry_bmp_path(archive_prefix, name);
    const CrxdContext context{directory, archive, archive_prefix, output_name,
                              bmp_path,  rules,   chain_ends};
    // The first error ends the run, leaving later entries unextracted and the files already
    // written in place.
    if (Status extracted = extract_entry(context, data_offset, data, diagnostics)) return extracted;
  }
  return std::nullopt;
}

}  // namespace crx

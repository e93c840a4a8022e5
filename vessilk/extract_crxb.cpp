// Extracting every entry of a CRXB archive.
#include "vessilk/extract_crxb.h"

#include <set>
#include <string>

#include "common/byte_reader.h"
#include "common/file_io.h"
#include "common/messages.h"
#include "common/path.h"
#include "crx/decode_crxg.h"
#include "vessilk/crxb_directory.h"
#include "vessilk/decode_crxd.h"

namespace crx {

int extract_crxb(const std::string& archive_path) {
  return extract_crxb(archive_path, path_stem(archive_path, false) + "+");
}

int extract_crxb(const std::string& archive_path, const std::string& archive_prefix) {
  const Buffer archive_buffer = read_whole_file(archive_path);
  const std::span<const std::uint8_t> archive = archive_buffer.span();
  if (archive.size() < kCrxbHeaderSize || !has_magic(archive, "CRXB")) {
    report("%s: not a CRXB archive (try hoardrift)\n", archive_path.c_str());
    return 0;
  }

  const CrxbReadResult read = read_crxb_directory(archive);
  if (read.records_read < read.entry_count) {
    report("%s: directory cut short (%u of %u records are in the file)\n", archive_path.c_str(),
           read.records_read, read.entry_count);
  }
  const CrxbDirectory& directory = read.directory;
  std::set<std::string> written;
  const OutputRules rules{.written = &written};
  CrxjChainEnds chain_ends;

  for (auto position = directory.begin(); position != directory.end(); ++position) {
    const std::string name = entry_name(position->second);
    const std::string output_name = archive_prefix + name;
    if (has_parent_component(name)) {
      report("%s: entry \"%s\" skipped as unsafe (its name leads out of the archive's directory)\n",
             archive_path.c_str(), name.c_str());
      continue;
    }
    const std::uint32_t data_offset = position->first;
    const std::uint32_t length = entry_length(directory, archive.size(), position);
    const auto data = entry_data(archive, data_offset, length);
    if (data_offset >= archive.size() && length > 0) {
      // The length of such an entry is a difference to or from an offset past the end.
      report(
          "%s: entry at offset %u lies past the end of the archive (%zu bytes); written "
          "empty\n",
          output_name.c_str(), data_offset, archive.size());
    } else if (data.size() < length) {
      report("%s: entry data cut short (%zu of %u bytes are in the archive)\n", output_name.c_str(),
             data.size(), length);
    }

    const std::string bmp_path = entry_bmp_path(archive_prefix, name);
    const CrxdContext context{directory, archive, archive_prefix, output_name,
                              bmp_path,  rules,   chain_ends};
    if (decode_crxd(context, data_offset, data)) continue;
    if (decode_crxg(output_name, bmp_path, data, "", rules)) continue;
    write_file(output_name, data, rules);
  }
  return 0;
}

}  // namespace crx

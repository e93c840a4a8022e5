// What extraction makes of each entry of an archive: one plan row per entry, made once,
// that the extraction turns into work and the listing into its rows.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "archive/pck_table.h"
#include "common/diagnostics.h"
#include "common/picture_format.h"

namespace crx {

enum class PlannedKind : std::uint8_t {
  kSkipped,     // an unsafe name: nothing is written
  kPicture,     // the CRX image in `bytes`, decoded to a BMP file
  kDifference,  // the CRX image in `bytes`, decoded and composed over `base`
  kBytes,       // `bytes` written as they are
  kRange,       // the `length` bytes at `offset` of the archive file, as many as it holds
};

// What is wrong with an entry, found from the archive alone.
struct EntryProblems {
  bool unsafe_name = false;   // its name leads out of the archive's directory
  bool past_end = false;      // it starts at or past the end of the archive, yet has a length
  bool cut_short = false;     // the archive holds fewer than `length` of its bytes
  bool not_an_image = false;  // it begins as a CRX image, yet is no picture: written raw
  // The difference's own warnings (an unsafe base name), each naming the entry first.
  Diagnostics resolving;
};

struct PlanRow {
  std::string name;          // the entry's name
  std::string entry_output;  // the archive's prefix and the name: how messages call the entry
  std::string output;        // the file written: a BMP or PNG file for a picture, else entry_output
  std::string base;          // kDifference: the picture file composed over
  std::uint64_t offset = 0;
  std::uint64_t length = 0;             // as the directory or table declares it
  std::uint64_t held = 0;               // of those, the bytes the archive holds (as far as known)
  std::span<const std::uint8_t> bytes;  // kPicture, kDifference, kBytes: a view into the archive
  PlannedKind kind = PlannedKind::kSkipped;
  EntryProblems problems;
};

// The plan of a CRXB archive (at least its 16-byte header, the whole file) whose outputs
// begin with `prefix`: a row per directory record in ascending data offset (of records that
// share an offset, the last), each difference resolved once, its chain of references
// followed once for the whole archive.
struct CrxbPlan {
  std::uint32_t entry_count = 0;   // as the header says
  std::uint32_t records_read = 0;  // those that lie wholly inside the archive
  std::vector<PlanRow> rows;
};
// Pictures are named for `format`: ".bmp" or ".png", their bases too.
[[nodiscard]] CrxbPlan plan_crxb(std::span<const std::uint8_t> archive, std::string_view prefix,
                                 PictureFormat format = PictureFormat::kBmp);

// The row of PCK entry `index` of `table`, outputs beginning with `prefix`, in an archive
// file of `file_size` bytes (as far as known: a walk that reads each range learns what it
// holds when it reads it).
[[nodiscard]] PlanRow plan_pck_entry(const PckTable& table, std::uint32_t index,
                                     std::string_view prefix, std::uint64_t file_size);

}  // namespace crx

// A FILE given to a tool: opened once, and what the bytes read through that one
// descriptor make of it.
#include "archive/input_file.h"

#include <fcntl.h>
#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "common/byte_reader.h"

namespace crx {

namespace {

// The entry table that makes the FILE a PCK archive, when it is believable throughout.
Result<std::optional<PckTable>> read_plausible_pck_table(const InputFile& file,
                                                         const std::string& path,
                                                         std::uint32_t entry_count) {
  const auto size = static_cast<std::uint64_t>(file.status.st_size);
  // A count whose table cannot fit means the FILE is no PCK archive, so an empty optional goes
  // back; errors are kept for failed reads and allocations.
  const std::optional<PckTablePlace> place = pck_table_place(entry_count, size);
  if (!place) return std::optional<PckTable>{};
  PckTable table;
  // The size is already known to fit within the FILE, so a wild count cannot ask for more memory
  // than the FILE's own length.
  if (!allocate_uninitialized(table.records, place->size)) return out_of_memory(path, place->size);
  const Result<std::size_t> got =
      read_at(*file.descriptor, path, table.records.span(), place->offset);
  if (!got) return got.error();
  // A short read, as when the FILE shrank after fstat, must be ruled out first: the rest of the
  // buffer is uninitialized and may not be judged.
  if (*got < place->size || !pck_table_plausible(table.records.span(), entry_count, size))
    return std::optional<PckTable>{};
  table.entry_count = entry_count;
  return std::optional<PckTable>{std::move(table)};
}

}  // namespace

Result<InputFile> open_input_file(const std::string& path) {
  Result<FileDescriptor> opened = open_file(path, kReadFlags | O_NONBLOCK | O_CLOEXEC, 0);
  if (!opened) return opened.take_error();
  InputFile file;
  if (::fstat(opened->fd, &file.status) != 0) return system_error(ErrorKind::kRead, path, errno);
  if (S_ISDIR(file.status.st_mode)) return system_error(ErrorKind::kRead, path, EISDIR);
  if (!S_ISREG(file.status.st_mode)) return Error{ErrorKind::kNotRegularFile, path};
  file.descriptor = std::make_shared<const FileDescriptor>(std::move(*opened));

  std::array<std::uint8_t, 4> start{};
  const Result<std::size_t> got = read_at(*file.descriptor, path, start, 0);
  if (!got) return got.error();
  // A FILE under four bytes, even an empty one, opens successfully and stays unrecognised.
  if (*got < start.size()) return file;
  file.kind = magic_kind(start);
  if (file.kind != InputKind::kUnrecognised) return file;
  Result<std::optional<PckTable>> table =
      read_plausible_pck_table(file, path, get_le32_unchecked(start, 0));
  if (!table) return table.take_error();
  if (*table) {
    file.kind = InputKind::kPckArchive;
    file.table = std::move(**table);
  }
  return file;
}

std::size_t allow_open_files(std::size_t files, std::size_t besides) {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return files;
  // With 2000 files, 24 besides, a soft limit of 1024 and a hard one of 1500, wanted is 1500 and
  // 1476 files may stay open. If setrlimit fails, limit keeps its old value and the answer is
  // 1000.
  const rlim_t wanted = std::min<rlim_t>(files + besides, limit.rlim_max);
  if (wanted > limit.rlim_cur) {
    rlimit raised = limit;
    raised.rlim_cur = wanted;
    if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  if (limit.rlim_cur == RLIM_INFINITY) return files;
  // The comparison guards the unsigned subtraction, which would otherwise wrap to a huge room when
  // the limit is below besides.
  const rlim_t room = limit.rlim_cur > besides ? limit.rlim_cur - besides : 0;
  return static_cast<std::size_t>(std::min<rlim_t>(files, room));
}

Result<Buffer> read_whole_input(const InputFile& file, const std::string& path) {
  if (!file.descriptor) return read_whole_file(path);
  return read_whole_open_file(*file.descriptor, path);
}

}  // namespace crx

// A whole file as read-only bytes, of which only the pages looked at are read.
#include "crxtools/file_view.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "common/file_io.h"

namespace crx {

// Gives read-only access to a file's bytes through one span, whichever way they were obtained.
// view_file maps a regular file and reads other input to its end into copy_; bytes_ then points
// into the mapping or that buffer. A view owns its mapping, so moves empty the source and just one
// destructor unmaps it.
FileView::FileView(FileView&& other) noexcept
    : bytes_(std::exchange(other.bytes_, {})),
      mapping_(std::exchange(other.mapping_, nullptr)),
      mapping_size_(std::exchange(other.mapping_size_, 0)),
      copy_(std::move(other.copy_)) {}

FileView& FileView::operator=(FileView&& other) noexcept {
  // Without this test a self-move would unmap the pages and then keep a span into them.
  if (this != &other) {
    if (mapping_ != nullptr) ::munmap(mapping_, mapping_size_);
    bytes_ = std::exchange(other.bytes_, {});
    mapping_ = std::exchange(other.mapping_, nullptr);
    mapping_size_ = std::exchange(other.mapping_size_, 0);
    copy_ = std::move(other.copy_);
  }
  return *this;
}

FileView::~FileView() {
  if (mapping_ != nullptr) ::munmap(mapping_, mapping_size_);
}

namespace {

// Reads what a non-regular file delivers until its end.
Status read_to_end(int fd, const std::string& path, Buffer& into) {
  std::size_t used = 0;
  Buffer grown;
  for (;;) {
    // Growing before the read keeps its length above zero; a zero-length read could return 0 and
    // pass for the end. For 100000 bytes the buffer goes from 65536 to 131072.
    if (used == grown.size) {
      Buffer larger;
      const std::size_t size = grown.size == 0 ? 65536 : grown.size * 2;
      if (!allocate_uninitialized(larger, size)) return out_of_memory(path, size);
      if (used != 0) std::copy_n(grown.data(), used, larger.data());
      grown = std::move(larger);
    }
    const ssize_t n = ::read(fd, grown.data() + used, grown.size - used);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return system_error(ErrorKind::kRead, path, errno);
    }
    used += static_cast<std::size_t>(n);
  }
  // Cuts the size from capacity to bytes received, so span() leaves out the unwritten tail.
  grown.size = used;
  into = std::move(grown);
  return std::nullopt;
}

}  // namespace

Result<FileView> view_file(const std::string& path) {
  const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.fd < 0) return system_error(ErrorKind::kOpen, path, errno);
  struct stat status {};
  if (::fstat(file.fd, &status) != 0) return system_error(ErrorKind::kRead, path, errno);
  // Opening a directory read-only succeeds, so it is refused here.
  if (S_ISDIR(status.st_mode)) return system_error(ErrorKind::kRead, path, EISDIR);

  FileView view;
  if (S_ISREG(status.st_mode)) {
    const auto size = static_cast<std::size_t>(status.st_size);
    // mmap rejects a length of zero; an empty file is a valid, empty view.
    if (size == 0) return view;
    void* mapping = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, file.fd, 0);
    if (mapping == MAP_FAILED) return system_error(ErrorKind::kRead, path, errno);
    view.mapping_ = mapping;
    view.mapping_size_ = size;
    // The mapping outlives the descriptor, which can close on return.
    view.bytes_ = {static_cast<const std::uint8_t*>(mapping), size};
    return view;
  }
  if (Status read = read_to_end(file.fd, path, view.copy_)) return std::move(*read);
  view.bytes_ = view.copy_.span();
  return view;
}

}  // namespace crx

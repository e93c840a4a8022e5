// A whole file as read-only bytes, of which only the pages looked at are read.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "common/buffer.h"
#include "common/error.h"

namespace crx {

// A regular file is mapped, so that reading a directory and a few headers reads just
// those pages; anything else (a pipe, a device) is read whole into `copy`.
class FileView {
 public:
  FileView() = default;
  FileView(const FileView&) = delete;
  FileView& operator=(const FileView&) = delete;
  FileView(FileView&& other) noexcept;
  FileView& operator=(FileView&& other) noexcept;
  ~FileView();

  [[nodiscard]] std::span<const std::uint8_t> bytes() const { return bytes_; }

  friend Result<FileView> view_file(const std::string& path);

 private:
  std::span<const std::uint8_t> bytes_;
  void* mapping_ = nullptr;
  std::size_t mapping_size_ = 0;
  Buffer copy_;
};

// Opens `path` read-only and views all of it.
[[nodiscard]] Result<FileView> view_file(const std::string& path);

}  // namespace crx

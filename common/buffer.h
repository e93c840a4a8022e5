// Owned byte buffers, allocated without exceptions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace crx {

struct FreeDeleter {
  void operator()(std::uint8_t* p) const { std::free(p); }
};

// A heap block of `size` bytes (of `capacity` allocated). Zeroed blocks come from calloc, so
// large ones are the kernel's zero pages, on 2 MiB pages where it can (advise_large_pages),
// and cost nothing until they are touched.
struct Buffer {
  std::unique_ptr<std::uint8_t, FreeDeleter> bytes;
  std::size_t size = 0;
  std::size_t capacity = 0;

  [[nodiscard]] std::uint8_t* data() { return bytes.get(); }
  [[nodiscard]] const std::uint8_t* data() const { return bytes.get(); }
  [[nodiscard]] std::span<std::uint8_t> span() { return {bytes.get(), size}; }
  [[nodiscard]] std::span<const std::uint8_t> span() const { return {bytes.get(), size}; }
};

// Large blocks (whole canvases, archives) ask for the kernel's 2 MiB pages: their first
// touch then costs one fault per 2 MiB instead of one per 4 KiB, and their freeing as few
// unmappings. Only advice: a kernel that declines it leaves the block as it was.
inline void advise_large_pages(std::uint8_t* p, std::size_t size) {
#if defined(MADV_HUGEPAGE)
  constexpr std::size_t large_page = std::size_t{2} << 20;
  if (size < large_page) return;
  const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const auto start = (reinterpret_cast<std::uintptr_t>(p) + page - 1) / page * page;
  const auto end = reinterpret_cast<std::uintptr_t>(p) + size;
  if (end > start) ::madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
#else
  (void)p;
  (void)size;
#endif
}

// Empty optional-like result (bytes == nullptr) when the memory cannot be had.
// A zero-sized request gives a valid one-byte block so that data() is never null.
[[nodiscard]] inline bool allocate_zeroed(Buffer& out, std::uint64_t size) {
  if (size > SIZE_MAX - 1) return false;
  // calloc, not a clear of our own: a large block is fresh zero pages, so a canvas that a
  // damaged or sparse picture barely touches costs memory only where rows are placed.
  auto* p = static_cast<std::uint8_t*>(std::calloc(size ? size : 1, 1));
  if (p == nullptr) return false;
  advise_large_pages(p, static_cast<std::size_t>(size));
  out.bytes.reset(p);
  out.size = static_cast<std::size_t>(size);
  out.capacity = size ? out.size : 1;
  return true;
}

[[nodiscard]] inline bool allocate_uninitialized(Buffer& out, std::uint64_t size) {
  if (size > SIZE_MAX - 1) return false;
  auto* p = static_cast<std::uint8_t*>(std::malloc(size ? size : 1));
  if (p == nullptr) return false;
  advise_large_pages(p, static_cast<std::size_t>(size));
  out.bytes.reset(p);
  out.size = static_cast<std::size_t>(size);
  out.capacity = size ? out.size : 1;
  return true;
}

// The largest block reuse_zeroed clears itself (a 4096 x 4096 picture of 4-byte pixels).
inline constexpr std::uint64_t kMaxClearedReuse = std::uint64_t{64} << 20;

// The same, keeping the block `out` already holds when it is large enough: a block used
// again costs a clear at memory speed, where fresh pages cost a fault each (and, freed,
// a flush of every thread's address cache). Larger requests get fresh zero pages instead,
// so that a header claiming a huge canvas costs memory only for the rows placed on it.
[[nodiscard]] inline bool reuse_zeroed(Buffer& out, std::uint64_t size) {
  if (out.bytes == nullptr || size > out.capacity || size > kMaxClearedReuse)
    return allocate_zeroed(out, size);
  std::memset(out.bytes.get(), 0, static_cast<std::size_t>(size));
  out.size = static_cast<std::size_t>(size);
  return true;
}

[[nodiscard]] inline bool reuse_uninitialized(Buffer& out, std::uint64_t size) {
  if (out.bytes == nullptr || size > out.capacity) return allocate_uninitialized(out, size);
  out.size = static_cast<std::size_t>(size);
  return true;
}

}  // namespace crx

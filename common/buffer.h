// Owned byte buffers, allocated without exceptions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>

namespace crx {

struct FreeDeleter {
  void operator()(std::uint8_t* p) const { std::free(p); }
};

// A heap block of `size` bytes (of `capacity` allocated). Zeroed blocks come from calloc,
// so large ones are the kernel's zero pages and cost nothing until they are touched.
struct Buffer {
  std::unique_ptr<std::uint8_t, FreeDeleter> bytes;
  std::size_t size = 0;
  std::size_t capacity = 0;

  [[nodiscard]] std::uint8_t* data() { return bytes.get(); }
  [[nodiscard]] const std::uint8_t* data() const { return bytes.get(); }
  [[nodiscard]] std::span<std::uint8_t> span() { return {bytes.get(), size}; }
  [[nodiscard]] std::span<const std::uint8_t> span() const { return {bytes.get(), size}; }
};

// Empty optional-like result (bytes == nullptr) when the memory cannot be had.
// A zero-sized request gives a valid one-byte block so that data() is never null.
[[nodiscard]] inline bool allocate_zeroed(Buffer& out, std::uint64_t size) {
  if (size > SIZE_MAX - 1) return false;
  auto* p = static_cast<std::uint8_t*>(std::calloc(size ? size : 1, 1));
  if (p == nullptr) return false;
  out.bytes.reset(p);
  out.size = static_cast<std::size_t>(size);
  out.capacity = size ? out.size : 1;
  return true;
}

[[nodiscard]] inline bool allocate_uninitialized(Buffer& out, std::uint64_t size) {
  if (size > SIZE_MAX - 1) return false;
  auto* p = static_cast<std::uint8_t*>(std::malloc(size ? size : 1));
  if (p == nullptr) return false;
  out.bytes.reset(p);
  out.size = static_cast<std::size_t>(size);
  out.capacity = size ? out.size : 1;
  return true;
}

// The same, keeping the block `out` already holds when it is large enough: a block used
// again costs a clear at memory speed, where fresh pages cost a fault each (and, freed,
// a flush of every thread's address cache).
[[nodiscard]] inline bool reuse_zeroed(Buffer& out, std::uint64_t size) {
  if (out.bytes == nullptr || size > out.capacity) return allocate_zeroed(out, size);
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

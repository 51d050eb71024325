#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace core {

// An empty string with room for `capacity` bytes, for outputs of megabytes. The first touch of
// every 4 KiB page costs a fault, tens of microseconds on some virtual machines, so such room is
// advised to the system as huge pages (where it allows them) before anything touches it.
// With `all_used`, the caller will fill the whole room: its pages are then made in one call
// instead of one fault each.
inline std::string StringWithCapacity(std::size_t capacity, bool all_used = false) {
  std::string text;
  text.reserve(capacity);
  constexpr std::uintptr_t kPage = 4096;
  constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
  const auto start = reinterpret_cast<std::uintptr_t>(text.data());
  if (capacity >= 2 * kHugePage) {
    const std::uintptr_t begin = (start + kHugePage - 1) & ~(kHugePage - 1);
    const std::uintptr_t end = (start + capacity) & ~(kHugePage - 1);
    if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
  }
#ifdef MADV_POPULATE_WRITE
  if (all_used && capacity >= 16 * kPage) {
    // Only whole pages inside the room; older kernels refuse, and then the faults happen.
    const std::uintptr_t begin = (start + kPage - 1) & ~(kPage - 1);
    const std::uintptr_t end = (start + capacity) & ~(kPage - 1);
    if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
  }
#endif
  return text;
}

}  // namespace core

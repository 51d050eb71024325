#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace core {

// An empty string with room for `capacity` bytes, for outputs of megabytes. The first touch of
// every 4 KiB page costs a fault (about 9 us on the benchmark machine), so such room is advised
// to the system as huge pages (where it allows them) before anything touches it. The 16 MiB
// output box figure needs it: without, the runner and the box text take about 50 ms more.
inline std::string StringWithCapacity(std::size_t capacity) {
  std::string text;
  text.reserve(capacity);
  constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
  if (capacity >= 2 * kHugePage) {
    const auto start = reinterpret_cast<std::uintptr_t>(text.data());
    const std::uintptr_t begin = (start + kHugePage - 1) & ~(kHugePage - 1);
    const std::uintptr_t end = (start + capacity) & ~(kHugePage - 1);
    if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
  }
  return text;
}

}  // namespace core

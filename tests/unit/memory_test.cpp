#include "memory.h"
#include "test_limits.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace core {
namespace {

using test_limits::kMiB;

std::size_t ResidentKib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::strtoull(line.c_str() + 6, nullptr, 10);
  }
  return 0;
}

// What a click with a big output leaves behind: after one big buffer that was mapped directly
// is freed, the allocator serves the next big buffers from its heap and keeps them once freed.
TEST(ReturnFreedMemory, GivesBackTheBuffersOfABigClick) {
#ifdef TASTRUM_SANITIZE
  GTEST_SKIP() << "the sanitizers' allocator keeps freed memory in quarantine on purpose";
#endif
  { std::string reserved(16 * kMiB, 'r'); }
  std::vector<std::string> buffers;
  for (int i = 0; i < 8; ++i) buffers.emplace_back(kMiB, 'b');
  buffers.clear();
  const std::size_t kept = ResidentKib();
  {
    ReturnFreedMemoryAtEnd return_memory;
    return_memory.Count(kBigBuffer);
  }
  const std::size_t after = ResidentKib();
  EXPECT_LT(after + 4 * 1024, kept) << "resident KiB before " << kept << ", after " << after;
}

}  // namespace
}  // namespace core

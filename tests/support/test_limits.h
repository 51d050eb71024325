#pragma once
// Limits that several core tests use, here once: the core tests are compiled in batches, a
// batch as one translation unit, so two test files must not define the same name.

#include <cstddef>
#include <cstdint>
#include <limits>

namespace test_limits {

constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
constexpr std::size_t kMiB = std::size_t{1} << 20;

}  // namespace test_limits

#pragma once

#include <cstddef>

namespace core {

// Gives memory that the allocator keeps after frees back to the system.
void ReturnFreedMemory();

// From this size on, a click's output takes buffers that the allocator would keep once they are
// freed: megabytes, and its threshold for direct mappings rises, so later big buffers come from
// the heap too. Below it there is little to give back, and giving back costs page faults later.
constexpr std::size_t kBigBuffer = 64 * 1024;

// At the end of its scope, also when the scope ends with an error, calls ReturnFreedMemory if a
// buffer of kBigBuffer or more was counted.
class ReturnFreedMemoryAtEnd {
 public:
  ReturnFreedMemoryAtEnd() = default;
  ReturnFreedMemoryAtEnd(const ReturnFreedMemoryAtEnd&) = delete;
  ReturnFreedMemoryAtEnd& operator=(const ReturnFreedMemoryAtEnd&) = delete;
  ~ReturnFreedMemoryAtEnd() {
    if (big_) ReturnFreedMemory();
  }
  void Count(std::size_t bytes) { big_ = big_ || bytes >= kBigBuffer; }

 private:
  bool big_ = false;
};

}  // namespace core

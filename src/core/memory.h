#pragma once

namespace core {

// Gives memory that the allocator keeps after big frees back to the system. A click's output
// buffers are megabytes; after they are freed the allocator would keep them for reuse (and raise
// its threshold for direct mappings, so later big buffers come from the heap too).
void ReturnFreedMemory();

// Calls ReturnFreedMemory when it goes out of scope, also when the scope ends with an error.
class ReturnFreedMemoryAtEnd {
 public:
  ReturnFreedMemoryAtEnd() = default;
  ReturnFreedMemoryAtEnd(const ReturnFreedMemoryAtEnd&) = delete;
  ReturnFreedMemoryAtEnd& operator=(const ReturnFreedMemoryAtEnd&) = delete;
  ~ReturnFreedMemoryAtEnd() { ReturnFreedMemory(); }
};

}  // namespace core

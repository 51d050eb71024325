/*
 * Trims glibc's heap, keeping no spare room at its top.
 */
#include "memory.h"

#include <malloc.h>

namespace core {

void ReturnFreedMemory() {
  ::malloc_trim(0);
}

}  // namespace core

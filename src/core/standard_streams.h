#pragma once

#include <array>

namespace core {

// A program started with descriptor 0, 1 or 2 closed gives that number to the next file it
// opens, and whatever is then written to the stream goes there: a warning on standard error
// into the X connection, say, which then waits for a reply for ever. Opens /dev/null on each of
// them that is closed, and says which were. Call it before anything else opens a descriptor.
using TStandardStreams = std::array<bool, 3>;  // by descriptor: 0, 1, 2
TStandardStreams OpenClosedStandardStreams();

}  // namespace core

#pragma once

#include <optional>
#include <string>

namespace core {

// The whole file as bytes, or nothing when no entry of that name exists (a dangling link
// included). Anything else that cannot be read, and anything that is not a regular file (a FIFO
// or a device could block or never end), throws EFOpenError.
std::optional<std::string> ReadWholeFile(const std::string& path);

}  // namespace core

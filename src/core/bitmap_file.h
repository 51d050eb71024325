#pragma once

#include <string>

namespace core {

// The bytes of a bitmap file, read only as far as its headers say the picture goes. The headers
// are checked before anything more is read, so a huge file or a huge picture costs nothing.
// Throws EFOpenError when the file cannot be read (a missing one too, and anything that is not
// a regular file), EBadBitmap when its headers are not those of a sound bitmap.
std::string ReadBitmapFile(const std::string& path);

}  // namespace core

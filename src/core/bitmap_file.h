#pragma once

#include <string>

namespace core {

// A bitmap file as far as the picture needs it: its headers, bit masks and palette, then at once
// its pixel bytes, read from where the headers say they lie, and the pixel offset changed to say
// so. The headers are checked before anything more is read, and they bound the pixel bytes by
// the picture's size, so neither a huge file nor a far pixel offset costs anything.
// Throws EFOpenError when the file cannot be read (a missing one too, and anything that is not
// a regular file), EBadBitmap when its headers are not those of a sound bitmap.
std::string ReadBitmapFile(const std::string& path);

}  // namespace core

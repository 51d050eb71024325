#pragma once

#include <string>
#include <string_view>

#include "bitmap_check.h"

namespace core {

// A bitmap file as far as the picture needs it: its headers, bit masks and palette, then at once
// its pixel bytes, read from where the headers say they lie, and the pixel offset changed to say
// so. The headers are checked before anything more is read, and they bound the pixel bytes by
// the picture's size, so neither a huge file nor a far pixel offset costs anything.
// Throws EFOpenError when the file cannot be read (a missing one too, and anything that is not
// a regular file), EBadBitmap when its headers are not those of a sound bitmap.
std::string ReadBitmapFile(const std::string& path);

// The headers, bit masks and palette of a checked bitmap, `layout` being what the check found in
// `head`, with the pixel offset changed to say that the pixel bytes follow right behind them.
std::string BitmapHeadersBeforePixels(std::string_view head, const TBitmapLayout& layout);

}  // namespace core

/*
 * Loads a bitmap in two reads, first a bounded head that is checked, then just the pixel bytes, so
 * that gaps and trailing data stay out of memory.
 */
#include "bitmap_file.h"

#include "bitmap_check.h"
#include "errors.h"
#include "file_bytes.h"

namespace core {

std::string ReadBitmapFile(const std::string& path) {
  TRegularFile file(path);
  std::string bytes;
  file.ReadInto(bytes, kBitmapHeadBytes);
  const TBitmapCheck check = CheckBitmapHeaders(bytes, file.Size());
  if (!check) throw EBadBitmap(std::string(BitmapFaultText(check.Fault)));
  const TBitmapLayout& layout = check.Layout;
  bytes = BitmapHeadersBeforePixels(bytes, layout);
  file.ReadAt(bytes, layout.PixelOffset, std::size_t(layout.PixelBytes));
  return bytes;
}

std::string BitmapHeadersBeforePixels(std::string_view head, const TBitmapLayout& layout) {
  std::string headers(head.substr(0, std::size_t(layout.HeadersEnd)));
  // Lowest byte first on every host: a HeadersEnd of 1078 (0x436) is stored as 36 04 00 00.
  for (std::size_t i = 0; i < 4; ++i)
    headers[kBitmapPixelOffsetField + i] = char(std::uint8_t(layout.HeadersEnd >> (8 * i)));
  return headers;
}

}  // namespace core

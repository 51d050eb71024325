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
  bytes.resize(std::size_t(layout.HeadersEnd));
  for (std::size_t i = 0; i < 4; ++i)
    bytes[kBitmapPixelOffsetField + i] = char(std::uint8_t(layout.HeadersEnd >> (8 * i)));
  file.ReadAt(bytes, layout.PixelOffset, std::size_t(layout.PixelBytes));
  return bytes;
}

}  // namespace core

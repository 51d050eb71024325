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
  if (check.Layout.End() > bytes.size())
    file.ReadInto(bytes, std::size_t(check.Layout.End() - bytes.size()));
  return bytes;
}

}  // namespace core

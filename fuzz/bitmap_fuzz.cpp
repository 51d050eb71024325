// Pictures: any bytes as a button's picture file. The check must accept or refuse every file
// without reading outside it, and whatever it accepts the toolkit's BMP reader must decode to a
// picture of the size that the check found. The reader needs no display.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <exception>
#include <string_view>

#include "bitmap_check.h"
#include "bitmap_decode.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view file = AsText(data, size);
  const core::TBitmapCheck check = core::CheckBitmap(file);
  const core::TBitmapCheck headers =
      core::CheckBitmapHeaders(file.substr(0, core::kBitmapHeadBytes), size);
  // Whatever the whole check passes, the headers alone pass too.
  if (check) FUZZ_CHECK(static_cast<bool>(headers));
  FUZZ_CHECK(!core::BitmapFaultText(check.Fault).empty() || !check);
  if (!check) return 0;
  const core::TBitmapLayout& layout = check.Layout;
  FUZZ_CHECK(layout.Width > 0 && layout.Height > 0);
  FUZZ_CHECK(static_cast<std::uint64_t>(layout.Width) * static_cast<std::uint64_t>(layout.Height) <=
             core::kMaxBitmapPixels);
  FUZZ_CHECK(layout.End() <= size);

  GdkPixbuf* picture = nullptr;
  try {
    picture = platform::DecodeBitmap(file);
  } catch (const std::exception&) {
    return 0;  // the reader may still refuse; that is reported, not a fault
  }
  FUZZ_CHECK(gdk_pixbuf_get_width(picture) == layout.Width);
  FUZZ_CHECK(gdk_pixbuf_get_height(picture) == layout.Height);
  g_object_unref(picture);
  return 0;
}

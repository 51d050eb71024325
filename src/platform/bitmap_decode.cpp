#include "bitmap_decode.h"

#include <string>

#include "bitmap_check.h"
#include "bitmap_file.h"
#include "errors.h"

namespace platform {

namespace {

constexpr std::size_t kColorsUsedField = 14 + 32;

void PutLe32(std::string& bytes, std::size_t at, std::uint64_t value) {
  for (std::size_t i = 0; i < 4; ++i) bytes[at + i] = char(std::uint8_t(value >> (8 * i)));
}

// Owns a loader; it must always be closed before it goes.
class Loader {
 public:
  Loader() {
    GError* error = nullptr;
    // Chosen by type, so no other format's reader ever sees the bytes.
    loader_ = gdk_pixbuf_loader_new_with_type("bmp", &error);
    if (loader_ == nullptr) Throw(error, "No bitmap reader");
  }
  ~Loader() {
    if (!closed_) gdk_pixbuf_loader_close(loader_, nullptr);
    g_object_unref(loader_);
  }
  Loader(const Loader&) = delete;
  Loader& operator=(const Loader&) = delete;

  void Write(std::string_view bytes) {
    GError* error = nullptr;
    if (!gdk_pixbuf_loader_write(loader_, reinterpret_cast<const guchar*>(bytes.data()),
                                 bytes.size(), &error))
      Throw(error, "Invalid bitmap");
  }

  // The picture, as a new reference.
  GdkPixbuf* Finish() {
    GError* error = nullptr;
    closed_ = true;
    if (!gdk_pixbuf_loader_close(loader_, &error)) Throw(error, "Invalid bitmap");
    GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader_);
    if (pixbuf == nullptr) throw core::Exception("Invalid bitmap");
    return GDK_PIXBUF(g_object_ref(pixbuf));
  }

 private:
  [[noreturn]] static void Throw(GError* error, const char* otherwise) {
    const std::string message = error != nullptr ? error->message : otherwise;
    g_clear_error(&error);
    throw core::Exception(message);
  }

  GdkPixbufLoader* loader_ = nullptr;
  bool closed_ = false;
};

}  // namespace

GdkPixbuf* DecodeBitmap(std::string_view file) {
  const core::TBitmapCheck check = core::CheckBitmap(file);
  if (!check) throw core::EBadBitmap(std::string(core::BitmapFaultText(check.Fault)));
  const core::TBitmapLayout& layout = check.Layout;

  // The reader takes bit-field pixels straight after the masks and ignores the pixel offset.
  // Handing it the pixels right behind the headers lets every kind start its pixels where the
  // file says; bytes between or after are left out. Bytes from core::ReadBitmapFile are so
  // already; those of a whole file are handed on so too.
  std::string headers = core::BitmapHeadersBeforePixels(file, layout);
  // Without a palette in between, a count of palette colours is only in the way: the reader
  // refuses one on 32-bit pictures.
  if (layout.BitCount > 8 && layout.InfoSize >= 40) PutLe32(headers, kColorsUsedField, 0);

  Loader loader;
  loader.Write(headers);
  loader.Write(file.substr(std::size_t(layout.PixelOffset), std::size_t(layout.PixelBytes)));
  GdkPixbuf* pixbuf = loader.Finish();
  if (gdk_pixbuf_get_width(pixbuf) != layout.Width ||
      gdk_pixbuf_get_height(pixbuf) != layout.Height) {
    g_object_unref(pixbuf);
    throw core::Exception("Invalid bitmap");
  }
  return pixbuf;
}

}  // namespace platform

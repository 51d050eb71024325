// Loading button pictures through the toolkit's bitmap reader. No display is needed.

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bitmap_check.h"
#include "bitmap_decode.h"
#include "controls.h"
#include "errors.h"
#include "in_child.h"
#include "scratch_dir.h"
#include "test_bitmap.h"

namespace platform {
namespace {

namespace fs = std::filesystem;
using testing_bitmap::kEndOfPicture;
using testing_bitmap::kEndOfRow;
using testing_bitmap::Repeat;
using testing_bitmap::Rows24;
using testing_bitmap::Runs;
using testing_bitmap::Skip;
using testing_bitmap::Solid;
using testing_bitmap::TestBitmap;

using Rgba = std::array<int, 4>;

// Steps by the row stride, not by width times channels, because rows may be padded. A picture
// without alpha reports 255, so it compares equal to Opaque().
Rgba PixelAt(GdkPixbuf* pixbuf, int x, int y) {
  const guchar* p = gdk_pixbuf_get_pixels(pixbuf) + y * gdk_pixbuf_get_rowstride(pixbuf) +
                    x * gdk_pixbuf_get_n_channels(pixbuf);
  return {p[0], p[1], p[2], gdk_pixbuf_get_has_alpha(pixbuf) ? p[3] : 255};
}

// Splits 0xRRGGBB into channels: 0xABCDEF becomes {171, 205, 239, 255}.
Rgba Opaque(std::uint32_t rgb) {
  return {int(rgb >> 16 & 0xFF), int(rgb >> 8 & 0xFF), int(rgb & 0xFF), 255};
}

// Encodes a real PNG in memory. The bytes are copied into the string before the encoder's buffer
// is released with g_free.
std::string Png(int width, int height) {
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height);
  gdk_pixbuf_fill(pixbuf, 0xFF0000FF);
  gchar* buffer = nullptr;
  gsize size = 0;
  EXPECT_TRUE(gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "png", nullptr, nullptr));
  std::string bytes(buffer, size);
  g_free(buffer);
  g_object_unref(pixbuf);
  return bytes;
}

class BitmapLoad : public ::testing::Test {
 protected:
  std::string Write(const std::string& name, const std::string& bytes) {
    return scratch_.Write(name, bytes);
  }

  testing_scratch::ScratchDir scratch_{"bitmap_load_test"};
  // Bound to scratch_, so it must stay declared after it: members are initialised in the order of
  // their declaration.
  const fs::path& dir_ = scratch_.Root();
};

// One file that must load, with its expected size and a few sampled pixels, mostly at far corners
// where errors in row length or order show.
struct SoundCase {
  const char* name;
  std::string file;
  int width, height;
  std::vector<std::pair<std::array<int, 2>, Rgba>> pixels;  // (x, y) from the top left
};

TEST_F(BitmapLoad, SoundPicturesShowTheirPixels) {
  TestBitmap v5 = Solid(32, 2, 1, 0);  // bit fields with a palette before the pixels
  v5.info_size = 124;
  v5.compression = core::kBiBitfields;
  v5.masks = {0xFF0000, 0xFF00, 0xFF, 0xFF000000};
  v5.palette = {0x111111, 0x222222};
  v5.colors_used = 2;
  // Two little-endian pixels: 30 20 10 FF reads as 0xFF102030, which the masks split into red
  // 0x10, green 0x20, blue 0x30 and alpha 0xFF. The second has alpha 0x80, so alpha must survive
  // the load.
  v5.pixels = std::string("\x30\x20\x10\xFF\x60\x50\x40\x80", 8);

  TestBitmap core = Solid(24, 1, 1, 0x0A0B0C);
  core.info_size = 12;

  // The sizes force edge cases: at 1 bit, the ninth pixel of a row lies in a second byte. In the
  // 16-bit case 0xF8 and 0xFC fill their narrower fields completely and so come back as 255. The
  // RLE4 byte 0x12 alternates colours 1 and 2, so three pixels come out red, blue, red.
  const SoundCase cases[] = {
      {"1 bit", Solid(1, 9, 2, 0xFF0000).Bytes(), 9, 2, {{{8, 1}, Opaque(0xFF0000)}}},
      {"4 bits", Solid(4, 3, 3, 0x00FF00).Bytes(), 3, 3, {{{2, 2}, Opaque(0x00FF00)}}},
      {"8 bits", Solid(8, 5, 1, 0x0000FF).Bytes(), 5, 1, {{{4, 0}, Opaque(0x0000FF)}}},
      {"16-bit fields", Solid(16, 3, 2, 0xF8FC00).Bytes(), 3, 2, {{{2, 1}, Opaque(0xFFFF00)}}},
      {"24 bits", Solid(24, 3, 2, 0xABCDEF).Bytes(), 3, 2, {{{0, 0}, Opaque(0xABCDEF)}}},
      {"32 bits", Solid(32, 2, 2, 0x123456).Bytes(), 2, 2, {{{1, 1}, Opaque(0x123456)}}},
      {"bottom-up rows",
       Rows24({{0xFF0000}, {0x0000FF}}, false).Bytes(),
       1,
       2,
       {{{0, 0}, Opaque(0xFF0000)}, {{0, 1}, Opaque(0x0000FF)}}},
      {"top-down rows",
       Rows24({{0xFF0000}, {0x0000FF}}, true).Bytes(),
       1,
       2,
       {{{0, 0}, Opaque(0xFF0000)}, {{0, 1}, Opaque(0x0000FF)}}},
      {"OS/2 core header", core.Bytes(), 1, 1, {{{0, 0}, Opaque(0x0A0B0C)}}},
      {"version 5 bit fields after a palette",
       v5.Bytes(),
       2,
       1,
       {{{0, 0}, Rgba{0x10, 0x20, 0x30, 0xFF}}, {{1, 0}, Rgba{0x40, 0x50, 0x60, 0x80}}}},
      // Bottom row: one colour-1 pixel after a skip; the top row is left transparent.
      {"RLE8 with a skip",
       Runs(8, 3, 2, Skip(2, 0) + Repeat(1, 1) + kEndOfPicture, {0, 0x00FF00}).Bytes(),
       3,
       2,
       {{{2, 1}, Opaque(0x00FF00)}, {{0, 1}, Rgba{0, 0, 0, 0}}, {{2, 0}, Rgba{0, 0, 0, 0}}}},
      // The top row's fourth pixel lies in the padding: dropped, the row below stays.
      {"RLE8 over the row's padding",
       Runs(8, 3, 2, Repeat(1, 1) + kEndOfRow + Repeat(4, 2) + kEndOfPicture,
            {0, 0xFF0000, 0x0000FF})
           .Bytes(),
       3,
       2,
       {{{0, 1}, Opaque(0xFF0000)}, {{1, 1}, Rgba{0, 0, 0, 0}}, {{2, 0}, Opaque(0x0000FF)}}},
      {"RLE4 with odd width",
       Runs(4, 3, 1, Repeat(3, 0x12) + kEndOfPicture, {0, 0xFF0000, 0x0000FF}).Bytes(),
       3,
       1,
       {{{0, 0}, Opaque(0xFF0000)}, {{1, 0}, Opaque(0x0000FF)}, {{2, 0}, Opaque(0xFF0000)}}},
  };
  for (const SoundCase& c : cases) {
    // Named .png: the content decides.
    for (const char* name : {"picture.bmp", "picture.png"}) {
      TBitmap bitmap;
      ASSERT_NO_THROW(bitmap.LoadFromFile(Write(name, c.file))) << c.name;
      EXPECT_EQ(bitmap.Width(), c.width) << c.name;
      EXPECT_EQ(bitmap.Height(), c.height) << c.name;
    }
    // Decodes the same bytes directly to look at the pixels, as the bitmap above is asked only for
    // its size. The caller owns the result and must unref it.
    GdkPixbuf* pixbuf = DecodeBitmap(c.file);
    for (const auto& [at, rgba] : c.pixels)
      EXPECT_EQ(PixelAt(pixbuf, at[0], at[1]), rgba) << c.name << " at " << at[0] << "," << at[1];
    g_object_unref(pixbuf);
  }
}

TEST_F(BitmapLoad, FailuresThrowAndKeepThePicture) {
  const std::string sound = Solid(24, 4, 4, 0x336699).Bytes();
  TestBitmap huge = Solid(24, 1, 1, 0);
  // The header now claims 100000 rows of 300000 bytes, about 30 GB, while the pixel data is still
  // that of a 1 x 1 picture.
  huge.width = huge.height = 100000;
  TestBitmap impossible = Solid(8, 2, 2, 0);
  impossible.bits = 7;

  const std::string fifo = dir_ / "fifo.bmp";
  // Opening a FIFO for reading normally blocks until a writer comes, and none does here: a loader
  // that simply opened it would hang the test.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string directory = dir_ / "folder.bmp";
  fs::create_directory(directory);

  // The sound file is 54 bytes of headers and four rows of 12 bytes, so 54 + 24 keeps two rows. A
  // run of 5 in a row of 2 passes even the padding to 4, unlike the run of 4 in a row of 3 that
  // the sound pictures accept.
  const std::pair<const char*, std::string> cases[] = {
      {"PNG named .bmp", Write("png.bmp", Png(4, 4))},
      {"empty", Write("empty.bmp", "")},
      {"BM only", Write("bm.bmp", "BM")},
      {"one byte short", Write("short.bmp", sound.substr(0, sound.size() - 1))},
      {"half the rows", Write("half.bmp", sound.substr(0, 54 + 24))},
      {"100000 x 100000", Write("huge.bmp", huge.Bytes())},
      {"7 bits", Write("seven.bmp", impossible.Bytes())},
      {"RLE8 run past the row",
       Write("run.bmp", Runs(8, 2, 1, Repeat(5, 1) + kEndOfPicture, {0, 0xFF}).Bytes())},
      {"RLE8 skip past the picture",
       Write("skip.bmp", Runs(8, 2, 1, Skip(0, 200) + Repeat(1, 1), {0, 0xFF}).Bytes())},
      {"FIFO", fifo},
      {"directory", directory},
      {"missing", (dir_ / "absent.bmp").string()},
  };
  // One bitmap goes through all the failures, so its width of 4 must outlast each of them; headers
  // claiming 100000 or 2 would show if they were taken over early.
  TBitmap bitmap;
  bitmap.LoadFromFile(Write("sound.bmp", sound));
  for (const auto& [name, path] : cases) {
    EXPECT_THROW(bitmap.LoadFromFile(path), core::Exception) << name;
    EXPECT_EQ(bitmap.Width(), 4) << name;
  }
}

// Sparse files: gigabytes that cost nothing on disk, and must cost nothing to load either. Each
// is loaded in a child that may take only 64 MiB more address space than it has.
TEST_F(BitmapLoad, FarPixelsAndLongRunsCostOnlyThePicture) {
#ifdef TASTRUM_SANITIZE
  GTEST_SKIP() << "limits the address space, which breaks the AddressSanitizer's allocator and "
                  "shadow memory";
#endif
  constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;
  // `head` at the start of a file whose last bytes, `tail`, lie at `at`.
  const auto sparse = [&](const std::string& name, const std::string& head, std::uint64_t at,
                          const std::string& tail) {
    // Truncating to `at` extends the file with a hole, and appending then puts the tail exactly
    // there. `at` must not be less than the head's size, or the head is cut.
    const std::string path = Write(name, head);
    EXPECT_EQ(::truncate(path.c_str(), off_t(at)), 0);
    std::ofstream(path, std::ios::binary | std::ios::app) << tail;
    return path;
  };
  const auto far = [](std::uint32_t offset) {
    TestBitmap bmp = Solid(24, 1, 1, 0);
    bmp.pixel_offset = offset;
    // The file then ends before its pixels; the sparse tail supplies them at the offset.
    bmp.pixels.clear();
    return bmp.Bytes();
  };
  TestBitmap runs = Runs(8, 1, 1, "", {0, 0x00FF00});
  // The file is later extended to hold this full claimed size, so it is refused for its excess of
  // run data and not for being short.
  runs.image_size = std::uint32_t(kGiB);
  const std::string pixel(4, '\x7F');  // one pixel and the row's padding
  const std::string sound_runs = Repeat(1, 1) + kEndOfPicture;

  // The largest offset plus the 4 pixel bytes ends at exactly 4 GiB, which wraps to 0 in 32 bits:
  // the end must be computed in a wider type.
  const struct {
    const char* name;
    std::string path;
    const char* fault;  // nullptr: the picture loads
  } cases[] = {
      {"pixels at 1 GiB", sparse("far.bmp", far(1u << 30), kGiB, pixel), nullptr},
      {"pixels at the largest offset", sparse("farthest.bmp", far(0xFFFFFFFC), 0xFFFFFFFC, pixel),
       nullptr},
      {"1 GiB of runs for 1 x 1",
       sparse("runs.bmp", runs.Bytes() + sound_runs, runs.Bytes().size() + kGiB, ""),
       "Bitmap runs longer than the picture needs"},
  };
  for (const auto& c : cases) {
    // The limit cannot be allowed to stay on the test process, so it is set in the child, before
    // the load. Reading a whole file of 1 GiB would exceed the 64 MiB; an exception other than
    // core::Exception comes back as InChild's failure text.
    const std::string failure = testing_child::InChild([&]() -> std::string {
      if (!testing_child::LimitAddressSpace(64 << 20)) return "setrlimit failed";
      TBitmap bitmap;
      try {
        bitmap.LoadFromFile(c.path);
      } catch (const core::Exception& error) {
        // An expected refusal must match its text exactly, so that running out of memory or
        // another fault does not pass for it.
        return c.fault != nullptr && error.what() == std::string(c.fault)
                   ? ""
                   : std::string("refused: ") + error.what();
      }
      if (c.fault != nullptr) return "loaded";
      if (bitmap.Width() != 1 || bitmap.Height() != 1) return "wrong size";
      return "";
    });
    EXPECT_EQ(failure, "") << c.name;
  }
}

TEST(DecodeBitmap, NeverPassesAShortFileToTheReader) {
  // The reader on its own shows a picture cut short as a partly empty one.
  const std::string cut = Solid(24, 8, 8, 0xFFFFFF).Bytes().substr(0, 54 + 3 * 24);
  // The cut keeps three of eight 24-byte rows, 126 of 246 bytes. Calling DecodeBitmap directly
  // shows that the length check is made there and does not depend on loading through TBitmap.
  EXPECT_THROW(DecodeBitmap(cut), core::EBadBitmap);
}

}  // namespace
}  // namespace platform

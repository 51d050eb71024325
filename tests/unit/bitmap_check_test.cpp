/*
 * Runs the bitmap checker over pictures built in memory and compares the fault and the layout it
 * reports. Sound pictures come from the builders in test_bitmap.h; damaged ones are made by
 * changing a header field before the bytes are written, or by cutting or altering the bytes
 * afterwards. The tables drive CheckBitmap, which gets a whole file, while the last two tests give
 * CheckBitmapHeaders the first bytes and a file size as separate arguments. Nothing here touches
 * the disk, so a picture can claim a huge size at no cost.
 */
#include "bitmap_check.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "test_bitmap.h"

namespace core {
namespace {

using testing_bitmap::Esc;
using testing_bitmap::kEndOfPicture;
using testing_bitmap::kEndOfRow;
using testing_bitmap::Repeat;
using testing_bitmap::Rows24;
using testing_bitmap::Runs;
using testing_bitmap::Skip;
using testing_bitmap::Solid;
using testing_bitmap::TestBitmap;

// Multiplying by 0x010101 copies the index into all three colour bytes, so entry 0x80 becomes
// 0x808080.
std::vector<std::uint32_t> Grey256() {
  std::vector<std::uint32_t> palette;
  for (std::uint32_t i = 0; i < 256; ++i) palette.push_back(i * 0x010101);
  return palette;
}

// Takes the bitmap by value, so the change lands in a copy and the caller's picture can serve as
// the base of many cases.
TestBitmap With(TestBitmap bmp, auto change) {
  change(bmp);
  return bmp;
}

// What the checker should report for one sound file. The height is the positive row count, also
// for top-down pictures. pixel_bytes counts stored bytes: padded rows for plain pictures, encoded
// data for run-length ones. A 1-bit row of 9 pixels pads to 4 bytes, so two rows give 8.
struct SoundCase {
  const char* name;
  std::string file;
  std::int32_t width, height;
  std::uint64_t pixel_bytes;
};

TEST(CheckBitmap, AcceptsSoundFiles) {
  TestBitmap core8;  // OS/2 header: 3-byte palette entries, always all 256 of them
  core8.info_size = 12;
  core8.width = 3;
  core8.height = 2;
  core8.bits = 8;
  core8.palette = Grey256();
  // Three one-byte indices pad to 4 bytes a row, and two rows make 8.
  core8.pixels = std::string(8, '\x80');

  // Every other pixel skipped, so left transparent: 3 bytes a pixel, the most a picture needs.
  std::string every_other;
  for (int y = 0; y < 64; ++y) {
    // The last pair of a row has no skip, since the end-of-row mark moves on anyway. A row is thus
    // 31 pairs of 2 + 4 bytes, a last run of 2 and a mark of 2, which is the 190 in the expected
    // size below.
    for (int x = 0; x < 64; x += 2) every_other += Repeat(1, 1) + (x < 62 ? Skip(1, 0) : "");
    every_other += kEndOfRow;
  }
  every_other += kEndOfPicture;

  // Run-length sizes are the sum of their codes. The RLE8 case with a literal has runs of 2 + 2
  // bytes, three row or picture marks of 2, a literal of 2 + 4 and a skip of 4, in total 20. The
  // fourth byte of that literal only pads its three pixels to an even length.
  const SoundCase cases[] = {
      {"1 bit, odd width", Solid(1, 9, 2, 0xFF0000).Bytes(), 9, 2, 8},
      {"4 bits", Solid(4, 3, 3, 0x00FF00).Bytes(), 3, 3, 12},
      {"8 bits", Solid(8, 5, 1, 0x0000FF).Bytes(), 5, 1, 8},
      {"16-bit fields", Solid(16, 3, 2, 0x123456).Bytes(), 3, 2, 16},
      {"24 bits", Solid(24, 3, 2, 0xABCDEF).Bytes(), 3, 2, 24},
      {"32 bits", Solid(32, 2, 2, 0xABCDEF).Bytes(), 2, 2, 16},
      {"top-down rows", Rows24({{0xFF0000}, {0x0000FF}}, true).Bytes(), 1, 2, 8},
      {"OS/2 core header", core8.Bytes(), 3, 2, 8},
      {"52-byte header with masks",
       With(Solid(32, 1, 1, 0),
            [](auto& b) {
              // The plain fields take 40 bytes and three masks 12, so they fill this header
              // exactly and Bytes() puts the masks inside it.
              b.info_size = 52;
              b.compression = kBiBitfields;
              b.masks = {0xFF0000, 0xFF00, 0xFF};
            })
           .Bytes(),
       1, 1, 4},
      {"version 5 header, palette before the pixels",
       With(Solid(32, 1, 1, 0),
            [](auto& b) {
              // Four masks bring the header to 56 bytes and Bytes() fills it with zeros up to 124.
              // With the 16 gap bytes the pixels start at 14 + 124 + 16 = 154, so they do not
              // directly follow the headers.
              b.info_size = 124;
              b.compression = kBiBitfields;
              b.masks = {0xFF0000, 0xFF00, 0xFF, 0xFF000000};
              b.gap = std::string(16, '\x55');
            })
           .Bytes(),
       1, 1, 4},
      {"trailing bytes", Solid(24, 1, 1, 0).Bytes() + "trailing", 1, 1, 4},
      {"RLE8 with runs, literal and skip",
       Runs(8, 4, 3,
            Repeat(4, 1) + kEndOfRow + Esc(3) + std::string("\1\1\1\0", 4) + kEndOfRow +
                Skip(1, 0) + Repeat(3, 1) + kEndOfPicture,
            {0, 0xFFFFFF})
           .Bytes(),
       4, 3, 20},
      {"RLE4 with odd width", Runs(4, 5, 1, Repeat(5, 0x11) + kEndOfPicture, {0, 0xFF}).Bytes(), 5,
       1, 4},
      // Some encoders code the rows out to their padding: 4 pixels at 8 bits, 8 at 4 bits.
      {"RLE8 runs over the row's padding",
       Runs(8, 3, 2, Repeat(3, 1) + Repeat(1, 0) + kEndOfRow + Esc(4) + "\1\1\1\1" + kEndOfPicture,
            {0, 0xFF})
           .Bytes(),
       3, 2, 14},
      {"RLE4 runs over the row's padding",
       Runs(4, 5, 1, Repeat(8, 0x11) + kEndOfPicture, {0, 0xFF}).Bytes(), 5, 1, 4},
      {"RLE without an end mark after the last row",
       Runs(8, 2, 1, Repeat(2, 1) + kEndOfRow, {0, 0xFF}).Bytes(), 2, 1, 4},
      {"RLE8 with every other pixel skipped", Runs(8, 64, 64, every_other, {0, 0xFF}).Bytes(), 64,
       64, 64 * 190 + 2},
  };
  for (const SoundCase& c : cases) {
    const TBitmapCheck check = CheckBitmap(c.file);
    EXPECT_EQ(check.Fault, TBitmapFault::None) << c.name;
    EXPECT_EQ(check.Layout.Width, c.width) << c.name;
    EXPECT_EQ(check.Layout.Height, c.height) << c.name;
    EXPECT_EQ(check.Layout.PixelBytes, c.pixel_bytes) << c.name;
    // Not equality: a gap may separate the headers from the pixels, and trailing bytes may follow
    // the pixels.
    EXPECT_LE(check.Layout.HeadersEnd, check.Layout.PixelOffset) << c.name;
    EXPECT_LE(check.Layout.End(), c.file.size()) << c.name;
  }
}

TEST(CheckBitmap, LayoutPointsAtThePixels) {
  TestBitmap bmp = Solid(8, 2, 2, 0xFF);
  // These four bytes move the pixels but must not count as headers, so HeadersEnd stays at 62
  // while PixelOffset becomes 66.
  bmp.gap = "gap!";
  const TBitmapCheck check = CheckBitmap(bmp.Bytes());
  ASSERT_TRUE(check);
  EXPECT_EQ(check.Layout.HeadersEnd, 14u + 40 + 2 * 4);
  EXPECT_EQ(check.Layout.PixelOffset, 14u + 40 + 2 * 4 + 4);
  EXPECT_EQ(check.Layout.PixelBytes, 8u);
  EXPECT_FALSE(check.Layout.TopDown);

  TestBitmap fields = Solid(16, 1, -1, 0);  // masks follow the plain header
  const TBitmapCheck top_down = CheckBitmap(fields.Bytes());
  ASSERT_TRUE(top_down);
  EXPECT_EQ(top_down.Layout.HeadersEnd, 14u + 40 + 12);
  EXPECT_TRUE(top_down.Layout.TopDown);
  // The stored height is -1; the sign is reported through TopDown alone.
  EXPECT_EQ(top_down.Layout.Height, 1);
}

// One damaged file and the fault it must give. Where a file breaks several rules at once, the
// expected fault also fixes which check comes first.
struct FaultCase {
  const char* name;
  std::string file;
  TBitmapFault fault;
};

TEST(CheckBitmap, RefusesDamagedFiles) {
  // The base picture has four rows of 12 bytes, so its file is 54 + 48 = 102 bytes long.
  const TestBitmap rgb = Solid(24, 4, 4, 0x336699);
  const std::string sound = rgb.Bytes();
  // Only the named field changes; the pixels stay those of the 4 x 4 picture. A picture of 100000
  // x 100000 therefore also lacks most of its pixels, yet must be reported as too large.
  const auto changed = [&](auto change) { return With(rgb, change).Bytes(); };
  // The palette of two colours puts the headers' end at 62. The data size in the header is taken
  // from the codes given, so a case that ends early is unfinished rather than cut.
  const auto runs = [](int bits, std::int32_t width, std::int32_t height, std::string data) {
    return Runs(bits, width, height, std::move(data), {0, 0xFF}).Bytes();
  };
  // Several cases sit just past a limit. A one-pixel 8-bit file has headers of 14 + 40 + 8 = 62
  // bytes, so 60 bytes cut its palette, and a pixel offset of 58 lies inside it. Runs may fill a
  // row's padding but go no further: 5 pixels at 4 bits pad to 8, so a run of 8 is sound in the
  // table above and 9 overflows here. One end-of-row mark after the last row is accepted, a second
  // is not.
  const FaultCase cases[] = {
      {"empty", "", TBitmapFault::NotBitmap},
      {"one byte", "B", TBitmapFault::NotBitmap},
      {"PNG", "\x89PNG\r\n\x1a\n" + sound.substr(8), TBitmapFault::NotBitmap},
      {"lower case magic", "bm" + sound.substr(2), TBitmapFault::NotBitmap},
      {"BM only", "BM", TBitmapFault::HeadersCut},
      {"cut in the file header", sound.substr(0, 16), TBitmapFault::HeadersCut},
      {"cut in the info header", sound.substr(0, 40), TBitmapFault::HeadersCut},
      {"cut in the palette", Solid(8, 1, 1, 0).Bytes().substr(0, 60), TBitmapFault::HeadersCut},
      {"cut in the bit masks", Solid(16, 1, 1, 0).Bytes().substr(0, 60), TBitmapFault::HeadersCut},
      {"OS/2 2 header", changed([](auto& b) { b.info_size = 64; }), TBitmapFault::HeaderSize},
      {"header size 0", changed([](auto& b) { b.info_size = 0; }), TBitmapFault::HeaderSize},
      {"header size huge", changed([](auto& b) { b.info_size = 0xFFFFFFF0; }),
       TBitmapFault::HeaderSize},
      {"width 0", changed([](auto& b) { b.width = 0; }), TBitmapFault::Size},
      {"width negative", changed([](auto& b) { b.width = -4; }), TBitmapFault::Size},
      {"height 0", changed([](auto& b) { b.height = 0; }), TBitmapFault::Size},
      {"height with no positive", changed([](auto& b) { b.height = INT_MIN; }), TBitmapFault::Size},
      {"100000 x 100000", changed([](auto& b) { b.width = b.height = 100000; }),
       TBitmapFault::TooLarge},
      {"planes 0", changed([](auto& b) { b.planes = 0; }), TBitmapFault::Planes},
      {"planes 2", changed([](auto& b) { b.planes = 2; }), TBitmapFault::Planes},
      {"2 bits", changed([](auto& b) { b.bits = 2; }), TBitmapFault::BitCount},
      {"0 bits", changed([](auto& b) { b.bits = 0; }), TBitmapFault::BitCount},
      {"64 bits", changed([](auto& b) { b.bits = 64; }), TBitmapFault::BitCount},
      {"16 bits in an OS/2 header", changed([](auto& b) {
         // Bytes() writes no compression field into a 12-byte header. Sixteen bits pass with the
         // 40-byte header above, so it is the pairing that must be refused.
         b.info_size = 12;
         b.bits = 16;
       }),
       TBitmapFault::BitCount},
      {"JPEG inside", changed([](auto& b) { b.compression = 4; }), TBitmapFault::Compression},
      {"PNG inside", changed([](auto& b) { b.compression = 5; }), TBitmapFault::Compression},
      {"bit fields with 24 bits", changed([](auto& b) { b.compression = kBiBitfields; }),
       TBitmapFault::Compression},
      {"RLE8 with 4 bits",
       With(Solid(4, 1, 1, 0), [](auto& b) { b.compression = kBiRle8; }).Bytes(),
       TBitmapFault::Compression},
      {"RLE4 with 8 bits",
       With(Solid(8, 1, 1, 0), [](auto& b) { b.compression = kBiRle4; }).Bytes(),
       TBitmapFault::Compression},
      {"RLE from the top down", runs(8, 1, -1, Repeat(1, 1) + kEndOfPicture),
       TBitmapFault::Compression},
      {"palette larger than 1 bit allows",
       With(Solid(1, 1, 1, 0), [](auto& b) { b.colors_used = 3; }).Bytes(), TBitmapFault::Palette},
      {"pixels inside the palette",
       With(Solid(8, 1, 1, 0), [](auto& b) { b.pixel_offset = 14 + 40 + 4; }).Bytes(),
       TBitmapFault::PixelOffset},
      {"pixel offset 0", changed([](auto& b) { b.pixel_offset = 0; }), TBitmapFault::PixelOffset},
      {"pixel offset past the end", changed([](auto& b) { b.pixel_offset = 0xFFFFFFFF; }),
       TBitmapFault::PixelsCut},
      {"one byte short", sound.substr(0, sound.size() - 1), TBitmapFault::PixelsCut},
      {"headers only", sound.substr(0, 54), TBitmapFault::PixelsCut},
      {"1 bit, one row short", Solid(1, 9, 2, 0).Bytes().substr(0, 14 + 40 + 8 + 4),
       TBitmapFault::PixelsCut},
      {"RLE without data size",
       With(Runs(8, 1, 1, Repeat(1, 1) + kEndOfPicture, {0}), [](auto& b) { b.image_size = 0; })
           .Bytes(),
       TBitmapFault::ImageSize},
      {"RLE data size past the end",
       With(Runs(8, 1, 1, Repeat(1, 1) + kEndOfPicture, {0}), [](auto& b) { b.image_size = 5; })
           .Bytes(),
       TBitmapFault::PixelsCut},
      {"RLE8 run past the row", runs(8, 4, 1, Repeat(5, 1) + kEndOfPicture),
       TBitmapFault::RunOverflow},
      {"RLE8 runs adding up past the row",
       runs(8, 4, 1, Repeat(3, 1) + Repeat(2, 1) + kEndOfPicture), TBitmapFault::RunOverflow},
      {"RLE8 literal past the row's padding",
       runs(8, 2, 1, Esc(5) + std::string("\1\1\1\1\1\0", 6) + kEndOfPicture),
       TBitmapFault::RunOverflow},
      {"RLE4 run past the row's padding", runs(4, 5, 1, Repeat(9, 0x11) + kEndOfPicture),
       TBitmapFault::RunOverflow},
      {"RLE skip past the row", runs(8, 4, 2, Skip(5, 0) + kEndOfPicture),
       TBitmapFault::RunOverflow},
      {"RLE skip past the last row", runs(8, 4, 2, Skip(0, 3) + kEndOfPicture),
       TBitmapFault::RunOverflow},
      {"RLE pixels after the last row",
       runs(8, 1, 1, Repeat(1, 1) + kEndOfRow + Repeat(1, 1) + kEndOfPicture),
       TBitmapFault::RunOverflow},
      {"RLE row ends past the last row", runs(8, 1, 1, kEndOfRow + kEndOfRow + kEndOfPicture),
       TBitmapFault::RunOverflow},
      {"RLE literal cut short", runs(8, 8, 1, Esc(6) + "\1\1"), TBitmapFault::RunsUnfinished},
      {"RLE skip cut short", runs(8, 8, 1, Esc(2)), TBitmapFault::RunsUnfinished},
      {"RLE ends before the picture", runs(8, 2, 2, Repeat(2, 1) + kEndOfRow),
       TBitmapFault::RunsUnfinished},
      {"RLE odd byte at the end", runs(8, 2, 2, Repeat(2, 1) + kEndOfRow + "\2"),
       TBitmapFault::RunsUnfinished},
      // Sound runs, then more than any picture of one pixel needs.
      {"RLE data of 4 KiB for 1 x 1",
       runs(8, 1, 1, (Repeat(1, 1) + kEndOfPicture).append(4096 - 4, '\0')),
       TBitmapFault::RunsTooLong},
  };
  for (const FaultCase& c : cases) {
    const TBitmapCheck check = CheckBitmap(c.file);
    // The text of the reported fault shows at once which check answered instead of the expected
    // one.
    EXPECT_EQ(check.Fault, c.fault) << c.name << ": " << BitmapFaultText(check.Fault);
  }
}

TEST(CheckBitmapHeaders, PixelCapComesBeforeTheFileSize) {
  // The headers alone decide; the file size here is what a file of that picture would need.
  const auto head = [](std::int32_t width, std::int32_t height) {
    // Starts from one pixel and changes only the size fields, so no rows of the claimed size are
    // built. The first 54 bytes are the 14-byte file header and the 40-byte info header.
    TestBitmap bmp = Solid(24, 1, 1, 0);
    bmp.width = width;
    bmp.height = height;
    return bmp.Bytes().substr(0, 54);
  };
  // One tebibyte is more than any accepted picture here needs, so a refusal can only come from the
  // pixel cap.
  const std::uint64_t huge = std::uint64_t(1) << 40;
  // The cap is 2^24 pixels, inclusive: 4096 x 4096 reaches it exactly and one more row exceeds it.
  // It limits the product and not a side, which is why a single row of 2^24 pixels passes.
  EXPECT_EQ(CheckBitmapHeaders(head(4096, 4096), huge).Fault, TBitmapFault::None);
  EXPECT_EQ(CheckBitmapHeaders(head(4096, -4096), huge).Fault, TBitmapFault::None);
  EXPECT_EQ(CheckBitmapHeaders(head(4096, 4097), huge).Fault, TBitmapFault::TooLarge);
  EXPECT_EQ(CheckBitmapHeaders(head(1 << 24, 1), huge).Fault, TBitmapFault::None);
  // The product is 4294967294, which would turn into -2 in a signed 32-bit integer and slip under
  // the cap, so it has to be computed in a wider type.
  EXPECT_EQ(CheckBitmapHeaders(head(INT_MAX, 2), huge).Fault, TBitmapFault::TooLarge);
  EXPECT_EQ(CheckBitmapHeaders(head(100000, 100000), huge).Fault, TBitmapFault::TooLarge);
  // 4096 x 4096 at 24 bits needs 48 MiB of rows.
  EXPECT_EQ(CheckBitmapHeaders(head(4096, 4096), 54 + 48 * 1024 * 1024).Fault, TBitmapFault::None);
  // A row takes 4096 * 3 = 12288 bytes and needs no padding. The size before this one fits to the
  // byte, and one byte less must fail.
  EXPECT_EQ(CheckBitmapHeaders(head(4096, 4096), 54 + 48 * 1024 * 1024 - 1).Fault,
            TBitmapFault::PixelsCut);
}

TEST(CheckBitmapHeaders, TheHeadMayBeShorterThanTheFile) {
  // The rows take 192 bytes each, so the file has 54 + 64 * 192 = 12342 bytes.
  const std::string file = Solid(24, 64, 64, 0).Bytes();
  // The pixels' end is judged by the size passed in, not by the length of the head; otherwise this
  // would be reported as cut pixels.
  const TBitmapCheck check = CheckBitmapHeaders(file.substr(0, kBitmapHeadBytes), file.size());
  ASSERT_TRUE(check);
  EXPECT_EQ(check.Layout.End(), file.size());
  // A head longer than the file counts only as far as the file goes.
  EXPECT_EQ(CheckBitmapHeaders(file, 30).Fault, TBitmapFault::HeadersCut);
}

}  // namespace
}  // namespace core

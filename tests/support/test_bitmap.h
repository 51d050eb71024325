#pragma once
// Writes Windows bitmap files for tests, sound ones and damaged ones alike.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace testing_bitmap {

inline void PutLe(std::string& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out += char(std::uint8_t(value >> (8 * i)));
}

// Colours are 0xRRGGBB.
struct TestBitmap {
  std::uint32_t info_size = 40;
  std::int32_t width = 1;
  std::int32_t height = 1;  // negative: rows from the top down
  std::uint16_t planes = 1;
  std::uint16_t bits = 24;
  std::uint32_t compression = 0;
  std::uint32_t image_size = 0;  // written as given
  std::uint32_t colors_used = 0;
  std::vector<std::uint32_t> masks;           // red, green, blue (and alpha) for bit fields
  std::vector<std::uint32_t> palette;         // written in full
  std::string gap;                            // bytes between palette and pixels
  std::string pixels;                         // the pixel data as stored
  std::optional<std::uint32_t> pixel_offset;  // default: where the pixels are written

  std::string Bytes() const {
    std::string info;
    PutLe(info, info_size, 4);
    if (info_size == 12) {
      PutLe(info, std::uint32_t(width), 2);
      PutLe(info, std::uint32_t(height), 2);
      PutLe(info, planes, 2);
      PutLe(info, bits, 2);
    } else {
      PutLe(info, std::uint32_t(width), 4);
      PutLe(info, std::uint32_t(height), 4);
      PutLe(info, planes, 2);
      PutLe(info, bits, 2);
      PutLe(info, compression, 4);
      PutLe(info, image_size, 4);
      PutLe(info, 2835, 4);  // 72 dots per inch
      PutLe(info, 2835, 4);
      PutLe(info, colors_used, 4);
      PutLe(info, 0, 4);
    }
    std::string masks_bytes;
    for (std::uint32_t mask : masks) PutLe(masks_bytes, mask, 4);
    // Larger headers hold the masks themselves; the plain one is followed by them.
    if (info_size > 40) {
      info += masks_bytes;
      masks_bytes.clear();
    }
    // Impossible sizes are written as they are, with no header behind them.
    if (info.size() < info_size && info_size <= 124) info.resize(info_size, '\0');
    std::string colors;
    for (std::uint32_t rgb : palette) {
      PutLe(colors, rgb & 0xFF, 1);
      PutLe(colors, (rgb >> 8) & 0xFF, 1);
      PutLe(colors, (rgb >> 16) & 0xFF, 1);
      if (info_size != 12) PutLe(colors, 0, 1);
    }
    const std::uint32_t offset =
        std::uint32_t(14 + info.size() + masks_bytes.size() + colors.size() + gap.size());
    std::string file = "BM";
    PutLe(file, offset + pixels.size(), 4);
    PutLe(file, 0, 4);
    PutLe(file, pixel_offset.value_or(offset), 4);
    return file + info + masks_bytes + colors + gap + pixels;
  }
};

inline std::size_t RowBytes(std::int32_t width, int bits) {
  return (std::size_t(width) * bits + 31) / 32 * 4;
}

// A picture of one colour in any bit count. Paletted ones use colour 1 of {black, rgb};
// 16 bits are 5-6-5 bit fields.
inline TestBitmap Solid(int bits, std::int32_t width, std::int32_t height, std::uint32_t rgb) {
  TestBitmap bmp;
  bmp.width = width;
  bmp.height = height;
  bmp.bits = std::uint16_t(bits);
  std::string row;
  const std::uint32_t r = rgb >> 16 & 0xFF, g = rgb >> 8 & 0xFF, b = rgb & 0xFF;
  for (std::int32_t x = 0; x < width; ++x) {
    switch (bits) {
      case 16:
        PutLe(row, (r >> 3) << 11 | (g >> 2) << 5 | (b >> 3), 2);
        break;
      case 24:
        PutLe(row, rgb, 3);
        break;
      case 32:
        PutLe(row, rgb | 0xFF000000u, 4);
        break;
    }
  }
  if (bits <= 8) {
    bmp.palette = {0x000000, rgb};
    bmp.colors_used = 2;
    const int per_byte = 8 / bits;
    const std::uint8_t ones = bits == 1 ? 0xFF : bits == 4 ? 0x11 : 0x01;
    row.assign((std::size_t(width) + per_byte - 1) / per_byte, char(ones));
  }
  if (bits == 16) {
    bmp.compression = 3;
    bmp.masks = {0xF800, 0x07E0, 0x001F};
  }
  row.resize(RowBytes(width, bits), '\0');
  for (std::int32_t y = 0; y < (height < 0 ? -height : height); ++y) bmp.pixels += row;
  return bmp;
}

// 24-bit rows given from the top down, stored in the order the height's sign asks for.
inline TestBitmap Rows24(const std::vector<std::vector<std::uint32_t>>& top_to_bottom,
                         bool top_down) {
  TestBitmap bmp;
  bmp.width = std::int32_t(top_to_bottom.front().size());
  const auto rows = std::int32_t(top_to_bottom.size());
  bmp.height = top_down ? -rows : rows;
  for (std::int32_t i = 0; i < rows; ++i) {
    const auto& row = top_to_bottom[std::size_t(top_down ? i : rows - 1 - i)];
    std::string bytes;
    for (std::uint32_t rgb : row) PutLe(bytes, rgb, 3);
    bytes.resize(RowBytes(bmp.width, 24), '\0');
    bmp.pixels += bytes;
  }
  return bmp;
}

// The bytes of run-length pictures: a run of `count` pixels of `value` (for 4 bits, two pixels
// alternating), and the escapes: 0 followed by the code.
inline std::string Repeat(int count, int value) {
  return std::string(1, char(count)) + char(value);
}
inline std::string Esc(int code) {
  return std::string(1, '\0') + char(code);
}
inline std::string Skip(int right, int up) {
  return Esc(2) + char(right) + char(up);
}
inline const std::string kEndOfRow = Esc(0);
inline const std::string kEndOfPicture = Esc(1);

// An 8-bit or 4-bit run-length picture from its encoded bytes, palette {black, rgb, ...}.
inline TestBitmap Runs(int bits, std::int32_t width, std::int32_t height, std::string runs,
                       std::vector<std::uint32_t> palette) {
  TestBitmap bmp;
  bmp.width = width;
  bmp.height = height;
  bmp.bits = std::uint16_t(bits);
  bmp.compression = bits == 8 ? 1 : 2;
  bmp.palette = std::move(palette);
  bmp.colors_used = std::uint32_t(bmp.palette.size());
  bmp.image_size = std::uint32_t(runs.size());
  bmp.pixels = std::move(runs);
  return bmp;
}

}  // namespace testing_bitmap

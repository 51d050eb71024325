#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace core {

// A decoded picture takes 4 bytes per pixel; this keeps one within 64 MiB.
constexpr std::uint64_t kMaxBitmapPixels = 16 * 1024 * 1024;

// Where the file header keeps the pixel offset, 4 bytes little-endian.
constexpr std::size_t kBitmapPixelOffsetField = 10;

// Enough of a file's start to hold the largest headers, bit masks and palette.
constexpr std::size_t kBitmapHeadBytes = 14 + 124 + 12 + 256 * 4;

// Why a file is not a Windows bitmap that we show.
enum class TBitmapFault {
  None,
  NotBitmap,       // does not begin with "BM"
  HeadersCut,      // ends inside its headers, bit masks or palette
  HeaderSize,      // an info header of unknown size
  Size,            // width or height zero, negative or impossible
  TooLarge,        // more pixels than kMaxBitmapPixels
  Planes,          // planes other than 1
  BitCount,        // bits per pixel that do not exist
  Compression,     // unknown, or not possible with the bit count or row order
  Palette,         // more colours than the bit count can address
  PixelOffset,     // pixel data that starts inside the headers or palette
  ImageSize,       // compressed pixel data of size 0
  PixelsCut,       // shorter than the pixel data that the headers promise
  RunOverflow,     // a run that passes the end of a row or of the picture
  RunsUnfinished,  // compressed data that ends before the picture does
  RunsTooLong,     // compressed data longer than any picture of its size needs
};

// Where the parts of a sound file lie.
struct TBitmapLayout {
  std::uint32_t InfoSize = 0;
  std::int32_t Width = 0;
  std::int32_t Height = 0;  // rows, always positive
  bool TopDown = false;
  std::uint16_t BitCount = 0;
  std::uint32_t Compression = 0;
  std::uint64_t HeadersEnd = 0;   // file header, info header, bit masks and palette end here
  std::uint64_t PixelOffset = 0;  // the pixel data starts here
  std::uint64_t PixelBytes = 0;   // and is this long
  std::uint64_t End() const { return PixelOffset + PixelBytes; }
};

struct TBitmapCheck {
  TBitmapFault Fault = TBitmapFault::None;
  TBitmapLayout Layout;  // filled when there is no fault
  explicit operator bool() const { return Fault == TBitmapFault::None; }
};

// Compression kinds of the info header.
enum : std::uint32_t { kBiRgb = 0, kBiRle8 = 1, kBiRle4 = 2, kBiBitfields = 3 };

// Checks the headers against the file's size. `head` is the file's start: at least
// kBitmapHeadBytes of it, or all of it when shorter. What passes has pixel data of a size bound
// by the picture's: a file can promise no more.
TBitmapCheck CheckBitmapHeaders(std::string_view head, std::uint64_t file_size);

// Checks a whole file: the headers and, for compressed pixels, every run.
TBitmapCheck CheckBitmap(std::string_view file);

// A short English description of the fault.
std::string_view BitmapFaultText(TBitmapFault fault);

}  // namespace core

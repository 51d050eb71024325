#include "bitmap_check.h"

#include <algorithm>
#include <climits>

namespace core {

namespace {

constexpr std::uint64_t kFileHeaderBytes = 14;

std::uint32_t Le16(std::string_view bytes, std::size_t at) {
  return std::uint32_t(std::uint8_t(bytes[at])) | std::uint32_t(std::uint8_t(bytes[at + 1])) << 8;
}

std::uint32_t Le32(std::string_view bytes, std::size_t at) {
  return Le16(bytes, at) | Le16(bytes, at + 2) << 16;
}

bool KnownInfoSize(std::uint32_t size) {
  switch (size) {
    case 12:   // OS/2 core header
    case 40:   // the common one
    case 52:   // with RGB masks
    case 56:   // with RGBA masks
    case 108:  // version 4
    case 124:  // version 5
      return true;
    default:
      return false;
  }
}

bool KnownBitCount(std::uint32_t bits, bool core_header) {
  switch (bits) {
    case 1:
    case 4:
    case 8:
    case 24:
      return true;
    case 16:
    case 32:
      return !core_header;
    default:
      return false;
  }
}

bool CompressionFits(std::uint32_t compression, std::uint32_t bits, bool top_down) {
  switch (compression) {
    case kBiRgb:
      return true;
    case kBiRle8:
      return bits == 8 && !top_down;
    case kBiRle4:
      return bits == 4 && !top_down;
    case kBiBitfields:
      return bits == 16 || bits == 32;
    default:
      return false;
  }
}

TBitmapCheck Fail(TBitmapFault fault) {
  return TBitmapCheck{.Fault = fault};
}

// Pixels per row as far as the row's padding: some encoders code the rows out to there.
std::uint64_t PaddedRowPixels(const TBitmapLayout& layout) {
  return (std::uint64_t(layout.Width) * layout.BitCount + 31) / 32 * 32 / layout.BitCount;
}

// The most run-length data that a picture of this size needs. A pixel costs at most 3 bytes:
// alone in a run of one (2 bytes) after a skip of one pixel (4 bytes), which is how a picture of
// every other pixel left transparent is coded. Each row has its end mark, the picture its own,
// and the slack leaves room for encoders that round the size up.
std::uint64_t MostRunBytes(const TBitmapLayout& layout) {
  constexpr std::uint64_t kSlack = 1024;
  return std::uint64_t(layout.Height) * (3 * PaddedRowPixels(layout) + 2) + 2 + kSlack;
}

// Follows the runs of RLE4 or RLE8 data as a decoder would and refuses any that would write
// outside the picture or need bytes beyond the data. Some encoders code each row out to its
// padding, which the decoder drops; runs up to there are accepted, but none beyond.
TBitmapFault CheckRuns(std::string_view data, const TBitmapLayout& layout) {
  const std::uint64_t row_pixels = PaddedRowPixels(layout);
  const std::uint64_t height = std::uint64_t(layout.Height);
  const bool rle8 = layout.Compression == kBiRle8;
  std::uint64_t x = 0, y = 0;
  std::size_t at = 0;
  while (at + 2 <= data.size()) {
    const std::uint32_t first = std::uint8_t(data[at]);
    const std::uint32_t second = std::uint8_t(data[at + 1]);
    at += 2;
    if (first > 0) {  // a run of one value
      if (y >= height || x + first > row_pixels) return TBitmapFault::RunOverflow;
      x += first;
      continue;
    }
    switch (second) {
      case 0:  // end of row
        x = 0;
        if (++y > height) return TBitmapFault::RunOverflow;
        break;
      case 1:  // end of picture
        return TBitmapFault::None;
      case 2:  // skip right and up
        if (at + 2 > data.size()) return TBitmapFault::RunsUnfinished;
        x += std::uint8_t(data[at]);
        y += std::uint8_t(data[at + 1]);
        at += 2;
        if (x > row_pixels || y > height) return TBitmapFault::RunOverflow;
        break;
      default: {  // that many pixels as they stand, padded to whole 16-bit words
        const std::size_t bytes = rle8 ? second : (second + 1) / 2;
        const std::size_t padded = (bytes + 1) / 2 * 2;
        if (y >= height || x + second > row_pixels) return TBitmapFault::RunOverflow;
        if (padded > data.size() - at) return TBitmapFault::RunsUnfinished;
        x += second;
        at += padded;
        break;
      }
    }
  }
  // Without an end mark the data must at least have ended every row.
  return y >= height ? TBitmapFault::None : TBitmapFault::RunsUnfinished;
}

}  // namespace

TBitmapCheck CheckBitmapHeaders(std::string_view head, std::uint64_t file_size) {
  head = head.substr(0, std::size_t(std::min<std::uint64_t>(head.size(), file_size)));
  if (head.size() < 2 || head[0] != 'B' || head[1] != 'M') return Fail(TBitmapFault::NotBitmap);
  if (head.size() < kFileHeaderBytes + 4) return Fail(TBitmapFault::HeadersCut);

  TBitmapLayout layout;
  layout.InfoSize = Le32(head, 14);
  if (!KnownInfoSize(layout.InfoSize)) return Fail(TBitmapFault::HeaderSize);
  if (head.size() < kFileHeaderBytes + layout.InfoSize) return Fail(TBitmapFault::HeadersCut);

  const bool core_header = layout.InfoSize == 12;
  std::int64_t width = 0, height = 0;
  std::uint32_t planes = 0, colors_used = 0, image_size = 0;
  if (core_header) {
    width = Le16(head, 18);
    height = Le16(head, 20);
    planes = Le16(head, 22);
    layout.BitCount = std::uint16_t(Le16(head, 24));
    layout.Compression = kBiRgb;
  } else {
    width = std::int32_t(Le32(head, 18));
    height = std::int32_t(Le32(head, 22));
    planes = Le16(head, 26);
    layout.BitCount = std::uint16_t(Le16(head, 28));
    layout.Compression = Le32(head, 30);
    image_size = Le32(head, 34);
    colors_used = Le32(head, 46);
  }
  // A negative height means rows from the top down.
  layout.TopDown = height < 0;
  if (height == INT_MIN) return Fail(TBitmapFault::Size);
  height = height < 0 ? -height : height;

  if (planes != 1) return Fail(TBitmapFault::Planes);
  if (!KnownBitCount(layout.BitCount, core_header)) return Fail(TBitmapFault::BitCount);
  if (!CompressionFits(layout.Compression, layout.BitCount, layout.TopDown))
    return Fail(TBitmapFault::Compression);
  if (width <= 0 || height == 0) return Fail(TBitmapFault::Size);
  // Refused before anything is made for it.
  if (std::uint64_t(width) * std::uint64_t(height) > kMaxBitmapPixels)
    return Fail(TBitmapFault::TooLarge);
  layout.Width = std::int32_t(width);
  layout.Height = std::int32_t(height);

  layout.HeadersEnd = kFileHeaderBytes + layout.InfoSize;
  // The plain info header is followed by its red, green and blue masks.
  if (layout.InfoSize == 40 && layout.Compression == kBiBitfields) layout.HeadersEnd += 12;
  if (layout.BitCount <= 8) {
    const std::uint32_t addressable = 1u << layout.BitCount;
    if (colors_used > addressable) return Fail(TBitmapFault::Palette);
    const std::uint32_t colors = colors_used != 0 ? colors_used : addressable;
    layout.HeadersEnd += std::uint64_t(colors) * (core_header ? 3 : 4);
  }
  if (head.size() < layout.HeadersEnd) return Fail(TBitmapFault::HeadersCut);

  layout.PixelOffset = Le32(head, 10);
  if (layout.PixelOffset < layout.HeadersEnd) return Fail(TBitmapFault::PixelOffset);
  if (layout.Compression == kBiRle8 || layout.Compression == kBiRle4) {
    if (image_size == 0) return Fail(TBitmapFault::ImageSize);
    layout.PixelBytes = image_size;
  } else {
    // Rows are padded to whole 32-bit words.
    const std::uint64_t row_bytes = (std::uint64_t(width) * layout.BitCount + 31) / 32 * 4;
    layout.PixelBytes = row_bytes * std::uint64_t(height);
  }
  if (layout.End() > file_size) return Fail(TBitmapFault::PixelsCut);
  // Otherwise a sparse file could promise a gigabyte of runs for one pixel.
  if (layout.Compression == kBiRle8 || layout.Compression == kBiRle4) {
    if (layout.PixelBytes > MostRunBytes(layout)) return Fail(TBitmapFault::RunsTooLong);
  }
  return TBitmapCheck{.Fault = TBitmapFault::None, .Layout = layout};
}

TBitmapCheck CheckBitmap(std::string_view file) {
  TBitmapCheck check = CheckBitmapHeaders(file, file.size());
  if (!check) return check;
  const TBitmapLayout& layout = check.Layout;
  if (layout.Compression == kBiRle8 || layout.Compression == kBiRle4) {
    const TBitmapFault fault = CheckRuns(
        file.substr(std::size_t(layout.PixelOffset), std::size_t(layout.PixelBytes)), layout);
    if (fault != TBitmapFault::None) return Fail(fault);
  }
  return check;
}

std::string_view BitmapFaultText(TBitmapFault fault) {
  switch (fault) {
    case TBitmapFault::None:
      return "Sound bitmap";
    case TBitmapFault::NotBitmap:
      return "Not a bitmap";
    case TBitmapFault::HeadersCut:
      return "Bitmap ends inside its headers";
    case TBitmapFault::HeaderSize:
      return "Bitmap header of unknown size";
    case TBitmapFault::Size:
      return "Bitmap width or height impossible";
    case TBitmapFault::TooLarge:
      return "Bitmap too large";
    case TBitmapFault::Planes:
      return "Bitmap planes other than 1";
    case TBitmapFault::BitCount:
      return "Bitmap bit count unknown";
    case TBitmapFault::Compression:
      return "Bitmap compression unknown or unfit";
    case TBitmapFault::Palette:
      return "Bitmap palette larger than its bit count allows";
    case TBitmapFault::PixelOffset:
      return "Bitmap pixel data inside its headers";
    case TBitmapFault::ImageSize:
      return "Compressed bitmap without its data size";
    case TBitmapFault::PixelsCut:
      return "Bitmap shorter than its pixel data";
    case TBitmapFault::RunOverflow:
      return "Bitmap run outside the picture";
    case TBitmapFault::RunsUnfinished:
      return "Bitmap runs end before the picture";
    case TBitmapFault::RunsTooLong:
      return "Bitmap runs longer than the picture needs";
  }
  return "Bitmap fault";
}

}  // namespace core

/*
 * Exercises ReadBitmapFile and PathExists on real directory entries in a scratch folder. Pictures
 * from test_bitmap.h are written out, some stretched with holes to a gigabyte, and the bytes read
 * back are compared with the picture alone. Failures come in two kinds: EBadBitmap for a file that
 * opens but holds no sound bitmap, and EFOpenError for a path that cannot be opened or is no
 * regular file.
 */
#include "bitmap_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "bitmap_check.h"
#include "errors.h"
#include "file_bytes.h"
#include "scratch_dir.h"
#include "test_bitmap.h"

namespace core {
namespace {

namespace fs = std::filesystem;
using testing_bitmap::Solid;
using testing_bitmap::TestBitmap;

class BitmapFile : public ::testing::Test {
 protected:
  std::string Write(const std::string& name, const std::string& bytes) {
    return scratch_.Write(name, bytes);
  }

  // A file of `size` bytes that begins with `bytes` and takes no disk space for the rest.
  std::string WriteSparse(const std::string& name, const std::string& bytes, off_t size) {
    const std::string path = Write(name, bytes);
    // EXPECT rather than ASSERT, because a fatal assertion can only be used in a function that
    // returns void.
    EXPECT_EQ(::truncate(path.c_str(), size), 0);
    return path;
  }

  // Must stay declared before dir_, which binds to its root while the members are initialised in
  // order.
  testing_scratch::ScratchDir scratch_{"bitmap_file_test"};
  const fs::path& dir_ = scratch_.Root();
};

TEST_F(BitmapFile, ReadsTheHeadersAndThenOnlyThePixels) {
  const std::string picture = Solid(24, 64, 64, 0x102030).Bytes();
  // Guards the premise: the picture must be longer than the first read, or the case would not show
  // that the remaining pixels are fetched.
  ASSERT_GT(picture.size(), kBitmapHeadBytes);
  EXPECT_EQ(ReadBitmapFile(Write("plain.bmp", picture)), picture);
  // A gigabyte behind a picture is never read, also behind one shorter than the first read.
  EXPECT_EQ(ReadBitmapFile(WriteSparse("padded.bmp", picture, off_t(1) << 30)), picture);
  // This picture is only 54 + 4 = 58 bytes, so the first read picks up zeros from the hole, and
  // they must not appear in the result.
  const std::string small = Solid(24, 1, 1, 0).Bytes();
  EXPECT_EQ(ReadBitmapFile(WriteSparse("tiny.bmp", small, off_t(1) << 30)), small);

  // Pixels a gigabyte behind their palette come right after it, and the offset says so.
  TestBitmap far = Solid(8, 3, 2, 0x00FF00);
  const std::string pixels = far.pixels;
  // With the pixels taken out, Bytes() yields just the 62 header bytes. The file is then stretched
  // to 2^30 and the pixels are appended there, exactly where pixel_offset points.
  far.pixels.clear();
  far.pixel_offset = 1u << 30;
  const std::string path = WriteSparse("far.bmp", far.Bytes(), off_t(1) << 30);
  // The temporary stream is closed at the end of this statement, so the pixels are in the file
  // before it is read.
  std::ofstream(path, std::ios::binary | std::ios::app) << pixels;
  const std::string read = ReadBitmapFile(path);
  const TBitmapCheck check = CheckBitmap(read);
  ASSERT_TRUE(check) << BitmapFaultText(check.Fault);
  EXPECT_EQ(check.Layout.PixelOffset, check.Layout.HeadersEnd);
  // The gap is dropped: 62 header bytes and 8 pixel bytes leave 70 of more than a gigabyte.
  EXPECT_EQ(read.size(), check.Layout.HeadersEnd + pixels.size());
  EXPECT_TRUE(read.ends_with(pixels));
}

TEST_F(BitmapFile, HugePictureIsRefusedFromItsHeaders) {
  // 100000 x 100000 at one bit: a file of the full promised size, 1.25 GB of holes.
  testing_bitmap::TestBitmap huge = Solid(1, 1, 1, 0);
  huge.width = huge.height = 100000;
  // A row of 100000 bits pads to 12500 bytes, and the headers take 62. As the file has its full
  // length, missing pixels cannot be the reason for the refusal.
  const std::string path = WriteSparse("huge.bmp", huge.Bytes(), 62 + off_t(12500) * 100000);
  try {
    ReadBitmapFile(path);
    ADD_FAILURE() << "huge picture read";
  } catch (const EBadBitmap& error) {
    EXPECT_EQ(std::string(error.what()), BitmapFaultText(TBitmapFault::TooLarge));
  }
}

TEST_F(BitmapFile, RefusesWhatIsNoSoundBitmap) {
  const std::string picture = Solid(24, 2, 2, 0).Bytes();
  EXPECT_THROW(ReadBitmapFile(Write("empty.bmp", "")), EBadBitmap);
  EXPECT_THROW(ReadBitmapFile(Write("magic.bmp", "BM")), EBadBitmap);
  EXPECT_THROW(ReadBitmapFile(Write("short.bmp", picture.substr(0, picture.size() - 1))),
               EBadBitmap);
  EXPECT_THROW(ReadBitmapFile(Write("text.bmp", "Hello, world\n")), EBadBitmap);
}

// All these paths must give the same exception and message, whatever the cause.
TEST_F(BitmapFile, AnythingButARegularFileFailsAtOnce) {
  const std::string fifo = dir_ / "fifo.bmp";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string directory = dir_ / "folder.bmp";
  fs::create_directory(directory);
  const std::string loop = dir_ / "loop.bmp";
  // A link to itself cannot be resolved, so opening it fails although the entry is there.
  ASSERT_EQ(::symlink(loop.c_str(), loop.c_str()), 0);
  // A FIFO without a writer would block a plain open; a device would never end.
  for (const std::string& path :
       {fifo, directory, loop, std::string("/dev/zero"), (dir_ / "absent.bmp").string()}) {
    try {
      ReadBitmapFile(path);
      ADD_FAILURE() << "read " << path;
    } catch (const EFOpenError& error) {
      EXPECT_EQ(std::string(error.what()), "Unable to open file \"" + path + "\"");
    }
  }
}

TEST_F(BitmapFile, UnreadableFileFails) {
  // Permission bits do not stop root, so the read would succeed and the test would fail.
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
  const std::string path = Write("locked.bmp", Solid(24, 1, 1, 0).Bytes());
  fs::permissions(path, fs::perms::none);
  EXPECT_THROW(ReadBitmapFile(path), EFOpenError);
}

TEST_F(BitmapFile, PathExistsForAnyEntry) {
  const std::string file = Write("a.bmp", "x");
  const std::string directory = dir_ / "folder";
  fs::create_directory(directory);
  const std::string fifo = dir_ / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string dangling = dir_ / "dangling";
  // The link itself exists but its target does not. PathExists follows links, so this counts as
  // absent, unlike the loop below, whose lookup fails for another reason than a missing entry.
  ASSERT_EQ(::symlink((dir_ / "nowhere").c_str(), dangling.c_str()), 0);
  const std::string loop = dir_ / "loop";
  ASSERT_EQ(::symlink(loop.c_str(), loop.c_str()), 0);

  EXPECT_TRUE(PathExists(file));
  EXPECT_TRUE(PathExists(directory));
  EXPECT_TRUE(PathExists(directory + "/"));
  EXPECT_TRUE(PathExists(directory + "//../a.bmp"));
  EXPECT_TRUE(PathExists(fifo));
  EXPECT_TRUE(PathExists(loop));  // there, but it cannot be read: the load says so
  EXPECT_FALSE(PathExists(dir_ / "absent"));
  // A regular file cannot have entries below it, so this is absent too.
  EXPECT_FALSE(PathExists(file + "/x"));
  EXPECT_FALSE(PathExists(dangling));
  EXPECT_FALSE(PathExists(""));
}

}  // namespace
}  // namespace core

#include "file_bytes.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <random>
#include <string>
#include <thread>

#include "scratch_dir.h"

namespace core {
namespace {

// Version `n` of a settings file: its number at the start and at the end, lines between.
std::string SavedVersion(int n) {
  std::string text = "; version " + std::to_string(n) + "\n";
  for (int line = 0; line < 300; ++line) text += "Zeile" + std::to_string(line) + "=Wert\n";
  return text + "; end of version " + std::to_string(n) + "\n";
}

// Saves the file in place again and again, as an editor on a slow disk does: truncated, then
// written in ten pieces 5 ms apart; then, after `pause_ms` at random, again.
class InPlaceSaver {
 public:
  InPlaceSaver(const std::string& path, int pause_ms)
      : thread_([this, path, pause_ms] { Run(path, pause_ms); }) {}
  ~InPlaceSaver() {
    stop_ = true;
    thread_.join();
  }

 private:
  void Run(const std::string& path, int pause_ms) {
    std::mt19937 random(30);
    for (int n = 1; !stop_; ++n) {
      const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
      if (fd < 0) return;
      const std::string text = SavedVersion(n);
      const std::size_t piece = text.size() / 10 + 1;
      for (std::size_t at = 0; at < text.size(); at += piece) {
        if (::write(fd, text.data() + at, std::min(piece, text.size() - at)) < 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));  // the disk's pace
      }
      ::close(fd);
      if (pause_ms > 0)  // the next save's moment, not a wait for a state
        std::this_thread::sleep_for(std::chrono::milliseconds(random() % pause_ms));
    }
  }

  std::atomic<bool> stop_ = false;
  std::thread thread_;
};

std::string ReadWhole(const std::string& path) {
  std::string bytes;
  EXPECT_TRUE(ReadWholeFile(
      path, [&] { bytes.clear(); }, [&](std::string_view piece) { bytes.append(piece); }));
  return bytes;
}

TEST(ReadWholeFile, ReadsOneWholeVersionWhileTheFileIsSavedInPlace) {
  testing_scratch::ScratchDir dir;
  const std::string path = dir.Write("tastrum.cfg", SavedVersion(0));
  const InPlaceSaver saver(path, 250);
  std::mt19937 random(6);
  for (int reading = 0; reading < 15; ++reading) {
    const std::string bytes = ReadWhole(path);
    const int n = std::atoi(bytes.c_str() + bytes.find("version ") + 8);
    EXPECT_EQ(bytes, SavedVersion(n)) << "reading " << reading;
    // The reloads' moments, not a wait for a state.
    std::this_thread::sleep_for(std::chrono::milliseconds(random() % 30));
  }
}

TEST(ReadWholeFile, EndsWhileTheFileIsNeverLeftAlone) {
  testing_scratch::ScratchDir dir;
  const std::string path = dir.Write("tastrum.cfg", SavedVersion(0));
  const InPlaceSaver saver(path, 0);
  // A reading, whole or not: within the settling limit and a few readings.
  ReadWhole(path);
}

TEST(ReadWholeFile, TellsAMissingFileAndReadsAQuietOneOnce) {
  testing_scratch::ScratchDir dir;
  EXPECT_FALSE(ReadWholeFile(
      dir.Path("none"), [] {}, [](std::string_view) {}));
  const std::string path = dir.Write("quiet.cfg", SavedVersion(7));
  int starts = 0;
  std::string bytes;
  EXPECT_TRUE(ReadWholeFile(
      path,
      [&] {
        ++starts;
        bytes.clear();
      },
      [&](std::string_view piece) { bytes.append(piece); }));
  EXPECT_EQ(starts, 1);
  EXPECT_EQ(bytes, SavedVersion(7));
}

}  // namespace
}  // namespace core

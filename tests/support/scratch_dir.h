#pragma once
// A fresh folder for one test, removed with everything in it at the end.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace testing_scratch {

class ScratchDir {
 public:
  explicit ScratchDir(const std::string& prefix = "tastrum-test") {
    std::string pattern = std::filesystem::temp_directory_path() / (prefix + ".XXXXXX");
    if (::mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "no scratch folder: " << pattern;
    root_ = pattern;
  }
  ~ScratchDir() {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::filesystem::path& Root() const { return root_; }
  std::string Path(const std::string& relative) const { return (root_ / relative).string(); }

  // Writes a file below the root, its folders included, with these bytes and this mode.
  std::string Write(const std::string& relative, const std::string& bytes,
                    mode_t mode = 0644) const {
    const std::filesystem::path path = root_ / relative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
    ::chmod(path.c_str(), mode);
    return path.string();
  }

 private:
  std::filesystem::path root_;
};

// Makes a folder the current directory and, optionally, the only entry of PATH, for as long as
// it lives.
class WorkingIn {
 public:
  explicit WorkingIn(const std::filesystem::path& folder,
                     std::optional<std::filesystem::path> path = std::nullopt)
      : old_cwd_(std::filesystem::current_path()) {
    if (const char* value = std::getenv("PATH")) old_path_ = value;
    std::filesystem::current_path(folder);
    if (path) ::setenv("PATH", path->c_str(), 1);
  }
  ~WorkingIn() {
    std::error_code ignored;
    std::filesystem::current_path(old_cwd_, ignored);
    if (old_path_) {
      ::setenv("PATH", old_path_->c_str(), 1);
    } else {
      ::unsetenv("PATH");
    }
  }
  WorkingIn(const WorkingIn&) = delete;
  WorkingIn& operator=(const WorkingIn&) = delete;

 private:
  std::filesystem::path old_cwd_;
  std::optional<std::string> old_path_;
};

}  // namespace testing_scratch

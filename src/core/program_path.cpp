#include "program_path.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>

namespace core {

namespace {

bool SameFile(const std::string& a, const std::string& b) {
  struct stat first {
  }, second{};
  return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 &&
         first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

}  // namespace

std::string ProgramFilePath(pid_t pid) {
  const std::string link = pid == 0 ? "/proc/self/exe" : "/proc/" + std::to_string(pid) + "/exe";
  // readlink does not say whether it truncated, so grow until the result leaves room.
  std::string buffer(256, '\0');
  for (;;) {
    const ssize_t got = ::readlink(link.c_str(), buffer.data(), buffer.size());
    if (got < 0) return {};
    if (static_cast<std::size_t>(got) < buffer.size()) {
      buffer.resize(static_cast<std::size_t>(got));
      break;
    }
    buffer.resize(buffer.size() * 2);
  }
  // The kernel names a replaced or deleted file so; unless the running file has that name.
  constexpr std::string_view kReplaced = " (deleted)";
  if (buffer.ends_with(kReplaced) && !SameFile(link, buffer))
    buffer.resize(buffer.size() - kReplaced.size());
  return buffer;
}

std::string DirectoryPart(std::string_view path) {
  const std::size_t separator = path.find_last_of("/\\");
  return separator == std::string_view::npos ? std::string()
                                             : std::string(path.substr(0, separator + 1));
}

std::string NameWithoutExtension(std::string_view path) {
  const std::size_t separator = path.find_last_of("/\\");
  std::string_view name = separator == std::string_view::npos ? path : path.substr(separator + 1);
  // A leading dot starts a hidden name, not an extension.
  const std::size_t dot = name.rfind('.');
  if (dot != std::string_view::npos && dot > 0) name = name.substr(0, dot);
  return std::string(name);
}

}  // namespace core

#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

namespace core {

// The program file of a running process, this one by default, as the system reports it, links
// resolved; empty when unknown. A file that an update has replaced or deleted since the start is
// named by its path, which may now hold a new one.
std::string ProgramFilePath(pid_t pid = 0);

// Everything up to and including the last "/" or "\"; empty when there is none.
std::string DirectoryPart(std::string_view path);

// The file name without directory and without its last extension.
std::string NameWithoutExtension(std::string_view path);

}  // namespace core

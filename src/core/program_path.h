#pragma once

#include <string>
#include <string_view>

namespace core {

// The running program file as the system reports it, links resolved; empty when unknown.
std::string ProgramFilePath();

// Everything up to and including the last "/" or "\"; empty when there is none.
std::string DirectoryPart(std::string_view path);

// The file name without directory and without its last extension.
std::string NameWithoutExtension(std::string_view path);

}  // namespace core

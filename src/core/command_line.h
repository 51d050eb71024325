#pragma once

#include <fcntl.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace core {

// Splits a command text into words the way the launcher does, without a shell: blanks, tabs,
// CR and LF separate words outside quotes; a word that starts and ends with the same quote
// character loses those two; empty words are dropped; the backslash is an ordinary character.
std::vector<std::string> SplitCommandLine(std::string_view text);

// The same words as written, quotes and all, empty ones too.
std::vector<std::string_view> SplitCommandWords(std::string_view text);

// Finds the program: the name itself when an entry of that name exists (relative to the current
// directory), else the first existing "<piece>/<name>" along `path_variable` split at colons.
// Existence, not execute permission, is tested. No variable, or an empty one, finds nothing.
// Relative names and pieces are taken from the folder `dir_fd` (by default the current one).
std::optional<std::string> FindProgram(const std::string& name, const char* path_variable,
                                       int dir_fd = AT_FDCWD);

}  // namespace core

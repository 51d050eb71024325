#pragma once

#include <stdexcept>
#include <string>

namespace core {

// Base of the errors that the program reports in its error dialog; what() is the English message.
class Exception : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A file exists but cannot be read.
class EFOpenError : public Exception {
 public:
  explicit EFOpenError(const std::string& path)
      : Exception("Unable to open file \"" + path + "\"") {}
};

// A picture file that is not a bitmap we can show.
class EBadBitmap : public Exception {
 public:
  using Exception::Exception;
};

// A command could not be started.
class EProcess : public Exception {
 public:
  using Exception::Exception;
};

// A control was not of the expected kind.
class EInvalidCast : public Exception {
 public:
  EInvalidCast() : Exception("Invalid type cast") {}
};

}  // namespace core

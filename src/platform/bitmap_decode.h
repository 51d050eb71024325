#pragma once
// Turning a bitmap file's bytes into a picture. Needs no display, so it also runs in tests and
// fuzzers without one.

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <string_view>

namespace platform {

// Checks the whole file and decodes it with the toolkit's BMP reader, which then never sees
// bytes that the check has not passed. Returns a new reference; throws core::EBadBitmap for a
// file that is not a sound bitmap and core::Exception when the reader fails.
GdkPixbuf* DecodeBitmap(std::string_view file);

}  // namespace platform

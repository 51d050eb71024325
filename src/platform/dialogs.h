#pragma once

#include <string>
#include <string_view>

namespace platform {

// The message box: the text in a modal information dialog with one OK button. Every kind of
// line break counts as one; nothing in the text is markup. Returns when the user closed it.
void ShowMessage(std::string_view text);

// The same box for a command's output, given as lines each ended by a LF: its text in a
// fixed-width font at any length, lines never wrapped, so that columns stay straight as in a
// terminal. The text is taken over, not copied: output can be megabytes.
void ShowCommandOutput(std::string text);

// The default error dialog: OK goes on, Abort ends the program at once with status 0.
void ShowErrorDialog(std::string_view message);

}  // namespace platform

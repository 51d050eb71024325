#pragma once

#include <signal.h>

#include <vector>

namespace core {

// What a start afresh in the same process must repeat of how the program was started: the
// signal mask, the signals that were ignored and the descriptors it was given, which all cross an
// exec.
struct TStartConditions {
  sigset_t Mask;
  sigset_t Ignored;
  std::vector<int> Inherited;  // above 2
};

// Read before the program changes any of them.
TStartConditions RecordStartConditions();

// Runs the program file again in this process: the same process ID, the arguments it was
// started with, the present environment, the signal mask and dispositions of `start`, and no
// descriptor of its own: only 0, 1, 2 and those it was given. A program file replaced by an update
// since the start runs as the new one. Returns only when that failed, with everything as before:
// then it throws core::Exception.
void RunProgramAgain(const TStartConditions& start);

// Decides when a reload that was asked for may run: never while a message box is open (the user
// may be reading it), and once for any number of requests meanwhile. While a command runs no
// event is handled at all, so a request waits for the click anyway.
class TReloadGate {
 public:
  void Ask() { asked_ = true; }
  bool Asked() const { return asked_; }
  void BoxOpened() { ++open_boxes_; }
  void BoxClosed() {
    if (open_boxes_ > 0) --open_boxes_;
  }
  // True once for each run of requests, when no box is open.
  bool TakeReload() {
    if (!asked_ || open_boxes_ > 0) return false;
    asked_ = false;
    return true;
  }

 private:
  int open_boxes_ = 0;
  bool asked_ = false;
};

}  // namespace core

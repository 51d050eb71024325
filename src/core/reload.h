#pragma once

#include <signal.h>

#include <string>
#include <vector>

namespace core {

// The signal that asks for a reload. Until its handler is in place it would end the program, so
// it is blocked from the first line of main until then, and across the reload's exec.
inline constexpr int kReloadSignal = SIGUSR1;

// Blocks or unblocks `signal` for the calling thread (threads started later inherit the mask).
void BlockSignal(int signal);
void UnblockSignal(int signal);

// What a reload must repeat of how the program was started: the signal mask, the signals that
// were ignored and the descriptors it was given, which all cross an exec.
struct TStartConditions {
  sigset_t Mask;
  sigset_t Ignored;
  std::vector<int> Inherited;  // above 2
};

// Read before the program changes any of them but the blocked reload signal, which thereby stays
// blocked through the exec.
TStartConditions RecordStartConditions();

// Throws core::Exception when the program file cannot be run again, so that this is known
// before anything is taken down for the reload: it must be there, runnable, and a complete
// executable of this machine (see ExecutableProblem). The message says what was found.
void CheckReloadPossible();

// Runs the program file again in this process: the same process ID, the arguments `argv` it was
// started with, the present environment, the signal mask and dispositions of `start`, and no
// descriptor of its own: only 0, 1, 2 and those it was given. A program file replaced by an
// update since the start runs as the new one. It is checked again right before, as
// CheckReloadPossible does. Where it cannot start, this program's own image starts instead, as
// it is in memory (also when its file was replaced or deleted), with the same arguments and
// conditions and the reason left for it (TakeReloadFailure). Returns only when that failed too,
// with the mask and dispositions as before: then it throws core::Exception.
void Reload(const TStartConditions& start, char* const argv[]);

// Why the program file could not start at the reload that started this image instead; empty
// after any other start. The descriptor that brought it is closed, so call it before
// RecordStartConditions.
std::string TakeReloadFailure();

// Decides when a reload that was asked for may run: never while a message box is open (the user
// may be reading it), and once for any number of requests meanwhile. A request is only taken
// between events; while a command runs no event is handled at all, so it waits for the click
// anyway. One place handles events in the middle of a handler: showing the bars at the start
// runs the event loop, and a request taken there takes effect once the bars are shown.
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

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "file_bytes.h"
#include "reload.h"
#include "scratch_dir.h"
#include "signal_program.h"

extern char** environ;

namespace core {
namespace {

TEST(ReloadGate, WaitsForOpenBoxesAndTakesSeveralRequestsAsOne) {
  // Events in order, and whether a reload may run right after each.
  enum Event { kAsk, kOpen, kClose };
  const struct {
    const char* what;
    std::vector<Event> events;
    std::vector<bool> reload;
  } cases[] = {
      {"asked with no box open", {kAsk}, {true}},
      {"asked while a box is open", {kOpen, kAsk, kAsk, kClose}, {false, false, false, true}},
      {"boxes in boxes", {kOpen, kOpen, kAsk, kClose, kClose}, {false, false, false, false, true}},
      {"a box that opens later holds nothing back", {kAsk, kOpen, kClose}, {true, false, false}},
      {"closed without a request", {kOpen, kClose}, {false, false}},
      {"a close too many is no open box", {kClose, kAsk}, {false, true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TReloadGate gate;
    for (std::size_t i = 0; i < c.events.size(); ++i) {
      if (c.events[i] == kAsk) gate.Ask();
      if (c.events[i] == kOpen) gate.BoxOpened();
      if (c.events[i] == kClose) gate.BoxClosed();
      EXPECT_EQ(gate.TakeReload(), c.reload[i]) << "after event " << i;
    }
    EXPECT_FALSE(gate.TakeReload()) << "a second time";
  }
}

// A copy of sleep under a name of ours, running; with the signal blocked or not.
pid_t Start(const std::string& program, bool blocking) {
  char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>("30"), nullptr};
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t mask;
  sigemptyset(&mask);
  if (blocking) sigaddset(&mask, SIGUSR1);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
  posix_spawnattr_setsigmask(&attributes, &mask);
  pid_t pid = -1;
  EXPECT_EQ(::posix_spawn(&pid, program.c_str(), nullptr, &attributes, argv, environ), 0);
  posix_spawnattr_destroy(&attributes);
  return pid;
}

int EndSignal(pid_t pid) {
  ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

// Whether the signal waits, blocked, in that process.
bool Pending(pid_t pid, int signal) {
  const std::string status = ReadSmallFile("/proc/" + std::to_string(pid) + "/status");
  const std::size_t at = status.find("\nShdPnd:\t");
  return at != std::string::npos &&
         (std::strtoull(status.c_str() + at + 9, nullptr, 16) >> (signal - 1) & 1) != 0;
}

TEST(SignalProgram, TellsOnlyLiveProcessesOfThatProgramFileThatTheSignalCannotEnd) {
  testing_scratch::ScratchDir dir;
  const std::string launcher = std::filesystem::canonical(dir.Root()).string() + "/tastrum";
  const std::string other = std::filesystem::canonical(dir.Root()).string() + "/other";
  std::filesystem::copy_file("/bin/sleep", launcher);
  std::filesystem::copy_file("/bin/sleep", other);

  const pid_t first = Start(launcher, true);
  const pid_t second = Start(launcher, true);
  const pid_t elsewhere = Start(other, true);
  // The signal would end it: it is waited for, then left alone.
  const pid_t bare = Start(launcher, false);
  // Ended but not yet reaped: nothing to tell.
  const pid_t zombie = Start(launcher, true);
  ::kill(zombie, SIGKILL);
  siginfo_t info{};
  ::waitid(P_PID, zombie, &info, WEXITED | WNOWAIT);
  // The program file replaced by an update since it started.
  const pid_t replaced = Start(launcher, true);
  dir.Write("new", "new");
  std::filesystem::rename(dir.Path("new"), launcher);

  std::vector<pid_t> expected{first, second, replaced};
  std::sort(expected.begin(), expected.end());
  const TSignalled signalled = SignalProgram(launcher, SIGUSR1, std::chrono::milliseconds(100));
  EXPECT_EQ(signalled.Told, expected);
  EXPECT_EQ(signalled.NotTold, std::vector<pid_t>{bare});
  for (const pid_t pid : expected) EXPECT_TRUE(Pending(pid, SIGUSR1)) << pid;
  EXPECT_FALSE(Pending(elsewhere, SIGUSR1));
  for (const pid_t pid : {first, second, replaced, bare, elsewhere})
    EXPECT_EQ(EndSignal(pid), SIGKILL) << pid;
  EndSignal(zombie);

  const TSignalled none = SignalProgram(launcher, SIGUSR1, std::chrono::milliseconds(100));
  EXPECT_EQ(none.Told, std::vector<pid_t>{});
  EXPECT_EQ(none.NotTold, std::vector<pid_t>{});
}

TEST(SignalProgram, ReadsBlockedAndCaughtSignalsFromTheStatusText) {
  const struct {
    const char* status;
    int signal;
    bool holds;
  } cases[] = {
      {"Name:\tx\nSigBlk:\t0000000000000200\nSigCgt:\t0000000000000000\n", SIGUSR1, true},
      {"Name:\tx\nSigBlk:\t0000000000000000\nSigCgt:\t0000000000000200\n", SIGUSR1, true},
      {"Name:\tx\nSigBlk:\t0000000000000400\nSigCgt:\t0000000000000100\n", SIGUSR1, false},
      {"Name:\tx\nSigBlk:\t8000000000000000\nSigCgt:\t0000000000000000\n", 64, true},
      {"Name:\tx\nSigIgn:\t0000000000000200\n", SIGUSR1, false},
      {"", SIGUSR1, false},
  };
  for (const auto& c : cases) EXPECT_EQ(BlocksOrCatches(c.status, c.signal), c.holds) << c.status;
}

}  // namespace
}  // namespace core

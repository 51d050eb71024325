/*
 * Checks the gate that holds a reload back while boxes are open, and the sending of a signal to
 * the processes of one program file. The copies of sleep do not handle SIGUSR1, so it ends them,
 * and the signal in their wait status tells who was reached. A spawned process has to be waited
 * for once, since it stays a zombie until then.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "restart.h"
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
    // A new gate per case, so that no open box or request carries over from the one before.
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

// A copy of sleep under a name of ours, running.
pid_t Start(const std::string& program) {
  char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>("30"), nullptr};
  pid_t pid = -1;
  EXPECT_EQ(::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ), 0);
  return pid;
}

// Sends nothing itself: it blocks until the process has ended, which takes a sleep that was not
// reached up to 30 seconds, and gives the ending signal, or 0 after a normal exit.
int EndSignal(pid_t pid) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

TEST(SignalProgram, ReachesEveryLiveProcessOfThatProgramFileOnly) {
  testing_scratch::ScratchDir dir;
  const std::string launcher = std::filesystem::canonical(dir.Root()).string() + "/tastrum";
  const std::string other = std::filesystem::canonical(dir.Root()).string() + "/other";
  std::filesystem::copy_file("/bin/sleep", launcher);
  std::filesystem::copy_file("/bin/sleep", other);

  const pid_t first = Start(launcher);
  const pid_t second = Start(launcher);
  const pid_t elsewhere = Start(other);
  // Ended but not yet reaped: nothing to tell.
  const pid_t zombie = Start(launcher);
  ::kill(zombie, SIGKILL);
  siginfo_t info{};
  ::waitid(P_PID, zombie, &info, WEXITED | WNOWAIT);
  // The program file replaced by an update since it started.
  const pid_t replaced = Start(launcher);
  dir.Write("new", "new");
  std::filesystem::rename(dir.Path("new"), launcher);

  // The result is compared in ascending order of process id, and ids need not rise with the order
  // of starting.
  std::vector<pid_t> expected{first, second, replaced};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(SignalProgram(launcher, SIGUSR1), expected);
  for (const pid_t pid : expected) EXPECT_EQ(EndSignal(pid), SIGUSR1) << pid;
  EXPECT_EQ(EndSignal(zombie), SIGKILL);

  // The processes of launcher have been ended and reaped by now, so none is left to reach.
  EXPECT_EQ(SignalProgram(launcher, SIGUSR1), std::vector<pid_t>{});
  ::kill(elsewhere, SIGTERM);
  // SIGTERM as the ending signal shows that neither SIGUSR1 sent before reached this process.
  EXPECT_EQ(EndSignal(elsewhere), SIGTERM);
}

}  // namespace
}  // namespace core

/*
 * Checks the gate that delays a reload while boxes are open, the message a failed reload leaves in
 * a memory file, and the sending of a signal to the running processes of one program file. The
 * signal tests spawn copies of sleep with SIGUSR1 blocked or not, call SignalProgram, then read
 * the pending signals from /proc before they kill and reap the processes. Refused system calls are
 * tried in a child, since a seccomp filter cannot be taken off again. The parsers of /proc text
 * get fixed strings.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "file_bytes.h"
#include "in_child.h"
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
    // One entry per event, as TakeReload is called after each of them.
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
      // Taking a reload also uses up the request: after kAsk, kOpen, kClose the first call gives
      // true and the two later ones false.
      EXPECT_EQ(gate.TakeReload(), c.reload[i]) << "after event " << i;
    }
    EXPECT_FALSE(gate.TakeReload()) << "a second time";
  }
}

TEST(ReloadFailure, IsTakenFromItsMemoryFileWhichIsClosedAndNotRecordedAsInherited) {
  char name[16] = {};
  ::prctl(PR_GET_NAME, name);
  // With flags 0 the descriptor is not close-on-exec, so it would survive an exec as the real
  // message file has to.
  const auto memory_file = [](const char* file_name, const std::string& bytes) {
    const int fd = ::memfd_create(file_name, 0);
    EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    return fd;
  };
  // The content is a name, a NUL and the message. The NUL is appended as a character, because a
  // string built from one literal would end there.
  const int carrier = memory_file("tastrum-reload-failure",
                                  std::string("leiste") + '\0' + "Cannot start \"/a\" again: busy");
  const int other = memory_file("tastrum-other", std::string("x") + '\0' + "not for us");

  EXPECT_EQ(TakeReloadFailure(), "Cannot start \"/a\" again: busy");
  EXPECT_EQ(::fcntl(carrier, F_GETFD), -1) << "left open";
  // Recorded after the message is taken, so the closed descriptor must not be in the list.
  const std::vector<int> inherited = RecordStartConditions().Inherited;
  EXPECT_EQ(std::count(inherited.begin(), inherited.end(), carrier), 0);
  char renamed[16] = {};
  ::prctl(PR_GET_NAME, renamed);
  // The part before the NUL has become the thread's name; the old name is put back right after.
  EXPECT_STREQ(renamed, "leiste");
  ::prctl(PR_SET_NAME, name);
  // Once only, and only from its own kind of file.
  EXPECT_EQ(TakeReloadFailure(), "");
  EXPECT_NE(::fcntl(other, F_GETFD), -1);
  ::close(other);
}

// A copy of sleep under a name of ours, running; with the signal blocked or not.
pid_t Start(const std::string& program, bool blocking) {
  char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>("30"), nullptr};
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t mask;
  sigemptyset(&mask);
  if (blocking) sigaddset(&mask, SIGUSR1);
  // Without this flag the mask set below would be ignored and the child would inherit the test's
  // own. A blocked signal stays blocked across exec.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
  posix_spawnattr_setsigmask(&attributes, &mask);
  pid_t pid = -1;
  EXPECT_EQ(::posix_spawn(&pid, program.c_str(), nullptr, &attributes, argv, environ), 0);
  posix_spawnattr_destroy(&attributes);
  return pid;
}

// Kills and reaps the process and gives the signal that ended it, or 0 after a normal exit. If
// another signal had ended it before, the SIGKILL changes nothing and that earlier one is
// reported, so a result of SIGKILL shows that SIGUSR1 did not end it.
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
  // The field is a hexadecimal mask of the signals pending for the whole process. The 9 skips the
  // search text itself, and signal n is bit n - 1: SIGUSR1 is 10, so 0x200 shifted right by 9
  // gives 1.
  return at != std::string::npos &&
         (std::strtoull(status.c_str() + at + 9, nullptr, 16) >> (signal - 1) & 1) != 0;
}

TEST(SignalProgram, TellsOnlyLiveProcessesOfThatProgramFileThatTheSignalCannotEnd) {
  testing_scratch::ScratchDir dir;
  // The kernel knows a process's program file by its path with links resolved, so the path to
  // compare with has to be canonical too.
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
  // WNOWAIT waits until the process has ended but leaves it a zombie, so it surely is one when
  // SignalProgram runs.
  siginfo_t info{};
  ::waitid(P_PID, zombie, &info, WEXITED | WNOWAIT);
  // The program file replaced by an update since it started.
  const pid_t replaced = Start(launcher, true);
  dir.Write("new", "new");
  // This replaces the file under all processes started from launcher above, not just the last one.
  std::filesystem::rename(dir.Path("new"), launcher);

  // The ids are compared in ascending order. They can wrap around, so the order of starting is not
  // enough.
  std::vector<pid_t> expected{first, second, replaced};
  std::sort(expected.begin(), expected.end());
  const TSignalled signalled = SignalProgram(launcher, SIGUSR1, std::chrono::milliseconds(100));
  EXPECT_EQ(signalled.Told, expected);
  EXPECT_EQ(signalled.NotTold, std::vector<pid_t>{bare});
  // The signal is blocked in these processes, so it stays pending, which shows that it was sent.
  for (const pid_t pid : expected) EXPECT_TRUE(Pending(pid, SIGUSR1)) << pid;
  EXPECT_FALSE(Pending(elsewhere, SIGUSR1));
  for (const pid_t pid : {first, second, replaced, bare, elsewhere})
    EXPECT_EQ(EndSignal(pid), SIGKILL) << pid;
  EndSignal(zombie);

  const TSignalled none = SignalProgram(launcher, SIGUSR1, std::chrono::milliseconds(100));
  EXPECT_EQ(none.Told, std::vector<pid_t>{});
  EXPECT_EQ(none.NotTold, std::vector<pid_t>{});
}

// From now on this thread gets `error` from these system calls, as from a kernel without them
// (ENOSYS) or under a seccomp profile that refuses them (EPERM, or ENOSYS).
std::string RefuseSystemCalls(const std::vector<long>& calls, int error) {
  // Loads the system call number. Each refused call then takes two instructions: on a match the
  // jump goes on to the next one, which returns the error, otherwise it skips that one. Two calls
  // make 1 + 2 x 2 + 1 = 6 instructions.
  std::vector<sock_filter> filter{BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr))};
  for (const long call : calls) {
    filter.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, unsigned(call), 0, 1));
    filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (unsigned(error) & 0xffff)));
  }
  filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
  const sock_fprog program{static_cast<unsigned short>(filter.size()), filter.data()};
  // The kernel accepts a filter from an unprivileged process only once no_new_privs is set.
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
      ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0)
    return "no seccomp filter";
  // The filter answers before the kernel looks at the arguments, so dummy values are enough to
  // prove that the calls are refused with the wanted error.
  for (const long call : calls)
    if (::syscall(call, ::getpid(), 0, nullptr, 0) != -1 || errno != error)
      return "system call " + std::to_string(call) + " not refused";
  return "";
}

TEST(SignalProgram, GoesByProcessIdWhereProcessHandlesAreRefused) {
  testing_scratch::ScratchDir dir;
  const std::string launcher = std::filesystem::canonical(dir.Root()).string() + "/tastrum";
  std::filesystem::copy_file("/bin/sleep", launcher);
  const pid_t bare = Start(launcher, false);
  const struct {
    const char* what;
    std::vector<long> calls;
    int error;
  } cases[] = {
      {"a kernel before 5.3", {SYS_pidfd_open}, ENOSYS},
      {"a seccomp profile", {SYS_pidfd_open, SYS_pidfd_send_signal}, EPERM},
      {"only the sending refused", {SYS_pidfd_send_signal}, EPERM},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Started by the test process and not in the child below, so that the test can reap it. Each
    // case gets a new one, as a signal still pending from the case before would hide whether this
    // one sent its own.
    const pid_t launcher_pid = Start(launcher, true);
    const std::string failure = testing_child::InChild([&]() -> std::string {
      if (std::string refused = RefuseSystemCalls(c.calls, c.error); !refused.empty())
        return refused;
      const TSignalled signalled = SignalProgram(launcher, SIGUSR1, std::chrono::milliseconds(100));
      if (signalled.Told != std::vector<pid_t>{launcher_pid} ||
          signalled.NotTold != std::vector<pid_t>{bare} || !signalled.Unsure.empty())
        return "told " + std::to_string(signalled.Told.size()) + ", not told " +
               std::to_string(signalled.NotTold.size()) + ", unsure " +
               std::to_string(signalled.Unsure.size());
      return "";
    });
    EXPECT_EQ(failure, "");
    EXPECT_TRUE(Pending(launcher_pid, SIGUSR1));
    EXPECT_EQ(EndSignal(launcher_pid), SIGKILL);
  }
  EXPECT_EQ(EndSignal(bare), SIGKILL);
}

TEST(SignalProgram, ReadsTheStartTimeAfterAnyCommandName) {
  // The state and 18 numbers are fields 3 to 21 of a stat line, after process id and name, so what
  // the cases append next is field 22, the start time.
  const std::string fields = " S 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 ";
  const struct {
    // The name may hold brackets and blanks itself: in "(a) S 1 (b) )" the last closing bracket
    // ends it, and the fields are counted from there.
    std::string stat;
    std::optional<unsigned long long> start;
  } cases[] = {
      {"1234 (tastrum)" + fields + "424242 19 20\n", 424242},
      {"1234 (a) S 1 (b) )" + fields + "777 19\n", 777},
      {"1234 (tastrum)" + fields + "99", 99},
      {"1234 (tastrum)" + fields, std::nullopt},
      {"1234 (tastrum) S 1 2 3\n", std::nullopt},
      {"1234 (tastrum)" + fields + "x 19\n", std::nullopt},
      {"1234 (tastrum)", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(StatStartTime(c.stat), c.start) << c.stat;
  // This process's own, as the system writes it.
  EXPECT_TRUE(StatStartTime(ReadSmallFile("/proc/self/stat")));
}

TEST(SignalProgram, ReadsBlockedAndCaughtSignalsFromTheStatusText) {
  // Signal n is bit n - 1: 0x200 is SIGUSR1, while 0x400 and 0x100 are its neighbours 11 and 9.
  // Blocked or caught is enough; an ignored signal or a missing line gives false.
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

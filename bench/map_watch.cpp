// Times what a person sees on an X display, with both ends measured in this one process: from
// starting a program, or from a click, to its top-level window being mapped. It watches the root
// window for MapNotify (a window manager's frame, or the window itself without one) and sends
// clicks and keys with XTest, so no polling tool adds its own delay.
//
//   map_watch start MAPS -- PROGRAM [ARGS...]
//     Starts PROGRAM and waits until MAPS top-level windows are mapped, then until the program
//     is idle. Prints {"ms": ..., "hwm_kib": ...} and ends the program.
//   map_watch start-any MAPS -- PROGRAM [ARGS...]
//     The same, counting override-redirect windows too: fluxbox maps its frames so.
//   map_watch run -- PROGRAM [ARGS...]
//     Starts PROGRAM with its output thrown away and waits until it ends; needs no display.
//     Prints {"ms": ..., "hwm_kib": ...}. Started from this small process, its peak memory is
//     its own, not that of a large parent it was forked from.
//   map_watch clicks ROUNDS X,Y,PID [X,Y,PID ...]
//     For each round and each target in turn: clicks at (X, Y), waits for a window to be
//     mapped and for PID to be idle, closes the window with Return, waits for it to go and for
//     PID to be idle. Prints one line per click: {"target": i, "ms": ..., "hwm_before_kib": ...,
//     "hwm_after_kib": ...}, PID's peak memory (VmHWM) before the click and with the window
//     shown.
//   map_watch reload ROUNDS MAPS PID
//     For each round: waits for PID to be idle, sends it SIGUSR1 and waits until MAPS top-level
//     windows are mapped again. Prints one line {"ms": ...} per reload.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

double NowMs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

[[noreturn]] void Fail(const std::string& message) {
  std::fprintf(stderr, "map_watch: %s\n", message.c_str());
  std::exit(2);
}

// Nanoseconds the process has run on a CPU, threads included.
long long CpuNs(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/schedstat");
  long long ns = -1;
  in >> ns;
  return ns;
}

long PeakKib(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return -1;
}

// Waits until the process used less than 0.3 ms of CPU in 50 ms, for at most `limit_ms`.
void WaitIdle(pid_t pid, double limit_ms = 10000) {
  const double end = NowMs() + limit_ms;
  long long before = CpuNs(pid);
  while (NowMs() < end) {
    usleep(50 * 1000);
    const long long now = CpuNs(pid);
    if (now < 0 || now - before < 300 * 1000) return;
    before = now;
  }
}

class Watch {
 public:
  explicit Watch(bool any_window = false) : any_window_(any_window) {
    display_ = XOpenDisplay(nullptr);
    if (display_ == nullptr) Fail("cannot open the display");
    int event = 0, error = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(display_, &event, &error, &major, &minor)) Fail("no XTest");
    // The programs started from here must not inherit the connection.
    fcntl(ConnectionNumber(display_), F_SETFD, FD_CLOEXEC);
    root_ = DefaultRootWindow(display_);
    XSelectInput(display_, root_, SubstructureNotifyMask);
    XSync(display_, False);
  }
  ~Watch() { XCloseDisplay(display_); }

  // The next map (Map) or unmap of a top-level window, at the time it was read; nullopt after
  // `limit_ms`.
  struct Change {
    Window window;
    bool mapped;
    double at;
  };
  std::optional<Change> Next(double limit_ms) {
    const double end = NowMs() + limit_ms;
    for (;;) {
      while (XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        const double at = NowMs();
        if (event.type == MapNotify && (any_window_ || !event.xmap.override_redirect) &&
            event.xmap.event == root_) {
          return Change{event.xmap.window, true, at};
        }
        if (event.type == UnmapNotify && event.xunmap.event == root_) {
          return Change{event.xunmap.window, false, at};
        }
        if (event.type == DestroyNotify && event.xdestroywindow.event == root_) {
          return Change{event.xdestroywindow.window, false, at};
        }
      }
      const double left = end - NowMs();
      if (left <= 0) return std::nullopt;
      pollfd fd{ConnectionNumber(display_), POLLIN, 0};
      poll(&fd, 1, int(left) + 1);
    }
  }

  Window WaitMapped(double limit_ms, const char* what) {
    for (;;) {
      const std::optional<Change> change = Next(limit_ms);
      if (!change) Fail(std::string("timed out waiting for ") + what);
      if (change->mapped) {
        last_map_ = change->at;
        return change->window;
      }
    }
  }

  void WaitGone(Window window, double limit_ms) {
    const double end = NowMs() + limit_ms;
    for (;;) {
      const std::optional<Change> change = Next(end - NowMs());
      if (!change) Fail("timed out waiting for the box to close");
      if (!change->mapped && change->window == window) return;
    }
  }

  void MovePointer(int x, int y) {
    XTestFakeMotionEvent(display_, -1, x, y, CurrentTime);
    XSync(display_, False);
  }
  void Click() {
    XTestFakeButtonEvent(display_, 1, True, CurrentTime);
    XTestFakeButtonEvent(display_, 1, False, CurrentTime);
    XFlush(display_);
  }
  void Key(KeySym key) {
    const KeyCode code = XKeysymToKeycode(display_, key);
    XTestFakeKeyEvent(display_, code, True, CurrentTime);
    XTestFakeKeyEvent(display_, code, False, CurrentTime);
    XFlush(display_);
  }

  double last_map() const { return last_map_; }

 private:
  bool any_window_ = false;
  Display* display_ = nullptr;
  Window root_ = 0;
  double last_map_ = 0;
};

int Start(int maps, char** program, bool any_window) {
  Watch watch(any_window);
  const double started = NowMs();
  const pid_t pid = fork();
  if (pid < 0) Fail("fork");
  if (pid == 0) {
    setpgid(0, 0);
    execv(program[0], program);
    _exit(127);
  }
  for (int i = 0; i < maps; ++i) watch.WaitMapped(30000, "the windows of the start");
  const double ms = watch.last_map() - started;
  WaitIdle(pid);
  const long hwm = PeakKib(pid);
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  std::printf("{\"ms\": %.3f, \"hwm_kib\": %ld}\n", ms, hwm);
  return 0;
}

int Run(char** program) {
  const double started = NowMs();
  const pid_t pid = fork();
  if (pid < 0) Fail("fork");
  if (pid == 0) {
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    execv(program[0], program);
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) Fail("wait4");
  const double ms = NowMs() - started;
  if (WIFEXITED(status) && WEXITSTATUS(status) == 127)
    Fail("cannot run " + std::string(program[0]));
  std::printf("{\"ms\": %.3f, \"hwm_kib\": %ld}\n", ms, usage.ru_maxrss);
  return 0;
}

struct Target {
  int x, y;
  pid_t pid;
};

int Clicks(int rounds, const std::vector<Target>& targets) {
  Watch watch;
  for (int round = 0; round < rounds; ++round) {
    for (std::size_t i = 0; i < targets.size(); ++i) {
      const Target& target = targets[i];
      WaitIdle(target.pid);
      const long before = PeakKib(target.pid);
      watch.MovePointer(target.x, target.y);
      const double clicked = NowMs();
      watch.Click();
      const Window box = watch.WaitMapped(60000, "the box");
      const double ms = watch.last_map() - clicked;
      // Once the box is drawn and the program is idle: its peak with the box shown.
      WaitIdle(target.pid);
      const long after = PeakKib(target.pid);
      std::printf(
          "{\"target\": %zu, \"ms\": %.3f, \"hwm_before_kib\": %ld, "
          "\"hwm_after_kib\": %ld}\n",
          i, ms, before, after);
      std::fflush(stdout);
      // The box takes the focus; Return presses its default button.
      watch.Key(XK_Return);
      watch.WaitGone(box, 30000);
    }
  }
  for (const Target& target : targets) WaitIdle(target.pid);
  return 0;
}

int Reloads(int rounds, int maps, pid_t pid) {
  Watch watch;
  for (int round = 0; round < rounds; ++round) {
    WaitIdle(pid);
    const double signalled = NowMs();
    if (kill(pid, SIGUSR1) != 0) Fail("the program is gone");
    for (int i = 0; i < maps; ++i) watch.WaitMapped(30000, "the windows of the reload");
    std::printf("{\"ms\": %.3f}\n", watch.last_map() - signalled);
    std::fflush(stdout);
  }
  WaitIdle(pid);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const bool any = argc >= 2 && std::strcmp(argv[1], "start-any") == 0;
  if (argc >= 5 && (any || std::strcmp(argv[1], "start") == 0) && std::strcmp(argv[3], "--") == 0) {
    return Start(std::atoi(argv[2]), argv + 4, any);
  }
  if (argc >= 4 && std::strcmp(argv[1], "run") == 0 && std::strcmp(argv[2], "--") == 0) {
    return Run(argv + 3);
  }
  if (argc >= 4 && std::strcmp(argv[1], "clicks") == 0) {
    std::vector<Target> targets;
    for (int i = 3; i < argc; ++i) {
      Target t{};
      if (std::sscanf(argv[i], "%d,%d,%d", &t.x, &t.y, &t.pid) != 3) Fail("bad target");
      targets.push_back(t);
    }
    return Clicks(std::atoi(argv[2]), targets);
  }
  if (argc == 5 && std::strcmp(argv[1], "reload") == 0) {
    return Reloads(std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]));
  }
  std::fprintf(stderr,
               "usage: map_watch start MAPS -- PROGRAM [ARGS...]\n"
               "       map_watch start-any MAPS -- PROGRAM [ARGS...]\n"
               "       map_watch run -- PROGRAM [ARGS...]\n"
               "       map_watch clicks ROUNDS X,Y,PID [X,Y,PID ...]\n"
               "       map_watch reload ROUNDS MAPS PID\n");
  return 2;
}

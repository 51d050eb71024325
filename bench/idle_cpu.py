#!/usr/bin/python3
"""CPU time and X traffic of an idle launcher on a private X server (Xvfb with openbox).

Runs side by side on one display, for the same span:

- the launcher with default settings (no settings file): pinning on, a tick every second;
- the launcher with pinning off, which never wakes up;
- for comparison, a bare GTK 3 window with a one-second timer that does nothing (the timer
  calls getpid, so no Python runs while it ticks): what any GTK 3 program waking once a second
  costs on this machine. Without a session bus it keeps the accessibility bridge off, as the
  launcher does there (see bench/ref_common.h).

For each it reads, once the windows have been up a while:

- CPU time: the first field of /proc/PID/schedstat (nanoseconds on a CPU, user and kernel);
- wake-ups: the third field (times the process was put on a CPU);
- writes: write system calls (syscw of /proc/PID/io). Every request that reaches the X server
  goes out in one, and an idle launcher has nothing else to write.

Run from the repository after building:

    /usr/bin/python3 bench/idle_cpu.py [build/tastrum] [seconds, default 60]
"""
import contextlib
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tests" / "e2e"))
from xharness import ProgramRun, XvfbDisplay, wait_until  # noqa: E402
from xharness.procs import spawn, stop  # noqa: E402

SETTLE = 3.0  # seconds after the windows are shown, so that start-up work is over

PINNED = "launcher, pinning on (default settings)"
BARE_LABEL = "bare GTK 3 window with a 1 s timer"
LAUNCHERS = {
    PINNED: (None, "Tastrum (B1)"),
    "launcher, pinning off (FixedPosition=0)": (b"[Programm]\nName=Ruhend\nFixedPosition=0\n",
                                                "Ruhend"),
}

BARE_TIMER = """
import ctypes
import os
if "DBUS_SESSION_BUS_ADDRESS" not in os.environ and "AT_SPI_BUS_ADDRESS" not in os.environ:
    os.environ.setdefault("NO_AT_BRIDGE", "1")
gtk = ctypes.CDLL("libgtk-3.so.0")
libc = ctypes.CDLL(None)
gtk.gtk_init(None, None)
gtk.gtk_window_new.restype = ctypes.c_void_p
window = ctypes.c_void_p(gtk.gtk_window_new(0))
gtk.gtk_window_set_title(window, b"Leerlauf")
gtk.gtk_widget_show(window)
gtk.g_timeout_add(1000, libc.getpid, None)
gtk.gtk_main()
"""


def counters(pid: int) -> tuple[int, int, int]:
    """(ns on CPU, wake-ups, write calls) of a process."""
    ns, _, wakeups = (int(v) for v in Path(f"/proc/{pid}/schedstat").read_text().split()[:3])
    io = dict(line.split(": ") for line in Path(f"/proc/{pid}/io").read_text().splitlines())
    return ns, wakeups, int(io["syscw"])


def measure(binary: str, seconds: float) -> tuple[float, dict[str, tuple[int, int, int]]]:
    """Seconds measured and, for each label, (ns on CPU, wake-ups, write calls) in that span."""
    with contextlib.ExitStack() as stack:
        display = stack.enter_context(XvfbDisplay())
        pids, titles = {}, []
        for label, (config, title) in LAUNCHERS.items():
            pids[label] = stack.enter_context(ProgramRun(display.env, config, binary=binary)).pid
            titles.append(title)
        assert display.workdir is not None
        bare = spawn([sys.executable, "-c", BARE_TIMER], display.env,
                     display.workdir / "bare-timer.log")
        stack.callback(stop, bare)
        pids[BARE_LABEL] = bare.pid
        for title in titles + ["Leerlauf"]:
            window = display.wait_for_window(title, timeout=20)
            wait_until(lambda: display.is_viewable(window), 20, what=f"{title} shown")
        time.sleep(SETTLE)
        before = {label: counters(pid) for label, pid in pids.items()}
        started = time.monotonic()
        time.sleep(seconds)
        elapsed = time.monotonic() - started
        after = {label: counters(pid) for label, pid in pids.items()}
    return elapsed, {label: tuple(a - b for a, b in zip(after[label], before[label]))
                     for label in pids}


def main() -> None:
    binary = sys.argv[1] if len(sys.argv) > 1 else "build/tastrum"
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 60.0
    elapsed, used = measure(str(Path(binary).resolve()), seconds)
    per_minute = 60.0 / elapsed
    print(f"idle for {elapsed:.1f} s on Xvfb 1920x1080 with openbox; per minute:")
    for label, (ns, wakeups, writes) in used.items():
        print(f"  {label}: CPU {ns / 1e6 * per_minute:.1f} ms, "
              f"wake-ups {wakeups * per_minute:.0f}, writes {writes * per_minute:.0f}")


if __name__ == "__main__":
    main()

#!/usr/bin/python3
"""How often the reload signal ends the launcher, and what 300 reloads leave with the window
manager, for one build (the folder that holds tastrum and tastrum-check):

    bench/reload_deaths.py build [checkcheck,startcheck,every20,reloads300]

Prints, on Xvfb with openbox:
- check;check: two `tastrum-check --reload` back to back on a running launcher, 10 starts;
- start + check at once: a start and at once `tastrum-check --reload`, 20 starts;
- 200 signals 20 ms apart on a running launcher, 5 starts;
- 300 reloads, each signal once the handler is in place (so that a build in which the signal
  can end the launcher lives through them), then the windows in _NET_CLIENT_LIST that no longer
  exist, and whether a fresh start maps its bar.
A launcher counts as dead when it has ended half a second after its bar is seen, or 5 s after
the signals.
"""

from __future__ import annotations

import os
import shutil
import signal
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tests" / "e2e"))
from xharness import ProgramRun, XvfbDisplay, run_check, settings, wait_until  # noqa: E402

ONE_BAR = settings("""
    [Programm]
    AlleBildschirme=0
    ButtonAnzahl=1
""")


def caught(pid: int) -> bool:
    try:
        with open(f"/proc/{pid}/status", encoding="ascii") as status:
            line = next(l for l in status if l.startswith("SigCgt:"))
        return bool(int(line.split()[1], 16) & 1 << (signal.SIGUSR1 - 1))
    except (OSError, StopIteration):
        return False


def lives(display: XvfbDisplay, program: ProgramRun) -> bool:
    end = time.monotonic() + 5.0
    while time.monotonic() < end and program.returncode is None:
        if display.find_windows("Tastrum"):
            time.sleep(0.5)  # a signal that is still pending lands
            break
        time.sleep(0.05)
    return program.returncode is None


def main() -> None:
    build = Path(sys.argv[1]).resolve()
    which = sys.argv[2].split(",") if len(sys.argv) > 2 else [
        "checkcheck", "startcheck", "every20", "reloads300"]
    launcher, check = str(build / "tastrum"), build / "tastrum-check"
    with XvfbDisplay() as display:
        def run() -> ProgramRun:
            return ProgramRun(display.env, ONE_BAR, binary=launcher)

        def reload_by_check(program: ProgramRun) -> None:
            copy = program.dir / "tastrum-check"
            if not copy.exists():
                shutil.copy2(check, copy)
            run_check(["--reload"], program.dir, binary=copy)

        if "checkcheck" in which:
            dead = 0
            for _ in range(10):
                with run() as program:
                    display.wait_for_window("Tastrum")
                    wait_until(lambda: caught(program.pid), 5.0)
                    reload_by_check(program)
                    reload_by_check(program)
                    dead += not lives(display, program)
            print(f"check;check: {dead} of 10 died", flush=True)
        if "startcheck" in which:
            dead = 0
            for _ in range(20):
                with run() as program:
                    reload_by_check(program)
                    dead += not lives(display, program)
            print(f"start + check at once: {dead} of 20 died", flush=True)
        if "every20" in which:
            dead, after = 0, []
            for _ in range(5):
                with run() as program:
                    display.wait_for_window("Tastrum")
                    wait_until(lambda: caught(program.pid), 5.0)
                    for sent in range(1, 201):
                        os.kill(program.pid, signal.SIGUSR1)
                        time.sleep(0.02)
                        if program.returncode is not None:
                            break
                    if not lives(display, program):
                        dead += 1
                        after.append(sent)
            print(f"200 signals 20 ms apart: {dead} of 5 died (after signal {after})", flush=True)
        if "reloads300" in which:
            with run() as program:
                display.wait_for_window("Tastrum")
                for _ in range(300):
                    wait_until(lambda: caught(program.pid) or program.returncode is not None,
                               10.0)
                    if program.returncode is not None:
                        break
                    os.kill(program.pid, signal.SIGUSR1)
                    time.sleep(0.1)
                lives(display, program)
                clients = display.client_list()
                gone = [f"{w:#x}" for w in clients if not display.exists(w)]
                print(f"300 reloads: exit status {program.returncode}; _NET_CLIENT_LIST holds "
                      f"{len(clients)} windows, {len(gone)} that no longer exist {gone}",
                      flush=True)
            with run():
                try:
                    display.wait_for_window("Tastrum")
                    print("a fresh start after them: its bar mapped")
                except AssertionError as error:
                    print(f"a fresh start after them: no bar ({error})")


if __name__ == "__main__":
    main()

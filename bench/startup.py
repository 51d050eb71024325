#!/usr/bin/python3
"""Start-up time and peak memory of the launcher on a private X server with openbox.

Start-up time: from starting the program to its first bar being viewable. Peak memory: VmHWM
of the process once the bar is shown. Run from the repository after building:

    /usr/bin/python3 bench/startup.py [build/tastrum] [runs]
"""
import os
import statistics
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tests" / "e2e"))
import xharness as xenv  # noqa: E402

SETTINGS = {
    "default settings (no file)": None,
    "20 text buttons": b"[Programm]\nButtonAnzahl=20\n",
}


def peak_memory_kib(pid: int) -> int:
    for line in Path(f"/proc/{pid}/status").read_text().splitlines():
        if line.startswith("VmHWM:"):
            return int(line.split()[1])
    return 0


def measure(display: xenv.XvfbDisplay, config: bytes | None) -> tuple[float, int]:
    with xenv.ProgramRun(display.env, config) as run:
        started = time.monotonic()
        window = display.wait_for_window("Tastrum (B1)", timeout=20)
        xenv.wait_until(lambda: display.is_viewable(window), timeout=20, what="first bar shown")
        elapsed = time.monotonic() - started
        return elapsed, peak_memory_kib(run.pid)


def main() -> None:
    binary = sys.argv[1] if len(sys.argv) > 1 else "build/tastrum"
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 10
    os.environ["TASTRUM_BINARY"] = str(Path(binary).resolve())
    with xenv.XvfbDisplay() as display:
        for label, config in SETTINGS.items():
            measure(display, config)  # warm the file cache
            results = [measure(display, config) for _ in range(runs)]
            times = sorted(r[0] * 1000 for r in results)
            memory = max(r[1] for r in results)
            print(f"{label}: start-up median {statistics.median(times):.0f} ms "
                  f"(min {times[0]:.0f}, max {times[-1]:.0f}, {runs} runs); "
                  f"peak memory {memory / 1024:.1f} MiB")


if __name__ == "__main__":
    main()

"""A running program's use of the system, read from /proc: descriptors, memory and children."""

from __future__ import annotations

import dataclasses
import os

from .procs import proc_stat


@dataclasses.dataclass(frozen=True)
class Child:
    pid: int
    state: str  # "Z" for a zombie: ended, not yet reaped
    name: str


@dataclasses.dataclass(frozen=True)
class Vitals:
    rss_kib: int  # resident memory, VmRSS
    peak_kib: int  # the most resident memory so far, VmHWM
    children: tuple[Child, ...]
    fd_targets: tuple[str, ...]  # "descriptor:target" of each open descriptor, sorted

    @property
    def fds(self) -> int:
        """Open descriptors."""
        return len(self.fd_targets)

    def opened_since(self, earlier: Vitals) -> set[str]:
        """Descriptors other than sockets open now that were not open then. Sockets are the
        toolkit's own (X, the accessibility bridge) and come and go as it likes; what a click
        could leave behind are pipes, process descriptors and files."""
        return {t for t in set(self.fd_targets) - set(earlier.fd_targets)
                if ":socket:" not in t}

    @property
    def zombies(self) -> tuple[Child, ...]:
        return tuple(c for c in self.children if c.state == "Z")

    def __str__(self) -> str:
        return (f"{self.fds} descriptors, VmRSS {self.rss_kib / 1024:.1f} MiB, "
                f"{len(self.children)} children ({len(self.zombies)} zombies)")


def vitals(pid: int) -> Vitals:
    """Descriptors, resident memory and children of a running process."""
    targets = []
    for fd in os.listdir(f"/proc/{pid}/fd"):
        try:
            targets.append(f"{fd}:{os.readlink(f'/proc/{pid}/fd/{fd}')}")
        except OSError:
            pass  # closed meanwhile
    rss = peak = 0
    with open(f"/proc/{pid}/status", encoding="ascii", errors="replace") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                rss = int(line.split()[1])
            elif line.startswith("VmHWM:"):
                peak = int(line.split()[1])
    return Vitals(rss, peak, tuple(children(pid)), tuple(sorted(targets)))


def idle(pid: int, reference: Vitals) -> Vitals | None:
    """The vitals of a process that holds no descriptor it did not hold at reference (sockets
    aside, see Vitals.opened_since) and has no child; None while it does."""
    now = vitals(pid)
    return now if not now.opened_since(reference) and not now.children else None


def children(pid: int) -> list[Child]:
    """The processes whose parent is pid, zombies included."""
    found = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            stat = proc_stat(int(entry))  # None: gone meanwhile
            if stat is not None and stat.ppid == pid:
                found.append(Child(int(entry), stat.state, stat.name))
    return found


def maps_library(pid: int, name: str) -> bool:
    """True when a shared library whose file name contains name is mapped into the process."""
    try:
        with open(f"/proc/{pid}/maps", encoding="utf-8", errors="replace") as maps:
            return any(name in line.rsplit("/", 1)[-1] for line in maps if "/" in line)
    except OSError:
        return False

"""A running program's use of the system, read from /proc: descriptors, memory and children."""

from __future__ import annotations

import dataclasses
import os


@dataclasses.dataclass(frozen=True)
class Child:
    pid: int
    state: str  # "Z" for a zombie: ended, not yet reaped
    name: str


@dataclasses.dataclass(frozen=True)
class Vitals:
    fds: int  # open descriptors
    rss_kib: int  # resident memory, VmRSS
    children: tuple[Child, ...]
    fd_targets: tuple[str, ...] = dataclasses.field(default=(), compare=False)  # for messages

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
    fds = len(targets)
    rss = 0
    with open(f"/proc/{pid}/status", encoding="ascii", errors="replace") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                rss = int(line.split()[1])
    return Vitals(fds, rss, tuple(children(pid)), tuple(sorted(targets)))


def children(pid: int) -> list[Child]:
    """The processes whose parent is pid, zombies included."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat", "rb") as f:
                text = f.read().decode("ascii", "replace")
        except OSError:
            continue  # gone meanwhile
        name = text[text.find("(") + 1:text.rfind(")")]
        fields = text[text.rfind(")") + 2:].split()
        if int(fields[1]) == pid:
            found.append(Child(int(entry), fields[0], name))
    return found


def maps_library(pid: int, name: str) -> bool:
    """True when a shared library whose file name contains name is mapped into the process."""
    try:
        with open(f"/proc/{pid}/maps", encoding="utf-8", errors="replace") as maps:
            return any(name in line.rsplit("/", 1)[-1] for line in maps if "/" in line)
    except OSError:
        return False

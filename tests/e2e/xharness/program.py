"""The program under test, run as a copy in a fresh directory with its settings beside it."""

from __future__ import annotations

import dataclasses
import os
import pwd
import shlex
import shutil
import subprocess
import tempfile
import textwrap
import time
from pathlib import Path
from typing import Mapping, Sequence

from .procs import SetupError, spawn, stop, tail, wait_for_exit, wait_until

# Passed as ProgramRun(config=...) to put a directory where the settings file would be.
CONFIG_AS_DIRECTORY = object()


@dataclasses.dataclass(frozen=True)
class SparseConfig:
    """Passed as ProgramRun(config=...): a settings file of `head`, NUL bytes up to `size`, then
    `tail`. The NUL bytes take no disk space, as after `truncate -s`."""
    head: bytes
    size: int
    tail: bytes = b""

    def write(self, path: Path) -> None:
        path.write_bytes(self.head)
        os.truncate(path, self.size)
        with open(path, "ab") as file:
            file.write(self.tail)

# What AddressSanitizer, LeakSanitizer and UndefinedBehaviorSanitizer write to standard error.
SANITIZER_MARKS = ("ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:")
LSAN_SUPPRESSIONS = Path(__file__).resolve().parents[2] / "sanitizers" / "lsan.supp"


def settings(text: str) -> bytes:
    """Settings file contents written indented in a test: the common indent and the leading
    blank lines taken off."""
    return textwrap.dedent(text).lstrip().encode()


def button_sections(commands: Sequence[tuple[str | None, int]]) -> str:
    """[ButtonN] sections for (exec or None for the default, BefehlsAusgabeAnzeigen)."""
    lines = []
    for i, (command, show) in enumerate(commands, 1):
        lines.append(f"[Button{i}]")
        if command is not None:
            lines.append(f"exec={command}")
        lines.append(f"BefehlsAusgabeAnzeigen={show}")
    return "\n".join(lines) + "\n"


# A command that says it has started (the file "started" in the program's folder) and runs until
# the test makes the file "release" there: a click that the test ends when it wants.
HELD_COMMAND = 'sh -c "touch started; while [ ! -e release ]; do sleep 0.05; done"'


def text_button_center(x: int, y: int, width: int, slot: int) -> tuple[int, int]:
    """The middle of text button `slot` (from 1) of a bar whose client area has its corner at
    (x, y) and is `width` wide: the buttons are 10 pixels in, 25 high and 30 apart."""
    return x + 10 + (width - 20) // 2, y + 30 * slot - 20 + 12


def helper_program(name: str) -> str:
    """The path of one of the tests' helper programs (tests/helpers), as built beside the program
    under test: $TASTRUM_HELPER_DIR, else tests/helpers in the program's build folder."""
    folder = os.environ.get("TASTRUM_HELPER_DIR") or str(
        Path(os.environ.get("TASTRUM_BINARY", "")).parent / "tests" / "helpers")
    return str(Path(folder) / name)


def click_command(*args: object) -> str:
    """The command line of the helper click_command with these arguments. It appends its pid
    and the descriptors it was started with to "records" in its working folder, then acts as
    the arguments say (tests/helpers/click_command.cpp)."""
    return shlex.join([helper_program("click_command"), "records", *map(str, args)])


def sanitizer_env(env: Mapping[str, str]) -> dict[str, str]:
    """env with the sanitizers' options, where not given: leaks inside the toolkit's libraries
    suppressed, full reports, and undefined behaviour ending the program."""
    env = dict(env)
    env.setdefault("LSAN_OPTIONS", f"suppressions={LSAN_SUPPRESSIONS}:print_suppressions=0")
    env.setdefault("UBSAN_OPTIONS", "print_stacktrace=1:halt_on_error=1")
    return env


def sanitizer_report(stderr: str) -> str | None:
    """The first sanitizer report in a program's error output, or None."""
    starts = [i for i in (stderr.find(mark) for mark in SANITIZER_MARKS) if i >= 0]
    if not starts:
        return None
    start = stderr.rfind("\n", 0, min(starts)) + 1
    return stderr[start:start + 6000]


class ProgramRun:
    """Runs a copy of the program in a fresh directory, with a settings file beside it.

    config: bytes for tastrum.cfg, a SparseConfig, CONFIG_AS_DIRECTORY for a directory of that
    name, or None for no settings file. files: extra files by path relative to the program's directory (pictures);
    fifos: named pipes to make there, by the same kind of path.
    cwd: working directory (default: the program's directory). binary: default $TASTRUM_BINARY.
    name: the copy's file name; folder: the name of its directory (spaces, UTF-8 allowed), or a
    path of folders, such as lib/tastrum for an install's layout.
    via_symlink: start it through a symbolic link in another directory.
    wrapper: a command line put in front of the program, such as valgrind and its options.
    closed: standard descriptors (0, 1, 2) that the program finds closed at its start.
    user: the user it runs as (its folder is given to that user), where not as we.

    A program built with the sanitizers is checked when the run is closed: a report of theirs in
    its error output fails the test. Leaks are only found when the program ends by itself.
    """

    CONFIG_NAME = "tastrum.cfg"

    def __init__(self, env: Mapping[str, str], config: bytes | object | None, *,
                 files: Mapping[str, bytes] | None = None, fifos: Sequence[str] = (),
                 cwd: str | Path | None = None,
                 binary: str | Path | None = None, name: str = "tastrum", folder: str = "app",
                 via_symlink: bool = False, wrapper: Sequence[str] = (),
                 closed: Sequence[int] = (), user: str | None = None) -> None:
        self._env = sanitizer_env(env)
        self._config = config
        self._files = dict(files or {})
        self._fifos = tuple(fifos)
        self._cwd = cwd
        self._binary = binary
        self._name = name
        self._folder = folder
        self._via_symlink = via_symlink
        self._wrapper = list(wrapper)
        self._closed = tuple(closed)
        self._user = user
        self.dir: Path = Path()  # the program's directory
        self.popen: subprocess.Popen | None = None
        self._root: Path | None = None

    @property
    def pid(self) -> int:
        assert self.popen is not None, "the program was not started"
        return self.popen.pid

    @property
    def returncode(self) -> int | None:
        """Exit status once ended (negative: killed by that signal), else None."""
        return None if self.popen is None else self.popen.poll()

    def __enter__(self) -> ProgramRun:
        try:
            self._start()
        except BaseException:
            self._close()
            raise
        return self

    def __exit__(self, *exc: object) -> None:
        self._close()

    def _start(self) -> None:
        binary = self._binary or os.environ.get("TASTRUM_BINARY")
        if not binary or not os.path.isfile(binary):
            raise SetupError(f"program under test not found: TASTRUM_BINARY={binary!r}")
        self._root = Path(tempfile.mkdtemp(prefix="tastrum-run-"))
        self.dir = self._root / self._folder
        self.dir.mkdir(parents=True)
        program = self.dir / self._name
        shutil.copy2(binary, program)
        config_path = self.dir / self.CONFIG_NAME
        if self._config is CONFIG_AS_DIRECTORY:
            config_path.mkdir()
        elif isinstance(self._config, (bytes, bytearray)):
            config_path.write_bytes(self._config)
        elif isinstance(self._config, SparseConfig):
            self._config.write(config_path)
        elif self._config is not None:
            raise TypeError("config must be bytes, a SparseConfig, CONFIG_AS_DIRECTORY or None")
        for rel, data in self._files.items():
            path = self.dir / rel
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_bytes(data)
        for rel in self._fifos:
            path = self.dir / rel
            path.parent.mkdir(parents=True, exist_ok=True)
            os.mkfifo(path)
        start = program
        if self._via_symlink:
            (self._root / "link").mkdir()
            start = self._root / "link" / self._name
            start.symlink_to(program)
        if self._user is not None:
            entry = pwd.getpwnam(self._user)
            for folder, _, names in os.walk(self._root):
                for path in [folder, *(os.path.join(folder, name) for name in names)]:
                    os.chown(path, entry.pw_uid, entry.pw_gid, follow_symlinks=False)
        cwd = Path(self._cwd) if self._cwd is not None else self.dir
        self.popen = spawn([*self._wrapper, str(start)], self._env, self._root / "stderr.txt",
                           cwd=cwd, stdout_path=self._root / "stdout.txt", closed=self._closed,
                           user=self._user)

    def _close(self) -> None:
        report = None
        try:
            stop(self.popen)
            report = sanitizer_report(self.stderr())
        finally:
            if self._root is not None:
                shutil.rmtree(self._root, ignore_errors=True)
        if report is not None:
            raise AssertionError(f"the program under test reported an error:\n{report}")

    def stop(self) -> int | None:
        """Ends the program (SIGTERM, then SIGKILL) and what it started; returns its status."""
        stop(self.popen)
        return self.returncode

    def wait_exit(self, timeout: float = 10.0) -> int:
        """Waits for the program to end by itself and returns its exit status."""
        assert self.popen is not None
        return wait_for_exit(self.popen, timeout, f"program {self._name}")

    def assert_running(self) -> None:
        """Fails with the program's error output when it has ended."""
        if self.returncode is not None:
            raise AssertionError(f"program ended with status {self.returncode}; "
                                 f"stderr: {self.stderr()[-1500:]!r}")

    def write_calls(self) -> int:
        """Write system calls made so far (syscw of /proc/PID/io).

        Every request that reaches the X server goes out in one; without an accessibility bus
        the launcher writes nothing else, so an unchanged count means nothing was sent.
        """
        for line in Path(f"/proc/{self.pid}/io").read_text().splitlines():
            if line.startswith("syscw:"):
                return int(line.split()[1])
        raise AssertionError(f"no syscw in /proc/{self.pid}/io")

    def wait_quiet(self, quiet: float, timeout: float = 10.0) -> None:
        """Waits until the program has written nothing for `quiet` seconds.

        A program that sends something on every tick of a one-second timer never gets there
        with `quiet` above the interval.
        """
        last = [self.write_calls(), time.monotonic()]

        def quiet_long_enough() -> bool:
            self.assert_running()
            count, now = self.write_calls(), time.monotonic()
            if count != last[0]:
                last[:] = [count, now]
            return now - last[1] >= quiet

        wait_until(quiet_long_enough, timeout, 0.05, f"{quiet:g} s without a write",
                   seen=lambda: f"{self.write_calls()} writes, the last "
                                f"{time.monotonic() - last[1]:.2f} s ago")

    def stderr(self) -> str:
        return tail(self._root / "stderr.txt", 1 << 20) if self._root else ""


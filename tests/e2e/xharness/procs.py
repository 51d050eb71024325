"""Waiting with a time limit, running X tools, and the processes that a test starts.

Every process is started in a session of its own and ended by pid, with whatever it started, so a
test never touches a process that it did not start.
"""

from __future__ import annotations

import contextlib
import ctypes
import os
import pwd
import select
import shlex
import shutil
import signal
import subprocess
import tempfile
import time
from pathlib import Path
from typing import Any, Callable, Iterable, Mapping, NamedTuple, Sequence

TOOL_TIMEOUT = 10.0  # seconds for one X tool call
START_TIMEOUT = 20.0  # seconds for a server, window manager or bus to come up
STOP_GRACE = 3.0  # seconds between SIGTERM and SIGKILL


class ToolError(RuntimeError):
    """An external command failed or did not finish in time."""


class SetupError(RuntimeError):
    """A server, window manager, bus or the program could not be started."""



# ---------------------------------------------------------------------------------------------
# Waiting and commands


def wait_until(
    predicate: Callable[[], Any],
    timeout: float = 10.0,
    interval: float = 0.05,
    what: str = "the condition",
    seen: Callable[[], Any] | None = None,
) -> Any:
    """Polls predicate until it returns a truthy value, and returns that value.

    A ToolError from the predicate counts as "not yet" (windows come and go while polled).
    On timeout raises AssertionError naming `what` and the last state: seen() when given,
    else the predicate's last result or error.
    """
    deadline = time.monotonic() + timeout
    last: Any = None
    while True:
        try:
            last = predicate()
            if last:
                return last
        except ToolError as error:
            last = error
        if time.monotonic() >= deadline:
            break
        time.sleep(interval)
    if seen is not None:
        try:
            last = seen()
        except ToolError as error:
            last = error
    raise AssertionError(f"timed out after {timeout:g} s waiting for {what}; last seen: {last!r}")


def assert_holds(
    predicate: Callable[[], Any],
    duration: float,
    interval: float = 0.1,
    what: str = "the condition",
    seen: Callable[[], Any] | None = None,
) -> None:
    """Polls predicate for `duration` seconds and fails as soon as it is not true.

    For what must NOT happen (a bar that must stay where it was put): the duration is the time
    in which it would have happened. A ToolError from the predicate counts as a failure.
    """
    deadline = time.monotonic() + duration
    while True:
        try:
            ok = predicate()
        except ToolError as error:
            ok, last = False, error
        else:
            last = seen() if seen is not None and not ok else ok
        if not ok:
            raise AssertionError(f"{what} stopped holding; seen: {last!r}")
        if time.monotonic() >= deadline:
            return
        time.sleep(interval)


def run_tool(
    args: Sequence[str],
    env: Mapping[str, str] | None = None,
    timeout: float = TOOL_TIMEOUT,
    check: bool = True,
    ok_codes: Iterable[int] = (0,),
    cwd: str | Path | None = None,
    closed: Sequence[int] = (),
) -> subprocess.CompletedProcess:
    """Runs a command to its end with a time limit; output as text. Raises ToolError on failure.

    closed: standard descriptors that the command finds closed (its output there is lost)."""
    try:
        result = subprocess.run(
            list(args), env=dict(env) if env is not None else None, stdin=subprocess.DEVNULL,
            capture_output=True, timeout=timeout, text=True, errors="replace", cwd=cwd,
            preexec_fn=(lambda: [os.close(fd) for fd in closed]) if closed else None)
    except subprocess.TimeoutExpired as error:
        raise ToolError(f"{quote(args)} did not finish within {timeout:g} s") from error
    except OSError as error:
        raise ToolError(f"{quote(args)} could not be started: {error}") from error
    if check and result.returncode not in tuple(ok_codes):
        raise ToolError(f"{quote(args)} exited with {result.returncode}: "
                        f"{(result.stderr or result.stdout).strip()[-500:]}")
    return result


def wait_for_exit(popen: subprocess.Popen, timeout: float, what: str = "the process") -> int:
    """Waits for a child process to end and returns its exit status (negative: killed by signal)."""
    try:
        return popen.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        raise AssertionError(
            f"{what} (pid {popen.pid}) still running after {timeout:g} s") from None


def quote(args: Sequence[str]) -> str:
    return shlex.join(list(args))


# ---------------------------------------------------------------------------------------------
# Processes: started by us, ended by pid

_libc = None


def _die_with_parent(closed: Sequence[int] = ()) -> None:
    # Runs in the child between fork and exec: a test runner killed hard takes its servers along.
    if _libc is not None:
        _libc.prctl(1, signal.SIGTERM)  # PR_SET_PDEATHSIG
    # Standard descriptors that the program is to find closed, as some launchers leave them.
    for fd in closed:
        os.close(fd)


def spawn(args: Sequence[str], env: Mapping[str, str], log: Path, cwd: str | Path | None = None,
           pass_fds: Sequence[int] = (), stdout_path: Path | None = None,
           closed: Sequence[int] = (), user: str | None = None) -> subprocess.Popen:
    """Starts a process in a session of its own; as that user (and only its group) when given."""
    global _libc
    if _libc is None:
        _libc = ctypes.CDLL(None, use_errno=True)
    with open(log, "ab") as err, open(stdout_path or log, "ab") as out:
        try:
            return subprocess.Popen(
                list(args), env=dict(env), cwd=cwd, stdin=subprocess.DEVNULL, stdout=out,
                stderr=err, pass_fds=tuple(pass_fds), start_new_session=True,
                preexec_fn=lambda: _die_with_parent(closed),
                **({} if user is None else {"user": user, "group": group_of(user),
                                            "extra_groups": []}))
        except OSError as error:
            raise SetupError(f"cannot start {quote(args)}: {error}") from error


def group_of(user: str) -> int:
    """The user's own group."""
    return pwd.getpwnam(user).pw_gid


class ProcStat(NamedTuple):
    ppid: int
    state: str  # "Z" for a zombie
    session: int
    start_time: int
    name: str


def proc_stat(pid: int) -> ProcStat | None:
    """Parent, state, session id, start time and name of a process, or None when it is gone."""
    try:
        with open(f"/proc/{pid}/stat", "rb") as f:
            text = f.read().decode("ascii", "replace")
    except OSError:
        return None
    # The name may hold blanks and parentheses; the fields start after its last ")".
    name = text[text.find("(") + 1:text.rfind(")")]
    fields = text[text.rfind(")") + 2:].split()
    return ProcStat(int(fields[1]), fields[0], int(fields[3]), int(fields[19]), name)


def _descendants(pid: int, tree_too: bool) -> list[tuple[int, int]]:
    """(pid, start time) of the processes that pid started, to be ended in this order.

    Our children lead their own sessions, so whatever they started (also a double-forked D-Bus
    service, or a command left behind by a program that has ended) is found by its session id; the
    kernel does not reuse a pid while a session of that id exists. With tree_too (only while pid is
    not yet reaped) the process tree is added, children before parents.
    """
    children: dict[int, list[tuple[int, int]]] = {}
    in_session = []
    for entry in os.listdir("/proc"):
        if entry.isdigit() and int(entry) != pid:
            stat = proc_stat(int(entry))
            if stat is not None:
                children.setdefault(stat.ppid, []).append((int(entry), stat.start_time))
                if stat.session == pid:
                    in_session.append((int(entry), stat.start_time))
    tree, queue = [], [pid] if tree_too else []
    while queue:
        for child in children.get(queue.pop(0), []):
            tree.append(child)
            queue.append(child[0])
    return [p for p in in_session if p not in tree] + tree[::-1]


def _same_process(pid: int, start_time: int) -> bool:
    stat = proc_stat(pid)
    return stat is not None and stat.start_time == start_time


def _end_descendant(pid: int, start_time: int) -> None:
    """Ends a process that we started indirectly: SIGTERM, then SIGKILL.

    Waits until its parent has reaped it too, so that no zombie is left behind; an orphan that
    init still has to reap is accepted after the grace time.
    """
    for sig in (signal.SIGTERM, signal.SIGKILL):
        if not _same_process(pid, start_time):
            return
        with contextlib.suppress(ProcessLookupError):
            os.kill(pid, sig)
        deadline = time.monotonic() + STOP_GRACE
        while time.monotonic() < deadline:
            stat = proc_stat(pid)
            if (stat is None or stat.start_time != start_time
                    or (stat.state == "Z" and stat.ppid == 1)):
                return
            time.sleep(0.01)
        if (stat := proc_stat(pid)) is not None and stat.state == "Z":
            return  # dead; its parent does not reap it


def stop(popen: subprocess.Popen | None) -> None:
    """Ends a child and everything it started, deepest first so that each parent reaps its own.

    SIGTERM, then SIGKILL after a grace time; the child itself is reaped here.
    """
    if popen is None:
        return
    # returncode None: not reaped yet, so the pid is still ours and its tree can be read.
    for pid, start_time in _descendants(popen.pid, tree_too=popen.returncode is None):
        _end_descendant(pid, start_time)
    for sig in (signal.SIGTERM, signal.SIGKILL):
        if popen.poll() is not None:
            break
        with contextlib.suppress(ProcessLookupError):
            popen.send_signal(sig)
        with contextlib.suppress(subprocess.TimeoutExpired):
            popen.wait(timeout=STOP_GRACE)
    with contextlib.suppress(subprocess.TimeoutExpired):
        popen.wait(timeout=STOP_GRACE)


def tail(path: Path, size: int = 1500) -> str:
    try:
        data = path.read_bytes()
    except OSError:
        return ""
    return data[-size:].decode("utf-8", "replace")


def spawn_reporting(stack: contextlib.ExitStack, make_args: Callable[[int], list[str]],
                     env: Mapping[str, str], log: Path) -> tuple[subprocess.Popen, str]:
    """Starts a server that writes one line (display number, bus address) to a pipe once it is up.

    make_args gets the pipe's descriptor for the command line. The server's stop goes on stack
    before the wait, so a server that does not come up is ended too. Returns it and the line.
    """
    read_fd, write_fd = os.pipe()
    try:
        args = make_args(write_fd)
        popen = spawn(args, env, log, pass_fds=(write_fd,))
        stack.callback(stop, popen)
        os.close(write_fd)
        write_fd = -1
        data = b""
        deadline = time.monotonic() + START_TIMEOUT
        while not data.endswith(b"\n") and time.monotonic() < deadline:
            if select.select([read_fd], [], [], 0.2)[0]:
                chunk = os.read(read_fd, 512)
                if not chunk:
                    break
                data += chunk
            elif popen.poll() is not None:
                break
    finally:
        os.close(read_fd)
        if write_fd >= 0:
            os.close(write_fd)
    if not data.endswith(b"\n"):
        raise SetupError(f"{args[0]} did not come up within {START_TIMEOUT:g} s "
                         f"(status {popen.poll()}); log: {tail(log)}")
    return popen, data.decode().strip()


def base_env() -> dict[str, str]:
    env = dict(os.environ)
    for name in ("DISPLAY", "WAYLAND_DISPLAY", "SWAYSOCK", "XAUTHORITY",
                 "DBUS_SESSION_BUS_ADDRESS", "AT_SPI_BUS_ADDRESS", "GTK_MODULES",
                 "GNOME_ACCESSIBILITY", "NO_AT_BRIDGE"):
        env.pop(name, None)
    return env



# ---------------------------------------------------------------------------------------------
# Scratch sessions


class Session:
    """A context manager owning a scratch folder and everything that its _start sets up.

    Whatever _start registers on self._stack is undone on exit, and also when _start fails.
    """

    WORKDIR_PREFIX = "tastrum-"

    def __init__(self) -> None:
        self.workdir: Path | None = None
        self._stack = contextlib.ExitStack()

    def __enter__(self):
        try:
            self.workdir = Path(tempfile.mkdtemp(prefix=self.WORKDIR_PREFIX))
            self._stack.callback(shutil.rmtree, self.workdir, True)
            self._start()
        except BaseException:
            self._stack.close()
            raise
        return self

    def __exit__(self, *exc: object) -> None:
        self._stack.close()

    def _start(self) -> None:
        raise NotImplementedError


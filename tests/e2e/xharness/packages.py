"""The program as users install it: cmake --install into a folder, and the Debian package.

    prefix = cmake_install(build_dir, folder / "P")
    with DebianPackage(build_deb(build_dir, folder)) as package:
        package.install()
        with InstalledRun(display.env, "/usr/bin/tastrum") as program: ...
        package.purge()

DebianPackage purges the package on exit when it is still installed, so a failing test leaves the
machine as it was. It refuses to start when the package is installed already: that install is not
ours to touch.
"""

from __future__ import annotations

import os
import shutil
import subprocess
import tempfile
from pathlib import Path
from typing import Mapping

from .procs import SetupError, run_tool, spawn, stop, tail, wait_until
from .xservers import Display

PACKAGE = "tastrum"
INSTALL_TIMEOUT = 120.0  # seconds for cmake --install, cpack or dpkg
# The build that is installed: $TASTRUM_BUILD_DIR, else build/ in the repository.
BUILD_DIR = Path(os.environ.get("TASTRUM_BUILD_DIR")
                 or Path(__file__).resolve().parents[3] / "build").resolve()
# The text example's bar on a 1920 x 1080 monitor: the right and top edges of its frame, and the
# width and height of its client area. 220 wide, four buttons, 20 pixels from the right and top
# edges.
TEXT_BAR = (1920 - 20, 20, 220, 4 * 30 + 15)


def cmake_install(build_dir: str | Path, prefix: str | Path) -> Path:
    """Installs the build into prefix as a user does; returns the prefix."""
    run_tool(["cmake", "--install", str(build_dir), "--prefix", str(prefix)],
             timeout=INSTALL_TIMEOUT)
    return Path(prefix)


def build_deb(build_dir: str | Path, out_dir: str | Path) -> Path:
    """Builds the Debian package of the build into out_dir and returns its path."""
    run_tool(["cpack", "-G", "DEB", "--config", str(Path(build_dir) / "CPackConfig.cmake"),
              "-B", str(out_dir)], timeout=INSTALL_TIMEOUT)
    debs = sorted(Path(out_dir).glob(f"{PACKAGE}_*.deb"))
    if len(debs) != 1:
        raise SetupError(f"cpack made {[d.name for d in debs]} in {out_dir}")
    return debs[0]


def package_status(name: str = PACKAGE) -> str:
    """dpkg's status of a package, such as "install ok installed"; "" when dpkg knows none."""
    result = run_tool(["dpkg-query", "-W", "-f", "${Status}", name], check=False)
    return result.stdout.strip() if result.returncode == 0 else ""


def wait_for_bar(display: Display, title: str, place: tuple[int, int, int, int]) -> int:
    """Waits for the one visible window with this title to stand at place: the right and top
    edges of its frame, and the width and height of its client area. Returns the window."""
    window = display.wait_for_window(title)

    def placed() -> tuple[int, int, int, int]:
        g, (_, top, right, _) = display.geometry(window), display.outer_edges(window)
        return right, top, g.width, g.height

    wait_until(lambda: placed() == place, 10.0, what=f"{title!r} at {place}",
               seen=lambda: display.describe(window))
    return window


def why_not_installable() -> str | None:
    """Why the package cannot be installed here for a test, or None when it can."""
    if os.geteuid() != 0:
        return "installing a package needs root"
    for tool in ("dpkg", "dpkg-query", "dpkg-deb", "dpkg-shlibdeps", "cpack"):
        if shutil.which(tool) is None:
            return f"{tool} is missing"
    status = package_status()
    if status and not status.endswith("not-installed"):
        return f"{PACKAGE} is installed already ({status}); the test leaves it alone"
    return None


class DebianPackage:
    """One .deb installed on this machine with dpkg, and purged again."""

    def __init__(self, deb: str | Path) -> None:
        self.deb = Path(deb)

    def __enter__(self) -> DebianPackage:
        reason = why_not_installable()
        if reason:
            raise SetupError(reason)
        return self

    def __exit__(self, *exc: object) -> None:
        if self.installed():
            self.purge()

    def install(self) -> subprocess.CompletedProcess:
        """dpkg -i, with no terminal: a question about a settings file would fail it."""
        return run_tool(["dpkg", "-i", str(self.deb)], timeout=INSTALL_TIMEOUT)

    def purge(self) -> None:
        run_tool(["dpkg", "--purge", PACKAGE], timeout=INSTALL_TIMEOUT)

    def installed(self) -> bool:
        return package_status() == "install ok installed"

    def conffiles(self) -> list[str]:
        """The configuration files that dpkg keeps the user's edits of."""
        out = run_tool(["dpkg-query", "-W", "-f", "${Conffiles}", PACKAGE]).stdout
        return [line.split()[0] for line in out.splitlines() if line.strip()]

    def files(self) -> list[str]:
        """Every path that the installed package owns."""
        return run_tool(["dpkg-query", "-L", PACKAGE]).stdout.split()


class InstalledRun:
    """Runs an installed program file, as it is, from a scratch working directory; ends it by pid."""

    def __init__(self, env: Mapping[str, str], program: str | Path) -> None:
        self._env = dict(env)
        self._program = str(program)
        self._root: Path | None = None
        self.popen: subprocess.Popen | None = None

    @property
    def pid(self) -> int:
        assert self.popen is not None
        return self.popen.pid

    def __enter__(self) -> InstalledRun:
        self._root = Path(tempfile.mkdtemp(prefix="tastrum-installed-"))
        try:
            self.popen = spawn([self._program], self._env, self._root / "stderr.txt",
                               cwd=self._root, stdout_path=self._root / "stdout.txt")
        except BaseException:
            shutil.rmtree(self._root, ignore_errors=True)
            raise
        return self

    def __exit__(self, *exc: object) -> None:
        try:
            stop(self.popen)
        finally:
            if self._root is not None:
                shutil.rmtree(self._root, ignore_errors=True)

    def stderr(self) -> str:
        return tail(self._root / "stderr.txt") if self._root else ""

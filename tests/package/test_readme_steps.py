"""The README's steps in the order written, as a new user follows them on a clean clone in her
home folder: "Try it" as root without a display, then her own build and install into ~/.local,
the check of that install and of the README's first bar, the autostart entry, "Try it" again as
herself, and the README's remove command, after which nothing of the install is left in
~/.local. The commands are taken from the README itself, so that a stale README fails here.

Run alone: cd tests/package && PYTHONPATH=../e2e python3 -m unittest -v test_readme_steps

Only as root, where every package that tools/run.sh wants is installed already (the script must
then need no apt-get, and the test no network): it makes an ordinary user with useradd and
removes her again. Its cost is one build of the program (tools/run.sh's): about 90 s of CPU,
105 s on two cores beside light other work.
"""

from __future__ import annotations

import os
import pwd
import re
import secrets
import shlex
import shutil
import subprocess
import tempfile
import unittest
from pathlib import Path

from xharness.procs import base_env, spawn, stop, tail, wait_for_exit

ROOT = Path(__file__).resolve().parents[2]
README = (ROOT / "README.md").read_text()
RUN_SH = (ROOT / "tools/run.sh").read_text()
BUILD_TIMEOUT = 400.0  # seconds for a whole build on two busy cores
STEP_TIMEOUT = 120.0


def section(title: str) -> str:
    """The text of the README's section with this heading (## level), up to the next one."""
    match = re.search(rf"^## {re.escape(title)}\n(.*?)(?=^## |\Z)", README, re.M | re.S)
    assert match, f"the README has no section {title!r}"
    return match.group(1)


def command_blocks(text: str) -> list[str]:
    """The indented code blocks of a README text, each as the shell script it shows."""
    blocks, current = [], []
    for line in text.splitlines() + [""]:
        if line.startswith("    "):
            current.append(line[4:])
        elif current:
            blocks.append("\n".join(current))
            current = []
    return blocks


def block_starting(title: str, start: str) -> str:
    """The one code block of a README section that begins with start."""
    found = [b for b in command_blocks(section(title)) if b.startswith(start)]
    assert len(found) == 1, f"{title!r}: {len(found)} blocks begin with {start!r}"
    return found[0]


def run_sh_packages() -> list[str]:
    """The packages that tools/run.sh installs, with a display and without."""
    names = []
    for line in RUN_SH.splitlines():
        match = re.match(r"(?:\[.*\] \|\| )?packages\+?=\((.*)\)$", line.strip())
        if match:
            names += match.group(1).split()
    return names


def missing_packages() -> list[str]:
    missing = []
    for package in run_sh_packages():
        result = subprocess.run(["dpkg-query", "-W", "-f", "${Status}", package],
                                capture_output=True, text=True, timeout=30, check=False)
        if result.stdout != "install ok installed":
            missing.append(package)
    return missing


def why_not() -> str | None:
    if os.geteuid() != 0:
        return "needs root: it makes an ordinary user, and runs tools/run.sh as root"
    for tool in ("useradd", "userdel", "git", "dpkg-query", "cmake"):
        if shutil.which(tool) is None:
            return f"{tool} is missing"
    if not (ROOT / ".git").exists():
        return "not a git checkout: a clean clone is made of its files"
    missing = missing_packages()
    if missing:
        return f"tools/run.sh would install {missing}: that needs the network"
    return None


def tree(folder: Path) -> set[str]:
    """Every path below folder (files, links and folders), relative to it."""
    if not folder.exists():
        return set()
    return {str(p.relative_to(folder)) for p in folder.rglob("*")}


WHY_NOT = why_not()


@unittest.skipIf(WHY_NOT, WHY_NOT)
class ReadmeStepsTest(unittest.TestCase):

    @classmethod
    def setUpClass(cls) -> None:
        cls.scratch = Path(tempfile.mkdtemp(prefix="tastrum-steps-"))
        cls.addClassCleanup(shutil.rmtree, cls.scratch, True)
        cls.user = "tastrum-" + secrets.token_hex(4)
        subprocess.run(["useradd", "--create-home", "--shell", "/bin/bash", cls.user],
                       check=True, capture_output=True, timeout=60)
        cls.addClassCleanup(subprocess.run, ["userdel", "--remove", cls.user],
                            capture_output=True, timeout=60)
        entry = pwd.getpwnam(cls.user)
        cls.home = Path(entry.pw_dir)
        cls.owner = (entry.pw_uid, entry.pw_gid)
        cls.clone = cls.home / "tastrum"
        cls.make_clone()
        # A stand-in apt-get first on PATH: with every package installed, run.sh needs none.
        cls.stubs = cls.scratch / "stubs"
        cls.stubs.mkdir()
        stub = cls.stubs / "apt-get"
        stub.write_text("#!/bin/sh\necho \"apt-get $* ran, but every package is installed\" >&2\n"
                        "exit 100\n")
        stub.chmod(0o755)
        cls.stubs.chmod(0o755)
        cls.scratch.chmod(0o755)

    @classmethod
    def make_clone(cls) -> None:
        """The files a clone has, as they stand in this checkout (edits included), owned by the
        user: no build folder, nothing ignored."""
        listed = subprocess.run(
            ["git", "-c", f"safe.directory={ROOT}", "ls-files", "-z", "--cached", "--others",
             "--exclude-standard"], cwd=ROOT, capture_output=True, check=True, timeout=60)
        for name in sorted(set(listed.stdout.decode().split("\0")) - {""}):
            source = ROOT / name
            if not os.path.lexists(source):
                continue  # deleted in the checkout, not yet in git
            target = cls.clone / name
            target.parent.mkdir(parents=True, exist_ok=True)
            shutil.copy2(source, target, follow_symlinks=False)
        for path in [cls.clone, *cls.clone.rglob("*")]:
            os.lchown(path, *cls.owner)

    def run_steps(self, script: str, as_user: bool, timeout: float = STEP_TIMEOUT,
                  cwd: Path | None = None, path_first: Path | None = None) -> tuple[int, str]:
        """Runs a README code block with bash, as the user or as root, without a display;
        returns its exit status and what it printed."""
        user = self.user if as_user else None
        if as_user:
            env = {"HOME": str(self.home), "USER": self.user, "LOGNAME": self.user,
                   "SHELL": "/bin/bash", "PATH": "/usr/local/bin:/usr/bin:/bin",
                   "LANG": "C.UTF-8"}
        else:
            env = dict(base_env(), LANG="C.UTF-8")
            env.pop("LANGUAGE", None)
            env.pop("LC_ALL", None)
        if path_first is not None:
            env["PATH"] = f"{path_first}:{env['PATH']}"
        log = self.scratch / f"step-{secrets.token_hex(4)}.log"
        popen = spawn(["bash", "-euo", "pipefail", "-c", script], env, log,
                      cwd=cwd or self.clone, user=user)
        try:
            status = wait_for_exit(popen, timeout, f"{script!r}")
        finally:
            stop(popen)
        return status, tail(log, 1 << 20)

    def assert_step(self, script: str, as_user: bool, **kwargs) -> str:
        status, output = self.run_steps(script, as_user, **kwargs)
        self.assertEqual(status, 0, f"{script}\n{output[-3000:]}")
        return output

    def assert_tried(self, output: str) -> None:
        """After the build's progress, run.sh says where its screenshot is, and nothing else:
        its private display's noise (the X server's listeners, "X connection to :2 broken", XIO
        errors) goes to its log."""
        lines = output.rstrip("\n").splitlines()
        built = max(i for i, line in enumerate(lines) if re.match(r"\[ *\d+%\] ", line))
        self.assertEqual(len(lines[built + 1:]), 1, "\n".join(lines[built + 1:]))
        self.assertRegex(lines[-1], r"^Tastrum ran on the virtual display :\d+; screenshot: "
                         + re.escape(str(self.clone / "build/screenshot.png")) + "$")

    def assert_owned_by_user(self, folder: Path) -> None:
        foreign = [str(p) for p in [folder, *folder.rglob("*")]
                   if (p.lstat().st_uid, p.lstat().st_gid) != self.owner]
        self.assertEqual(foreign[:5], [], f"{len(foreign)} paths not the user's")

    def test_try_it_as_root_then_install_for_yourself_then_remove(self) -> None:
        local = self.home / ".local"
        before = tree(local)

        # "Try it", as root, in the user's clone, without a display: the build, the bar on a
        # private display, its screenshot; nothing of the display's own noise.
        try_it = block_starting("Try it", "bash tools/run.sh")
        output = self.assert_step(try_it, as_user=False, timeout=BUILD_TIMEOUT,
                                  path_first=self.stubs)
        self.assert_tried(output)
        self.assertTrue((self.clone / "build/screenshot.png").stat().st_size > 0)
        # Root gave the build back: the user may build in it.
        self.assert_owned_by_user(self.clone)

        # "Install for yourself": the same build as run.sh's, so nothing is compiled again.
        install = block_starting("Install for yourself", "cmake -S . -B build")
        for line in RUN_SH.splitlines():
            if line.startswith(("cmake -S", "cmake --build")):
                self.assertIn(line, install.splitlines(), "the README builds otherwise than run.sh")
        packages = block_starting("Install for yourself", "apt install")
        self.assertEqual(shlex.split(packages)[2:],
                         [p for p in run_sh_packages()
                          if p not in ("xvfb", "openbox", "x11-utils", "imagemagick")])
        output = self.assert_step(install, as_user=True)
        self.assertNotIn("Building CXX", output)
        self.assertNotIn("Linking", output)
        program = local / "lib/tastrum/tastrum"
        self.assertTrue(os.access(program, os.X_OK))

        # The check through its link works, on the example and on the README's first bar.
        check = shlex.quote(str(local / "bin/tastrum-check"))
        for settings in (None, first_bar()):
            with self.subTest(settings="first bar" if settings else "example"):
                if settings is not None:
                    (local / "lib/tastrum/tastrum.cfg").write_text(settings)
                output = self.assert_step(f"cd && {check}", as_user=True)
                self.assertIn(f"Settings file:   {local}/lib/tastrum/tastrum.cfg\n", output)
                self.assertTrue(output.endswith("\nNo warnings.\n"), output)

        # The autostart entry, as the README copies it, names the installed program.
        autostart = block_starting("Start it with your session", "mkdir -p ~/.config/autostart")
        self.assert_step(autostart, as_user=True, cwd=self.home)
        entry = self.home / ".config/autostart/tastrum.desktop"
        self.assertIn(f"\nExec={local}/bin/tastrum\n", entry.read_text())

        # "Try it" again as the user herself, packages installed by the admin: no apt-get, the
        # build reused.
        output = self.assert_step(try_it, as_user=True, path_first=self.stubs)
        self.assertNotIn("Building CXX", output)
        self.assert_tried(output)

        # The README's remove command leaves nothing of the install; the autostart copy stays,
        # as it says.
        remove = block_starting("Install for yourself", "cd ~/.local && rm -r")
        self.assert_step(remove, as_user=True, cwd=self.home)
        self.assertEqual(sorted(tree(local) - before), [])
        self.assertTrue(entry.is_file())

    def test_only_missing_packages_are_installed(self) -> None:
        # As if libgtk-layer-shell-dev were missing: root installs just that one; an ordinary
        # user is told what to install, and nothing is built.
        fake = self.scratch / "one-missing"
        fake.mkdir(exist_ok=True)
        record = self.scratch / "apt-get.calls"
        for name, text in (
                ("dpkg-query", '#!/bin/sh\nfor last; do :; done\n'
                 '[ "$last" = libgtk-layer-shell-dev ] && { printf "unknown ok not-installed";'
                 ' exit 0; }\nexec /usr/bin/dpkg-query "$@"\n'),
                ("apt-get", f'#!/bin/sh\necho "$*" >> {record}\n'
                 '[ "$1" = install ] && exit 100\nexit 0\n')):
            (fake / name).write_text(text)
            (fake / name).chmod(0o755)
        fake.chmod(0o755)
        record.write_text("")
        record.chmod(0o666)
        for as_user, status, said, calls in (
                (False, 100, "", ["update",
                                  "install -y --no-install-recommends libgtk-layer-shell-dev"]),
                (True, 1, "These packages are missing: libgtk-layer-shell-dev\n", [])):
            with self.subTest(as_user=as_user):
                record.write_text("")
                got, output = self.run_steps("bash tools/run.sh", as_user, path_first=fake)
                self.assertEqual(got, status, output)
                self.assertIn(said, output)
                self.assertEqual(record.read_text().splitlines(), calls)
                self.assertNotIn("-- Configuring", output)


def first_bar() -> str:
    """The settings of the README's "Your first bar"."""
    match = re.search(r"```ini\n(.*?)```", section("Your first bar"), re.S)
    assert match, "no settings in the README's first bar"
    return match.group(1)


if __name__ == "__main__":
    unittest.main()

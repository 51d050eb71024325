"""Hostile inputs: settings files of garbage, NUL bytes, a 1 MiB line, 100 MiB and a line of
1 GiB; command output that never ends; output that is not UTF-8 or holds terminal control
sequences; a start with standard descriptors closed. Each has its defined reaction, and the
program neither crashes nor hangs.
"""

from __future__ import annotations

import os
import random
import signal
import time
import unittest

from xharness import (ProgramRun, ProgramTestCase, SparseConfig, click_command, idle, run_check,
                      settings, vitals, wait_until)
from xharness.vitals import children, maps_library

MIB = 1 << 20
SHOWN = 4096  # the characters of a caption or title that reach the toolkit (kShownCharacters)


def written_bytes(pid: int) -> int:
    """Bytes a process has written so far."""
    with open(f"/proc/{pid}/io", encoding="ascii") as io:
        return next(int(line.split()[1]) for line in io if line.startswith("wchar:"))


class HostileTest(ProgramTestCase):

    def test_settings_files(self) -> None:
        rng = random.Random(8)
        garbage = bytes(rng.randrange(256) for _ in range(64 * 1024))
        long_value = b"x" * MIB
        filler = b"".join(b"key%07d=%s\n" % (i, b"v" * 84) for i in range(100 * MIB // 96 + 1))
        # (what, file, bar title, button captions)
        cases = [
            ("binary garbage", garbage, "Tastrum (B1)", ["1", "2"]),
            ("garbage after the settings",
             b"[Programm]\nName=Rest\nAlleBildschirme=0\n" + garbage, "Rest", ["1", "2"]),
            # NUL bytes are part of a value; at a line's ends they are blanks and trimmed.
            ("NUL bytes",
             b"\0[Programm]\0\nName=A\0B\nAlleBildschirme=0\nButtonAnzahl=3\0\0\n"
             b"xp\0os=1\n[Button1]\nName=\0\0Eins\0\n", "A\ufffdB", ["Eins", "2", "3"]),
            ("a line of 1 MiB",
             b"[Programm]\n" + long_value + b"\nName=Lang\nAlleBildschirme=0\n[Button1]\nexec="
             + long_value + b"\n[Button2]\nName=" + b"\0" * MIB + b"Zwei\n", "Lang", ["1", "Zwei"]),
            ("100 MiB", b"[Programm]\nName=Gross\nAlleBildschirme=0\n[Filler]\n" + filler
             + b"[Button2]\nName=Ende\n", "Gross", ["1", "Ende"]),
        ]
        for what, config, title, captions in cases:
            with self.subTest(what), ProgramRun(self.bus.env, config) as program:
                self.assertEqual(self.bar(program, title, timeout=30.0).button_names, captions)
                self.assertEqual(self.bus.dialogs(program.pid), [])
                program.assert_running()

    def test_settings_file_of_a_gigabyte(self) -> None:
        # One line of 1 GiB of NUL bytes, as `truncate -s 1G` makes it, before the settings: read
        # past as it streams, so the launcher's memory stays that of a small file.
        config = SparseConfig(b"", 1 << 30, b"\n[Programm]\nName=Gross\nAlleBildschirme=0\n")
        with ProgramRun(self.bus.env, config) as program:
            self.assertEqual(self.bar(program, "Gross", timeout=60.0).button_names, ["1", "2"])
            peak = vitals(program.pid).peak_kib
            print(f"\npeak memory with a 1 GiB settings file: {peak / 1024:.1f} MiB")
            if maps_library(program.pid, "libasan"):
                print("memory not compared: the sanitizers add shadow memory and a quarantine")
            else:
                self.assertLessEqual(peak, 64 * 1024)
            program.assert_running()

    def test_long_values(self) -> None:
        # Settings files of 16 MiB whose values are all shown: each bar and button gets what a
        # screen can show of its text, whole characters only, and the launcher's peak memory
        # stays within 64 MiB of the default bar's.
        def sixteen_mib(text: str) -> bytes:
            body = text.encode()
            return body + b"\n" * (16 * MIB - len(body))

        name, umlauts = "N" * 10_000_000, "\u00e4" * 3_000_000
        captions = [f"{i:02}" * 400_000 for i in range(1, 21)]
        # (what, file, bar title, button captions), each as the bars show them
        cases = [
            ("a 10 MB name and a caption of 3 million \u00e4",
             sixteen_mib(f"[Programm]\nName={name}\n[Button1]\nName={umlauts}\n"),
             name[:SHOWN], [umlauts[:SHOWN], "2"]),
            ("twenty captions of 800 kB", sixteen_mib(
                "[Programm]\nButtonAnzahl=20\n"
                + "".join(f"[Button{i}]\nName={c}\n" for i, c in enumerate(captions, 1))),
             "Tastrum (B1)", [c[:SHOWN] for c in captions]),
            ("a name of 16 MiB that is not UTF-8",
             b"[Programm]\nName=" + b"\xff" * (16 * MIB - 18) + b"\n",
             "\ufffd" * SHOWN, ["1", "2"]),
        ]
        with ProgramRun(self.bus.env, None) as program:
            self.bar(program, "Tastrum (B1)")
            default_peak = vitals(program.pid).peak_kib
        for what, config, title, shown in cases:
            with self.subTest(what), ProgramRun(self.bus.env, config) as program:
                started = time.monotonic()
                self.assertEqual(self.bar(program, title, timeout=30.0).button_names, shown)
                seconds = time.monotonic() - started
                peak = vitals(program.pid).peak_kib
                print(f"\n{what}: bar shown after {seconds:.2f} s, peak memory "
                      f"{peak / 1024:.1f} MiB, the default bar's {default_peak / 1024:.1f} MiB")
                if maps_library(program.pid, "libasan"):
                    print("memory not compared: the sanitizers add shadow memory and a quarantine")
                else:
                    self.assertLessEqual(peak - default_peak, 64 * 1024)
                program.assert_running()

    def test_output_that_never_ends(self) -> None:
        program = self.start(settings(f"""
            [Programm]
            AlleBildschirme=0
            Name=Endlos
            [Button1]
            exec={click_command("endless")}
            [Button2]
            exec={click_command("quiet")}
        """))
        buttons = self.bar(program, "Endlos", timeout=30.0).buttons
        records = program.dir / "records"
        before = vitals(program.pid)
        self.display.click(*buttons[0].center)
        command = wait_until(lambda: children(program.pid), 10.0, 0.01, "the endless command")[0]

        def resident_after(written: int) -> int:
            wait_until(lambda: written_bytes(command.pid) >= written, 60.0, 0.01,
                       f"{written // MIB} MiB written")
            return vitals(program.pid).rss_kib

        # The first 16 MiB are kept; from then on memory stays flat, whatever comes.
        kept = resident_after(64 * MIB)
        later = resident_after(256 * MIB)
        print(f"\nresident memory: {before.rss_kib / 1024:.1f} MiB before, "
              f"{kept / 1024:.1f} MiB after 64 MiB of output, {later / 1024:.1f} MiB after 256 MiB")
        if maps_library(program.pid, "libasan"):
            print("memory not compared: the sanitizers add shadow memory and a quarantine")
        else:
            self.assertLessEqual(kept - before.rss_kib, 20 * 1024)
            self.assertLessEqual(abs(later - kept), 1024)
        # Blocked, as a click is while its command runs; killing the command ends the click.
        self.assertFalse(self.bus.responds(program.pid, timeout=2.0))
        os.kill(command.pid, signal.SIGKILL)
        self.display.click(*buttons[1].center)
        wait_until(lambda: records.exists() and len(records.read_text().splitlines()) == 2, 20.0,
                   what="the next click's command")
        wait_until(lambda: idle(program.pid, before), 10.0, what="the launcher idle again",
                   seen=lambda: (vitals(program.pid), before))
        program.assert_running()

    def test_output_shown_as_text(self) -> None:
        # Terminal colours and a bell, bytes that are not UTF-8, markup and format characters:
        # shown as they are, invalid bytes as U+FFFD, nothing interpreted.
        # A settings value holds no line break, so printf makes the bytes from its escapes.
        escaped = (r"red \033[31mX\033[0m bell\a \377\376\303 \342\202 ok\n"
                   r"<b>bold</b> &amp; %%s %%n \033]0;title\a\n")
        shown = ("red \x1b[31mX\x1b[0m bell\x07 \ufffd\ufffd\ufffd \ufffd\ufffd ok\n"
                 "<b>bold</b> &amp; %s %n \x1b]0;title\x07\n")
        program = self.start(b"[Programm]\nAlleBildschirme=0\nButtonAnzahl=1\n[Button1]\n"
                             b"exec=printf '" + escaped.encode() + b"'\nBefehlsAusgabeAnzeigen=1\n")
        buttons = self.bar(program, "Tastrum", timeout=30.0).buttons
        self.display.click(*buttons[0].center)
        box = self.bus.wait_for_dialog(program.pid, where=lambda d: d.name == "Information")
        self.assertEqual(box.texts, (shown,))
        self.display.keep_screenshot("hostile-output")
        self.bus.click_button(program.pid, "OK")
        self.bus.wait_no_dialog(program.pid)
        program.assert_running()


    def test_closed_standard_descriptors(self) -> None:
        # Started with 0, 1 or 2 closed, as some launchers and scripts do, both programs open
        # /dev/null there; else the next file or connection takes the number. A user style sheet
        # that does not parse makes the toolkit warn on standard error while it starts: into the
        # X connection, once that had taken descriptor 2.
        assert self.display.workdir is not None
        config_home = self.display.workdir / "broken-style"
        (config_home / "gtk-3.0").mkdir(parents=True, exist_ok=True)
        (config_home / "gtk-3.0" / "gtk.css").write_text("button { no-such-property: 1; }\n")
        env = dict(self.env, XDG_CONFIG_HOME=str(config_home))
        config = settings("""
            [Programm]
            AlleBildschirme=0
        """)
        for fd in (0, 1, 2):
            with self.subTest(fd=fd), ProgramRun(env, config, closed=(fd,)) as program:
                self.assertEqual(self.bar(program, "Tastrum").button_names, ["1", "2"])
                self.assertEqual(os.readlink(f"/proc/{program.pid}/fd/{fd}"), "/dev/null")
                settings_file = str(program.dir / "tastrum.cfg")
                expected = run_check([settings_file], program.dir)
                result = run_check([settings_file], program.dir, closed=(fd,))
                if fd != 1:
                    self.assertEqual(result.returncode, expected.returncode, result.stderr)
                    self.assertEqual(result.stdout, expected.stdout)
                else:  # the report cannot reach anyone
                    self.assertEqual(result.returncode, 2, result.stderr)


if __name__ == "__main__":
    unittest.main()

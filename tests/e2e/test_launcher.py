"""Command launcher end to end: real clicks on the bars run commands without a shell.

The commands run in the program's folder (its working directory here), so their traces are files
there. Output boxes and error dialogs are read back from the accessibility bus.
"""

from __future__ import annotations

import unittest
from pathlib import Path

from xharness import (A11yArea, A11yButton, A11yWindow, ProgramRun, ProgramTestCase,
                      TwoMonitorDisplay, assert_holds, button_sections, settings, wait_until)

ERROR_TAIL = "\n\nPress OK to ignore and risk data corruption.\nPress Abort to kill the program."
ABOUT = "Tastrum Version 0.23\n\nProgrammiert mit Falkett\nvon Quarnholt.\n\nNov' 2021"


def file_text(path: Path) -> str | None:
    try:
        return path.read_text()
    except OSError:
        return None


class LauncherTestCase(ProgramTestCase):

    def click(self, button: A11yButton) -> None:
        self.display.click(*button.center)

    def wait_for_box(self, program: ProgramRun, kind: str = "Information") -> A11yWindow:
        return self.bus.wait_for_dialog(program.pid, where=lambda d: d.name == kind)

    def close_box(self, program: ProgramRun, how: str) -> None:
        """Closes the one dialog: "OK" by its button, a key name such as "Return" by that key."""
        if how == "OK":
            self.bus.click_button(program.pid, "OK")
        else:
            self.display.activate(self.dialog_window(program))
            self.display.key(how)
        self.bus.wait_no_dialog(program.pid)

    def wait_for_file(self, path: Path, text: str) -> None:
        wait_until(lambda: file_text(path) == text, 10.0, what=f"{path.name} holding {text!r}",
                   seen=lambda: file_text(path))


class OneMonitorTest(LauncherTestCase):

    def test_click_runs_command_without_shell(self) -> None:
        program = self.start(settings("""
            [Programm]
            ButtonAnzahl=2
            AlleBildschirme=0
            [Button1]
            exec=touch "a b" 'c d' e\\ f
            [Button2]
            exec=sh -c "echo clicked $1 > marker" sh "x  y"
        """))
        buttons = self.buttons(program, "Tastrum")
        self.click(buttons[0])
        # Quotes group words and go; a backslash is an ordinary character.
        wait_until(lambda: all((program.dir / n).exists() for n in ("a b", "c d", "e\\", "f")),
                   10.0, what="the touched files",
                   seen=lambda: sorted(p.name for p in program.dir.iterdir()))
        self.click(buttons[1])
        self.wait_for_file(program.dir / "marker", "clicked x y\n")
        self.assertEqual(self.bus.dialogs(program.pid), [])
        program.assert_running()

    def test_output_box(self) -> None:
        # (command, text shown, how the box is closed)
        cases = [
            ("printf 'a\\r\\nb\\rc'", "a\nb\nc\n", "OK"),
            ("printf 'x\\n\\ry'", "x\n\ny\n", "Return"),
            ("echo $HOME \"it's\" 'two  words' x\\ y", "$HOME it's two  words x\\ y\n", "Escape"),
            ("sh -c \"echo fails; exit 3\"", "fails\n", "OK"),
            # A background child keeps the output pipe open for 30 s; the box comes at once.
            ("sh -c \"sleep 30 & echo done\"", "done\n", "OK"),
            ("true", "", "Return"),
            # Bytes that are not UTF-8, and NUL, show as U+FFFD; a tab stays.
            ("printf 'a\\0b\\377c\\tz'", "a\ufffdb\ufffdc\tz\n", "OK"),
            # A directory in the working directory is found but cannot run: empty output.
            ("sub", "", "OK"),
        ]
        program = self.start(settings(f"""
            [Programm]
            ButtonAnzahl={len(cases)}
            AlleBildschirme=0
        """) + button_sections([(c[0], 1) for c in cases]).encode(),
                             files={"sub/keep": b""})
        buttons = self.buttons(program, "Tastrum")
        for button, (command, text, how) in zip(buttons, cases):
            with self.subTest(command):
                self.click(button)
                box = self.wait_for_box(program)
                # Output is shown in a text view, never in the box's own label.
                self.assertEqual((box.text, box.texts, box.button_names),
                                 ("", (text,) if text else (), ["OK"]))
                self.assertEqual(self.display.title(self.dialog_window(program)), "")
                if command == "printf 'a\\r\\nb\\rc'":
                    self.display.keep_screenshot("launcher-output-box")
                self.close_box(program, how)
        program.assert_running()

    def test_hidden_output_still_waits_for_the_command(self) -> None:
        # The first command holds the bar until released; a click meanwhile must wait for it.
        hold = ("sh -c \"echo 1 start >> log; i=0; "
                "while [ ! -e release ] && [ $i -lt 400 ]; do sleep 0.05; i=$((i+1)); done; "
                "echo 1 end >> log\"")
        for show in (0, 2):
            config = settings("""
                [Programm]
                ButtonAnzahl=2
                AlleBildschirme=0
            """) + button_sections([(hold, show),
                                    ("sh -c \"echo 2 >> log; echo zwei\"", 1)]).encode()
            with self.subTest(show=show), ProgramRun(self.bus.env, config) as program:
                buttons = self.buttons(program, "Tastrum")
                log = program.dir / "log"
                self.click(buttons[0])
                self.wait_for_file(log, "1 start\n")
                # Blocked until the command has ended, though nothing of it is shown.
                self.assertFalse(self.bus.responds(program.pid, timeout=1.0))
                (program.dir / "release").touch()
                self.wait_for_file(log, "1 start\n1 end\n")
                wait_until(lambda: self.bus.responds(program.pid, timeout=1.0), 10.0,
                           what="the bar answering again")
                # No box came of it; the next click's does.
                self.assertEqual(self.bus.dialogs(program.pid), [])
                self.click(buttons[1])
                box = self.wait_for_box(program)
                self.assertEqual(box.texts, ("zwei\n",))
                self.assertEqual(file_text(log), "1 start\n1 end\n2\n")
                self.close_box(program, "OK")

    def test_clicks_while_a_command_runs_are_dropped(self) -> None:
        # The bar does not react while a command runs: clicks then, on any button, run nothing
        # afterwards either. A click once the command has ended runs at once, and once.
        # It ends a moment after its release: a click in the last 10 ms of a command counts as
        # one after it (the clocks may differ by a tick), and the clicks here come just before.
        hold = ("sh -c \"echo eins >> log; "
                "while [ ! -e release ]; do sleep 0.05; done; sleep 0.2\"")
        program = self.start(settings("""
            [Programm]
            ButtonAnzahl=2
            AlleBildschirme=0
        """) + button_sections([(hold, 0), ("sh -c \"echo zwei >> log\"", 0)]).encode())
        buttons = self.buttons(program, "Tastrum")
        log = program.dir / "log"
        self.click(buttons[0])
        self.wait_for_file(log, "eins\n")
        for button in (buttons[1], buttons[0], buttons[1]):
            self.click(button)
        (program.dir / "release").touch()
        # Once the bar answers again, every click made meanwhile has been handled.
        wait_until(lambda: self.bus.responds(program.pid, timeout=1.0), 10.0,
                   what="the bar answering again")
        assert_holds(lambda: file_text(log) == "eins\n", 1.0, what="no click run afterwards",
                     seen=lambda: file_text(log))
        self.click(buttons[1])
        self.wait_for_file(log, "eins\nzwei\n")
        assert_holds(lambda: file_text(log) == "eins\nzwei\n", 1.0, what="one run per click",
                     seen=lambda: file_text(log))

    def test_large_output(self) -> None:
        # 1 MiB on each of standard output and standard error: 32768 lines of 32 bytes.
        line = "0123456789abcdefghijklmnopqrstu\n"
        program = self.start(settings(f"""
            [Programm]
            ButtonAnzahl=2
            AlleBildschirme=0
            [Button1]
            exec=sh -c "yes {line[:-1]} | head -c {1 << 20}; head -c {1 << 20} /dev/zero >&2"
            BefehlsAusgabeAnzeigen=1
            [Button2]
            exec=touch marker
        """))
        buttons = self.buttons(program, "Tastrum")
        self.click(buttons[0])
        box = self.bus.wait_for_dialog(program.pid, timeout=30.0)
        self.assertEqual(box.name, "Information")
        # The text is in a scrolled area, and the box stays on the screen with OK on it.
        self.assertEqual(len(box.texts), 1)
        self.assertEqual(len(box.texts[0]), 1 << 20)
        self.assertEqual(box.texts[0], line * 32768)
        window = self.dialog_window(program)
        g = self.display.geometry(window)
        self.assertTrue(0 <= g.x and g.x + g.width <= 1920 and 0 <= g.y
                        and g.y + g.height <= 1080, self.display.describe(window))
        (ok,) = box.buttons
        self.assertTrue(ok.showing and g.x <= ok.x and ok.x + ok.width <= g.x + g.width
                        and g.y <= ok.y and ok.y + ok.height <= g.y + g.height, ok)
        self.display.keep_screenshot("launcher-large-output")
        self.close_box(program, "Return")  # OK is the default button
        self.click(buttons[1])
        self.wait_for_file(program.dir / "marker", "")

    def test_output_in_fixed_width_font(self) -> None:
        # Lines of as many characters, of the narrowest and the widest letters: in a fixed-width
        # font they end in one column, in a proportional one a hundred pixels apart.
        pair = "llllllllllH\nWWWWWWWWWWH\n"
        # (file, lines: 2 and 40 in the box's own label, 200 in the scrolled area)
        cases = [("short", 1), ("medium", 20), ("long", 100), ("short", 1)]
        program = self.start(settings(f"""
            [Programm]
            ButtonAnzahl={len(cases)}
            AlleBildschirme=0
        """) + button_sections([(f"cat {name}", 1) for name, _ in cases]).encode(),
                             files={name: (pair * n).encode() for name, n in cases})
        buttons = self.buttons(program, "Tastrum")
        for button, (name, n) in zip(buttons, cases):
            with self.subTest(name):
                self.click(button)
                box = self.wait_for_box(program)
                try:
                    output = pair * n
                    self.assertEqual((box.text or box.texts[0], box.button_names),
                                     (output, ["OK"]))
                    area = box.area(output)
                    # All of a label's lines; as many as fill the scrolled area.
                    self.assert_one_column(area, 2 * n if area.role == "label"
                                           else area.height // 30)
                finally:  # the next case starts without a box
                    self.close_box(program, "Return")
        program.assert_running()

    def test_output_lines_never_wrap(self) -> None:
        # A table of 120 columns, as `df -h` prints in German: every line on one row, the whole
        # table seen in a box wide enough for it. A line of 1000 columns makes a box as wide as
        # the screen, which scrolls sideways: still one row.
        header = "Dateisystem".ljust(40) + "Größe".ljust(20) + "Benutzt".ljust(20) + \
            "Verf.".ljust(20) + "Eingehängt auf".ljust(20)
        lines = [header] + [f"/dev/sda{i}".ljust(40) + f"{i}G".ljust(20) + f"{i}M".ljust(20)
                            + f"{9 - i}G".ljust(20) + f"/mnt/{i}" for i in range(1, 6)]
        table = "".join(line.ljust(120) + "\n" for line in lines)
        wide = "x" * 999 + "y\n"
        program = self.start(settings("""
            [Programm]
            ButtonAnzahl=2
            AlleBildschirme=0
        """) + button_sections([("cat table", 1), ("cat wide", 1)]).encode(),
                             files={"table": table.encode(), "wide": wide.encode()})
        buttons = self.buttons(program, "Tastrum")
        for button, text, whole in ((buttons[0], table, True), (buttons[1], wide, False)):
            with self.subTest(whole=whole):
                self.click(button)
                box = self.wait_for_box(program)
                try:
                    self.assertEqual(box.texts, (text,))
                    boxes = self.bus.character_extents(program.pid, text)
                    g = self.display.geometry(self.dialog_window(program))
                    self.assertTrue(g.x >= 0 and g.x + g.width <= 1920, g)
                    at = 0
                    for line in text.splitlines():
                        row = boxes[at:at + len(line)]
                        at += len(line) + 1
                        self.assertEqual(len({y for _, y, _, _ in row}), 1, f"{line!r} wraps")
                        if whole:  # the last character seen in the box
                            x, _, width, _ = row[-1]
                            self.assertLessEqual(x + width, g.x + g.width, line)
                        else:  # out of sight to the right, where the box scrolls to
                            self.assertGreater(row[-1][0], g.x + g.width)
                    self.display.keep_screenshot(f"launcher-no-wrap-{whole}")
                finally:
                    self.close_box(program, "Return")

    def test_only_output_is_fixed_width(self) -> None:
        # The about box before and after an output box keeps the box's own font.
        program = self.start(settings("""
            [Programm]
            ButtonAnzahl=1
            AlleBildschirme=0
            [Button1]
            exec=echo Tastrum
            BefehlsAusgabeAnzeigen=1
        """))
        (button,) = self.buttons(program, "Tastrum")
        g = self.display.geometry(self.display.wait_for_window("Tastrum"))
        for name, text in (("about", ABOUT), ("output", "Tastrum\n"), ("about", ABOUT)):
            with self.subTest(name):
                if name == "about":  # a right press on the bar beside its buttons
                    self.display.click(g.x + 3, g.y + 3, button=3)
                else:
                    self.click(button)
                box = self.wait_for_box(program)
                try:
                    self.assertEqual((box.text or box.texts[0], box.button_names), (text, ["OK"]))
                    self.assert_fixed_width(program, text, fixed=name == "output")
                finally:
                    self.close_box(program, "OK")
        program.assert_running()

    def assert_one_column(self, area: A11yArea, lines: int) -> None:
        """At least that many lines of text are drawn in the area, and all end in one column."""
        def drawn() -> list[tuple[int, int, int, int]] | None:
            found = self.display.screenshot().text_lines(
                (area.x, area.y, area.width, area.height))
            return found if len(found) >= lines else None

        found = wait_until(drawn, 10.0, what=f"{lines} lines drawn")
        right_edges = sorted({right for _, _, right, _ in found})
        self.assertLessEqual(right_edges[-1] - right_edges[0], 1,
                             f"lines end at x = {right_edges}")

    def test_command_errors(self) -> None:
        program = self.start(settings("""
            [Programm]
            ButtonAnzahl=4
            AlleBildschirme=0
            [Button2]
            exec=
            [Button3]
            exec=/nonexistent/tool -x
            [Button4]
            exec=sh -c "echo ok >> log"
        """))
        buttons = self.buttons(program, "Tastrum")
        # (button, message, how the dialog is closed); all three go back to the bar.
        cases = [
            (0, 'Executable not found: "???"', "OK"),
            (1, "Cannot execute empty command-line", "Return"),
            (2, 'Executable not found: "/nonexistent/tool"', "Escape"),
            (0, 'Executable not found: "???"', "OK"),
        ]
        for index, message, how in cases:
            with self.subTest(message=message, closed_by=how):
                self.click(buttons[index])
                dialog = self.wait_for_box(program, "Error")
                self.assertEqual(dialog.text, message + "." + ERROR_TAIL)
                self.assertEqual(sorted(dialog.button_names), ["Abort", "OK"])
                self.assertEqual(self.display.title(self.dialog_window(program)), "tastrum")
                if index == 0 and how == "OK":
                    self.display.keep_screenshot("launcher-error")
                self.close_box(program, how)
        self.click(buttons[3])
        self.wait_for_file(program.dir / "log", "ok\n")
        program.assert_running()

    def test_abort_ends_the_program(self) -> None:
        program = self.start(b"")
        buttons = self.buttons(program, "Tastrum (B1)")
        self.click(buttons[1])
        dialog = self.wait_for_box(program, "Error")
        self.assertEqual(dialog.text, 'Executable not found: "???".' + ERROR_TAIL)
        self.bus.click_button(program.pid, "Abort")
        self.assertEqual(program.wait_exit(), 0)


class TwoMonitorTest(LauncherTestCase):

    DISPLAY = TwoMonitorDisplay
    WINDOW_MANAGER = False  # clicks on both monitors (see TwoMonitorDisplay)

    def test_second_bar_runs_the_same_commands(self) -> None:
        program = self.start(settings("""
            [Programm]
            [Button1]
            exec=sh -c "echo 1 >> log"
            [Button2]
            exec=sh -c "echo 2 >> log"
        """))
        first = self.buttons(program, "Tastrum (B1)")
        second = self.buttons(program, "Tastrum (B2)")
        self.assertGreaterEqual(second[0].x, 1920)
        log = program.dir / "log"
        self.click(second[1])
        self.wait_for_file(log, "2\n")
        self.click(second[0])
        self.wait_for_file(log, "2\n1\n")
        self.click(first[1])
        self.wait_for_file(log, "2\n1\n2\n")


if __name__ == "__main__":
    unittest.main()

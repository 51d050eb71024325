"""Button pictures end to end: bitmaps on image buttons, and the message for each one that fails.

Pictures are solid colours, so the screen shows where each one stands. Message boxes are read back
from the accessibility bus. The position keeper is off in these settings: its tick inside a message
box would show the first bar before it is built.
"""

from __future__ import annotations

import unittest
from pathlib import Path

from xharness import (A11yButton, A11yWindow, ProgramRun, ProgramTestCase, Screenshot,
                      TwoMonitorDisplay, wait_until)
from xharness.bmp import huge_header_bmp, png, solid_bmp

RED, GREEN, BLUE, YELLOW = (255, 0, 0), (0, 255, 0), (0, 0, 255), (255, 255, 0)
MAGENTA = (255, 0, 255)  # larger than its button
MESSAGE = "Problem: Die Grafik konnte nicht geladen werden:\n\n"
BUTTON = 40  # buttons are BUTTON x BUTTON pixels
PICTURE = 20  # pictures are PICTURE x PICTURE pixels


def image_settings(names: list[str], *, columns: int = 3, folder: str | None = None,
                   second_bar: bool = False) -> bytes:
    """Image bar settings, one button per picture name; button i runs "touch geklickt<i>"."""
    lines = ["[Programm]", "BilderButtons=1", f"ButtonAnzahl={len(names)}", f"Spalten={columns}",
             f"BWidth={BUTTON}", f"BHeight={BUTTON}", "xpos=100", "ypos=100", "FixedPosition=0",
             f"AlleBildschirme={1 if second_bar else 0}"]
    if folder is not None:
        lines.append(f"BilderPfad={folder}")
    for i, name in enumerate(names, 1):
        lines += [f"[Button{i}]", f"exec=touch geklickt{i}", f"GrafikName={name}"]
    return ("\n".join(lines) + "\n").encode()


def picture_box(shot: Screenshot, button: A11yButton, rgb: tuple[int, int, int]
                ) -> tuple[int, int, int, int] | None:
    """(left, top, width, height) of the pixels of this colour on the button, relative to it."""
    found = [(x, y) for y in range(button.height) for x in range(button.width)
             if shot.pixel(button.x + x, button.y + y) == rgb]
    if not found:
        return None
    xs, ys = [x for x, _ in found], [y for _, y in found]
    return min(xs), min(ys), max(xs) - min(xs) + 1, max(ys) - min(ys) + 1


class ImageTestCase(ProgramTestCase):

    def assert_pictures(self, buttons: list[A11yButton], colors: list[tuple[int, int, int] | None]
                        ) -> None:
        """Each button shows its colour as a picture of its own size in its middle, or none.

        A MAGENTA picture is larger than its button: its middle fills the button's inside.
        """
        shot = self.display.screenshot()
        centred = ((BUTTON - PICTURE) // 2, (BUTTON - PICTURE) // 2, PICTURE, PICTURE)
        for i, (button, rgb) in enumerate(zip(buttons, colors, strict=True), 1):
            for other in (RED, GREEN, BLUE, YELLOW, MAGENTA):
                box = picture_box(shot, button, other)
                if other != rgb:
                    self.assertIsNone(box, f"button {i} shows {other}")
                elif other != MAGENTA:
                    self.assertEqual(box, centred, f"button {i}, {other}")
                else:
                    assert box is not None, f"button {i} shows no {other}"
                    left, top, width, height = box
                    self.assertEqual((BUTTON - left - width, BUTTON - top - height), (left, top),
                                     f"button {i}: {box} not in the middle")
                    self.assertTrue(0 < left < 10 and 0 < top < 10,
                                    f"button {i}: {box} not clipped to the inside")

    def wait_for_message(self, program: ProgramRun, path: Path) -> A11yWindow:
        """Waits for the message box about this picture."""
        return self.bus.wait_for_dialog(program.pid,
                                        where=lambda d: d.text == MESSAGE + str(path))

    def wait_for_titles(self, program: ProgramRun, titles: list[str]) -> None:
        """Waits until the program's visible windows have these titles (a message box has "")."""
        def current() -> list[str]:
            return sorted(self.display.title(w) for w in self.display.windows_of_pid(program.pid))

        wait_until(lambda: current() == titles, 10.0, what=f"visible windows {titles}",
                   seen=current)


class OneMonitorTest(ImageTestCase):

    def test_pictures_stand_centred_at_their_own_size(self) -> None:
        pictures = {"Bilder/rot.bmp": solid_bmp(RED, PICTURE, PICTURE),
                    "Bilder/sub/gruen.bmp": solid_bmp(GREEN, PICTURE, PICTURE, bits=8),
                    # The content decides, not the name.
                    "Bilder/blau.png": solid_bmp(BLUE, PICTURE, PICTURE, bits=32),
                    "Bilder/gelb.bmp": solid_bmp(YELLOW, PICTURE, PICTURE),
                    "Bilder/gross.bmp": solid_bmp(MAGENTA, 64, 64)}
        names = ["rot.bmp", "sub/gruen.bmp", "blau.png", "gross.bmp", "", "fehlt.bmp", "gelb.bmp"]
        program = self.start(image_settings(names), files=pictures)
        buttons = self.buttons(program, "Tastrum")
        # An empty name and a missing file give blank buttons without a message.
        self.assertEqual(self.bus.dialogs(program.pid), [])
        self.assert_pictures(buttons, [RED, GREEN, BLUE, MAGENTA, None, None, YELLOW])
        self.display.keep_screenshot("images-solid")

    def test_image_folder_joined_as_it_stands(self) -> None:
        # (BilderPfad, where the picture lies below the program's directory)
        cases = [("", "rot.bmp"),  # the doubled "/" leads into the program's directory
                 ("/usr/share/pixmaps", "usr/share/pixmaps/rot.bmp"),
                 ('"Meine Bilder"', "Meine Bilder/rot.bmp")]
        for folder, where in cases:
            with self.subTest(folder=folder), ProgramRun(
                    self.bus.env, image_settings(["rot.bmp"], folder=folder),
                    files={where: solid_bmp(RED, PICTURE, PICTURE)}) as program:
                self.assert_pictures(self.buttons(program, "Tastrum"), [RED])
                self.assertEqual(self.bus.dialogs(program.pid), [])

    def test_each_failing_picture_gives_one_message_in_order(self) -> None:
        names = ["rot.bmp", "png.bmp", "ordner", "kurz.bmp", "riesig.bmp", "rohr.bmp", "gruen.bmp"]
        program = self.start(
            image_settings(names),
            files={"Bilder/rot.bmp": solid_bmp(RED, PICTURE, PICTURE),
                   "Bilder/png.bmp": png(BLUE, PICTURE, PICTURE),
                   "Bilder/ordner/drin.bmp": solid_bmp(BLUE, PICTURE, PICTURE),
                   "Bilder/kurz.bmp": solid_bmp(BLUE, PICTURE, PICTURE)[:-1],
                   "Bilder/riesig.bmp": huge_header_bmp(),
                   "Bilder/gruen.bmp": solid_bmp(GREEN, PICTURE, PICTURE)},
            fifos=["Bilder/rohr.bmp"])  # nobody writes to it: it must not block
        failing = [2, 3, 4, 5, 6]
        for i in failing:
            box = self.wait_for_message(program, program.dir / "Bilder" / names[i - 1])
            self.assertEqual((box.role, box.button_names), ("alert", ["OK"]))
            self.assert_fixed_width(program, box.text, fixed=False)  # not command output
            # The bar is shown only once all its buttons are built.
            self.wait_for_titles(program, [""])
            self.bus.click_button(program.pid, "OK")
        buttons = self.buttons(program, "Tastrum")
        self.bus.wait_no_dialog(program.pid)
        self.assert_pictures(buttons, [RED, None, None, None, None, None, GREEN])
        # The buttons without their pictures still run their commands.
        for i in failing:
            self.display.click(*buttons[i - 1].center)
            wait_until(lambda: (program.dir / f"geklickt{i}").exists(), 10.0,
                       what=f"the command of button {i}")
        program.assert_running()


class TwoMonitorTest(ImageTestCase):
    """Monitors (0, 0, 1920x1080) and (1920, 0, 1280x1024)."""

    DISPLAY = TwoMonitorDisplay

    def test_each_bar_reads_and_reports_its_pictures(self) -> None:
        program = self.start(image_settings(["rot.bmp", "png.bmp"], second_bar=True),
                             files={"Bilder/rot.bmp": solid_bmp(RED, PICTURE, PICTURE),
                                    "Bilder/png.bmp": png(BLUE, PICTURE, PICTURE)})
        failing = program.dir / "Bilder/png.bmp"
        # First while the first bar is built, before any bar is shown...
        self.wait_for_message(program, failing)
        self.wait_for_titles(program, [""])
        self.display.keep_screenshot("images-first-message")
        self.bus.click_button(program.pid, "OK")
        # ...then while the second one is built, with the first one standing.
        self.wait_for_message(program, failing)
        self.wait_for_titles(program, ["", "Tastrum"])
        self.bus.click_button(program.pid, "OK")
        self.bus.wait_no_dialog(program.pid)
        for title in ("Tastrum (B1)", "Tastrum (B2)"):
            self.assert_pictures(self.buttons(program, title), [RED, None])
        self.display.keep_screenshot("images-two-bars")


if __name__ == "__main__":
    unittest.main()

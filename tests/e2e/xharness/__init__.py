"""Private X displays, an accessibility bus and the program under test, for end-to-end tests.

Every class here is a context manager that starts only its own processes and ends exactly those,
by pid, on exit (also when the body fails). Every external command runs with a time limit, and every
wait polls for a state with a time limit instead of sleeping.

    with XvfbDisplay() as display, AccessibilityBus(display) as bus:
        with ProgramRun(bus.env, config=b"[Programm]\\n") as program:
            bar = display.wait_for_window("Tastrum (B1)")
            print(display.geometry(bar), bus.frames(program.pid))

Modules: cases (the shared test case), procs (waiting, tools, processes), windows (reading
windows back, input, pixels), xservers (the X servers, one of them with monitors that come and
go), wms (the window managers that run on them), compositors (the Wayland desktops, whose
Xwayland is the display), a11y (the accessibility bus), program (the program under test, its settings text and where
its text buttons are), check (the settings check tastrum-check and its report), bmp (pictures
for the image buttons), packages (the program installed with cmake --install or as a Debian
package), vitals (a running program's descriptors, memory and children), xinput (fast input on
one X connection).
"""

from .cases import ProgramTestCase
from .a11y import A11yArea, A11yButton, A11yWindow, AccessibilityBus
from .check import CheckReport, check_beside, run_check
from .procs import SetupError, ToolError, assert_holds, run_tool, wait_for_exit, wait_until
from .program import (CONFIG_AS_DIRECTORY, HELD_COMMAND, ProgramRun, SparseConfig,
                      button_sections, click_command, helper_program, settings, text_button_center)
from .vitals import Child, Vitals, idle, vitals
from .windows import FrameExtents, Geometry, MotifHints, Screenshot, SizeHints, XEvent
from .xservers import Display, TwoMonitorDisplay, XorgDummyDisplay, XvfbDisplay

__all__ = ["ProgramTestCase", "A11yArea", "A11yButton", "A11yWindow", "AccessibilityBus",
           "CheckReport", "check_beside", "run_check", "SetupError", "ToolError", "assert_holds",
           "run_tool", "wait_for_exit", "wait_until", "CONFIG_AS_DIRECTORY", "HELD_COMMAND",
           "ProgramRun", "SparseConfig", "button_sections", "click_command", "helper_program",
           "settings", "text_button_center", "Child", "Vitals", "idle", "vitals", "FrameExtents",
           "Geometry", "MotifHints", "Screenshot", "SizeHints", "XEvent", "Display",
           "TwoMonitorDisplay", "XorgDummyDisplay", "XvfbDisplay"]

"""Fast input and window listing on one open X connection, for tests that click hundreds of times.

The X tools cost about 0.1 s per call (xdotool waits around every move and click); here a click is
three XTest requests. Only libX11 and libXtst through ctypes: no extra Python package.
"""

from __future__ import annotations

import ctypes
import ctypes.util

_ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)


def _load(name: str) -> ctypes.CDLL:
    path = ctypes.util.find_library(name) or f"lib{name}.so.6"
    return ctypes.CDLL(path)


class FastInput:
    """One connection to a display: XTest clicks and keys, and the managed windows of a pid.

    Needs a window manager that keeps _NET_CLIENT_LIST (openbox does).
    """

    def __init__(self, display_name: str) -> None:
        self._x = x = _load("X11")
        self._xtst = xtst = _load("Xtst")
        x.XOpenDisplay.restype = ctypes.c_void_p
        x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x.XDefaultRootWindow.restype = ctypes.c_ulong
        x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x.XInternAtom.restype = ctypes.c_ulong
        x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        x.XGetWindowProperty.argtypes = [
            ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_long, ctypes.c_long,
            ctypes.c_int, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
            ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_ulong),
            ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_void_p)]
        x.XFree.argtypes = [ctypes.c_void_p]
        x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        x.XCloseDisplay.argtypes = [ctypes.c_void_p]
        x.XSetInputFocus.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_ulong]
        x.XStringToKeysym.restype = ctypes.c_ulong
        x.XStringToKeysym.argtypes = [ctypes.c_char_p]
        x.XKeysymToKeycode.restype = ctypes.c_ubyte
        x.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        x.XSetErrorHandler.argtypes = [_ERROR_HANDLER]
        xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int,
                                              ctypes.c_int, ctypes.c_ulong]
        xtst.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int,
                                              ctypes.c_ulong]
        xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int,
                                           ctypes.c_ulong]
        # A window destroyed between listing and reading is no reason to end the test process,
        # which Xlib's default error handler would do.
        self._ignore_errors = _ERROR_HANDLER(lambda display, event: 0)
        x.XSetErrorHandler(self._ignore_errors)
        self._dpy = x.XOpenDisplay(display_name.encode())
        if not self._dpy:
            raise OSError(f"cannot open display {display_name}")
        self._root = x.XDefaultRootWindow(self._dpy)
        self._client_list = x.XInternAtom(self._dpy, b"_NET_CLIENT_LIST", 0)
        self._wm_pid = x.XInternAtom(self._dpy, b"_NET_WM_PID", 0)

    def close(self) -> None:
        if self._dpy:
            self._x.XCloseDisplay(self._dpy)
            self._dpy = None

    def __enter__(self) -> FastInput:
        return self

    def __exit__(self, *exc: object) -> None:
        self.close()

    def click(self, x: int, y: int, button: int = 1) -> None:
        self._xtst.XTestFakeMotionEvent(self._dpy, -1, x, y, 0)
        self._xtst.XTestFakeButtonEvent(self._dpy, button, 1, 0)
        self._xtst.XTestFakeButtonEvent(self._dpy, button, 0, 0)
        self._x.XSync(self._dpy, 0)

    def key(self, name: str, window: int | None = None) -> None:
        """Presses and releases a key ("Return"), after giving window the focus if given."""
        if window is not None:
            self._x.XSetInputFocus(self._dpy, window, 1, 0)  # RevertToPointerRoot, CurrentTime
        code = self._x.XKeysymToKeycode(self._dpy, self._x.XStringToKeysym(name.encode()))
        self._xtst.XTestFakeKeyEvent(self._dpy, code, 1, 0)
        self._xtst.XTestFakeKeyEvent(self._dpy, code, 0, 0)
        self._x.XSync(self._dpy, 0)

    def _cardinals(self, window: int, atom: int) -> list[int]:
        kind, fmt = ctypes.c_ulong(), ctypes.c_int()
        count, after, data = ctypes.c_ulong(), ctypes.c_ulong(), ctypes.c_void_p()
        status = self._x.XGetWindowProperty(
            self._dpy, window, atom, 0, 4096, 0, 0, ctypes.byref(kind), ctypes.byref(fmt),
            ctypes.byref(count), ctypes.byref(after), ctypes.byref(data))
        if status != 0 or not data.value:
            return []
        try:
            if fmt.value != 32:
                return []
            # Format 32 properties come as C longs.
            return list((ctypes.c_ulong * count.value).from_address(data.value))
        finally:
            self._x.XFree(data)

    def windows_of_pid(self, pid: int) -> list[int]:
        """The managed (mapped) client windows whose _NET_WM_PID is pid, in mapping order."""
        return [w for w in self._cardinals(self._root, self._client_list)
                if self._cardinals(w, self._wm_pid) == [pid]]

"""Answers one request about a program's accessibility tree; run by a11y.py as a script.

Standard library and the distribution's pyatspi only: it runs under /usr/bin/python3.
"""

from __future__ import annotations

import json
import sys
from typing import Any, Iterable


def _atspi_main(request: dict) -> Any:
    """Runs in the helper process: answers one request about the accessibility tree."""
    import pyatspi  # pylint: disable=import-outside-toplevel

    # A blocked program fails a call instead of stalling it; the start-up allowance is the same,
    # else a program started moments ago gets minutes.
    call_ms = int(request.get("call_timeout", 3.0) * 1000)
    pyatspi.setTimeout(call_ms, call_ms)

    def application(pid: int) -> Any:
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            try:
                if app is not None and app.get_process_id() == pid:
                    return app
            except Exception:  # pylint: disable=broad-except
                continue  # an application that went away meanwhile
        return None

    def child_count(acc: Any) -> int:
        # pyatspi reports a failed call as -1 children: a program that does not answer.
        count = acc.childCount
        if count < 0:
            raise TimeoutError(f"pid {request['pid']} does not answer (its event loop is busy?)")
        return count

    def walk(acc: Any, depth: int = 0) -> Iterable[Any]:
        if depth > 40:
            return
        for i in range(child_count(acc)):
            child = acc.getChildAtIndex(i)
            if child is not None:
                yield child
                yield from walk(child, depth + 1)

    def button_info(acc: Any) -> dict:
        box = acc.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        st = acc.getState()
        return {"name": acc.name or "", "x": box.x, "y": box.y, "width": box.width,
                "height": box.height, "showing": st.contains(pyatspi.STATE_SHOWING),
                "sensitive": st.contains(pyatspi.STATE_SENSITIVE)}

    def label_text(acc: Any) -> str:
        try:
            return acc.queryText().getText(0, -1)
        except NotImplementedError:
            return acc.name or ""

    def top_windows(app: Any) -> Iterable[Any]:
        for i in range(child_count(app)):
            win = app.getChildAtIndex(i)
            if win is not None:
                yield win

    app = application(request["pid"])
    if request["op"] == "dump":
        if app is None:
            return None
        result = []
        for win in top_windows(app):
            buttons, labels, texts, areas = [], [], [], []
            for acc in walk(win):
                role = acc.getRoleName()
                if role == "push button":
                    buttons.append(button_info(acc))
                elif role in ("label", "text"):
                    found = labels if role == "label" else texts
                    found.append(label_text(acc))
                    if found[-1]:
                        box = acc.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
                        areas.append({"role": role, "index": len(found) - 1, "x": box.x,
                                      "y": box.y, "width": box.width, "height": box.height})
            result.append({"role": win.getRoleName(), "name": win.name or "",
                           "showing": win.getState().contains(pyatspi.STATE_SHOWING),
                           "buttons": buttons, "labels": labels, "texts": texts,
                           "areas": areas})
        return result
    if request["op"] == "click":
        if app is None:
            raise LookupError(f"no application with pid {request['pid']} on the bus")
        roles = request["roles"]
        candidates, seen = [], []
        for win in sorted(top_windows(app), key=lambda w: roles.index(w.getRoleName())
                          if w.getRoleName() in roles else len(roles)):
            role = win.getRoleName()
            if role not in roles or not win.getState().contains(pyatspi.STATE_SHOWING):
                continue
            if request["window"] is not None and (win.name or "") != request["window"]:
                continue
            for acc in walk(win):
                if acc.getRoleName() == "push button":
                    seen.append(f"{role} {win.name!r}: {acc.name!r}")
                    if (acc.name or "") == request["button"] and acc.getState().contains(
                            pyatspi.STATE_SHOWING):
                        candidates.append(acc)
            if candidates:
                break  # the first window of the preferred role that has the button
        if len(candidates) != 1:
            raise LookupError(f"{len(candidates)} showing buttons named {request['button']!r}; "
                              f"buttons seen: {seen}")
        action = candidates[0].queryAction()
        for i in range(action.nActions):
            if action.getName(i) == "click":
                action.doAction(i)
                return True
        raise LookupError(f"button {request['button']!r} has no click action")
    if request["op"] == "character_extents":
        if app is None:
            raise LookupError(f"no application with pid {request['pid']} on the bus")
        for win in top_windows(app):
            for acc in walk(win):
                if acc.getRoleName() in ("label", "text") and label_text(acc) == request["text"]:
                    text = acc.queryText()
                    return [list(text.getCharacterExtents(i, pyatspi.DESKTOP_COORDS))
                            for i in range(text.characterCount)]
        raise LookupError(f"no label or text view holds {request['text'][:60]!r}")
    raise ValueError(f"unknown request {request['op']!r}")



if __name__ == "__main__" and len(sys.argv) == 3 and sys.argv[1] == "--atspi":
    try:
        print(json.dumps({"result": _atspi_main(json.loads(sys.argv[2]))}))
    except Exception as err:  # pylint: disable=broad-except
        print(json.dumps({"error": f"{type(err).__name__}: {err}"}))

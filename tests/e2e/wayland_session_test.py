#!/usr/bin/env python3
"""The launcher in a Wayland session, started as a desktop starts it.

A headless Weston (800x600) with Xwayland runs in a runtime folder of its
own. The launcher first runs with WAYLAND_DISPLAY and DISPLAY both set: it
must go through Xwayland, and the splash, the main window and the toast must
stand where the launcher puts them. Where they stand is read from Weston's
scene graph (weston-debug scene-graph), since under Xwayland the X side's
coordinates need not be the screen's. Then it runs on Wayland itself, once
without an X display and once because the user asked for it; each time it
says once that the compositor places the windows.

Usage: wayland_session_test.py <fennowick> <assets folder>
Exits with 77 (skipped) only where Weston cannot run: a missing program, or
a Weston that ends before it is ready.
"""
import os
import pwd
import re
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

from e2e_support import stop, wait_for

SKIPPED = 77
SOCKET = "fennowick-test"
WAYLAND_LINE = "wayland: window places are up to the compositor"

binary = str(Path(sys.argv[1]).resolve())
assets = Path(sys.argv[2])
failures = []


def skip(reason):
    print(f"wayland session test skipped: {reason}")
    sys.exit(SKIPPED)


def check(condition, message):
    if not condition:
        failures.append(message)
        print(f"FAIL: {message}")
    return condition


class View:
    """One view of Weston's scene graph: a window as the compositor shows it."""

    def __init__(self, pid, title, position):
        self.pid = pid
        self.title = title
        self.position = position  # (left, top, right, bottom) of the whole view
        self.opaque = None

    def inside(self):
        """An X window's own area as (x, y, width, height). Weston's window
        manager marks the window and a rim of one pixel round it as opaque;
        the rest of the view is its frame and shadow."""
        if self.opaque is None:
            return None
        left, top, right, bottom = self.opaque
        return (left + 1, top + 1, right - left - 2, bottom - top - 2)


HEADER = re.compile(r"View \d+ \(role [^,]*, PID (\d+), surface ID \d+, top-level window '(.*)'")
BOX = r"\((-?\d+), (-?\d+)\) -> \((-?\d+), (-?\d+)\)"


def scene_graph(environment):
    try:
        dump = subprocess.run(["weston-debug", "scene-graph"], env=environment, timeout=10,
                              capture_output=True, text=True).stdout
    except subprocess.TimeoutExpired:
        return []
    views = []
    view = None  # the window whose lines these are; None in any other view
    for line in dump.splitlines():
        if re.search(r"View \d+ \(", line):
            header = HEADER.search(line)
            view = View(int(header.group(1)), header.group(2), None) if header else None
            if view:
                views.append(view)
        elif view and (box := re.search(r"position: " + BOX, line)):
            view.position = tuple(int(number) for number in box.groups())
        elif view and (box := re.search(r"\[opaque: " + BOX, line)):
            view.opaque = tuple(int(number) for number in box.groups())
    return views


def views_titled(environment, title):
    return [view for view in scene_graph(environment) if view.title == title]


for program in ("weston", "weston-debug", "Xwayland"):
    if shutil.which(program) is None:
        skip(f"{program} is missing (Debian packages weston and xwayland)")

# Weston's Xwayland listens in the folder every X server uses, and does not
# make it itself.
x11_folder = Path("/tmp/.X11-unix")
if not x11_folder.is_dir():
    try:
        x11_folder.mkdir()
        x11_folder.chmod(0o1777)
    except OSError as error:
        skip(f"cannot make {x11_folder} for Xwayland: {error}")

top = Path(tempfile.mkdtemp(prefix="fennowick-wayland-"))
runtime = top / "runtime"
runtime.mkdir(mode=0o700)
home = top / "home"
home.mkdir()
base_environment = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": str(home),
                    "XDG_RUNTIME_DIR": str(runtime), "XDG_CONFIG_HOME": str(home / ".config"),
                    "LANG": "C.UTF-8"}
compositor_environment = dict(base_environment, WAYLAND_DISPLAY=SOCKET)

weston_log = top / "weston.log"
weston = subprocess.Popen(
    ["weston", "--backend=headless-backend.so", "--width=800", "--height=600", "--xwayland",
     "--debug", "--idle-time=0", f"--socket={SOCKET}", "--no-config", f"--log={weston_log}"],
    env=base_environment, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
try:
    def x_display():
        if not (runtime / SOCKET).exists() or not weston_log.exists():
            return None
        listening = re.search(r"xserver listening on display (:\d+)", weston_log.read_text())
        return listening.group(1) if listening else None

    display = wait_for(lambda: x_display() or weston.poll() is not None, 30)
    if weston.poll() is not None:
        log = weston_log.read_text() if weston_log.exists() else ""
        skip("weston ended before it was ready:\n" + "\n".join(log.splitlines()[-10:]))
    if not check(isinstance(display, str), "weston started no X server within 30 s"):
        raise SystemExit(1)
    print(f"weston {weston.pid} on {SOCKET}, Xwayland on {display}")

    launcher = top / "launcher"
    (launcher / "saves").mkdir(parents=True)
    (launcher / "versions").mkdir()
    for asset in ("loading.png", "start.wav", "save.wav", "new.wav"):
        shutil.copy(assets / asset, launcher / asset)
    wine_prefix = top / "wine"
    live = (wine_prefix / "drive_c" / "users" / pwd.getpwuid(os.getuid()).pw_name / "AppData" /
            "Local" / "UNDERTALE")

    def start_launcher(name, **variables):
        environment = dict(base_environment, WINEPREFIX=str(wine_prefix), SDL_AUDIODRIVER="dummy",
                           XDG_SESSION_TYPE="wayland", WAYLAND_DISPLAY=SOCKET, **variables)
        with open(top / f"{name}.out", "w") as output, open(top / f"{name}.err", "w") as errors:
            process = subprocess.Popen([binary], cwd=launcher, env=environment, stdout=output,
                                       stderr=errors)
        return process, top / f"{name}.out"

    def lines(path):
        return path.read_text().splitlines()

    # 1. WAYLAND_DISPLAY and DISPLAY set: through Xwayland, every window in
    # its place.
    process, output = start_launcher("xwayland", DISPLAY=display)
    try:
        splash = wait_for(lambda: views_titled(compositor_environment, "load"), 20)
        if check(splash, "no splash ('load') in the scene graph within 20 s"):
            view = splash[0]
            check(view.pid != process.pid, "the splash is a Wayland window, not an X one")
            print(f"splash: {view.inside()} in a view at {view.position}")
            check(view.inside() == (200, 200, 400, 200),
                  f"the splash stands at {view.inside()}, not 400x200 at (200, 200)")
            # The frame's shadow round every X window, the same for each.
            margin = (view.inside() or (0, 0))[0] - view.position[0]

            main = wait_for(lambda: views_titled(compositor_environment, "Fennowick BETA 2"), 20)
            if check(main, "no main window in the scene graph within 20 s"):
                view = main[0]
                check(view.pid != process.pid, "the main window is a Wayland window, not an X one")
                inside = view.inside()
                corner = (view.position[0] + margin, view.position[1] + margin)
                print(f"main window: inside {inside}, frame corner at {corner}")
                check(inside is not None and inside[2:] == (800, 500),
                      f"the main window's inside is {inside}, not 800x500")
                check(corner == (0, 50), f"the main window's frame corner is at {corner}, not (0, 50)")
                check(wait_for(lambda: not views_titled(compositor_environment, "load"), 5),
                      "the splash is still shown beside the main window")

                # A save made by the game: the next pass opens the toast.
                live.mkdir(parents=True, exist_ok=True)
                (live / "file0").write_bytes(b"a save made in the game")
                toast = wait_for(lambda: views_titled(compositor_environment, "save"), 10)
                if check(toast, "no toast ('save') in the scene graph within 10 s"):
                    view = toast[0]
                    print(f"toast: {view.inside()}")
                    check(view.inside() == (200, 480, 600, 150),
                          f"the toast stands at {view.inside()}, not 600x150 at (200, 480)")
        check("end of verification" in lines(output), "the launcher did not finish its start-up")
        check(WAYLAND_LINE not in lines(output), "through Xwayland it still says it runs on Wayland")
    finally:
        stop(process, "the launcher")

    # 2. No X display: on Wayland, and said so once. 3. The user's own
    # choice of Wayland, with an X display there: kept, and said once.
    for name, variables in (("wayland", {}),
                            ("chosen", {"DISPLAY": display, "QT_QPA_PLATFORM": "wayland"})):
        process, output = start_launcher(name, **variables)
        try:
            splash = wait_for(lambda: [view for view in views_titled(compositor_environment, "load")
                                       if view.pid == process.pid], 20)
            check(splash, f"{name}: no Wayland splash of the launcher within 20 s")
            wait_for(lambda: "end of verification" in lines(output), 20)
            said = lines(output).count(WAYLAND_LINE)
            check(said == 1, f"{name}: said {said} times that the compositor places the windows")
            print(f"{name}: {lines(output)[:2]}")
        finally:
            stop(process, "the launcher")
finally:
    stop(weston, "weston")
    if failures:
        print(f"kept for a look: {top}")
    else:
        shutil.rmtree(top, ignore_errors=True)

if failures:
    print(f"wayland session test: {len(failures)} failures")
    sys.exit(1)
print("wayland session test passed")

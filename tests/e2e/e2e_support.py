"""What the end-to-end scripts of this folder share: waiting for a condition,
ending a program they started, their checks, the launcher's environment and
the keys and clipboard of an X screen (xdotool, xclip)."""
import os
import shutil
import signal
import subprocess
import sys
import time
from pathlib import Path


def wait_for(find, seconds):
    """Polls find() until it returns something, for at most the given time."""
    deadline = time.monotonic() + seconds
    while True:
        found = find()
        if found or time.monotonic() > deadline:
            return found
        time.sleep(0.1)


def stop(process, name):
    """Ends a process we started, by its pid: politely, then for good."""
    if process.poll() is None:
        os.kill(process.pid, signal.SIGTERM)
        try:
            process.wait(10)
        except subprocess.TimeoutExpired:
            print(f"{name} did not end on SIGTERM; killing it")
            os.kill(process.pid, signal.SIGKILL)
            process.wait()


def xdotool(*arguments):
    return subprocess.run(["xdotool", *arguments], capture_output=True, text=True).stdout


def window(title):
    """The visible X window of this title, if there is one."""
    found = xdotool("search", "--onlyvisible", "--name", f"^{title}$").split()
    return found[0] if found else None


def focus(title):
    """Gives the window the keyboard, as a click on it would."""
    found = wait_for(lambda: window(title), 30)
    if found:
        xdotool("windowfocus", "--sync", found)
        time.sleep(0.3)
    return found


def keys(*names):
    xdotool("key", "--delay", "80", *names)
    time.sleep(0.2)


def type_text(text):
    xdotool("type", "--delay", "50", text)


def shown():
    """The focused box's text as a player reads it: selected and copied."""
    keys("ctrl+a", "ctrl+c")
    return subprocess.run(["xclip", "-o", "-selection", "clipboard"], capture_output=True,
                          text=True).stdout


failures = []


def check(condition, message):
    """Prints the check's outcome; a failed one is kept in `failures`."""
    print(("PASS " if condition else "FAIL ") + message)
    if not condition:
        failures.append(message)
    return condition


def missing_tool(test, tools):
    """Whether one of the tools is missing, after a line that says the test
    is skipped for it."""
    for tool in tools:
        if shutil.which(tool) is None:
            print(f"{test} skipped: {tool} is missing")
            return True
    return False


def stop_programs(programs, consoles):
    """Ends the programs we started; after a failure, prints their consoles
    first, each (title, log file) of `consoles`."""
    if failures:
        for title, log in consoles:
            print(f"{title}:\n" + (read(log) or ""))
    for program in programs:
        stop(program, program.args[0])


def read(path):
    try:
        return Path(path).read_text(encoding="utf-8")
    except OSError:
        return None


def rerun_on_xvfb(screen):
    """Runs this script again on an Xvfb screen of its own and returns its
    exit code; None when it already runs on one."""
    if os.environ.get("FENNOWICK_ON_XVFB"):
        return None
    environment = dict(os.environ, FENNOWICK_ON_XVFB="1")
    return subprocess.run(["xvfb-run", "-a", "-s", screen, sys.executable, *sys.argv],
                          env=environment).returncode


def launcher_environment(work, runtime):
    """The environment the programs run in: the X screen, a home and a Wine
    prefix (whose live save folder the launcher uses) inside `work`."""
    return {
        "PATH": os.environ["PATH"],
        "DISPLAY": os.environ["DISPLAY"],
        "XAUTHORITY": os.environ.get("XAUTHORITY", ""),
        "HOME": str(work / "home"),
        "WINEPREFIX": str(work / "wine"),
        "XDG_RUNTIME_DIR": str(runtime),
        "QT_QPA_PLATFORM": "xcb",
        "SDL_AUDIODRIVER": "dummy",
        "LANG": "C.UTF-8",
    }


def verdict(name, started):
    """The exit code of a script whose checks began at `started`
    (time.monotonic()), after a line with the time they took."""
    print(f"{name}: {time.monotonic() - started:.1f} s")
    if failures:
        print(f"{len(failures)} failures")
        return 1
    return 0

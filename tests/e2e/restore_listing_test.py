#!/usr/bin/env python3
"""While a Restore of a large state builds, no box offers its half-made folder.

The launcher and the history window, both as shipped, on an 800x600 virtual
screen (xvfb-run), in a launcher folder of its own whose saves/ lies on
another file system than history/ (a link to a folder on /dev/shm, as a
player's saves on another drive): there a restore is built in saves/ itself,
under a temporary name beside the stored saves, and renamed into place once
whole. history/alpha/ keeps one state of 50 MB in many small files, so that
its copy lasts long enough to be watched.

Restore is pressed by keys in the history window; while the test sees the
temporary folder in saves/, it reads every choice of the history window's
Saves box and of the launcher's Saves box back through the clipboard: none is
a temporary name. Once the restore is done, the launcher's Saves box offers
the restored save.

Usage: restore_listing_test.py <fennowick> <fennowick-history> <assets folder>
Exits with 77 (skipped) where xvfb-run, xdotool or xclip is missing, or where
/dev/shm is no file system of its own.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

from e2e_support import (check, focus, keys, launcher_environment, missing_tool, read,
                         rerun_on_xvfb, shown, stop_programs, verdict, wait_for)

SKIPPED = 77
SCREEN = "-screen 0 800x600x24"
OTHER_FILE_SYSTEM = Path("/dev/shm")
STAMP = "2026-12-01 10-00-00"
RESTORED = f"alpha {STAMP}"
# 50 MB as 200 000 files of 250 bytes in 800 folders: each file is opened, copied
# and flushed on its own, which is what makes the copy take its time.
FOLDERS, FILES, FILE_SIZE = 800, 250, 250

launcher_program, history_program, assets = (Path(a).resolve() for a in sys.argv[1:4])


def temporary_names(saves):
    """The half-made folders in saves/ as the test sees them on disk."""
    try:
        return [p.name for p in saves.iterdir() if p.name.startswith(".") and "fennowick" in p.name]
    except OSError:
        return []


def watch_until_gone(saves, gone):
    """Notes in `gone` the moment the temporary folder leaves saves/."""
    while temporary_names(saves):
        time.sleep(0.02)
    gone.append(time.monotonic())


def choices():
    """Every choice of the focused box, read back through the clipboard: a
    Down makes a choice current where the box held a text of its own, Ups
    lead to the first, then Downs until the text no longer changes."""
    keys("Down", "Up", "Up", "Up")
    found = [shown()]
    for _ in range(8):
        keys("Down")
        text = shown()
        if text == found[-1]:
            break
        found.append(text)
    return found


def start(program, folder, environment, out):
    return subprocess.Popen([program], cwd=folder, env=environment, stdout=out,
                            stderr=subprocess.STDOUT)


def make_large_state(state):
    chunk = os.urandom(FILE_SIZE)
    for folder in range(FOLDERS):
        inner = state / "data" / f"part{folder:03}"
        inner.mkdir(parents=True)
        for file in range(FILES):
            (inner / f"chunk{file:03}").write_bytes(chunk)
    (state / "file0").write_text("kept progress")
    (state / "Fennowick.ini").write_text("[Info]\nname = alpha\n\n")


def run(work, other):
    launcher = work / "launcher"
    (launcher / "versions" / "v1.08").mkdir(parents=True)
    for name in ["loading.png", "start.wav", "save.wav", "new.wav"]:
        shutil.copy(assets / name, launcher / name)
    saves = launcher / "saves"
    saves.symlink_to(other, target_is_directory=True)
    (saves / "alpha").mkdir()
    (saves / "alpha" / "file0").write_text("stored progress")
    (saves / "alpha" / "Fennowick.ini").write_text("[Info]\nname = alpha\n\n")
    make_large_state(launcher / "history" / "alpha" / STAMP)
    runtime = work / "runtime"
    runtime.mkdir(mode=0o700)
    environment = launcher_environment(work, runtime)
    launcher_log = work / "launcher.out"
    history_log = work / "history.out"
    programs = []
    try:
        with open(launcher_log, "w") as out:
            programs.append(start(launcher_program, launcher, environment, out))
        if not check(focus("Fennowick BETA 2") is not None, "the launcher's main window opens"):
            return
        # The Versions box has the focus; four Tabs lead to the Saves box.
        keys(*["Tab"] * 4)
        before = choices()
        print("the launcher's Saves box before:", before)
        check(before == ["alpha"], "the launcher's Saves box offers alpha")

        with open(history_log, "w") as out:
            programs.append(start(history_program, launcher, environment, out))
        if not check(focus("Fennowick History") is not None, "the history window opens"):
            return
        # The Saves box has the focus and names alpha, the States box offers
        # its one state: two Tabs to Restore.
        keys("Tab", "Tab", "space")
        building = wait_for(lambda: temporary_names(saves), 10)
        print("being built in saves/:", building)
        if not check(bool(building), "keys: Restore builds the restored save under a temporary "
                                     "name in saves/"):
            return
        seen_from = time.monotonic()
        gone = []
        watcher = threading.Thread(target=watch_until_gone, args=(saves, gone), daemon=True)
        watcher.start()
        # The launcher keeps the focus on its Saves box, and lists saves/
        # again at its next pass (one every 0.7 s); from Restore, two
        # Shift+Tabs lead back to the history window's Saves box.
        time.sleep(max(0.0, seen_from + 0.8 - time.monotonic()))
        focus("Fennowick BETA 2")
        launcher_choices = choices()
        focus("Fennowick History")
        keys("shift+Tab", "shift+Tab")
        history_choices = choices()
        read_until = time.monotonic()
        watcher.join(120)
        print(f"the boxes read in {read_until - seen_from:.1f} s; the temporary folder seen for "
              f"{gone[0] - seen_from:.1f} s" if gone else "the temporary folder stays")
        print("the history window's Saves box:", history_choices)
        print("the launcher's Saves box:", launcher_choices)
        if not check(bool(gone) and gone[0] > read_until,
                     "the boxes were read while the restore was being built"):
            return
        check(history_choices == ["alpha"],
              "while the restore builds, the history window's Saves box offers alpha alone")
        check(launcher_choices == ["alpha"],
              "while the restore builds, the launcher's Saves box offers no temporary name")

        if not check(read(saves / RESTORED / "file0") == "kept progress",
                     f'the restore is done as "{RESTORED}"'):
            return
        time.sleep(1.6)
        focus("Fennowick BETA 2")
        after = choices()
        print("the launcher's Saves box after:", after)
        check(after == ["alpha", RESTORED],
              "once the restore is done, the launcher's Saves box offers the restored save")
    finally:
        stop_programs(programs, [("the launcher's console", launcher_log),
                                 ("the history window's console", history_log)])


def main():
    if missing_tool("restore listing test", ["xvfb-run", "xdotool", "xclip"]):
        return SKIPPED
    if "ASAN_OPTIONS" in os.environ:
        # The boxes are read while the restore builds, which a sanitizer
        # build's copy of 200,000 files no longer times as the test needs.
        print("restore listing test skipped: a sanitizer build")
        return SKIPPED
    if not OTHER_FILE_SYSTEM.is_dir() or \
            os.stat(OTHER_FILE_SYSTEM).st_dev == os.stat(tempfile.gettempdir()).st_dev:
        print(f"restore listing test skipped: {OTHER_FILE_SYSTEM} is no file system of its own")
        return SKIPPED
    rerun = rerun_on_xvfb(SCREEN)
    if rerun is not None:
        return rerun
    started = time.monotonic()
    with tempfile.TemporaryDirectory(prefix="fennowick-restore-listing.") as folder, \
            tempfile.TemporaryDirectory(prefix="fennowick-restore-saves.",
                                        dir=OTHER_FILE_SYSTEM) as other:
        run(Path(folder), Path(other))
    return verdict("restore listing test", started)


if __name__ == "__main__":
    sys.exit(main())

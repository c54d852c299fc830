#!/usr/bin/env python3
"""The launcher and the history window, both as shipped, driven by keys.

On an 800x600 virtual screen (xvfb-run), in a launcher folder of its own
with the fake game as the version "v1.08" and a stored save "alpha":
  1. the launcher runs alpha by keys and the game saves five times: five
     save-backs keep five states of alpha in history/alpha/;
  2. fennowick-history, by keys: the third state down its states box is
     restored as "alpha <stamp>", with that state's file0 and a marker
     naming it, and Open folder hands that state's folder to xdg-open;
  3. the launcher's Saves box offers the new stored save (chosen by Down,
     not typed), and a launch of it ties the live save folder to it;
  4. by keys again, each read back through the clipboard: the states box
     offers the newest state, one Down is the second newest and Up goes
     back; a state typed or picked right after another name is typed stays
     through the passes and is the one restored;
  5. alpha deleted in the launcher, the history window marks it so and
     restores the deleted state.

Usage: history_keys_test.py <fennowick> <fennowick-history> <fake game> <assets folder>
Exits with 77 (skipped) where xvfb-run, xdotool or xclip is missing.
"""
import os
import pwd
import shutil
import signal
import subprocess
import sys
import tempfile
import time
from pathlib import Path

from e2e_support import (check, focus, keys, launcher_environment, missing_tool, read,
                         rerun_on_xvfb, shown, stop_programs, type_text, verdict, wait_for)

SKIPPED = 77
SCREEN = "-screen 0 800x600x24"

launcher_program, history_program, fake_game, assets = (Path(a).resolve() for a in sys.argv[1:5])


def marker_name(folder):
    for line in (read(Path(folder) / "Fennowick.ini") or "").splitlines():
        key, _, value = line.partition("=")
        if key.strip() == "name":
            return value.strip()
    return None


def states(history):
    """The entries of a history folder, oldest first (their names sort so)."""
    return sorted(p.name for p in history.iterdir() if p.is_dir() and not p.name.startswith("."))


def stamp_of(entry):
    return entry[:19]


def own_games(launcher):
    """The fake games started in this test's launcher folder, by process id."""
    games = []
    for proc in Path("/proc").iterdir():
        try:
            if (proc / "comm").read_text().strip() == "UNDERTALE.exe" and \
                    os.readlink(proc / "cwd") == str(launcher):
                games.append(int(proc.name))
        except (OSError, ValueError):
            pass
    return games


def run(work):
    launcher = work / "launcher"
    versions = launcher / "versions" / "v1.08"
    alpha = launcher / "saves" / "alpha"
    versions.mkdir(parents=True)
    alpha.mkdir(parents=True)
    for name in ["loading.png", "start.wav", "save.wav", "new.wav"]:
        shutil.copy(assets / name, launcher / name)
    shutil.copy(fake_game, versions / "UNDERTALE.exe")
    (alpha / "file0").write_text("stored progress")
    (alpha / "Fennowick.ini").write_text("[Info]\nname = alpha\n\n")
    (alpha / "undertale.ini").write_text(
        '[General]\nName="Ann"\nLove="1.000000"\nTime="10.000000"\n')
    # A deleted beta's two states, without summaries: a state's text is its
    # stamp alone.
    for hour, progress in [("10", "beta 1"), ("11", "beta 2")]:
        state = launcher / "history" / "beta" / f"2026-12-01 {hour}-00-00"
        state.mkdir(parents=True)
        (state / "file0").write_text(progress)
        (state / "Fennowick.ini").write_text("[Info]\nname = beta\n\n")
    runtime = work / "runtime"
    runtime.mkdir(mode=0o700)
    bin_folder = work / "bin"
    bin_folder.mkdir()
    opener = bin_folder / "xdg-open"
    opener.write_text('#!/bin/sh\nprintf "%s" "$1" > "$PWD/shown.part" && mv "$PWD/shown.part" "$PWD/shown"\n')
    opener.chmod(0o755)
    environment = launcher_environment(work, runtime)
    environment["PATH"] = f"{bin_folder}:{os.environ['PATH']}"
    account = pwd.getpwuid(os.geteuid()).pw_name
    live = work / "wine" / "drive_c" / "users" / account / "AppData" / "Local" / "UNDERTALE"
    history = launcher / "history" / "alpha"
    launcher_log = work / "launcher.out"
    history_log = work / "history.out"
    programs = []
    try:
        with open(launcher_log, "w") as out:
            programs.append(subprocess.Popen([launcher_program], cwd=launcher, env=environment,
                                             stdout=out, stderr=subprocess.STDOUT))
        if not check(focus("Fennowick BETA 2") is not None, "the launcher's main window opens"):
            return

        # 1. Run by keys: the Versions box has the focus (its text replaced
        # after Ctrl+A), four Tabs lead to the Saves box, five more to Run.
        keys("ctrl+a")
        type_text("v1.08")
        keys(*["Tab"] * 4)
        type_text("alpha")
        keys(*["Tab"] * 5, "space")
        if not check(wait_for(lambda: (launcher / "fake_game.started").exists(), 30),
                     "keys: Run starts the game"):
            return
        wait_for(lambda: "sauvegarde dans LOCAL UNDERTALE (alpha)" in (read(launcher_log) or ""), 10)
        saved_back = True
        for save in range(1, 6):
            progress = f"progress {save}"
            (launcher / "command.part").write_text(progress)
            (launcher / "command.part").rename(launcher / "fake_game.command")
            saved_back &= bool(wait_for(lambda: (launcher / "fake_game.done").exists(), 10))
            (launcher / "fake_game.done").unlink(missing_ok=True)
            saved_back &= bool(wait_for(lambda: read(alpha / "file0") == progress, 10))
            # The earlier state takes its entry's name just after the new
            # one is in place.
            saved_back &= bool(wait_for(lambda: len(states(history)) == save, 10))
        kept = states(history)
        print("history/alpha:", kept)
        check(saved_back and len(kept) == 5, "five save-backs keep five states of alpha")
        if len(kept) != 5:
            return
        # Newest first in the box: the third down is the third kept.
        third = kept[2]
        restored = "alpha " + stamp_of(third)

        # 2. The history window: the names box has the focus; Tab to the
        # states box, whose current choice is the newest state: one Down is
        # the second newest, one more the third, Up goes back. Down again,
        # Tab to Restore, Space.
        with open(history_log, "w") as out:
            programs.append(subprocess.Popen([history_program], cwd=launcher, env=environment,
                                             stdout=out, stderr=subprocess.STDOUT))
        if not check(focus("Fennowick History") is not None, "the history window opens"):
            return
        keys("Tab")
        read_back = [shown()]
        for key in ["Down", "Down", "Up", "Down"]:
            keys(key)
            read_back.append(shown())
        newest_first = [stamp_of(entry) for entry in reversed(kept)]
        print("the states box read back:", read_back)
        check([text[:19] for text in read_back] ==
              [newest_first[n] for n in [0, 1, 2, 1, 2]],
              "keys: the newest state is offered, one Down is the second newest, one more the "
              "third, and Up goes back")
        keys("Tab", "space")
        made = wait_for(lambda: (launcher / "saves" / restored / "file0").exists(), 10)
        check(made and read(launcher / "saves" / restored / "file0") == "progress 2" and
              marker_name(launcher / "saves" / restored) == restored,
              f'keys: Restore of the third state makes "{restored}" with its file0 and marker')
        # The line follows the restored folder's flush, through the console's
        # writer.
        wait_for(lambda: "restauration de " in (read(history_log) or ""), 10)
        lines = [line for line in (read(history_log) or "").splitlines()
                 if line.startswith("restauration de ")]
        check(lines == [f"restauration de {history / third} dans la save ({restored})"],
              "the restore writes one console line")
        keys("Tab", "space")
        check(wait_for(lambda: read(launcher / "shown") == str(history / third), 10),
              "keys: Open folder hands the state's folder to xdg-open")

        # 3. The launcher again, its focus still on the start button, now
        # Kill: the game ends; five Shift+Tabs lead back to the Saves box,
        # whose second choice is the restored save; five Tabs to the start
        # button, which reads Run again from the first pass that finds the
        # game gone: Space is pressed until the game starts (a press on
        # Kill with no game kills nothing).
        focus("Fennowick BETA 2")
        check(own_games(launcher), "the game runs before Kill")
        keys("space")
        check(wait_for(lambda: not own_games(launcher), 10), "keys: Kill ends the game")
        (launcher / "fake_game.started").unlink(missing_ok=True)
        keys(*["shift+Tab"] * 5, "Down", "Down", *["Tab"] * 5)
        started = None
        for _ in range(8):
            keys("space")
            started = wait_for(lambda: (launcher / "fake_game.started").exists(), 3)
            if started:
                break
        check(started and marker_name(live) == restored and read(live / "file0") == "progress 2",
              "keys: the Saves box offers the restored save, and its launch ties the live folder to it")

        # 3b. The history window again: another name typed, and at once a
        # state typed into the states box; then alpha again, and at once a
        # state picked by Down. Each stays through the passes that follow (a
        # pass every 0.7 s) and is the one restored. From Open folder, three
        # Shift+Tabs lead to the names box.
        focus("Fennowick History")
        keys("shift+Tab", "shift+Tab", "shift+Tab", "ctrl+a")
        type_text("beta")
        keys("Tab", "ctrl+a")
        type_text("2026-12-01 10-00-00")
        time.sleep(2.5)
        check(shown() == "2026-12-01 10-00-00",
              "keys: a state typed right after another name stays in the box through the passes")
        keys("Tab", "space")
        typed = launcher / "saves" / "beta 2026-12-01 10-00-00"
        check(wait_for(lambda: read(typed / "file0") == "beta 1", 10),
              "keys: Restore restores the state typed")
        keys("shift+Tab", "shift+Tab", "ctrl+a")
        type_text("alpha")
        keys("Tab", "Down")
        time.sleep(2.5)
        check(shown()[:19] == newest_first[1],
              "keys: a state picked right after another name stays in the box through the passes")
        keys("Tab", "space")
        picked = launcher / "saves" / ("alpha " + newest_first[1])
        check(wait_for(lambda: read(picked / "file0") == "progress 3", 10),
              "keys: Restore restores the state picked")

        # 4. alpha deleted by keys: five Shift+Tabs to the Saves box, its
        # text replaced, Tab to Delete.
        focus("Fennowick BETA 2")
        keys(*["shift+Tab"] * 5, "ctrl+a")
        type_text("alpha")
        keys("Tab", "space")
        if not check(wait_for(lambda: not alpha.exists(), 10), "keys: Delete moves alpha into history"):
            return
        deleted = wait_for(lambda: [entry for entry in states(history)
                                    if entry.endswith(" deleted")], 10) or []
        # The history window lists the chosen name's states every 1.4 s.
        time.sleep(2.5)
        # Its focus is on Restore: one Shift+Tab to the states box, whose
        # first choice is now the deleted state, above the state still
        # chosen there: Up to the first.
        focus("Fennowick History")
        keys("shift+Tab", *["Up"] * 6, "Tab", "space")
        if check(len(deleted) == 1, "the deleted save's state is kept"):
            again = "alpha " + stamp_of(deleted[0])
            made = wait_for(lambda: (launcher / "saves" / again / "file0").exists(), 10)
            check(made and read(launcher / "saves" / again / "file0") == "progress 5" and
                  marker_name(launcher / "saves" / again) == again,
                  f'keys: the deleted save is listed and restores as "{again}"')
        # FENNOWICK_SCREENSHOT: the screen into that PNG file, and with the
        # states box's list open into "<name>-list.png".
        screenshot = os.environ.get("FENNOWICK_SCREENSHOT")
        if screenshot:
            focus("Fennowick History")
            time.sleep(0.5)
            subprocess.run(["import", "-window", "root", screenshot])
            keys("shift+Tab", "alt+Down")
            time.sleep(0.5)
            subprocess.run(["import", "-window", "root", screenshot.removesuffix(".png") + "-list.png"])
            keys("Escape")
    finally:
        for game in own_games(launcher):
            os.kill(game, signal.SIGKILL)
        stop_programs(programs, [("the launcher's console", launcher_log),
                                 ("the history window's console", history_log)])


def main():
    if missing_tool("history keys test", ["xvfb-run", "xdotool", "xclip"]):
        return SKIPPED
    rerun = rerun_on_xvfb(SCREEN)
    if rerun is not None:
        return rerun
    started = time.monotonic()
    with tempfile.TemporaryDirectory(prefix="fennowick-history-keys.") as folder:
        run(Path(folder))
    return verdict("history keys test", started)


if __name__ == "__main__":
    sys.exit(main())
